#include "HostlinkLib/codec/RemoteCommandLine.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace Brinewright::Hostlink {
namespace {

TEST(RemoteCommandLineTest, TheVehiclesQuotingBecomesThePayloadProgramsQuoting) {
  struct Case {
    const char *name;
    std::string text;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"plain tokens and the space between them", "MAG  --rate 4\n", "MAG  --rate 4\n"},
      {"single quotes around a blank", "SAY 'a b'", "SAY \"a b\""},
      {"single quotes around a plain word", "'abc'", "abc"},
      {"an escaped quote in single quotes", "'it\\'s'", "it's"},
      {"the N form of single quotes", "N'a b'", "a b"},
      {"the N form of double quotes with a tab", "n\"a\\tb\"", "a\tb"},
      {"octal and hexadecimal escapes", "\"\\101\\x42\"", "AB"},
      {"a digit that starts no octal escape", "\"\\8\"", "8"},
      {"an octal escape followed by a digit", "\"\\1012\"", "A2"},
      {"an x without two hexadecimal digits", "\"\\xg\"", "xg"},
      {"escaped double quotes beside a blank", "\"say \\\"hi\\\"\"", "\"say \\\"hi\\\"\""},
      {"a backslash-escaped blank in a plain token", "a\\ b", "\"a b\""},
      {"a tab without a blank stays raw", "\"a\\tb\"", "a\tb"},
      {"a tab beside a blank is escaped", "\"a\\t b\"", "\"a\\x09 b\""},
      {"form feed, line feed and return", "\"\\f\\n\\r\"", "\f\n\r"},
      {"an N that is no quote form", "N Nx n", "N Nx n"},
      {"unterminated quotes run to the end", "'abc \"de", "\"abc \\\"de\""},
      {"an unterminated double quote", "\"ab", "ab"},
      {"a backslash at the very end stays", "ab\\", "ab\\"},
      {"a backslash at the end of double quotes", "\"ab\\", "ab\\"},
      {"an empty quoted token", "A '' B", "A  B"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ConvertRemoteCommandLine(c.text), c.line) << c.name;
}

TEST(RemoteCommandLineTest, TokensAreQuotedOnlyWhereTheyMustBe) {
  struct Case {
    std::string token;
    bool raw;
    std::string written;
  };
  for (const Case &c : {Case{"plain", false, "plain"}, Case{"a b", true, "a b"},
                        Case{"a\"b", false, "\"a\\\"b\""}, Case{"a\x01 b", false, "\"a\\x01 b\""},
                        Case{"a\x01", false, "a\x01"}, Case{"", false, ""}}) {
    std::ostringstream out;
    URPutToken(c.token, c.raw, out);
    EXPECT_EQ(out.str(), c.written) << c.token;
  }
}

TEST(RemoteCommandLineTest, LogLinesShowCommandsShortAndPrintable) {
  EXPECT_TRUE(IsPrintableASCII(""));
  EXPECT_TRUE(IsPrintableASCII("MAG --x\t1\n"));
  EXPECT_FALSE(IsPrintableASCII(std::string("A\x01", 2)));
  EXPECT_EQ(MakeDebugCmdLine(std::string("\x00\x01\x02", 3)), "(3 bytes)");
  EXPECT_EQ(MakeDebugCmdLine("MAG --x"), "MAG --x");
  const std::string longText = std::string(128, 'a') + std::string(44, 'm') + std::string(128, 'z');
  EXPECT_EQ(MakeDebugCmdLine(longText), std::string(128, 'a') + "..." + std::string(128, 'z'));
  EXPECT_EQ(MakeDebugCmdLine(std::string(256, 'q')), std::string(256, 'q'));
}

} // namespace
} // namespace Brinewright::Hostlink
