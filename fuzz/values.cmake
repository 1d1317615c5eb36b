# The byte array parsers and the lexical conversion read text from outside.
tarvo_add_fuzz(values_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ValuesFuzz.cpp
  LIBS TarvoFramework_values)
