#include "CtdprobeCodec.h"

#include "TarvoTesting/FramerFeeds.h"

#include <gtest/gtest.h>

#include <algorithm>

using Brinewright::Ctdprobe::CtdprobeReceiveFramer;
using Brinewright::Testing::FramerFeed;
using Brinewright::Testing::FramerFeedsWithPauses;

namespace {

const std::size_t cap = 4096;

// The blocks of the reads (an empty read is the line going quiet), then those of the line
// going quiet at the end.
std::vector<std::string> Blocks(const std::vector<std::string> &reads, bool inExchange) {
  CtdprobeReceiveFramer framer(cap);
  std::vector<std::string> blocks;
  for (const std::string &read : reads) {
    if (read.empty())
      framer.Quiet(inExchange, blocks);
    else
      framer.Feed(read, inExchange, blocks);
  }
  framer.Quiet(inExchange, blocks);
  return blocks;
}

struct FeedCase {
  const char *name;
  bool inExchange;
  std::vector<std::string> messages;
};

const std::string noiseLine = "\x01~ noise\r\n";

// Outside an exchange each line is a block; during one each reply with its prompt. However the
// reads cut the stream, the blocks are those of the messages; noise is a block of its own
// outside an exchange and leads the next reply in one (where the exchange passes it on). A
// sample line the instrument pauses in is still one block; during an exchange quiet hands on
// what is held, as a prompt has no line end.
TEST(CtdprobeReceiveFramer, FourFeedsGiveTheBlocksOfTheMessages) {
  const FeedCase cases[] = {
      {"sample lines streamed while logging",
       false,
       {"   10.2500,  12.5123,  4.10321,  3457.700\r\n", "   10.5000,  12.5246,  4.10642\r\n",
        "status = logging\r\n", "   10.7500,  12.5369,  4.10963,  3459.700\r\n"}},
      {"replies ended by the prompt",
       true,
       {"ds\r\nCtdProbe V 2.5.2\r\nstatus = not logging\r\nS>",
        "start\r\n\r\n<!--start logging-->\r\nS>", "qs\r\n\r\nS>"}},
  };
  for (const FeedCase &c : cases) {
    const std::vector<std::string> expected = Blocks(c.messages, c.inExchange);
    ASSERT_EQ(expected, c.messages) << c.name;
    for (const FramerFeed &feed : FramerFeedsWithPauses(c.messages, noiseLine)) {
      SCOPED_TRACE(std::string(c.name) + ", " + feed.name);
      std::vector<std::string> blocks = Blocks(feed.reads, c.inExchange);
      if (feed.name == "PauseInside" && c.inExchange) {
        std::vector<std::string> pieces = feed.reads;
        pieces.erase(std::remove(pieces.begin(), pieces.end(), std::string()), pieces.end());
        EXPECT_EQ(blocks, pieces);
      } else if (feed.name != "GarbageBetween") {
        EXPECT_EQ(blocks, expected);
      } else if (!c.inExchange) {
        EXPECT_EQ(std::count(blocks.begin(), blocks.end(), noiseLine),
                  std::ptrdiff_t(c.messages.size() + 1));
        blocks.erase(std::remove(blocks.begin(), blocks.end(), noiseLine), blocks.end());
        EXPECT_EQ(blocks, expected);
      } else {
        std::vector<std::string> noisy;
        for (const std::string &message : expected)
          noisy.push_back(noiseLine + message);
        noisy.push_back(noiseLine);
        EXPECT_EQ(blocks, noisy);
      }
    }
  }
}

// Where no end comes, a line waits for its end whatever the pauses, or for the cap; during an
// exchange quiet ends the block (a prompt, an echo without its line end).
TEST(CtdprobeReceiveFramer, UnendedTextWaitsForQuietOrTheCap) {
  CtdprobeReceiveFramer framer(cap);
  std::vector<std::string> blocks;
  framer.Feed("S>", false, blocks);
  framer.Feed("   10.25, 12.5", false, blocks);
  framer.Quiet(false, blocks);
  EXPECT_TRUE(blocks.empty());
  EXPECT_EQ(16u, framer.Held());
  framer.Feed(", 4.1", false, blocks);
  framer.Quiet(false, blocks);
  EXPECT_TRUE(blocks.empty());
  framer.Feed("\r\n", false, blocks);
  EXPECT_EQ(blocks, std::vector<std::string>{"S>   10.25, 12.5, 4.1\r\n"});
  blocks.clear();
  framer.Feed("S>", false, blocks);
  framer.Feed("   10.25, 12.5", true, blocks);
  EXPECT_TRUE(blocks.empty());
  framer.Quiet(true, blocks);
  EXPECT_EQ(blocks, std::vector<std::string>{"S>   10.25, 12.5"});
  blocks.clear();
  framer.Feed(std::string(cap - 1, 'x'), false, blocks);
  framer.Quiet(false, blocks);
  EXPECT_TRUE(blocks.empty());
  framer.Feed("yz\r\n", true, blocks);
  EXPECT_EQ(blocks, std::vector<std::string>{std::string(cap - 1, 'x') + "yz\r\n"});
  EXPECT_EQ(0u, framer.Held());
}

// Lines held while an exchange ran go out as soon as it has ended.
TEST(CtdprobeReceiveFramer, LinesHeldDuringAnExchangeGoOutAfterIt) {
  CtdprobeReceiveFramer framer(cap);
  std::vector<std::string> blocks;
  framer.Feed("   10.25, 12.5, 4.1\r\n   10.5, 12.5, 4.1\r\n   10", true, blocks);
  EXPECT_TRUE(blocks.empty());
  framer.Feed(".75, 12.5, 4.1\r\n", false, blocks);
  EXPECT_EQ(blocks, (std::vector<std::string>{"   10.25, 12.5, 4.1\r\n", "   10.5, 12.5, 4.1\r\n",
                                              "   10.75, 12.5, 4.1\r\n"}));
}

// A received line as a sample line: noise and prompts before the first field are skipped, text
// is no sample line, and a sample needs pressure, temperature and conductivity: three fields or
// more, the oxygen sensor's output fourth, any further field ignored.
TEST(CtdprobeSampleLine, SkipsNoiseAndCountsTheFields) {
  const std::string line = "   10.2500,  12.5123,  4.10321,  3457.700";
  const struct {
    const char *name;
    std::string text;
    std::string fields; // empty: no sample line
    std::size_t count;
  } cases[] = {
      {"a sample line", line + "\r\n", line.substr(3), 4},
      {"without oxygen", "10.25, 12.5, 4.1", "10.25, 12.5, 4.1", 3},
      {"a noise byte", "\x7f" + line, line.substr(3), 4},
      {"bytes outside ASCII", "\xff\xfe" + line.substr(3), line.substr(3), 4},
      {"a prompt", "S>" + line, line.substr(3), 4},
      {"a stray sign", "~- 10.25, 12.5, 4.1", "10.25, 12.5, 4.1", 3},
      {"a negative pressure", "-0.12, 12.5, 4.1", "-0.12, 12.5, 4.1", 3},
      {"a point first", ".5, 12.5, 4.1", ".5, 12.5, 4.1", 3},
      {"the tail of a cut line", " 4.10321,  3457.700", "4.10321,  3457.700", 2},
      {"five fields", "1, 2, 3, 4, 5", "1, 2, 3, 4, 5", 5},
      {"a reply line", "vbatt = 12.4, vlith = 8.6", "", 0},
      {"an echo", "ds", "", 0},
      {"a message", "<!--start logging-->", "", 0},
      {"noise alone", "\x01~ noise", "", 0},
      {"empty", "", "", 0},
  };
  for (const auto &c : cases) {
    const Brinewright::Ctdprobe::CtdprobeSampleLine read(c.text);
    EXPECT_EQ(c.fields, read.fields) << c.name;
    EXPECT_EQ(!c.fields.empty(), read.IsSampleLine()) << c.name;
    EXPECT_EQ(c.count, read.fieldCount) << c.name;
  }
  EXPECT_TRUE(Brinewright::Ctdprobe::CtdprobeSampleLine("10.25, 12.5, 4.1").HoldsASample());
  EXPECT_TRUE(Brinewright::Ctdprobe::CtdprobeSampleLine(line).HoldsASample());
  EXPECT_TRUE(Brinewright::Ctdprobe::CtdprobeSampleLine("1, 2, 3, 4, 5").HoldsASample());
  EXPECT_FALSE(Brinewright::Ctdprobe::CtdprobeSampleLine("12.5, 4.1").HoldsASample());
  EXPECT_FALSE(Brinewright::Ctdprobe::CtdprobeSampleLine("ds").HoldsASample());
}

} // namespace
