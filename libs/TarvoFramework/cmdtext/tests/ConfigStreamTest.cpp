#include "TarvoFramework/cmdtext/ConfigStream.h"

#include "PacketDescriptionTesting.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace Brinewright::TarvoFramework::PacketParserFormatter;
using Detail::ConfigStream;
typedef ConfigStream::Token Token;

class ConfigStreamTest : public Brinewright::Testing::LexmillTest {
protected:
  // Every token of the description as "TYPE(data)@line".
  std::vector<std::string> ReadAll(const std::string &path) {
    ConfigStream stream(path);
    std::vector<std::string> result;
    Token token;
    while (stream.Read(token))
      result.push_back(ConfigStream::TokenType_ToString(token.type) + "(" + token.data + ")@" +
                       std::to_string(token.line));
    EXPECT_FALSE(stream.Read(token));
    return result;
  }

  std::string ErrorOf(const std::string &path) {
    ConfigStream stream(path);
    Token token;
    try {
      while (stream.Read(token)) {
      }
    } catch (const LexicalAnalysisError &e) {
      return e.what();
    }
    return "no error";
  }
};

typedef std::vector<std::string> Texts;

TEST_F(ConfigStreamTest, Tokens) {
  EXPECT_EQ(Texts{"SYMBOL(Format)@1"}, ReadAll(Description({"SYMBOL", "Format"})));
  EXPECT_EQ(Texts{"SYMBOL(abc)@1"}, ReadAll(Description({"symbol", "abc"})));
  EXPECT_EQ(Texts{"SYMBOL(a)@3"}, ReadAll(Description({"LINE", "x", "LINE", "x", "SYMBOL", "a"})));
  EXPECT_EQ(Texts{"SEMICO(;)@1"},
            ReadAll(Description({"COMMENT1", "any", "COMMENT2", "thing", "SEMICO", ";"})));
  EXPECT_EQ(Texts{"QUOTED(a bJ)@1"}, ReadAll(Description({"QUOTED", "a%20b%4a"})));
  EXPECT_EQ(Texts{"SYMBOL(50%)@1"}, ReadAll(Description({"SYMBOL", "50%"})));
  EXPECT_EQ(Texts{"QUOTED()@1"}, ReadAll(Description({"QUOTED", ""})));
  EXPECT_EQ((Texts{"SYMBOL(Field)@1", "EQUALS(=)@2", "L-CURL({)@2", "R-CURL(})@2"}),
            ReadAll(Description(
                {"SYMBOL", "Field", "LINE", "", "EQUALS", "=", "LCURL", "{", "RCURL", "}"})));
  EXPECT_EQ(Texts{}, ReadAll(Description({})));
}

TEST_F(ConfigStreamTest, LineEnds) {
  const std::string expected = "QUOTED(a b)@1";
  for (const char *end : {"\n", "\r", "\r\n"}) {
    const std::string path =
        tmp.Write("ends.pf", std::string("QUOTED") + end + "a%20b" + end + "SEMICO" + end + ";");
    EXPECT_EQ((Texts{expected, "SEMICO(;)@1"}), ReadAll(path)) << "line end " << int(end[0]);
  }
  // An empty data line before the end of the output.
  EXPECT_EQ(Texts{"SYMBOL()@1"}, ReadAll(tmp.Write("empty.pf", "SYMBOL\r\n\r\n")));
}

TEST_F(ConfigStreamTest, Errors) {
  const std::string path = tmp.File("description.pf");
  struct Case {
    std::vector<std::string> records;
    std::string message;
  };
  const Case cases[] = {
      {{"QUOTED", "50%"}, "(1): Lexical analyzer escape sequence incomplete at line end"},
      {{"QUOTED", "%G1"},
       "(1): Lexical analyzer escape sequence character 'G' is out of hex digit range"},
      {{"QUOTED", "%4%41"},
       "(1): Lexical analyzer escape sequence is 1 bytes long, but 2 bytes were expected"},
      {{"QUOTED", "%%"},
       "(1): Lexical analyzer escape sequence is 0 bytes long, but 2 bytes were expected"},
      {{"LINE", "", "LINE", "", "LINE", "", "ERROR", "bad character"}, "(4): bad character"},
      {{"BRACE", "x"}, "(1): Lexical analyzer returned unexpected type 'BRACE'"},
      {{"LINE", "", "Brace", "x"}, "(2): Lexical analyzer returned unexpected type 'Brace'"},
      {{"SEMICO", ";", "SYMBOL"},
       "(1): Lexical analyzer did not return a data parameter for 'SYMBOL'"},
  };
  for (const Case &c : cases) {
    Description(c.records);
    EXPECT_EQ(path + c.message, ErrorOf(path));
  }
  // An escape still open when the output ends.
  EXPECT_EQ(tmp.File("open.pf") + "(1): Lexical analyzer escape sequence incomplete at line end",
            ErrorOf(tmp.Write("open.pf", "QUOTED\nab%4")));
}

TEST_F(ConfigStreamTest, PushedTokensComeFirstLastPushedFirst) {
  ConfigStream stream(Description({"SYMBOL", "next"}));
  Token a{ConfigStream::TT_SYMBOL, "A", 7};
  Token b{ConfigStream::TT_SEMICO, "B", 8};
  stream.Push(a);
  stream.Push(b);
  Token token;
  ASSERT_TRUE(stream.Read(token));
  EXPECT_EQ("B", token.data);
  EXPECT_EQ(ConfigStream::TT_SEMICO, token.type);
  EXPECT_EQ(8, token.line);
  ASSERT_TRUE(stream.Read(token));
  EXPECT_EQ("A", token.data);
  ASSERT_TRUE(stream.Read(token));
  EXPECT_EQ("next", token.data);
  EXPECT_FALSE(stream.Read(token));
}

TEST_F(ConfigStreamTest, FileNameIsOneShellWord) {
  const std::string marker = tmp.File("ran");
  const std::string path = Description({"SYMBOL", "quoted"}, "it's a $(touch " + marker + ").pf");
  EXPECT_EQ(Texts{"SYMBOL(quoted)@1"}, ReadAll(path));
  FILE *ran = std::fopen(marker.c_str(), "r");
  EXPECT_EQ(nullptr, ran);
  if (ran)
    std::fclose(ran);
}

TEST_F(ConfigStreamTest, UnreadableDescriptionOrMissingAnalyzerGiveNoTokens) {
  EXPECT_EQ(Texts{}, ReadAll(tmp.File("missing.pf")));
  const std::string path = Description({"SYMBOL", "x"});
  std::remove(tmp.File("Lexmill").c_str());
  EXPECT_EQ(Texts{}, ReadAll(path));
}

TEST_F(ConfigStreamTest, StreamDestroyedBeforeTheEndStopsTheAnalyzer) {
  std::string text;
  for (int i = 0; i < 20000; ++i)
    text += "SYMBOL\nsymbol-" + std::to_string(i) + "\n";
  ConfigStream stream(tmp.Write("big.pf", text));
  Token token;
  ASSERT_TRUE(stream.Read(token));
  EXPECT_EQ("symbol-0", token.data);
}

TEST(ConfigStreamTypeTest, TokenTypeTexts) {
  const char *texts[] = {"NONE", "COMMENT", "ERROR",  "EQUALS", "L-CURL",
                         "LINE", "R-CURL",  "SEMICO", "SYMBOL", "QUOTED"};
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(texts[i], ConfigStream::TokenType_ToString(static_cast<ConfigStream::TokenType>(i)));
  EXPECT_EQ("10?", ConfigStream::TokenType_ToString(static_cast<ConfigStream::TokenType>(10)));
}
