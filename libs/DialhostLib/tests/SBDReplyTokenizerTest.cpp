#include "DialhostLib/SBDReplyTokenizer.h"

#include "TarvoFramework/values/TextUtilities.h"

#include "TarvoTesting/FramerFeeds.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace Brinewright::DialhostLib {
namespace {

using Item = SBDReplyTokenizer::Item;
using Kind = SBDReplyTokenizer::Kind;

// One item as a short text, so that tables compare whole sequences.
std::string Describe(const Item &item) {
  std::ostringstream text;
  switch (item.kind) {
  case Kind::Token:
    if (item.binary)
      text << "bin[" << item.text << "]";
    else
      text << (item.terminator == '\r' ? "cr[" : "lf[") << item.text << "]";
    break;
  case Kind::Ignored:
    text << "ignored(" << item.text.size() << ")";
    break;
  case Kind::BadSum:
    text << "badsum(" << item.length << "@" << item.index << " "
         << TarvoFramework::LowerHexText(item.sum) << "/"
         << TarvoFramework::LowerHexText(item.checksum) << ")";
    break;
  }
  return text.str();
}

std::vector<std::string> Describe(const std::vector<Item> &items) {
  std::vector<std::string> texts;
  for (const Item &item : items)
    texts.push_back(Describe(item));
  return texts;
}

// The tokens of the stream fed in the given pieces, with the end of the burst after them.
std::vector<std::string> Tokens(const std::vector<std::string> &pieces) {
  SBDReplyTokenizer tokenizer;
  std::vector<std::string> all;
  for (const std::string &piece : pieces)
    for (const std::string &text : Describe(tokenizer.Feed(piece)))
      all.push_back(text);
  for (const std::string &text : Describe(tokenizer.Flush()))
    all.push_back(text);
  return all;
}

// Only the tokens: what the modem hands to its exchanges.
std::vector<std::string> TokensOnly(const std::vector<std::string> &pieces) {
  std::vector<std::string> tokens;
  for (const std::string &text : Tokens(pieces))
    if (text.rfind("bin[", 0) == 0 || text.rfind("lf[", 0) == 0 || text.rfind("cr[", 0) == 0)
      tokens.push_back(text);
  return tokens;
}

struct TokenCase {
  const char *name;
  std::string stream;
  std::vector<std::string> items;
};

class SBDReplyTokenizerTable : public ::testing::TestWithParam<TokenCase> {};

TEST_P(SBDReplyTokenizerTable, WholeStream) {
  EXPECT_EQ(Tokens({GetParam().stream}), GetParam().items);
}

TEST_P(SBDReplyTokenizerTable, ByteByByteAndSplitAtEveryPositionGiveTheSameTokens) {
  const std::string &stream = GetParam().stream;
  const std::vector<std::string> whole = TokensOnly({stream});
  std::vector<std::string> bytes;
  for (const char byte : stream)
    bytes.emplace_back(1, byte);
  EXPECT_EQ(TokensOnly(bytes), whole) << "byte by byte";
  for (std::size_t cut = 1; cut < stream.size(); ++cut)
    EXPECT_EQ(TokensOnly({stream.substr(0, cut), stream.substr(cut)}), whole) << "cut at " << cut;
}

const std::string abcFrame("\x00\x03"
                           "abc\x01\x26",
                           7);

INSTANTIATE_TEST_SUITE_P(
    SBD, SBDReplyTokenizerTable,
    ::testing::Values(
        TokenCase{"EmptyLineThenOK", "\r\nOK\r\n", {"lf[]", "lf[OK]"}},
        TokenCase{"EchoThenOK", "AT\r\r\nOK\r\n", {"cr[AT]", "lf[]", "lf[OK]"}},
        TokenCase{"LoneLineFeed", "READY\n", {"lf[READY]"}},
        TokenCase{"EchoAtTheEndOfTheBurst", "AT+CSQ\r", {"cr[AT+CSQ]"}},
        TokenCase{"BinaryWithItsSum", abcFrame + "\r\nOK\r\n", {"bin[abc]", "lf[]", "lf[OK]"}},
        TokenCase{"BadSumGivesNoToken",
                  std::string("\x00\x03"
                              "abc\x01\x27",
                              7),
                  {"badsum(3@0 126/127)"}},
        TokenCase{"FourZerosAreAnEmptyFrame",
                  std::string(4, '\0') + "\r\nOK\r\n",
                  {"bin[]", "lf[]", "lf[OK]"}},
        TokenCase{"JunkBeforeALine", "\x01\x02OK\r\n", {"ignored(2)", "lf[OK]"}},
        TokenCase{"HighBytesAreJunk", "\xff\xfe\r\nOK\r\n", {"ignored(2)", "lf[]", "lf[OK]"}},
        TokenCase{"UnsolicitedAmongReplies",
                  "\r\nSBDRING\r\n\r\n+CIEV:0,3\r\n",
                  {"lf[]", "lf[SBDRING]", "lf[]", "lf[+CIEV:0,3]"}},
        TokenCase{"PartialLineIsKept", "+SBDIX: 0, 1", {}}),
    [](const ::testing::TestParamInfo<TokenCase> &info) { return info.param.name; });

TEST(SBDReplyTokenizer, ALineCutByAPauseIsReassembled) {
  SBDReplyTokenizer tokenizer;
  EXPECT_TRUE(tokenizer.Feed("\r\n+SBDIX: 0, 4,").size() == 1);
  EXPECT_TRUE(tokenizer.Flush().empty()); // the burst ends inside the line
  EXPECT_EQ(Describe(tokenizer.Feed(" 0, 0, 0, 0\r\n")),
            std::vector<std::string>{"lf[+SBDIX: 0, 4, 0, 0, 0, 0]"});
}

TEST(SBDReplyTokenizer, AFrameStartThatNeverCompletesIsNoiseAtTheEndOfTheBurst) {
  SBDReplyTokenizer tokenizer;
  // 01 02 reads as a frame of 258 bytes: it waits for them until the burst ends.
  EXPECT_TRUE(tokenizer.Feed("\x01\x02OK\r\n").empty());
  EXPECT_EQ(Describe(tokenizer.Flush()), (std::vector<std::string>{"ignored(2)", "lf[OK]"}));
}

TEST(SBDReplyTokenizer, ALongRunWithoutLineEndIsNoise) {
  SBDReplyTokenizer tokenizer;
  const std::string run(SBDReplyTokenizer::MaxLineLength + 1, 'x');
  EXPECT_TRUE(tokenizer.Feed(run).empty());
  EXPECT_EQ(Describe(tokenizer.Feed("\r\nOK\r\n")),
            (std::vector<std::string>{"ignored(1001)", "lf[]", "lf[OK]"}));
}

TEST(SBDReplyTokenizer, ALargeFrameSplitAnywhereIsReadWhole) {
  std::string data;
  for (unsigned i = 0; i < SBDReplyTokenizer::MaxBinaryLength; ++i)
    data += static_cast<char>(i * 7);
  const unsigned sum = SBDReplyTokenizer::Checksum(data);
  const std::string frame = std::string(1, static_cast<char>(data.size() >> 8)) +
                            static_cast<char>(data.size() & 0xFF) + data +
                            static_cast<char>(sum >> 8) + static_cast<char>(sum & 0xFF);
  for (std::size_t cut : {1u, 2u, 500u, 1962u, 1963u})
    EXPECT_EQ(TokensOnly({frame.substr(0, cut), frame.substr(cut)}),
              std::vector<std::string>{"bin[" + data + "]"})
        << "cut at " << cut;
}

// The modem's replies give the same tokens however the line delivers them: a byte at a time,
// many in one read, without a pause, with line noise between them, a line per transfer or in a
// USB adapter's transfers of 15 bytes with the line quiet after each (an empty read, which the
// modem passes over: only a quiet past any pause inside a reply ends a burst).
TEST(SBDReplyTokenizer, TheFeedsGiveThePerReplyTokens) {
  // A message that holds a reply's lines and zero bytes, longer than an adapter's transfer.
  std::string mtData = std::string("\r\nOK\r\n\0\x01", 8);
  for (unsigned i = 0; i < 30; ++i)
    mtData += static_cast<char>(i * 7);
  const unsigned sum = SBDReplyTokenizer::Checksum(mtData);
  const std::string mtFrame = std::string(1, '\0') + static_cast<char>(mtData.size()) + mtData +
                              static_cast<char>(sum >> 8) + static_cast<char>(sum & 0xFF);
  const std::vector<std::string> messages = {
      "AT+SBDRB\r", abcFrame + "\r\nOK\r\n", "\r\n+SBDIX: 0, 1, 1, 2, 40, 0\r\n",
      "AT+SBDRB\r", mtFrame + "\r\nOK\r\n",  "\r\nSBDRING\r\n"};
  std::vector<std::string> expected;
  for (const std::string &message : messages)
    for (const std::string &token : TokensOnly({message}))
      expected.push_back(token);
  std::vector<Testing::FramerFeed> feeds = Testing::FramerFeeds(messages, "\xff\xfe\x80\xff");
  feeds.push_back(Testing::RecordPerTransferFeed(messages, "\n"));
  feeds.push_back(Testing::AdapterTransferFeed(messages));
  for (const auto &feed : feeds)
    EXPECT_EQ(TokensOnly(feed.reads), expected) << feed.name;
}

// A reply line the line cuts short (gone and back, or opened in its middle) is dropped and the
// next is whole; the tokens already whole at a cut, a command's echo ended by its CR alone
// among them, are given. A line has no start mark: one that begins again before the last
// ended joins it, which no framer can see.
TEST(SBDReplyTokenizer, ACutLineIsDroppedNeverJoined) {
  const std::vector<std::string> messages = {"AT+SBDIX\r", "+SBDIX: 0, 1, 1, 2, 40, 0\r\n",
                                             "OK\r\n", "SBDRING\r\n"};
  const std::vector<std::string> tokens = {"cr[AT+SBDIX]", "lf[+SBDIX: 0, 1, 1, 2, 40, 0]",
                                           "lf[OK]", "lf[SBDRING]"};
  for (std::size_t cutAt : {std::size_t(1), std::size_t(10), messages[1].size() - 2}) {
    for (const Testing::FramerFeed &feed : Testing::CutRecordFeedsInPieces(messages, 1, cutAt)) {
      SCOPED_TRACE(feed.name + " at " + std::to_string(cutAt));
      SBDReplyTokenizer tokenizer;
      std::vector<std::string> all;
      const auto add = [&](const std::vector<Item> &items) {
        for (const std::string &text : Describe(items))
          if (text.rfind("ignored", 0) != 0)
            all.push_back(text);
      };
      Testing::PlayFeed(
          feed, [&](const std::string &read) { add(tokenizer.Feed(read)); },
          [&](bool midRecord) { add(tokenizer.Cut(midRecord)); });
      add(tokenizer.Flush());
      if (feed.name.rfind("CutNextRecordBegins", 0) == 0)
        EXPECT_EQ(all, (std::vector<std::string>{
                           tokens[0], "lf[" + messages[1].substr(0, cutAt) + "OK]", tokens[3]}));
      else
        EXPECT_EQ(all, Testing::AllBut(tokens, 1));
    }
  }
}

} // namespace
} // namespace Brinewright::DialhostLib
