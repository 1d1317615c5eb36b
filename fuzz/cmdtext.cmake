# The command-line parser reads text from shore, the board and operators. It needs nothing
# else of the framework, so its source is built in directly.
tarvo_add_fuzz(cmdtext_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/CmdLineParserFuzz.cpp
          ${CMAKE_SOURCE_DIR}/TarvoFramework/cmdtext/CmdLineParser.cpp
  LIBS TarvoFrameworkDeps)
