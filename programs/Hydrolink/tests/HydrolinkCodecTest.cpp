#include "HydrolinkCodec.h"

#include "TarvoTesting/FramerFeeds.h"

#include <gtest/gtest.h>

using namespace Brinewright::Hydrolink;
using Brinewright::TarvoFramework::ByteArray;
using Brinewright::Testing::FramerFeed;
using Brinewright::Testing::FramerFeedsWithPauses;

namespace {

// A piece as text: "plain:<bytes>" or "block:<bytes>:<source>:<destination>:<pass|fail>".
std::string Describe(const ModemOutputPiece &piece) {
  const std::string data(piece.data.begin(), piece.data.end());
  if (!piece.isBlock)
    return "plain:" + data;
  return "block:" + data + ":" + std::to_string(piece.source) + ":" +
         std::to_string(piece.destination) + ":" + (piece.crcPass ? "pass" : "fail");
}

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

const std::string kBlock = "\r\nDATA(3):ABCSource:1 Destination:2 CRC:pass\r\n<EOP>\r\n";
const std::string kTx = "TX time:12:34:56.7890\r\n";
const std::string kRx = "Rx Time:01:02:03.0004\r\n";

struct Case {
  const char *name;
  std::vector<std::string> chunks;
  std::vector<std::vector<std::string>> pieces; // per chunk
};

TEST(ModemOutputSplitterTest, ChunksGiveTheirPiecesInOrder) {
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
      // An unfinished block must not hold back what the modem says next: each quiet hands on
      // what came, while the block stays in view.
      {"quiet releases an unfinished block",
       {"\r\nDATA(10):abc", "", "OK\r\n>", ""},
       {{}, {"plain:\r\nDATA(10):abc", "plain:"}, {}, {"plain:OK\r\n>", "plain:"}}},
      {"a block the modem pauses in is still a block",
       {"\r\nDATA(5):AB", "", "CD", "", "ESource:3 Destination:4 CRC:Pass\r\n<EOP>\r\nOK", ""},
       {{},
        {"plain:\r\nDATA(5):AB", "plain:"},
        {},
        {"plain:CD", "plain:"},
        {"block:ABCDE:3:4:pass", "plain:OK"},
        {"plain:"}}},
      // The line end went on as plain text at once; the block is still found.
      {"block cut right after its line end",
       {"OK\r\n", "DATA(1):XSource:1 Destination:2 CRC:Pass\r\n<EOP>\r\n"},
       {{"plain:OK\r\n"}, {"block:X:1:2:pass"}}},
      {"a false marker, then a block cut after its first byte",
       {"\r\nDATxx\r", "\nDATA(1):XSource:1 Destination:2 CRC:Pass\r\n<EOP>\r\n"},
       {{"plain:\r\nDATxx\r"}, {"block:X:1:2:pass"}}},
      {"a quiet inside the marker",
       {"OK\r\n", "", "DATA(1):XSource:1 Destination:2 CRC:Pass\r\n<EOP>\r\n"},
       {{"plain:OK\r\n"}, {"plain:"}, {"block:X:1:2:pass"}}},
      {"marker cut after its line end, then the quiet",
       {"OK\r\n", "DA", ""},
       {{"plain:OK\r\n"}, {}, {"plain:DA", "plain:"}}},
      {"block after a false marker in the same chunk",
       {"\r\nDATA(x" + kBlock + "k"},
       {{"plain:\r\nDATA(x", "block:ABC:1:2:pass", "plain:k"}}},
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
    EXPECT_EQ(splitter.HeldBytes(), 0u);
  }
}

