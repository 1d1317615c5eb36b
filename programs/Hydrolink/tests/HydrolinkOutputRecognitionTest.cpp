/*
 * Checks how modem output is split into plain text and data blocks, with time stamps and
 * forwarding notices taken out, and how the marker search and tag parsing behind it treat odd
 * input. SplitAll feeds one chunk to a splitter and has Describe turn the pieces into text, so
 * that expectations are plain strings. A splitter keeps an unfinished block between calls, so the
 * order of chunks matters, and HeldBytes tells whether anything is left over.
 */
#include "HydrolinkOutputRecognition.h"

#include <gtest/gtest.h>

using namespace Brinewright::Hydrolink;
using Brinewright::TarvoFramework::ByteArray;

namespace {

// A piece as text: "plain:<bytes>" or "block:<bytes>:<source>:<destination>:<pass|fail>".
std::string Describe(const ModemOutputPiece &piece) {
  const std::string data(piece.data.begin(), piece.data.end());
  if (!piece.isBlock)
    return "plain:" + data;
  return "block:" + data + ":" + std::to_string(piece.source) + ":" +
         std::to_string(piece.destination) + ":" + (piece.crcPass ? "pass" : "fail");
}

// The caller passes the splitter in, because its held bytes must last from one chunk to the next.
// A given passLog is replaced by this chunk's log, not added to.
std::vector<std::string> SplitAll(ModemOutputSplitter &splitter, const std::string &chunk,
                                  std::vector<std::string> *passLog = nullptr) {
  std::vector<ModemOutputPiece> pieces;
  std::vector<std::string> log;
  splitter.Split(ByteArray(chunk.data(), chunk.size()), pieces, log);
  if (passLog)
    *passLog = log;
  std::vector<std::string> described;
  for (const auto &piece : pieces)
    described.push_back(Describe(piece));
  return described;
}

// The count in brackets covers the data bytes alone: 3 takes "ABC", and "Source:" follows with no
// separator.
const std::string kBlock = "\r\nDATA(3):ABCSource:1 Destination:2 CRC:pass\r\n<EOP>\r\n";
const std::string kTx = "TX time:12:34:56.7890\r\n";
const std::string kRx = "Rx Time:01:02:03.0004\r\n";

// pieces[i] belongs to chunks[i], so both lists need the same length; an empty inner list means
// that the chunk yields nothing yet.
struct Case {
  const char *name;
  std::vector<std::string> chunks;
  std::vector<std::vector<std::string>> pieces; // per chunk
};

TEST(ModemOutputSplitterTest, ChunksGiveTheirPiecesInOrder) {
  // An empty chunk gives one empty plain piece, while a chunk that ends with a block gives no
  // empty piece after it. In "DATA(2):\r\nQ" the line end uses up the count of 2, so Q is not part
  // of the data.
  const std::vector<Case> cases = {
      {"plain text", {"abc"}, {{"plain:abc"}}},
      {"empty chunk", {""}, {{"plain:"}}},
      {"text, block, text", {"xy" + kBlock + "z"}, {{"plain:xy", "block:ABC:1:2:pass", "plain:z"}}},
      {"chunk ending with a block", {kBlock}, {{"block:ABC:1:2:pass"}}},
      {"bad CRC",
       {"\r\nDATA(1):QSource:7 Destination:8 CRC:Fail\r\n<EOP>\r\n"},
       {{"block:Q:7:8:fail"}}},
      {"tags in another order",
       {"\r\nDATA(2):\r\nQ CRC:PASS Destination:4 Source:3 <EOP>\r\n"},
       {{"block:\r\n:3:4:pass"}}},
      {"transmit time removed", {kTx + "OK"}, {{"plain:OK"}}},
      {"transmit time with a blank is plain",
       {"TX time: 12:34:56.7890\r\nOK"},
       {{"plain:TX time: 12:34:56.7890\r\nOK"}}},
      {"times between lines",
       {"p\r\n" + kTx + "q\r\n" + kRx + "r"},
       {{"plain:p\r\n", "plain:q\r\n", "plain:r"}}},
      {"forwarding delay", {"Forwarding Delay Up now"}, {{"plain: now"}}},
      {"block split across chunks",
       {"a\r\nDATA(5):AB", "CDESource:3 Destination:4", " CRC:Pass\r\n<EOP>\r\nb"},
       {{"plain:a"}, {}, {"block:ABCDE:3:4:pass", "plain:b"}}},
      {"marker split across chunks",
       {"a\r\nDAT", "A(1):XSource:1 Destination:2 CRC:Pass\r\n<EOP>\r\n"},
       {{"plain:a"}, {"block:X:1:2:pass"}}},
      {"line end at the chunk's end is not held", {"OK\r\n", "x"}, {{"plain:OK\r\n"}, {"plain:x"}}},
      {"malformed count is plain", {"\r\nDATA(x):AB"}, {{"plain:\r\nDATA(x):AB"}}},
      {"block without tags is plain",
       {"\r\nDATA(1):A CRC:Pass\r\n<EOP>\r\nk"},
       {{"plain:\r\nDATA(1):A CRC:Pass\r\n<EOP>\r\nk"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ModemOutputSplitter splitter;
    for (std::size_t i = 0; i < c.chunks.size(); ++i)
      EXPECT_EQ(SplitAll(splitter, c.chunks[i]), c.pieces[i]) << "chunk " << i;
    // Each case must end with nothing held, also those whose block came in parts.
    EXPECT_EQ(splitter.HeldBytes(), 0u);
  }
}

TEST(ModemOutputSplitterTest, PassLogNamesEachEntity) {
  ModemOutputSplitter splitter;
  std::vector<std::string> log;
  SplitAll(splitter, "abc", &log);
  EXPECT_EQ(log, std::vector<std::string>{"item=NO_ENTITY itemLength=-1 itemIdx=-1"});
  SplitAll(splitter, "p" + kTx, &log);
  // The log has one entry per search: the stamp is found at index 1, behind "p", with 23
  // characters including its line end, and a second search of the rest finds nothing.
  EXPECT_EQ(log, (std::vector<std::string>{"item=TX_TIME itemLength=23 itemIdx=1",
                                           "item=NO_ENTITY itemLength=-1 itemIdx=-1"}));
  SplitAll(splitter, "", &log);
  EXPECT_TRUE(log.empty());
}

TEST(ModemOutputSplitterTest, UnfinishedBlockIsHeldOnlyUpToTheBound) {
  ModemOutputSplitter splitter;
  const std::string start = "\r\nDATA(9000):";
  EXPECT_TRUE(SplitAll(splitter, start + std::string(8000, 'a')).empty());
  // The first chunk leaves 13 + 8000 = 8013 bytes held. The second brings the total to 17013 with
  // no tags after the counted data, so everything comes out as one plain piece and nothing is
  // lost.
  const auto pieces = SplitAll(splitter, std::string(9000, 'b'));
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].size(), std::string("plain:").size() + start.size() + 17000);
  EXPECT_EQ(splitter.HeldBytes(), 0u);
}

TEST(DetermineParseEntityTest, EarliestRecognisedMarkerWins) {
  const DetermineParseEntity entity("Forwarding Delay Up" + kTx + kBlock);
  EXPECT_EQ(entity.type, DetermineParseEntity::TX_DELAY_EXPIRED);
  EXPECT_EQ(entity.itemLength, 19);
  EXPECT_EQ(entity.itemIdx, 0);
  // A value outside the known types gives a placeholder text.
  EXPECT_STREQ(DetermineParseEntity::TypeToString(7), "??");
  // A bad first time stamp hides every later occurrence of the same marker.
  const DetermineParseEntity hidden("TX time:bad\r\n" + kTx);
  EXPECT_EQ(hidden.type, DetermineParseEntity::NO_ENTITY);
}

TEST(ParseTaggedTest, ValuesEndAtWhiteSpace) {
  std::string text;
  EXPECT_TRUE(ParseTaggedString("a CRC:Pass\r\n", "CRC:", text));
  EXPECT_EQ(text, "Pass");
  // A tag at the very end is found with an empty value, which differs from a missing tag.
  EXPECT_TRUE(ParseTaggedString("CRC:", "CRC:", text));
  EXPECT_EQ(text, "");
  EXPECT_FALSE(ParseTaggedString("none", "CRC:", text));
  uint32_t number = 99;
  // A blank after the tag, a trailing letter and a value beyond 32 bits are all refused, and a
  // refusal leaves number at its earlier 99.
  EXPECT_FALSE(ParseTaggedNumber("Source: 1", "Source:", number));
  EXPECT_FALSE(ParseTaggedNumber("Source:1x", "Source:", number));
  EXPECT_FALSE(ParseTaggedNumber("Source:99999999999", "Source:", number));
  EXPECT_EQ(number, 99u);
  EXPECT_TRUE(ParseTaggedNumber("Source:42\t", "Source:", number));
  EXPECT_EQ(number, 42u);
}

} // namespace
