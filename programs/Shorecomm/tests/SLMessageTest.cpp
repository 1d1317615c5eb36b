// The shore framing: golden bytes of what the vehicle writes, and the chunk
// table of what it reads back from the shore.
#include "SLMessageManager.h"
#include "ShoreFrames.h"

#include "HostlinkLib/shore/SLMessage.h"
#include "TarvoTesting/FramerFeeds.h"
#include "TarvoTesting/RecordingLogger.h"

#include <gtest/gtest.h>
#include <vector>

using namespace Brinewright;
using namespace Brinewright::Shorecomm;
using namespace Brinewright::ShoreSim;
using Brinewright::Testing::RecordingLogger;
using TarvoFramework::ByteArray;
using TarvoFramework::Logger;

namespace {

// 2013-05-06 07:08:09 UTC
const std::time_t goldenTime = 1367824089;

// The relay status is a 20-byte record: 18 bytes of content, then a CRC over exactly those 18
// bytes. With goldenTime at 07:08:09 on 6 May 2013, bytes 11 to 16 hold hour, minute, second,
// month, day and the year as 13.
TEST(SLMessageTest, RelayStatusGoldenBytes) {
  SLMessage::_SR_RELAYSTATUS_ record;
  SLMessage::GetRelayStatusMessage(&record, true, false, false, false, false, 255, goldenTime);
  const ByteArray bytes(record.bytes, sizeof record.bytes);
  const ByteArray expected = Of({0x70, 0, 0, 0, 0, 0x0B, 0, 0x01, 2, 0, 0, 7, 8, 9, 5, 6, 13, 255});
  EXPECT_EQ(ByteArray(bytes.begin(), bytes.begin() + 18), expected);
  const unsigned short crc = SLMessage::GetCRC(expected);
  // The CRC goes out low byte first, unlike the lengths in the surrounding packet, which are high
  // byte first. The fixture's constructor depends on this order when it takes the CRC back out of
  // a packet.
  EXPECT_EQ(bytes[18], crc & 0xFF);
  EXPECT_EQ(bytes[19], crc >> 8);
  // Only the last flag changes, and byte 7 goes from 0x01 to 0x81, so that flag is the top bit and
  // leaves the others alone.
  SLMessage::GetRelayStatusMessage(&record, true, false, false, false, true, 255, goldenTime);
  EXPECT_EQ(record.bytes[7], 0x81);
}

TEST(SLMessageTest, EmptyQueueGivesThe71BytePacket) {
  RecordingLogger logger;
  SLMessageManagerSettings settings;
  SLMessageManager manager(settings, logger);
  manager.SetSessionID(0x0A11);
  manager.SetVehicleUniqueID(0x01020304);
  ByteArray packet;
  // With nothing queued the call returns 0 but still fills the packet. The time is passed in so
  // that the bytes can be compared; without it they would depend on when the test runs.
  EXPECT_EQ(manager.GetOutgoingPacket("shore.example", 4096, packet, goldenTime), 0);
  ASSERT_EQ(packet.size(), 71u);
  // Numbers here are high byte first. The length in bytes 1 and 2 leaves out the first three
  // bytes, so a 71-byte packet says 68. The session ID is 0x0A 0x11, 4096 is 0x10 0x00, and
  // goldenTime is 0x518756D9.
  const ByteArray header =
      Of({32, 0, 68, 0,    0,    0,    'S',  'R', 'R', 'C', 1, 2, 3, 4,    0,    0,    0,
          0,  0, 0,  0x0A, 0x11, 0x10, 0x00, 0,   0,   0,   0, 0, 0, 0x51, 0x87, 0x56, 0xD9});
  EXPECT_EQ(ByteArray(packet.begin(), packet.begin() + 34), header);
  EXPECT_EQ(packet[49], 0);
  EXPECT_EQ(packet[50], 71);
  // The relay status takes the last 20 bytes, from 51 to 70. Its flag byte 7 is therefore packet
  // byte 58, and its CRC, at record bytes 18 and 19, is at packet bytes 69 and 70.
  EXPECT_EQ(packet[51], 0x70);
  EXPECT_EQ(packet[58], 0x01);
}

TEST(SLMessageTest, SatelliteLevel3MessageOf42Bytes) {
  const ByteArray level2 = Level2Command(10, 7, 0x0010); // 12 bytes
  ASSERT_EQ(level2.size(), 12u);
  // The level-3 header is 30 bytes, so 12 bytes of level 2 become 42. Three lengths must agree: 39
  // for all after the first three bytes, 0x15 (21) for the "Msg1" text with its 15 digits and two
  // zero bytes, and 12 for the level-2 message.
  const ByteArray level3 = SLMessage::PrependLevel3Header(level2, "300234010123450", 32);
  ASSERT_EQ(level3.size(), 42u);
  const ByteArray header =
      Of({32,  0,   39,  0x41, 0,   0x15, 'M', 's', 'g', '1', '3', '0', '0',  '2', '3',
          '4', '0', '1', '0',  '1', '2',  '3', '4', '5', '0', 0,   0,   0x42, 0,   12});
  EXPECT_EQ(ByteArray(level3.begin(), level3.begin() + 30), header);
  EXPECT_EQ(ByteArray(level3.begin() + 30, level3.end()), level2);
}

TEST(SLMessageTest, OverlongMessagesAreRefusedNotTruncated) {
  ByteArray big;
  // This is the smallest size that fails at level 3. The length field counts the level-2 bytes
  // plus 27 of header, and 65509 + 27 = 65536, one more than 16 bits can hold.
  big.resize(0xFFFF - 26, 0);
  EXPECT_THROW(SLMessage::PrependLevel3Header(big, "", 32), std::length_error);
  EXPECT_THROW(SLMessage::GetOutgoingRelayMessage(big, 32, 0, 0, 4096), std::length_error);
  EXPECT_THROW(SLMessage::GetCRC(ByteArray()), std::out_of_range);
}

// A manager after one packet, recording what it fires.
class SLMessageChunkTest : public ::testing::Test {
protected:
  // A packet has to go out before any answer can be accepted, because the channel status must
  // carry the CRC of the relay status that was sent. The callbacks only record what they are
  // given, so tests can compare both order and content.
  SLMessageChunkTest() {
    ByteArray packet;
    manager.GetOutgoingPacket("shore.example", 4096, packet);
    crc = static_cast<unsigned short>(packet[69] | packet[70] << 8);
    messages = manager.SubscribeToIncomingMessages(
        [this](const SLMessageManager &, const ByteArray &m) { fired.push_back(m); });
    statuses = manager.SubscribeToChannelStatus(
        [this](const SLMessageManager &, const ByteArray &s) { status.push_back(s); });
  }

