#include "InertialLib/Inertial3DMGXXProtocol.h"

#include "InertialSimFields.h"
#include "TarvoTesting/FramerFeeds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Brinewright::Inertial3DXGXXLib {
namespace {

using InertialSim::Hex;
using TarvoFramework::ByteArray;
using Iterator = Inertial3DMGXXProtocol::Iterator;
using Testing::FramerFeed;
using Testing::FramerFeedsWithPauses;

const std::string Good = "75 65 01 02 02 02 E1 C7";
const std::string Ack = "75 65 0C 04 04 F1 08 00 E7 BA"; // a packet with data

// What the framer made of a stream: "D:" discarded runs and "R:" packets, in order.
class Frames {
public:
  // Feeds the stream in pieces of the size (0: whole), keeping the unused rest as the
  // receive loop does.
  Frames(const ByteArray &stream, std::size_t piece) {
    for (std::size_t at = 0; at < stream.size();) {
      const std::size_t count = piece ? std::min(piece, stream.size() - at) : stream.size();
      Read(stream.begin() + at, stream.begin() + at + count);
      at += count;
    }
    rest = buffer.ToString();
  }
  // Feeds the reads in turn; an empty read is the line going quiet, which the receive loop
  // passes over.
  explicit Frames(const std::vector<std::string> &reads) {
    for (const std::string &read : reads)
      Read(read.begin(), read.end());
    rest = buffer.ToString();
  }
  // Plays the feed: at a hang-up the receive loop forgets what it holds; a line opened while
  // the sensor talks holds nothing yet, and its framing refutes the tail.
  explicit Frames(const Testing::FramerFeed &feed) {
    Testing::PlayFeed(
        feed, [this](const std::string &read) { Read(read.begin(), read.end()); },
        [this](bool midRecord) {
          if (!midRecord)
            buffer.clear();
        });
    rest = buffer.ToString();
  }

  // Runs as they came.
  std::vector<std::string> events;
  // The same with neighbouring discarded runs joined, which is all that the order of the
  // bytes decides when they arrive in pieces.
  std::vector<std::string> Joined() const {
    std::vector<std::string> joined;
    for (const std::string &event : events)
      if (!joined.empty() && event.rfind("D:", 0) == 0 && joined.back().rfind("D:", 0) == 0)
        joined.back() += event.substr(2);
      else
        joined.push_back(event);
    return joined;
  }
  std::string rest;

private:
  template <typename It> void Read(It first, It last) {
    buffer.insert(buffer.end(), first, last);
    const std::size_t used = Inertial3DMGXXProtocol::FrameBytes(
        buffer.begin(), buffer.end(), [this](Iterator f, Iterator l) { Add("R:", f, l); },
        [this](Iterator f, Iterator l) { Add("D:", f, l); });
    buffer.erase(buffer.begin(), buffer.begin() + used);
  }
  ByteArray buffer;

