# The framework's readers of outside text: serial lines, CSV records, time bounds, angles
# and process stat lines.
tarvo_add_fuzz(framework_text_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/FrameworkTextFuzz.cpp
  LIBS TarvoFramework)
