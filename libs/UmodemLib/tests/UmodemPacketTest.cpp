/*
 * Checks how a packet is cut into numbered frames and rejoined from them, how acknowledgements are
 * recorded and passed on, and how sets of traffic counters subtract, add and print. A packet is
 * made in one of two ways: from data and a frame size, which cuts it at once, or without frames,
 * to be filled one by one through Add. Small helpers supply the data and single frames and reduce
 * a packet to its frame sizes for comparison. No driver or modem is opened, so the tests share no
 * state and can run in any order.
 */
#include "UmodemLib/UmodemPacket.h"
#include "UmodemLib/Umodem.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <string>
#include <vector>

using namespace Brinewright;
using namespace Brinewright::UmodemLib;
using TarvoFramework::ByteArray;

namespace {

// Byte i holds i modulo 256, so neighbouring bytes differ and a lost or swapped piece shows when
// the data is compared.
ByteArray Counting(std::size_t count) {
  ByteArray bytes;
  for (std::size_t i = 0; i < count; ++i)
    bytes.push_back(static_cast<unsigned char>(i));
  return bytes;
}

boost::shared_ptr<UmodemFrame> Frame(unsigned number, const std::string &text) {
  return boost::make_shared<UmodemFrame>(1, 2, number, false,
                                         boost::make_shared<ByteArray>(text.data(), text.size()));
}

std::vector<std::size_t> FrameSizes(const UmodemPacket &packet) {
  std::vector<std::size_t> sizes;
  for (const auto &entry : packet.GetFrames())
    sizes.push_back(entry.second->data->size());
  return sizes;
}

} // namespace

TEST(UmodemPacketTest, CutsDataIntoFrames) {
  struct Case {
    std::size_t bytes;
    unsigned frameSize;
    // 100 bytes at 32 give three full frames and a rest of 4. An exact multiple such as 32 adds no
    // empty frame at the end, and no data gives no frames.
    std::vector<std::size_t> sizes;
  } cases[] = {
      {100, 32, {32, 32, 32, 4}}, {32, 32, {32}}, {33, 32, {32, 1}}, {1, 64, {1}}, {0, 32, {}},
  };
  for (const Case &c : cases) {
    const ByteArray data = Counting(c.bytes);
    const UmodemPacket packet(7, 1, 2, true, 5, data, c.frameSize);
    EXPECT_EQ(c.sizes, FrameSizes(packet)) << c.bytes << "/" << c.frameSize;
    unsigned expected = 1;
    for (const auto &entry : packet.GetFrames()) {
      EXPECT_EQ(expected++, entry.first);
      EXPECT_EQ(entry.first, entry.second->frameNumber);
      EXPECT_EQ(1u, entry.second->srcID);
      EXPECT_EQ(2u, entry.second->destID);
      EXPECT_TRUE(entry.second->ackRequested);
      EXPECT_FALSE(entry.second->acked);
    }
    // Without frames GetData returns null, so the empty case must not be dereferenced.
    if (c.bytes > 0) {
      EXPECT_EQ(data, *packet.GetData());
    }
  }
}

TEST(UmodemPacketTest, FrameSizeZeroThrows) {
  EXPECT_THROW(UmodemPacket(7, 1, 2, true, 5, Counting(10), 0), std::invalid_argument);
}

TEST(UmodemPacketTest, EmptyPacket) {
  const UmodemPacket packet(7, 1, 2, false, 5, ByteArray(), 32);
  // Having no frames counts as neither complete nor acknowledged, although no frame is
  // outstanding.
  EXPECT_FALSE(packet.IsComplete());
  EXPECT_FALSE(packet.AllAcked());
  EXPECT_FALSE(packet.GetData());
  EXPECT_EQ("cmdID=7 srcID=1 destID=2 rateID=5 ackFlag=0 0 frames nil data", packet.ToString());
}

TEST(UmodemPacketTest, RejoinsFramesAddedOutOfOrder) {
  // This constructor takes the rate before the acknowledgement flag; the one that cuts data takes
  // them the other way round.
  UmodemPacket packet(7, 1, 2, 5, false);
  packet.Add(Frame(3, "c"));
  packet.Add(Frame(1, "a"));
  EXPECT_FALSE(packet.IsComplete());
  EXPECT_FALSE(packet.GetData());
  packet.Add(Frame(2, "x"));
  // A repeated number replaces the earlier frame: the joined data holds "b", not "x".
  packet.Add(Frame(2, "b"));
  ASSERT_TRUE(packet.IsComplete());
  EXPECT_EQ(ByteArray("abc", 3), *packet.GetData());
  EXPECT_EQ("cmdID=7 srcID=1 destID=2 rateID=5 ackFlag=0 3 frames complete 3 bytes",
            packet.ToString());

  // Frames 2 and 3 follow each other without a gap, but the numbering must start at 1 for the
  // packet to be complete.
  UmodemPacket late(7, 1, 2, 5, false);
  late.Add(Frame(2, "b"));
  late.Add(Frame(3, "c"));
  EXPECT_FALSE(late.IsComplete());
}

