# The command-line parser reads text from shore, the board and operators.
tarvo_add_fuzz(cmdtext_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/CmdLineParserFuzz.cpp
  LIBS TarvoFramework)
# Hand-edited packet descriptions, as tokens from the outside analyzer.
tarvo_add_fuzz(configstream_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ConfigStreamFuzz.cpp
  LIBS TarvoFramework TarvoTesting)
