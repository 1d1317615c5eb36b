#include "TarvoFramework/cmdtext/CmdLineParser.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Brinewright::TarvoFramework;

namespace {

typedef std::vector<std::string> Tokens;

std::string ErrorOf(const std::string &line) {
  try {
    CmdLineParser parser(line);
  } catch (const std::invalid_argument &e) {
    return e.what();
  }
  return "";
}

} // namespace

TEST(CmdLineParserTest, Tokens) {
  struct Case {
    const char *name;
    std::string line;
    Tokens tokens;
  };
  const Case cases[] = {
      {"empty", "", {}},
      {"whitespace only", " \t\r\n\v\f", {}},
      {"blanks separate", "  MAG   --status  x ", {"MAG", "--status", "x"}},
      {"every isspace byte separates", "a\tb\nc\vd\fe\rf", {"a", "b", "c", "d", "e", "f"}},
      {"single quotes alone", "''", {""}},
      {"double quotes alone", "\"\"", {""}},
      {"empty quotes join", "a\"\"b", {"ab"}},
      {"quoted and plain join", "x'a b'\"c d\"y", {"xa bc dy"}},
      {"other quote is ordinary", "\"it's\" 'say \"hi\"'", {"it's", "say \"hi\""}},
      {"whitespace kept in quotes", "'  a\tb '", {"  a\tb "}},
      {"escaped blank", "a\\ b", {"a b"}},
      {"escaped quote opens nothing", "\\'a \\\"b", {"'a", "\"b"}},
      {"two backslashes", "a\\\\b", {"a\\b"}},
      {"escape inside quotes", "'a\\'b'", {"a'b"}},
      {"named escapes", "\\n\\t\\r", {"\n\t\r"}},
      {"other escaped letters", "\\a\\q\\0101x", {"aqAx"}},
      {"octal has four digits", "\\0101 \\3777 \\0000", {"A", "\xff", std::string(1, '\0')}},
      {"hex", "\\x41\\X6a\\xfF", {"Aj\xff"}},
      {"escape digit 4 is literal", "\\4", {"4"}},
      {"high bytes are ordinary", "\xc3\xa9t\xc3\xa9", {"\xc3\xa9t\xc3\xa9"}},
  };
  for (const Case &c : cases) {
    CmdLineParser parser(c.line);
    EXPECT_EQ(c.tokens, parser.GetTokens()) << c.name;
    EXPECT_EQ(c.tokens.size(), parser.Count()) << c.name;
    EXPECT_EQ(c.line, parser.GetOriginalCmdLine()) << c.name;
    EXPECT_EQ("", parser.GetComment()) << c.name;
  }
}

TEST(CmdLineParserTest, Errors) {
  const std::string escape = "Unexpected end of string while in escape sequence";
  const std::string quoted = "Unexpected end of string while in quoted string";
  const std::string octal = "Invalid octal escape sequence";
  const std::string hex = "Invalid hex escape sequence";
  struct Case {
    std::string line, message;
  };
  const Case cases[] = {
      {"abc\\", escape}, {"'abc\\", escape},  {"\"a\\01", escape}, {"a\\x4", escape},
      {"'abc", quoted},  {"a \"b c", quoted}, {"\\0128", octal},   {"\\0a00", octal},
      {"\\x4G", hex},    {"\\xg1", hex},      {"\\x 1", hex},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.message, ErrorOf(c.line)) << c.line;
}

TEST(CmdLineParserTest, IndexOutOfRangeThrowsInvalidArgument) {
  const CmdLineParser parser("MAG --status");
  EXPECT_EQ("--status", parser[1]);
  EXPECT_THROW(parser[2], std::invalid_argument);
  EXPECT_THROW(parser[~0u], std::invalid_argument);
  EXPECT_THROW(CmdLineParser("")[0], std::invalid_argument);
}

TEST(CmdLineParserTest, GetTail) {
  const CmdLineParser parser("SEND  0x0203   \"a b\"\\  'c' tail \\x41");
  ASSERT_EQ(6u, parser.Count());
  EXPECT_EQ("  0x0203   \"a b\"\\  'c' tail \\x41", parser.GetTail(0));
  EXPECT_EQ("   \"a b\"\\  'c' tail \\x41", parser.GetTail(1));
  // The escaped blank belongs to the token; the tail starts after it.
  EXPECT_EQ(" 'c' tail \\x41", parser.GetTail(2));
  EXPECT_EQ(" tail \\x41", parser.GetTail(3));
  EXPECT_EQ(" \\x41", parser.GetTail(4));
  EXPECT_EQ("", parser.GetTail(5));
  EXPECT_EQ("", parser.GetTail(6));
  EXPECT_EQ("", CmdLineParser("").GetTail(0));
  EXPECT_EQ("", CmdLineParser("   ").GetTail(0));
}

