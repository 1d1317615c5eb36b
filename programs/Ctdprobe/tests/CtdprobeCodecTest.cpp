#include "CtdprobeCodec.h"

#include "TarvoTesting/FramerFeeds.h"

#include <gtest/gtest.h>

#include <algorithm>

using Brinewright::Ctdprobe::CtdprobeReceiveFramer;
using Brinewright::Testing::FramerFeed;
using Brinewright::Testing::FramerFeeds;

namespace {

const std::size_t cap = 4096;

// The blocks of the reads, then those of the line going quiet.
std::vector<std::string> Blocks(const std::vector<std::string> &reads, bool inExchange) {
  CtdprobeReceiveFramer framer(cap);
  std::vector<std::string> blocks;
  for (const std::string &read : reads)
    framer.Feed(read, inExchange, blocks);
  framer.Flush(blocks);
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
// outside an exchange and leads the next reply in one (where the exchange passes it on).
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
    for (const FramerFeed &feed : FramerFeeds(c.messages, noiseLine)) {
      SCOPED_TRACE(std::string(c.name) + ", " + feed.name);
      std::vector<std::string> blocks = Blocks(feed.reads, c.inExchange);
      if (feed.name != "GarbageBetween") {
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

// Where no end comes, the block waits for the line to go quiet, or for the cap.
TEST(CtdprobeReceiveFramer, UnendedTextWaitsForQuietOrTheCap) {
  CtdprobeReceiveFramer framer(cap);
  std::vector<std::string> blocks;
  framer.Feed("S>", false, blocks);
  framer.Feed("   10.25, 12.5", true, blocks);
  EXPECT_TRUE(blocks.empty());
  framer.Flush(blocks);
  EXPECT_EQ(blocks, std::vector<std::string>{"S>   10.25, 12.5"});
  blocks.clear();
  framer.Feed(std::string(cap - 1, 'x'), false, blocks);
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

} // namespace