TEST(UmodemPacketTest, AddRefusesFrameZero) {
  UmodemPacket packet(7, 1, 2, 5, false);
  packet.Add(Frame(1, "a"));
  try {
    packet.Add(Frame(0, "z"));
    FAIL() << "no exception";
  } catch (const std::invalid_argument &e) {
    EXPECT_STREQ("UmodemPacket::Add: frame number cannot be less than 1", e.what());
  }
  EXPECT_THROW(packet.Add(nullptr), std::invalid_argument);
  // Neither refused frame left anything behind.
  EXPECT_EQ(1u, packet.GetFrames().size());
}

TEST(UmodemPacketTest, AcknowledgementsReachSubscribersOfEveryCopy) {
  // 70 bytes at 32 make three frames of 32, 32 and 6.
  UmodemPacket packet(7, 1, 2, true, 5, Counting(70), 32);
  std::vector<std::pair<unsigned, bool>> heard;
  const auto connection = packet.SubscribeAckStatusUpdated(
      [&](UmodemPacket &, unsigned frame, bool acked) { heard.emplace_back(frame, acked); });

  // An unknown frame number returns false and notifies nobody.
  EXPECT_FALSE(packet.SetAcked(7, true));
  EXPECT_TRUE(heard.empty());
  EXPECT_TRUE(packet.AnyFramesRequestAck());

  // The copy shares its frames and subscribers with the original, so acknowledging through one
  // shows in the other. SetAcked returns true only once the last open frame is acknowledged, here
  // the third.
  UmodemPacket copy(packet);
  EXPECT_FALSE(copy.SetAcked(1, true));
  EXPECT_FALSE(copy.SetAcked(2, true));
  EXPECT_TRUE(packet.GetFrames().at(1)->acked);
  EXPECT_TRUE(copy.SetAcked(3, true));
  EXPECT_TRUE(packet.AllAcked());
  EXPECT_EQ((std::vector<std::pair<unsigned, bool>>{{1, true}, {2, true}, {3, true}}), heard);
  EXPECT_NE(std::string::npos, packet.ToString().find(" 3 frames acked complete 70 bytes"));

  packet.ClearAcks();
  EXPECT_FALSE(copy.AllAcked());
}

TEST(UmodemOdometersTest, DifferenceAndSum) {
  Umodem::Odometers earlier, later;
  earlier.commandsSent = 3;
  earlier.uplinksRetries = 1;
  later = earlier;
  later.commandsSent = 10;
  later.packetsReceived = 2;
  const Umodem::Odometers traffic = later - earlier;
  EXPECT_EQ(7, traffic.commandsSent);
  EXPECT_EQ(2, traffic.packetsReceived);
  EXPECT_EQ(0, traffic.uplinksRetries);
  // Differences are signed and not clamped at zero: 3 - 10 gives -7.
  EXPECT_EQ(-7, (earlier - later).commandsSent);
  EXPECT_EQ(13, (earlier + later).commandsSent);
  EXPECT_EQ(2, (earlier + later).uplinksRetries);
  later.Clear();
  EXPECT_EQ(0, later.commandsSent);
}

TEST(UmodemOdometersTest, TextForms) {
  Umodem::Odometers odometers;
  // Distinct values from 1 to 12 make any two counters swapped in the text visible; the last is
  // then negated to check that the sign is printed.
  int value = 1;
  for (int *counter :
       {&odometers.commandsAcked, &odometers.commandsRetried, &odometers.commandsSent,
        &odometers.commandsWithResult, &odometers.errorMessages, &odometers.downlinksSent,
        &odometers.downlinksRetries, &odometers.downlinksSuccessful, &odometers.packetsReceived,
        &odometers.uplinksSent, &odometers.uplinksRetries, &odometers.uplinksSuccessful})
    *counter = value++;
  odometers.uplinksSuccessful = -12;
  const std::string lines = "commands { acked=1 retried=2 sent=3 withResult=4 }\n"
                            "downlinks { sent=6 retries=7 successful=8 }\n"
                            "uplinks { sent=10 retries=11 successful=-12 }\n"
                            "packets received=9\n"
                            "error messages=5\n"
                            "transaction errors=0\n";
  EXPECT_EQ(lines, odometers.ToString(true));
  // The one-line form is the same text without its final line break and with a space for each of
  // the others.
  std::string oneLine = lines.substr(0, lines.size() - 1);
  std::replace(oneLine.begin(), oneLine.end(), '\n', ' ');
  EXPECT_EQ(oneLine, odometers.ToString(false));
}