  void Add(const char *kind, Iterator first, Iterator last) {
    std::string text = kind;
    for (; first != last; ++first) {
      static const char digits[] = "0123456789ABCDEF";
      text += std::string(" ") + digits[*first >> 4] + digits[*first & 15];
    }
    events.push_back(text);
  }
};

std::vector<std::string> Spaced(std::initializer_list<std::string> events) {
  std::vector<std::string> result;
  for (const std::string &event : events)
    result.push_back(event.substr(0, 2) + " " + event.substr(2));
  return result;
}

TEST(InertialFramer, DiscardAndReceiveOrder) {
  // Enough packets behind a stray sync byte to fill the length that it seems to announce.
  std::string many;
  for (int i = 0; i < 14; ++i)
    many += " " + Good;
  const struct {
    const char *name;
    std::string stream;
    std::vector<std::string> whole;
  } cases[] = {
      {"junk before a packet", "00 11 " + Good, Spaced({"D:00 11", "R:" + Good})},
      {"bad checksum then resync", "75 65 01 02 02 02 E1 00 " + Ack,
       Spaced({"D:75", "D:65 01 02 02 02 E1 00", "R:" + Ack})},
      {"packet inside a rejected one", "75 65 0C 06 " + Ack,
       Spaced({"D:75", "D:65 0C 06", "R:" + Ack})},
      {"stray sync byte", "75 00" + many,
       [&] {
         std::vector<std::string> events = Spaced({"D:75", "D:00"});
         for (int i = 0; i < 14; ++i)
           events.push_back("R: " + Good);
         return events;
       }()},
  };
  for (const auto &c : cases) {
    const Frames whole(Hex(c.stream), 0);
    EXPECT_EQ(whole.events, c.whole) << c.name;
    EXPECT_EQ(whole.rest, "0 bytes { }") << c.name;
    for (std::size_t piece : {1, 3, 7}) {
      const Frames pieces(Hex(c.stream), piece);
      EXPECT_EQ(pieces.Joined(), whole.Joined()) << c.name << " in pieces of " << piece;
      EXPECT_EQ(pieces.rest, "0 bytes { }") << c.name;
    }
  }
}

TEST(InertialFramer, IncompletePacketsWait) {
  // A stray sync byte holds everything behind it until the length it claims has arrived.
  const Frames stray(Hex("75 00 " + Good), 0);
  EXPECT_TRUE(stray.events.empty());
  EXPECT_EQ(stray.rest, "10 bytes { 75 00 " + Good + " }");
  const Frames partial(Hex("00 75 65 01 02 02"), 1);
  EXPECT_EQ(partial.events, Spaced({"D:00"}));
  EXPECT_EQ(partial.rest, "5 bytes { 75 65 01 02 02 }");
}

std::string RawPairs(const std::string &pairs) {
  const ByteArray bytes = Hex(pairs);
  return std::string(bytes.begin(), bytes.end());
}

TEST(InertialFramer, TheFeedsGiveThePerPacketResult) {
  const std::vector<std::string> packets{Good, Ack, Good, Ack};
  std::vector<std::string> messages, expected;
  for (const std::string &packet : packets) {
    messages.push_back(RawPairs(packet));
    expected.push_back("R: " + packet);
  }
  // Line noise: a second header byte alone, bytes no packet starts with.
  const std::string noise = RawPairs("00 65 FF 11 E1");
  std::vector<FramerFeed> feeds = FramerFeedsWithPauses(messages, noise);
  // A packet has no end mark: each is a transfer of its own, or the stream comes in a USB
  // adapter's transfers of 15 bytes; the line goes quiet after each.
  feeds.push_back(Testing::RecordPerTransferFeed(messages, "no end mark"));
  feeds.push_back(Testing::AdapterTransferFeed(messages));
  for (const FramerFeed &feed : feeds) {
    SCOPED_TRACE(feed.name);
    const Frames frames(feed.reads);
    std::vector<std::string> received;
    std::size_t discarded = 0;
    for (const std::string &event : frames.events)
      if (event.rfind("R:", 0) == 0)
        received.push_back(event);
      else
        discarded += (event.size() - 2) / 3;
    EXPECT_EQ(received, expected);
    EXPECT_EQ(discarded, feed.name == "GarbageBetween" ? noise.size() * (packets.size() + 1) : 0u);
    EXPECT_EQ(frames.rest, "0 bytes { }");
  }
}

// A packet the line cuts short is dropped and the framer finds the next one at its header:
// after a hang-up the loop holds nothing of it, and otherwise its length and checksum refute
// the joined bytes, so no packet is made of them.
TEST(InertialFramer, ACutPacketIsDroppedAndTheNextFound) {
  // Enough packets after the cut one to fill the longest length a cut header can seem to claim,
  // which holds the bytes behind it until they have come.
  std::vector<std::string> packets{Good, Ack, Good, Ack};
  packets.resize(packets.size() + 16, Good);
  std::vector<std::string> messages, expected;
  for (const std::string &packet : packets) {
    messages.push_back(RawPairs(packet));
    expected.push_back("R: " + packet);
  }
  // After the first sync byte, inside the header, and before the checksum's last byte.
  for (std::size_t cutAt : {std::size_t(1), std::size_t(3), messages[1].size() - 1}) {
    for (const FramerFeed &feed : Testing::CutRecordFeedsInPieces(messages, 1, cutAt)) {
      SCOPED_TRACE(feed.name + " at " + std::to_string(cutAt));
      const Frames frames(feed);
      std::vector<std::string> received;
      for (const std::string &event : frames.events)
        if (event.rfind("R:", 0) == 0)
          received.push_back(event);
      EXPECT_EQ(received, Testing::AllBut(expected, 1));
      EXPECT_EQ(frames.rest, "0 bytes { }");
    }
  }
}

} // namespace
} // namespace Brinewright::Inertial3DXGXXLib