TEST(CmdLineParserTest, MakeCmdLine) {
  EXPECT_EQ("", CmdLineParser::MakeCmdLine({}));
  EXPECT_EQ("a b c", CmdLineParser::MakeCmdLine({"a b", "c"}));
  EXPECT_EQ("x  y", CmdLineParser::MakeCmdLine({"x", "", "y"}));
  EXPECT_EQ("it\\'s \\\"q\\\" back\\\\slash",
            CmdLineParser::MakeCmdLine({"it's", "\"q\"", "back\\slash"}));

  // Quotes and backslashes survive a second parse; whitespace inside a token does not.
  const Tokens tokens = {"it's", "say \"hi\"", "C:\\dir", "x"};
  const CmdLineParser reparsed(CmdLineParser::MakeCmdLine(tokens));
  EXPECT_EQ((Tokens{"it's", "say", "\"hi\"", "C:\\dir", "x"}), reparsed.GetTokens());
  const Tokens plain = {"MAG", "--set", "it's", "\"x\"", "a\\b"};
  EXPECT_EQ(plain, CmdLineParser(CmdLineParser::MakeCmdLine(plain)).GetTokens());
  EXPECT_EQ(CmdLineParser::MakeCmdLine(plain),
            CmdLineParser("MAG --set \"it's\" '\"x\"' a\\\\b").MakeCmdLine());
}

TEST(CmdLineParserTest, SetTokensKeepsLineAndTail) {
  CmdLineParser parser("a  b c");
  parser.SetTokens({"x", "y's"});
  EXPECT_EQ(2u, parser.Count());
  EXPECT_EQ("y's", parser[1]);
  EXPECT_EQ("x y\\'s", parser.MakeCmdLine());
  EXPECT_EQ("  b c", parser.GetTail(0));
  EXPECT_EQ(" c", parser.GetTail(1));
  EXPECT_EQ("a  b c", parser.GetOriginalCmdLine());
}

TEST(CmdLineParserTest, CommentMarker) {
  struct Case {
    const char *name;
    std::string line, marker;
    Tokens tokens;
    std::string comment;
  };
  const Case cases[] = {
      {"comment to the end", "A B #x \"y", "#", {"A", "B"}, "#x \"y"},
      {"marker ends a token", "A#x", "#", {"A"}, "#x"},
      {"not inside quotes", "'a#b' c", "#", {"a#b", "c"}, ""},
      {"not after a backslash", "a\\#b", "#", {"a#b"}, ""},
      {"multi-character marker", "set x=1 // note", "//", {"set", "x=1"}, "// note"},
      {"partial marker is text", "a/b", "//", {"a/b"}, ""},
      {"empty marker never matches", "a #b", "", {"a", "#b"}, ""},
      {"marker starting with whitespace", "a #b", " #", {"a", "#b"}, ""},
      {"comment only", "#all", "#", {}, "#all"},
  };
  for (const Case &c : cases) {
    const CmdLineParser parser(c.line, c.marker);
    EXPECT_EQ(c.tokens, parser.GetTokens()) << c.name;
    EXPECT_EQ(c.comment, parser.GetComment()) << c.name;
    EXPECT_EQ("", parser.GetTail(0)) << c.name;
  }
  // Escapes stay escapes inside a comment, so a trailing backslash is still an error.
  EXPECT_THROW(CmdLineParser("a #b\\", "#"), std::invalid_argument);
  EXPECT_THROW(CmdLineParser("a 'b #", "#"), std::invalid_argument);
}

TEST(CmdLineParserTest, StaticParseClearsOutputs) {
  std::vector<std::string> tokens = {"old"};
  std::vector<CmdLineParser::Span> spans = {{9, 9}};
  CmdLineParser::Parse(" ab 'c'", tokens, spans);
  EXPECT_EQ((Tokens{"ab", "c"}), tokens);
  EXPECT_EQ((std::vector<CmdLineParser::Span>{{1, 2}, {4, 6}}), spans);

  std::string comment = "old";
  CmdLineParser::Parse("x", tokens, comment, "#");
  EXPECT_EQ(Tokens{"x"}, tokens);
  EXPECT_EQ("", comment);
}