  // A stream of a status and three level-3 messages of 42, 43 and 44 bytes.
  ByteArray Stream() {
    // The status uses the fixture's current crc, so refresh crc after each GetOutgoingPacket
    // before calling this. Message i carries i filler bytes, which makes every length different,
    // and the whole stream is 15 + 42 + 43 + 44 = 144 bytes.
    ByteArray stream = ChannelStatus(crc);
    for (std::uint32_t i = 0; i < 3; ++i) {
      const ByteArray m = Level3(Level2Command(10, i, 0x0100 + i, Filled(i, 'x')));
      stream.insert(stream.end(), m.begin(), m.end());
    }
    return stream;
  }

  // Cuts the data into reads of the given size, the last one shorter. For 144 bytes in chunks of
  // 31 that is four full reads and one of 20. The chunk must not be 0, or the loop would never
  // advance.
  void Feed(const ByteArray &data, std::size_t chunk) {
    for (std::size_t at = 0; at < data.size(); at += chunk)
      manager.ProcessIncomingPacket(
          ByteArray(data.begin() + at, data.begin() + std::min(data.size(), at + chunk)));
  }

  // Members are constructed in the order they are declared, so logger and settings must stay above
  // the manager that is built from them.
  RecordingLogger logger;
  SLMessageManagerSettings settings;
  SLMessageManager manager{settings, logger};
  unsigned short crc = 0;
  std::vector<ByteArray> fired, status;
  SLMessageManager::Connection messages, statuses;
};

TEST_F(SLMessageChunkTest, AcceptedStatusAlone) {
  manager.ProcessIncomingPacket(ChannelStatus(crc, 0x02));
  EXPECT_EQ(status.size(), 1u);
  EXPECT_TRUE(logger.Contains(Logger::LT_DEBUG, "Channel status = Not Secure, Piloting, "
                                                "Telemetry interested, No more data"));
  EXPECT_TRUE(logger.Contains(Logger::LT_DEBUG, "There is only relay status message"));
  // Once a status is accepted, later chunks are taken as a continuation of the same answer and not
  // checked for another status.
  EXPECT_TRUE(manager.continuationExpected);
}

TEST_F(SLMessageChunkTest, RefusedOpeningChunks) {
  // Each case spoils one thing in an otherwise acceptable status: its mode, one bit of the CRC, or
  // the size byte, which says 21 where the relay status sent has 20 bytes.
  const struct {
    const char *name;
    ByteArray chunk;
    const char *line;
  } cases[] = {
      {"not extended", ChannelStatus(crc, 0x00),
       "Channel status is not extended for Mobile Quaynet"},
      {"bad CRC", ChannelStatus(crc ^ 1), "Channel Status CRC does not match Relay Status CRC"},
      {"bad size",
       [&] {
         ByteArray s = ChannelStatus(crc);
         s[0] = 21;
         return s;
       }(),
       "Returned Relay Status size does not match"},
  };
  for (const auto &c : cases) {
    manager.ProcessIncomingPacket(c.chunk);
    EXPECT_TRUE(status.empty()) << c.name;
    EXPECT_TRUE(logger.Contains(Logger::LT_ERROR, c.line)) << c.name;
    // The cases share one manager, so this also protects the next one: if a refusal left the flag
    // set, the following chunk would be read as message data.
    EXPECT_FALSE(manager.continuationExpected) << c.name;
  }
  // A later chunk is again checked for a channel status.
  manager.ProcessIncomingPacket(ChannelStatus(crc));
  EXPECT_EQ(status.size(), 1u);
}

TEST_F(SLMessageChunkTest, ShortOpeningWaitsForTheRestOfTheStatus) {
  const ByteArray full = ChannelStatus(crc);
  // Ten of the 15 status bytes are too few to judge, so they must be held without firing or being
  // refused.
  manager.ProcessIncomingPacket(ByteArray(full.begin(), full.begin() + 10));
  EXPECT_TRUE(status.empty());
  manager.ProcessIncomingPacket(ByteArray(full.begin() + 10, full.end()));
  EXPECT_EQ(status.size(), 1u);
}

TEST_F(SLMessageChunkTest, MessageSplitAcrossReadsFiresOnce) {
  const ByteArray stream = Stream();
  // The cut is at byte 67. The first message ends at 57, so ten bytes of the second message's
  // header are left waiting, and the second read must complete it and deliver the third as well.
  const std::size_t cut = 15 + 42 + 10; // inside the second message
  manager.ProcessIncomingPacket(ByteArray(stream.begin(), stream.begin() + cut));
  EXPECT_EQ(fired.size(), 1u);
  manager.ProcessIncomingPacket(ByteArray(stream.begin() + cut, stream.end()));
  ASSERT_EQ(fired.size(), 3u);
  EXPECT_EQ(fired[1].size(), 43u);
}

TEST_F(SLMessageChunkTest, ShortTailIsKept) {
  ByteArray chunk = ChannelStatus(crc);
  ByteArray tail = Level3(Level2Message(19, 1)); // 39 bytes
  // 31 bytes hold the complete 30-byte header but only one of the nine level-2 bytes, so the
  // length is already known while the message is not yet complete.
  tail.resize(31);
  chunk.insert(chunk.end(), tail.begin(), tail.end());
  manager.ProcessIncomingPacket(chunk);
  EXPECT_TRUE(fired.empty());
  EXPECT_TRUE(logger.Contains(Logger::LT_DEBUG, "msg fragment (31 bytes) remaining"));
}

TEST_F(SLMessageChunkTest, StreamGivesTheSameMessagesInAnyChunks) {
  const ByteArray stream = Stream();
  std::vector<std::vector<ByteArray>> results;
  for (std::size_t chunk : {stream.size(), std::size_t(1), std::size_t(31)}) {
    fired.clear();
    ByteArray packet;
    // Each round begins a new exchange on the same manager, so the CRC is read again and the
    // stream rebuilt with it. The stream made before the loop serves only for its size.
    manager.GetOutgoingPacket("shore.example", 4096, packet);
    crc = static_cast<unsigned short>(packet[69] | packet[70] << 8);
    const ByteArray again = Stream();
    Feed(again, chunk);
    results.push_back(fired);
  }
  ASSERT_EQ(results[0].size(), 3u);
  EXPECT_EQ(results[1], results[0]);
  EXPECT_EQ(results[2], results[0]);
}

// The four feeds of a shore answer. TCP carries no line noise: the fourth feed has each
// message in a read of its own. Then a message per read and 15 bytes per read, each read
// followed by an empty one (the line quiet).
TEST_F(SLMessageChunkTest, TheFourFeedsGiveThePerMessageResult) {
  Feed(Stream(), Stream().size());
  const std::vector<ByteArray> expected = fired;
  ASSERT_EQ(expected.size(), 3u);
  for (std::size_t f = 0; f < 6; ++f) {
    fired.clear();
    ByteArray packet;
    manager.GetOutgoingPacket("shore.example", 4096, packet);
    crc = static_cast<unsigned short>(packet[69] | packet[70] << 8);
    const ByteArray stream = Stream();
    std::vector<std::string> messages = {std::string(stream.begin(), stream.begin() + 15)};
    for (std::size_t at = 15; at < stream.size();) {
      // The length field leaves out the first three bytes, so they are added back: the first
      // message says 39 and is 42 bytes long.
      const std::size_t length = SLMessage::ReadBE16(stream, at + 1) + 3;
      messages.emplace_back(stream.begin() + at, stream.begin() + at + length);
      at += length;
    }
    std::vector<Brinewright::Testing::FramerFeed> feeds =
        Brinewright::Testing::FramerFeeds(messages, "");
    // Shore messages have no end mark: one longer than any message keeps each whole.
    feeds.push_back(Brinewright::Testing::RecordPerTransferFeed(messages, std::string(300, '~')));
    feeds.push_back(Brinewright::Testing::AdapterTransferFeed(messages));
    const auto &feed = feeds[f];
    for (const std::string &read : feed.reads)
      manager.ProcessIncomingPacket(ByteArray(read.begin(), read.end()));
    EXPECT_EQ(fired, expected) << feed.name;
  }
}

// A message the connection cuts short is dropped with an error line, and the next connection's
// answer is whole: its first bytes never join the cut message, whatever the reads. A connection
// never opens inside a message, and a message has no start mark to show another beginning
// inside it: the cut of the connection is the one cut there is.
TEST_F(SLMessageChunkTest, AMessageTheConnectionCutsIsDroppedNeverJoined) {
  const ByteArray stream = Stream();
  std::vector<std::string> messages = {std::string(stream.begin(), stream.begin() + 15)};
  for (std::size_t at = 15; at < stream.size();) {
    const std::size_t length = SLMessage::ReadBE16(stream, at + 1) + 3;
    messages.emplace_back(stream.begin() + at, stream.begin() + at + length);
    at += length;
  }
  Feed(stream, stream.size());
  ASSERT_EQ(fired.size(), 3u);
  // messages has the status at index 0 while fired does not, so the message cut at index 2 below
  // is index 1 here. The 42-byte and 44-byte messages are expected to survive.
  const std::vector<ByteArray> expected = Brinewright::Testing::AllBut(fired, 1);
  // Inside the header, at its end, and inside the level-2 message.
  for (std::size_t cutAt : {std::size_t(5), std::size_t(30), messages[2].size() - 1}) {
    const Brinewright::Testing::FramerFeed cut =
        Brinewright::Testing::CutLineGoneAndBackFeed(messages, 2, cutAt);
    for (const auto &feed :
         {cut, Brinewright::Testing::InPieces(cut, 1), Brinewright::Testing::InPieces(cut, 7)}) {
      SCOPED_TRACE(feed.name + " at " + std::to_string(cutAt));
      fired.clear();
      const std::string dropped =
          "Dropped " + std::to_string(cutAt) + " bytes of a message the connection cut short";
      // The logger keeps its lines across rounds, and three feeds share each cut position and so
      // the same text. Comparing with the earlier count shows that this round added exactly one
      // line.
      const std::size_t droppedBefore = logger.Count(dropped);
      ByteArray packet;
      manager.GetOutgoingPacket("shore.example", 4096, packet);
      crc = static_cast<unsigned short>(packet[69] | packet[70] << 8);
      messages[0].assign(reinterpret_cast<const char *>(ChannelStatus(crc).data()), 15);
      Brinewright::Testing::PlayFeed(
          feed,
          [&](const std::string &read) {
            manager.ProcessIncomingPacket(ByteArray(read.data(), read.size()));
          },
          [&](bool) {
            // The connection ends; the next one sends a packet, and its answer opens.
            manager.EndOfAnswer();
            // The half-received message must be given up before this packet starts the next
            // exchange. The new answer is then matched against the CRC of the new packet, not the
            // one sent before the cut.
            ByteArray next;
            manager.GetOutgoingPacket("shore.example", 4096, next);
            crc = static_cast<unsigned short>(next[69] | next[70] << 8);
            manager.ProcessIncomingPacket(ChannelStatus(crc));
          });
      EXPECT_EQ(fired, expected);
      EXPECT_EQ(logger.Count(dropped), droppedBefore + 1);
    }
  }
}

TEST_F(SLMessageChunkTest, SecureOffIsAnsweredNotForwarded) {
  ByteArray chunk = ChannelStatus(crc);
  // The manager handles this command itself: subscribers see nothing, and one nine-byte reply is
  // queued for the shore.
  const ByteArray off = Level3(Level2Command(10, 0x11223344, 0xA504));
  chunk.insert(chunk.end(), off.begin(), off.end());
  manager.ProcessIncomingPacket(chunk);
  EXPECT_TRUE(fired.empty());
  ASSERT_EQ(manager.GetOutgoingQueueSize(), 1);
  const ByteArray ack = manager.PopMessage();
  ASSERT_EQ(ack.size(), 9u);
  EXPECT_EQ(ack[0], 19);
  // The reply repeats the command's identifier low byte first, as 44 33 22 11, so that the shore
  // can match it to its request.
  EXPECT_EQ(SLMessage::ReadLE32(ack, 1), 0x11223344u);
}

} // namespace
