# Command text and results: the command-line parser, shell quoting, the command output
# formatters and their factory, the executable-relative file lookup, the packet description
# reader and command names.
tarvo_framework_area(cmdtext SOURCES
  src/CmdLineParser.cpp
  src/CmdOutputFormatterBase.cpp
  src/CmdOutputFormatter.cpp
  src/CmdOutputFormatterAlias.cpp
  src/BasicCmdOutputFormatter.cpp
  src/XmlCmdOutputFormatter.cpp
  src/CmdOutputFormatterCF.cpp
  src/GetCmdInfo.cpp
  src/FindFileWithExecutable.cpp
  src/PacketParserFormatter.cpp
  src/ConfigStream.cpp
  src/ConfigItem.cpp
  src/ParserFormatter.cpp
  AREAS values settings broker)

tarvo_framework_test(TarvoFramework_cmdtext_test SOURCES
  tests/ShellQuoteTest.cpp
  tests/CmdLineParserTest.cpp
  tests/CmdOutputFormatterTest.cpp
  tests/BasicCmdOutputFormatterTest.cpp
  tests/XmlCmdOutputFormatterTest.cpp
  tests/CmdOutputFormatterCFTest.cpp
  tests/GetCmdInfoTest.cpp
  tests/FindFileWithExecutableTest.cpp
  tests/ConfigStreamTest.cpp
  tests/ConfigItemTest.cpp
  tests/ParserFormatterTest.cpp
  AREAS cmdtext)