// The pieces of a whole stream with adjacent plain pieces joined and empty ones dropped;
// the stream ends with the quiet (an empty chunk). A line end that went on as plain text
// just before a block may be the start of the block's marker, handed on early when a read
// ended there: line ends just before a block are left out.
std::vector<std::string> Joined(const std::vector<std::string> &chunks) {
  ModemOutputSplitter splitter;
  std::vector<std::string> joined;
  std::vector<std::string> all = chunks;
  all.push_back("");
  for (const std::string &chunk : all)
    for (const std::string &piece : SplitAll(splitter, chunk)) {
      if (piece == "plain:")
        continue;
      const bool plain = piece.rfind("plain:", 0) == 0;
      while (!plain && !joined.empty() &&
             joined.back().find_last_of("\r\n") == joined.back().size() - 1)
        joined.back().pop_back();
      if (!joined.empty() && joined.back() == "plain:")
        joined.pop_back();
      if (plain && !joined.empty() && joined.back().rfind("plain:", 0) == 0)
        joined.back() += piece.substr(6);
      else
        joined.push_back(piece);
    }
  return joined;
}

TEST(ModemOutputSplitterTest, FourFeedsGiveThePiecesOfTheMessages) {
  const std::vector<std::string> messages{
      kBlock,
      "OK\r\n",
      kTx,
      "\r\nDATA(2):\r\nSource:5 Destination:6 CRC:Fail\r\n<EOP>\r\n",
      "BAM CMD ATI\r\n>",
      kRx};
  const std::vector<std::string> expected = Joined(messages);
  ASSERT_EQ(expected, (std::vector<std::string>{"block:ABC:1:2:pass", "plain:OK",
                                                "block:\r\n:5:6:fail", "plain:BAM CMD ATI\r\n>"}));
  const std::string garbage("\x00\xfe\r\nDATA(~\r\n", 12);
  std::vector<FramerFeed> feeds = FramerFeedsWithPauses(messages, garbage, 7, 10);
  feeds.push_back(Brinewright::Testing::RecordPerTransferFeed(messages, "\n"));
  feeds.push_back(Brinewright::Testing::AdapterTransferFeed(messages));
  for (const FramerFeed &feed : feeds) {
    SCOPED_TRACE(feed.name);
    const bool quietInside = feed.name == "PauseInside" ||
                             feed.name == "RecordPerTransferWithQuiet" ||
                             feed.name == "AdapterTransfersWithQuiet";
    if (feed.name != "GarbageBetween" && !quietInside) {
      EXPECT_EQ(Joined(feed.reads), expected);
      continue;
    }
    // The noise is plain text of its own, and what a pause showed as plain text went on at
    // the pause; every block still comes out whole.
    std::vector<std::string> blocks;
    for (const std::string &piece : Joined(feed.reads))
      if (piece.rfind("block:", 0) == 0)
        blocks.push_back(piece);
    EXPECT_EQ(blocks, (std::vector<std::string>{"block:ABC:1:2:pass", "block:\r\n:5:6:fail"}));
  }
}

