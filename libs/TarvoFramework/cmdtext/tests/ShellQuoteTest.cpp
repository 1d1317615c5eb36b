/*
 * Checks ShellQuote twice over: against exact texts for both styles, then against a real shell.
 * The first test fixes where quotes open and close. The second sends each quoted text through
 * ShellEcho and expects the same bytes back.
 */
#include "TarvoFramework/values/ShellQuote.h"

#include "TarvoTesting/Fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>

using namespace Brinewright::TarvoFramework;

namespace {

// What the shell makes of a command line, as printed by printf.
std::string ShellEcho(const std::string &word) {
  // The word goes in without further quoting, so the shell itself must parse it. The %s format
  // adds no line end and leaves backslashes in the argument alone.
  const std::string command = "printf '%s' " + word;
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe)
    throw std::runtime_error("popen failed");
  std::string output;
  // An int keeps EOF apart from the byte 0xff.
  for (int c = std::fgetc(pipe); c != EOF; c = std::fgetc(pipe))
    output += static_cast<char>(c);
  pclose(pipe);
  return output;
}

} // namespace

TEST(ShellQuoteTest, QuotedForms) {
  struct Case {
    std::string text, backslash, doubleQuotes;
  };
  // Empty text still needs '' or the argument would vanish. In a'b the quoting closes after a,
  // adds the quote as \' or "'", and reopens for b; leading quotes open no empty pair.
  const Case cases[] = {
      {"", "''", "''"},          {"abc", "'abc'", "'abc'"},
      {"a b", "'a b'", "'a b'"}, {"a'b", "'a'\\''b'", "'a'\"'\"'b'"},
      {"'", "\\'", "\"'\""},     {"''x", "\\'\\''x'", "\"'\"\"'\"'x'"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.backslash, ShellQuote(c.text)) << c.text;
    EXPECT_EQ(c.doubleQuotes, ShellQuote(c.text, ShellQuoteStyle::DoubleQuotes)) << c.text;
  }
}

class ShellQuoteShellTest : public Brinewright::Testing::TempDirTest {};

// The shell reads every quoted text back unchanged and runs nothing inside it.
TEST_F(ShellQuoteShellTest, ShellReadsTextBackUnchanged) {
  // This file appears only if the shell runs one of the touch commands below.
  const std::string marker = tmp.File("ran");
  const std::string texts[] = {"",
                               "plain",
                               "two  blanks",
                               "it's",
                               "'",
                               "''",
                               "$(touch " + marker + ")",
                               "`touch " + marker + "`",
                               "a\"b\\c",
                               "tab\there\nline",
                               "*",
                               "$HOME ~ ; | & > <"};
  for (const std::string &text : texts) {
    EXPECT_EQ(text, ShellEcho(ShellQuote(text))) << text;
    EXPECT_EQ(text, ShellEcho(ShellQuote(text, ShellQuoteStyle::DoubleQuotes))) << text;
  }
  struct stat st;
  EXPECT_NE(0, stat(marker.c_str(), &st)) << "a quoted text ran a command";
}