// A block the modem gives up, followed at once by a whole one with no quiet between them:
// whether its count ends inside the whole block (which made a false block of both) or beyond
// it (which held the whole one back and swallowed what came next), the whole block comes out,
// however the reads cut the stream.
TEST(ModemOutputSplitterTest, AnAbandonedBlockSwallowsNoWholeBlockAfterIt) {
  const struct {
    const char *name;
    std::vector<std::string> messages;
    std::vector<std::string> pieces;
  } cases[] = {
      {"count ending inside the next block",
       {"\r\nDATA(12):abc", kBlock, "OK\r\n"},
       {"plain:\r\nDATA(12):abc", "block:ABC:1:2:pass", "plain:OK\r\n"}},
      {"count beyond the next block",
       {"\r\nDATA(900):abc", kBlock, "OK\r\n", kBlock},
       {"plain:\r\nDATA(900):abc", "block:ABC:1:2:pass", "plain:OK", "block:ABC:1:2:pass"}},
      {"two abandoned blocks",
       {"\r\nDATA(40):a", "\r\nDATA(30):b", kBlock},
       {"plain:\r\nDATA(40):a\r\nDATA(30):b", "block:ABC:1:2:pass"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    for (const FramerFeed &feed : Brinewright::Testing::FramerFeeds(c.messages, "", 7)) {
      SCOPED_TRACE(feed.name);
      EXPECT_EQ(Joined(feed.reads), c.pieces);
    }
  }
}

// A block the line cuts short (gone and back, or opened inside it) is dropped: the owner clears
// the splitter at every cut, and a tail without its marker is plain text. A block cut by the
// start of the next one, with no cut of the line, gives the next one whole and nothing of its
// own: a trailer that holds a block's marker is none.
TEST(ModemOutputSplitterTest, ABlockTheLineCutsIsDroppedNeverJoined) {
  const std::string cutBlock = "\r\nDATA(5):HELLOSource:3 Destination:4 CRC:pass\r\n<EOP>\r\n";
  const std::vector<std::string> messages{kBlock, cutBlock, kBlock, "OK\r\n"};
  // Inside the marker, the count, the data, the trailer and the end marker.
  for (std::size_t cutAt :
       {std::size_t(3), std::size_t(8), std::size_t(13), std::size_t(25), cutBlock.size() - 3}) {
    for (const FramerFeed &feed :
         Brinewright::Testing::CutRecordFeedsInPieces(messages, 1, cutAt)) {
      SCOPED_TRACE(feed.name + " at " + std::to_string(cutAt));
      ModemOutputSplitter splitter;
      std::vector<std::string> blocks;
      const auto split = [&](const std::string &read) {
        for (const std::string &piece : SplitAll(splitter, read))
          if (piece.rfind("block:", 0) == 0)
            blocks.push_back(piece);
      };
      Brinewright::Testing::PlayFeed(feed, split, [&](bool) { splitter.Clear(); });
      split("");
      EXPECT_EQ(blocks, (std::vector<std::string>{"block:ABC:1:2:pass", "block:ABC:1:2:pass"}));
    }
  }
}

TEST(ModemOutputSplitterTest, PassLogNamesEachEntity) {
  ModemOutputSplitter splitter;
  std::vector<std::string> log;
  SplitAll(splitter, "abc", &log);
  EXPECT_EQ(log, std::vector<std::string>{"item=NO_ENTITY itemLength=-1 itemIdx=-1"});
  SplitAll(splitter, "p" + kTx, &log);
  EXPECT_EQ(log, (std::vector<std::string>{"item=TX_TIME itemLength=23 itemIdx=1",
                                           "item=NO_ENTITY itemLength=-1 itemIdx=-1"}));
  SplitAll(splitter, "", &log);
  EXPECT_TRUE(log.empty());
}

TEST(ModemOutputSplitterTest, UnfinishedBlockIsHeldOnlyUpToTheBound) {
  ModemOutputSplitter splitter;
  const std::string start = "\r\nDATA(9000):";
  EXPECT_TRUE(SplitAll(splitter, start + std::string(8000, 'a')).empty());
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
  EXPECT_STREQ(DetermineParseEntity::TypeToString(7), "??");
  // A bad first time stamp does not hide a later whole line: whether the two arrive in one
  // read or in two must not matter.
  const DetermineParseEntity later("TX time:bad\r\n" + kTx);
  EXPECT_EQ(later.type, DetermineParseEntity::TX_TIME);
  EXPECT_EQ(later.itemIdx, 13);
}

TEST(ParseTaggedTest, ValuesEndAtWhiteSpace) {
  std::string text;
  EXPECT_TRUE(ParseTaggedString("a CRC:Pass\r\n", "CRC:", text));
  EXPECT_EQ(text, "Pass");
  EXPECT_TRUE(ParseTaggedString("CRC:", "CRC:", text));
  EXPECT_EQ(text, "");
  EXPECT_FALSE(ParseTaggedString("none", "CRC:", text));
  uint32_t number = 99;
  EXPECT_FALSE(ParseTaggedNumber("Source: 1", "Source:", number));
  EXPECT_FALSE(ParseTaggedNumber("Source:1x", "Source:", number));
  EXPECT_FALSE(ParseTaggedNumber("Source:99999999999", "Source:", number));
  EXPECT_EQ(number, 99u);
  EXPECT_TRUE(ParseTaggedNumber("Source:42\t", "Source:", number));
  EXPECT_EQ(number, 42u);
}

} // namespace
