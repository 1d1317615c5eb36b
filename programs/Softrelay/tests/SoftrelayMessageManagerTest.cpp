// The relay's message manager: the outgoing queue and its packets, the server's packets,
// the telemetry count, the backup file and the secure handshake over the encryption
// library stand-in.
#include "SoftrelayMessageManager.h"

#include "ShoreFrames.h"

#include "HostlinkLib/codec/RelayFraming.h"
#include "HostlinkLib/shore/MessageQueueBackup.h"

#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/FramerFeeds.h"
#include "TarvoTesting/RecordingLogger.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <sys/resource.h>

using namespace Brinewright;
using namespace Brinewright::Softrelay;
using namespace Brinewright::ShoreSim;
using Brinewright::Testing::ReadFile;
using Brinewright::Testing::RecordingLogger;
using TarvoFramework::ByteArray;
using TarvoFramework::Logger;

namespace {

// The relay messages of a packet, as (first payload byte, payload).
std::vector<ByteArray> Payloads(const ByteArray &packet) {
  std::vector<ByteArray> payloads;
  for (std::size_t at = 0; at + 51 <= packet.size();) {
    const std::size_t length = Hostlink::ReadBE16(packet, at + 1) + 3;
    payloads.emplace_back(packet.begin() + at + 51, packet.begin() + at + length);
    at += length;
  }
  return payloads;
}

class SoftrelayMessageManagerTest : public Brinewright::Testing::TempDirTest {
protected:
  SoftrelayMessageManagerTest() {
    settings.SetBackupFilename(tmp.File("queue.xml"));
    manager = std::make_unique<SoftrelayMessageManager>(settings, logger);
    connection = manager->SubscribeToIncomingMessages(
        [this](const SoftrelayMessageManager &, const ByteArray &m) { toBoard.push_back(m); });
  }

  // One packet out; its relay status's CRC kept for the answer.
  ByteArray Packet(std::uint16_t budget = 4000) {
    ByteArray packet;
    manager->GetOutgoingPacket(budget, packet);
    const ByteArray status = Payloads(packet).at(0);
    if (status.size() == 20)
      lastCRC = static_cast<std::uint16_t>(Hostlink::ReadLE16(status, 18));
    return packet;
  }

  // The server's answer to the last packet: channel status, then units around the messages.
  void Answer(const std::vector<ByteArray> &level2s, unsigned statusSize = 20) {
    ByteArray answer =
        Of({static_cast<unsigned char>(statusSize), 0, static_cast<unsigned char>(lastCRC),
            static_cast<unsigned char>(lastCRC >> 8), 0});
    for (const ByteArray &m : level2s) {
      const ByteArray unit = Level3(m);
      answer.insert(answer.end(), unit.begin(), unit.end());
    }
    manager->ProcessIncomingPacket(answer);
  }

  std::vector<int> QueuedPriorities() {
    std::vector<int> priorities;
    while (manager->QueueSize() > 0)
      priorities.push_back(SoftrelayPacketComparision::GetPriority(manager->PopMessage()));
    return priorities;
  }

  RecordingLogger logger;
  SoftrelayMessageManagerSettings settings;
  std::unique_ptr<SoftrelayMessageManager> manager;
  boost::shared_ptr<boost::signals2::scoped_connection> connection;
  std::vector<ByteArray> toBoard;
  std::uint16_t lastCRC = 0;
};

TEST_F(SoftrelayMessageManagerTest, APacketCarriesTheStatusThenTheQueueByPriority) {
  for (unsigned char type : {0, 19, 96})
    EXPECT_TRUE(manager->HandleOutgoingMessage(Level2Message(type, type)));
  const std::vector<ByteArray> payloads = Payloads(Packet());
  ASSERT_EQ(payloads.size(), 4u);
  EXPECT_EQ(payloads[0].size(), 20u);
  EXPECT_EQ(payloads[0][0], 0x70);
  EXPECT_EQ(payloads[0][7], 0x01); // first flag only, plain
  EXPECT_EQ(payloads[1][0], 19);
  EXPECT_EQ(payloads[2][0], 96);
  EXPECT_EQ(payloads[3][0], 0);
  EXPECT_EQ(manager->QueueSize(), 0u);
  EXPECT_TRUE(manager->RequestKeepConnectionActive());
}

TEST_F(SoftrelayMessageManagerTest, AnEmptyQueueGivesTheStatusAloneAndStaysQuiet) {
  EXPECT_EQ(Packet().size(), 71u);
  EXPECT_FALSE(manager->RequestKeepConnectionActive());
}

TEST_F(SoftrelayMessageManagerTest, PacketsStayWithinTheBudgetAndTheRestWaits) {
  for (unsigned char mark = 0; mark < 12; ++mark)
    manager->QueueOutgoingLevel2Message(Level2Message(19, mark, Filled(500, mark)));
  std::size_t sent = 0;
  for (int round = 0; round < 4 && manager->QueueSize() > 0; ++round) {
    const ByteArray packet = Packet();
    EXPECT_LE(packet.size(), 3980u);
    sent += Payloads(packet).size() - 1;
    Answer({});
  }
  EXPECT_EQ(sent, 12u);
  EXPECT_GE(logger.Count("Send buffer is full. Will send remaining messages in next session."), 1u);
  // A message larger than the budget never leaves by this path.
  manager->QueueOutgoingLevel2Message(Level2Message(19, 1, Filled(4000, 1)));
  EXPECT_EQ(Payloads(Packet()).size(), 1u);
  EXPECT_EQ(manager->QueueSize(), 1u);
}

TEST_F(SoftrelayMessageManagerTest, TelemetryCountsUntilAWholeMatchingStatus) {
  for (int i = 0; i < 4; ++i)
    manager->HandleOutgoingMessage(Level2Message(6, i));
  EXPECT_FALSE(manager->TelemetryTimeout());
  manager->HandleOutgoingMessage(Level2Message(6, 4));
  EXPECT_TRUE(manager->TelemetryTimeout()); // 5 exceeds 4

  Packet();
  Answer({}, 19); // size 19: no reset
  EXPECT_TRUE(logger.Contains(Logger::LT_ALERT, "Returned Relay Status size does not match"));
  EXPECT_TRUE(manager->TelemetryTimeout());
  Packet();
  Answer({});
  EXPECT_TRUE(logger.Contains(Logger::LT_INFO, "Relay Status Length and CRC Match!"));
  EXPECT_FALSE(manager->TelemetryTimeout());
  EXPECT_TRUE(logger.Contains(Logger::LT_INFO, "SR-MsgManager 32 Address 0x0: Received Channel "
                                               "Status. Relay Status Size = 20, CRC = 0x"));
}

TEST_F(SoftrelayMessageManagerTest, AStatusAnswerOfAnotherSizeStillEndsTheWait) {
  Packet();
  Answer({}, 19);
  // The next packet carries no status: a unit from its first byte on.
  manager->ProcessIncomingPacket(Level3(Level2Command(10, 7, 0x0042)));
  ASSERT_EQ(toBoard.size(), 1u);
  EXPECT_EQ(toBoard[0][0], 1);
  EXPECT_EQ(toBoard[0][1], 0);
  EXPECT_EQ(ByteArray(toBoard[0].begin() + 2, toBoard[0].end()), Level2Command(10, 7, 0x0042));
}

TEST_F(SoftrelayMessageManagerTest, AnOversizeUnitIsLoggedAndNothingIsDelivered) {
  Packet();
  ByteArray answer =
      Of({20, 0, static_cast<unsigned char>(lastCRC), static_cast<unsigned char>(lastCRC >> 8), 0});
  ByteArray unit = Level3(Level2Command(10, 7, 0x0042));
  unit[2] += 5;
  answer.insert(answer.end(), unit.begin(), unit.end());
  manager->ProcessIncomingPacket(answer);
  manager->EndOfAnswer(); // the rest never comes
  EXPECT_TRUE(toBoard.empty());
  EXPECT_TRUE(logger.Contains(Logger::LT_ERROR, "Error: The message size is too large: " +
                                                    std::to_string(unit.size() + 5) + " bytes"));
}

// The server's answer gives the same messages however its reads fall: a byte at a time, all in
// one read, or cut without regard to the units. The fourth feed has each unit in a read of its
// own after a garbage unit: its length field fits, its level-2 message has no valid form, and it
// never reaches the board.
TEST_F(SoftrelayMessageManagerTest, TheFourFeedsGiveThePerUnitMessages) {
  const std::vector<ByteArray> level2s = {Level2Command(10, 7, 0x0042),
                                          Level2Command(10, 8, 0x0043, Filled(40, 'x')),
                                          Level2Command(10, 9, 0x0044)};
  Packet();
  Answer(level2s);
  const std::vector<ByteArray> expected = toBoard;
  ASSERT_EQ(expected.size(), 3u);
  // The answer to the packet just sent, as the server's status and units.
  const auto answer = [&] {
    const ByteArray status = Of(
        {20, 0, static_cast<unsigned char>(lastCRC), static_cast<unsigned char>(lastCRC >> 8), 0});
    std::vector<std::string> messages = {std::string(status.begin(), status.end())};
    for (const ByteArray &m : level2s) {
      const ByteArray unit = Level3(m);
      messages.emplace_back(unit.begin(), unit.end());
    }
    return messages;
  };
  std::string garbage = "A";
  garbage += '\0';
  garbage += static_cast<char>(45);
  garbage += std::string(45, 'A');
  for (std::size_t f = 0; f < 6; ++f) {
    toBoard.clear();
    Packet();
    std::vector<Brinewright::Testing::FramerFeed> feeds =
        Brinewright::Testing::FramerFeeds(answer(), garbage);
    // A unit per read and 15 bytes per read, each followed by an empty read (the line quiet);
    // units have no end mark: one longer than any unit keeps each whole.
    feeds.push_back(Brinewright::Testing::RecordPerTransferFeed(answer(), std::string(300, '~')));
    feeds.push_back(Brinewright::Testing::AdapterTransferFeed(answer()));
    auto feed = feeds[f];
    if (feed.name == "GarbageBetween") // the status opens the answer; garbage comes between units
      feed.reads[0].erase(0, garbage.size());
    for (const std::string &read : feed.reads)
      manager->ProcessIncomingPacket(ByteArray(read.begin(), read.end()));
    manager->EndOfAnswer();
    EXPECT_EQ(toBoard, expected) << feed.name;
  }
  EXPECT_FALSE(logger.Contains(Logger::LT_ERROR, "too large"));
  EXPECT_EQ(logger.Count("Dropped a unit from shore: the level-2 length field gives 16705"), 4u);
}

// A unit the connection cuts short is dropped with an error line, and the next connection's
// answer is whole: its first bytes never join the cut unit, whatever the reads. A connection
// never opens inside a unit, and a unit has no start mark to show another beginning inside it:
// the end of the connection is the one cut there is.
TEST_F(SoftrelayMessageManagerTest, AUnitTheConnectionCutsIsDroppedNeverJoined) {
  const std::vector<ByteArray> level2s = {Level2Command(10, 7, 0x0042),
                                          Level2Command(10, 8, 0x0043, Filled(40, 'x')),
                                          Level2Command(10, 9, 0x0044)};
  Packet();
  Answer(level2s);
  ASSERT_EQ(toBoard.size(), 3u);
  const std::vector<ByteArray> expected = Brinewright::Testing::AllBut(toBoard, 1);
  const auto status = [&] {
    const ByteArray bytes = Of(
        {20, 0, static_cast<unsigned char>(lastCRC), static_cast<unsigned char>(lastCRC >> 8), 0});
    return std::string(bytes.begin(), bytes.end());
  };
  const std::size_t cutUnit = Level3(level2s[1]).size();
  // Inside the header, at its end, and inside the level-2 message.
  for (std::size_t cutAt : {std::size_t(5), std::size_t(30), cutUnit - 1}) {
    for (std::size_t pieces : {std::size_t(0), std::size_t(1), std::size_t(7)}) {
      toBoard.clear();
      Packet();
      std::vector<std::string> messages = {status()}; // the answer to the packet just sent
      for (const ByteArray &m : level2s) {
        const ByteArray unit = Level3(m);
        messages.emplace_back(unit.begin(), unit.end());
      }
      const Brinewright::Testing::FramerFeed cut =
          Brinewright::Testing::CutLineGoneAndBackFeed(messages, 2, cutAt);
      const auto feed = pieces == 0 ? cut : Brinewright::Testing::InPieces(cut, pieces);
      SCOPED_TRACE(feed.name + " at " + std::to_string(cutAt));
      const std::string dropped =
          "Dropped " + std::to_string(cutAt) + " bytes of a unit the connection cut short";
      // A unit whose length was read is told by it, one cut before that by its bytes.
      const auto told = [&] { return logger.Count(dropped) + logger.Count("too large"); };
      const std::size_t droppedBefore = told();
      Brinewright::Testing::PlayFeed(
          feed,
          [&](const std::string &read) {
            manager->ProcessIncomingPacket(ByteArray(read.begin(), read.end()));
          },
          [&](bool) {
            // The connection ends; the next one sends a packet, and its answer opens.
            manager->EndOfAnswer();
            Packet();
            Answer({});
          });
      manager->EndOfAnswer();
      EXPECT_EQ(toBoard, expected);
      EXPECT_EQ(told(), droppedBefore + 1);
    }
  }
}

// A unit's level-2 message goes on only with a length field that gives its size and a CRC that
// matches; a run of bad ones is told at error level once, then counted.
TEST_F(SoftrelayMessageManagerTest, UnitsWithAWrongLengthOrCRCAreDroppedAndTold) {
  const ByteArray good = Level2Command(10, 7, 0x0042, Filled(4, 'g'));
  ByteArray longer = good; // a length field one short of the body
  longer[5] -= 1;
  ByteArray badCRC = good;
  badCRC[10] ^= 0x01;
  ByteArray trailing = good;
  trailing.push_back(0x41);
  Packet();
  Answer({longer, badCRC, trailing, good, badCRC});
  ASSERT_EQ(toBoard.size(), 1u);
  EXPECT_EQ(ByteArray(toBoard[0].begin() + 2, toBoard[0].end()), good);
  EXPECT_EQ(logger.Matching(Logger::LT_ERROR, "Dropped a unit from shore").size(), 2u);
  EXPECT_EQ(logger.Count("Dropped a unit from shore"), 4u);
  EXPECT_TRUE(logger.Contains(Logger::LT_ERROR, "Dropped 3 units from shore with a wrong length"));
  EXPECT_TRUE(logger.Contains(Logger::LT_ERROR, "the level-2 CRC is"));
}

TEST_F(SoftrelayMessageManagerTest, EmptyBoardMessagesAndShortUnitsAreDroppedWithAnErrorLine) {
  EXPECT_FALSE(manager->HandleOutgoingMessage(ByteArray()));
  EXPECT_EQ(manager->QueueSize(), 0u);
  Packet();
  // A unit whose level-2 part has 9 bytes, then a good one: the second is still handled.
  ByteArray shortUnit = Level3(Filled(9, 0x30));
  ByteArray answer =
      Of({20, 0, static_cast<unsigned char>(lastCRC), static_cast<unsigned char>(lastCRC >> 8), 0});
  answer.insert(answer.end(), shortUnit.begin(), shortUnit.end());
  const ByteArray good = Level3(Level2Command(10, 7, 0x0042));
  answer.insert(answer.end(), good.begin(), good.end());
  manager->ProcessIncomingPacket(answer);
  EXPECT_EQ(toBoard.size(), 1u);
  EXPECT_TRUE(logger.Contains(Logger::LT_ERROR, "Exception when handling message."));
  // A packet too short for its channel status.
  Packet();
  manager->ProcessIncomingPacket(Of({20, 0, 1}));
  manager->EndOfAnswer();
  EXPECT_TRUE(logger.Contains(Logger::LT_ERROR, "too short for its channel status"));
}

TEST_F(SoftrelayMessageManagerTest, EveryTruncatedInputIsDroppedCleanly) {
  const SecureKeys keys;
  const ByteArray ack = SecureOnAck2(keys);
  // Its CRC is dropped anyway: every cut into the key material is refused.
  for (std::size_t length = 0; length + 2 < ack.size(); ++length)
    manager->HandleOutgoingMessage(ByteArray(ack.begin(), ack.begin() + length));
  EXPECT_EQ(manager->QueueSize(), 0u);
  manager->HandleOutgoingMessage(ack);
  manager->PopMessage();

  const ByteArray authenticate = Authenticate(keys, keys.passPhrase, keys.channelID);
  const ByteArray envelope = Envelope(keys, Level2Command(10, 7, 0x0042));
  for (const ByteArray &level2 : {authenticate, envelope, Level2Command(10, 7, 0x0042)}) {
    ByteArray whole = Of({20, 0, 0, 0, 0});
    const ByteArray unit = Level3(level2);
    whole.insert(whole.end(), unit.begin(), unit.end());
    for (std::size_t length = 0; length < whole.size(); ++length) {
      Packet();
      manager->ProcessIncomingPacket(ByteArray(whole.begin(), whole.begin() + length));
    }
    for (std::size_t length = 0; length < level2.size(); ++length)
      EXPECT_ANY_THROW(manager->ProcessMessage(
          Level3(ByteArray(level2.begin(), level2.begin() + std::min<std::size_t>(length, 9)))));
  }
  EXPECT_TRUE(toBoard.empty());
  // The cut authenticate commands that still parse were refused.
  while (manager->QueueSize() > 0)
    EXPECT_EQ(manager->PopMessage()[0], 37);
}

// ---- Backup ------------------------------------------------------------------------------

std::vector<ByteArray> Backup(const std::string &path) {
  return Hostlink::LoadMessageQueueBackup(path, Hostlink::MessageBackupForm::ByteItems);
}

// A message in a packet stays the manager's (and the backup file's) until the channel status
// that answers the packet's relay status: however else the transaction ends, it goes out again.
TEST_F(SoftrelayMessageManagerTest, ASentMessageStaysUntilShoreConfirmsItsRelayStatus) {
  struct Case {
    const char *name;
    std::function<void()> end;
    bool confirmed;
  };
  const std::vector<Case> cases = {
      {"a matching channel status", [&] { Answer({}); }, true},
      {"a channel status with another CRC",
       [&] {
         lastCRC ^= 0xFFFF;
         Answer({});
       },
       false},
      {"a channel status of another size", [&] { Answer({}, 19); }, false},
      {"no answer (time-out, end of stream, read or write error)",
       [&] { manager->RequeueLastPacket(); }, false},
      {"no answer, and the next packet", [] {}, false},
  };
  for (const Case &c : cases) {
    const ByteArray message = Level2Message(19, 7);
    manager->QueueOutgoingLevel2Message(message);
    ASSERT_EQ(Payloads(Packet()).size(), 2u) << c.name;
    EXPECT_EQ(manager->QueueSize(), 0u) << c.name;
    // A kill now finds it in the file.
    EXPECT_EQ(Backup(tmp.File("queue.xml")), std::vector<ByteArray>{message}) << c.name;
    c.end();
    if (c.name != std::string("no answer, and the next packet")) {
      manager->RequeueLastPacket(); // as the transaction's end does
      // One packet left unconfirmed may yet be confirmed late: the session goes on.
      EXPECT_TRUE(manager->RequestKeepConnectionActive()) << c.name;
    }
    const std::vector<ByteArray> next = Payloads(Packet());
    EXPECT_EQ(next.size(), c.confirmed ? 1u : 2u) << c.name;
    if (!c.confirmed) {
      EXPECT_EQ(next.at(1), message) << c.name;
    }
    Answer({});
    EXPECT_EQ(manager->UnsentCount(), 0u) << c.name;
    EXPECT_TRUE(Backup(tmp.File("queue.xml")).empty()) << c.name;
  }
  // A shore that leaves two packets in a row unconfirmed does not keep the session going.
  manager->QueueOutgoingLevel2Message(Level2Message(19, 8));
  for (int packet = 0; packet < 2; ++packet) {
    Packet();
    lastCRC ^= 0xFFFF;
    Answer({});
    manager->RequeueLastPacket();
  }
  EXPECT_FALSE(manager->RequestKeepConnectionActive());
}

// A message is in the file from the moment it is queued, whatever queued it.
TEST_F(SoftrelayMessageManagerTest, EveryQueuedMessageIsInTheFileAtOnce) {
  const ByteArray fromBoard = Level2Message(19, 1), queued = Level2Message(96, 2);
  manager->HandleOutgoingMessage(fromBoard);
  EXPECT_EQ(Backup(tmp.File("queue.xml")), std::vector<ByteArray>{fromBoard});
  manager->QueueOutgoingLevel2Message(queued);
  EXPECT_EQ(Backup(tmp.File("queue.xml")), (std::vector<ByteArray>{fromBoard, queued}));
  // Sent, then back unconfirmed: the file holds both in their places all along.
  Packet();
  manager->RequeueLastPacket();
  EXPECT_EQ(Backup(tmp.File("queue.xml")), (std::vector<ByteArray>{fromBoard, queued}));
}

// A channel status that comes after its transaction ended, at the start of the next one, still
// confirms what its packet carried: wherever those messages are by then, they go no more.
TEST_F(SoftrelayMessageManagerTest, ALateChannelStatusConfirmsItsPacketsMessages) {
  const struct {
    const char *name;
    std::uint16_t budget; // of the next packet
    std::size_t carriedAgain;
  } cases[] = {
      {"sent again in the next packet", 4000, 2},
      {"back in the queue", 71, 0}, // the relay status alone fits
  };
  for (const auto &c : cases) {
    manager->QueueOutgoingLevel2Message(Level2Message(19, 1));
    manager->QueueOutgoingLevel2Message(Level2Message(19, 2));
    manager->SetSignalStrength(1); // another relay status, whatever the second
    EXPECT_EQ(Payloads(Packet()).size(), 3u) << c.name;
    const std::uint16_t first = lastCRC;
    manager->RequeueLastPacket(); // the time-out came before the answer
    manager->SetSignalStrength(2);
    EXPECT_EQ(Payloads(Packet(c.budget)).size(), 1 + c.carriedAgain) << c.name;
    ASSERT_NE(lastCRC, first) << c.name;
    lastCRC = first;
    Answer({});
    EXPECT_TRUE(logger.Contains(Logger::LT_INFO, "Relay Status Length and CRC Match an earlier "
                                                 "packet: its 2 messages are confirmed"))
        << c.name;
    EXPECT_EQ(manager->UnsentCount(), 0u) << c.name;
    EXPECT_TRUE(Backup(tmp.File("queue.xml")).empty()) << c.name;
    manager->RequeueLastPacket();
    EXPECT_EQ(Payloads(Packet()).size(), 1u) << c.name;
    Answer({});
  }
  // A status that names neither of the last two packets confirms nothing.
  manager->QueueOutgoingLevel2Message(Level2Message(19, 3));
  Packet();
  lastCRC ^= 0xFFFF;
  Answer({});
  EXPECT_EQ(manager->UnsentCount(), 1u);
}

// A message that shore leaves unconfirmed `retries` times goes behind the ones queued after it,
// so that the queue behind it moves; it keeps its place until then.
TEST_F(SoftrelayMessageManagerTest, AMessageUnconfirmedRetriesTimesGoesBehindTheLaterOnes) {
  manager->SetRetries(2);
  for (unsigned char mark : {'a', 'b', 'c'})
    manager->QueueOutgoingLevel2Message(Level2Message(19, mark, Filled(2500, mark)));
  std::string order;
  for (int packet = 0; packet < 7; ++packet) {
    const std::vector<ByteArray> payloads = Payloads(Packet());
    ASSERT_EQ(payloads.size(), 2u); // one message fits
    order += static_cast<char>(payloads[1][1]);
    manager->RequeueLastPacket();
  }
  EXPECT_EQ(order, "aabbcca");
  EXPECT_EQ(manager->UnsentCount(), 3u);
}

// A shore away for long: the full queue gives up its least urgent message, told once per
// episode, and the backup file stays within the bound.
TEST_F(SoftrelayMessageManagerTest, AFullQueueGivesUpItsLeastUrgentMessage) {
  const std::size_t full = SoftrelayMessageManager::queueCapacity;
  for (std::uint32_t i = 0; i < full; ++i)
    manager->HandleOutgoingMessage(Level2Message(6, i));
  manager->HandleOutgoingMessage(Level2Message(19, 1)); // outranks telemetry: the latest goes
  manager->HandleOutgoingMessage(Level2Message(0, 2));  // ranks below all: it goes itself
  EXPECT_EQ(manager->QueueSize(), full);
  EXPECT_EQ(manager->HighestPriority(), 4);
  EXPECT_EQ(logger.Count("The outgoing queue is full (500)"), 2u);
  EXPECT_TRUE(logger.Contains(Logger::LT_WARNING, "dropped a message of type 6 and priority 3"));
  const std::vector<ByteArray> kept = Backup(tmp.File("queue.xml"));
  ASSERT_EQ(kept.size(), full);
  EXPECT_EQ(kept.back(), Level2Message(6, full - 2));
  manager->PopMessage();
  manager->HandleOutgoingMessage(Level2Message(6, 9));
  EXPECT_TRUE(logger.Contains(Logger::LT_WARNING, "The full outgoing queue lost 2 messages"));
}

// The stop's write holds the messages still unconfirmed ahead of the queue; what a packet
// composed after it takes cannot overwrite the file.
TEST_F(SoftrelayMessageManagerTest, TheStopsWriteHoldsTheUnconfirmedMessages) {
  const ByteArray sent = Level2Message(19, 1), waiting = Level2Message(19, 2);
  manager->QueueOutgoingLevel2Message(sent);
  Packet();
  manager->QueueOutgoingLevel2Message(waiting);
  manager->DumpMessages();
  EXPECT_EQ(manager->UnsentCount(), 0u);
  EXPECT_EQ(Backup(tmp.File("queue.xml")), (std::vector<ByteArray>{sent, waiting}));
  manager->QueueOutgoingLevel2Message(Level2Message(19, 3));
  Packet();
  EXPECT_EQ(Backup(tmp.File("queue.xml")), (std::vector<ByteArray>{sent, waiting}));
}

TEST_F(SoftrelayMessageManagerTest, TheBackupRoundTripsOwnerOnlyInBoostsCollectionForm) {
  for (unsigned char type : {0, 19, 96})
    manager->QueueOutgoingLevel2Message(Level2Message(type, type));
  manager->DumpMessages();
  EXPECT_EQ(manager->QueueSize(), 0u);
  EXPECT_EQ(std::filesystem::status(tmp.File("queue.xml")).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const std::string xml = ReadFile(tmp.File("queue.xml"));
  EXPECT_NE(xml.find("<rootlevel"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<count>3</count>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<item>19</item>"), std::string::npos) << xml;
  SoftrelayMessageManager restarted(settings, logger);
  EXPECT_EQ(restarted.HighestPriority(), 4);
  EXPECT_EQ(restarted.QueueSize(), 3u);
  EXPECT_TRUE(std::filesystem::exists(tmp.File("queue.xml"))); // not removed
}

TEST_F(SoftrelayMessageManagerTest, AFailedWriteKeepsTheOldBackupAndTheQueue) {
  manager->QueueOutgoingLevel2Message(Level2Message(19, 1));
  manager->DumpMessages();
  const std::string old = ReadFile(tmp.File("queue.xml"));
  for (unsigned char mark = 0; mark < 20; ++mark)
    manager->QueueOutgoingLevel2Message(Level2Message(96, mark, Filled(200, mark)));
  {
    // Writes beyond a few bytes fail, as on a full disk.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    struct rlimit small = saved;
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    manager->DumpMessages();
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);
  }
  EXPECT_EQ(manager->QueueSize(), 20u);
  EXPECT_EQ(ReadFile(tmp.File("queue.xml")), old);
  EXPECT_TRUE(logger.Contains(Logger::LT_ERROR, "Exception dumping messages."));
}

TEST_F(SoftrelayMessageManagerTest, WithoutABackupNameNoFileIsTouched) {
  settings.SetBackupFilename("");
  manager->QueueOutgoingLevel2Message(Level2Message(19, 1));
  manager->DumpMessages();
  EXPECT_TRUE(std::filesystem::is_empty(tmp.Path()));
  EXPECT_EQ(manager->QueueSize(), 1u);
}

TEST_F(SoftrelayMessageManagerTest, AnUnreadableBackupIsLoggedAndTheQueueStartsEmpty) {
  tmp.Write("queue.xml", "not an archive");
  SoftrelayMessageManager restarted(settings, logger);
  EXPECT_EQ(restarted.QueueSize(), 0u);
  EXPECT_TRUE(logger.Contains(Logger::LT_ERROR, "Exception loading old messages from hard disk."));
  // The next message queued rewrites the file: what it held is kept aside for the operator.
  restarted.QueueOutgoingLevel2Message(Level2Message(19, 1));
  EXPECT_EQ(ReadFile(tmp.File("queue.xml.unreadable")), "not an archive");
  EXPECT_EQ(Backup(tmp.File("queue.xml")).size(), 1u);
}

// ---- Secure channel ------------------------------------------------------------------------

class SoftrelaySecureTest : public SoftrelayMessageManagerTest {
protected:
  // Every log line so far, for the secrets check.
  std::string AllLines() { return logger.Dump(); }

  void ExpectNoSecretLogged() {
    const std::string lines = AllLines();
    EXPECT_EQ(lines.find(keys.passPhrase), std::string::npos);
    EXPECT_EQ(lines.find(keys.channelID), std::string::npos);
    EXPECT_EQ(lines.find(keys.key.ToHexString()), std::string::npos);
    EXPECT_EQ(lines.find(std::string(keys.key.begin(), keys.key.end())), std::string::npos);
  }

  const SecureKeys keys;
};

TEST_F(SoftrelaySecureTest, SecureOnReachesTheBoardRewritten) {
  Packet();
  const ByteArray secureOn = Level2Command(10, 5, 0xA500);
  Answer({secureOn});
  ASSERT_EQ(toBoard.size(), 1u);
  ByteArray expected = secureOn;
  expected[8] = 0x1E;
  expected.resize(expected.size() - 2);
  Hostlink::AppendLevel2CRC(expected);
  EXPECT_EQ(ByteArray(toBoard[0].begin() + 2, toBoard[0].end()), expected);
}

TEST_F(SoftrelaySecureTest, TheWholeHandshakeGoesSecureAfterTheClearAnswer) {
  EXPECT_TRUE(manager->HandleOutgoingMessage(SecureOnAck2(keys)));
  ASSERT_EQ(manager->QueueSize(), 1u);
  Packet(); // the stripped key message leaves
  Answer({Authenticate(keys, keys.passPhrase, keys.channelID, 0xCAFE0001)});
  EXPECT_TRUE(logger.Contains(Logger::LT_INFO, "Secure Authenticate Matches!"));
  EXPECT_FALSE(manager->GetCryptoProcessor().IsEncrypted());
  const std::vector<ByteArray> answer = Payloads(Packet());
  ASSERT_EQ(answer.size(), 2u);
  EXPECT_EQ(answer[0].size(), 20u); // the status still in clear
  ASSERT_EQ(answer[1].size(), 9u);  // the reply in clear
  EXPECT_EQ(answer[1][0], 19);
  EXPECT_EQ(Hostlink::ReadLE32(answer[1], 1), 0xCAFE0001u);
  EXPECT_TRUE(manager->GetCryptoProcessor().IsEncrypted());
  // From now on the status is enciphered, and the server's envelopes are opened.
  const ByteArray secured = Packet();
  const ByteArray status = Payloads(secured).at(0);
  EXPECT_EQ(status[0], 0xA6);
  const ByteArray clearStatus = OpenEnvelope(keys, status);
  ASSERT_EQ(clearStatus.size(), 20u);
  EXPECT_EQ(clearStatus[7], 0x81); // the secure flag
  lastCRC = static_cast<std::uint16_t>(Hostlink::ReadLE16(clearStatus, 18));
  Answer({Envelope(keys, Level2Command(10, 9, 0x0042))});
  ASSERT_EQ(toBoard.size(), 1u);
  EXPECT_EQ(ByteArray(toBoard[0].begin() + 2, toBoard[0].end()), Level2Command(10, 9, 0x0042));
  EXPECT_TRUE(logger.Contains(Logger::LT_INFO, "Relay Status Length and CRC Match!"));
  ExpectNoSecretLogged();
}

TEST_F(SoftrelaySecureTest, TheKeyMessageLosesItsKeyMaterial) {
  manager->HandleOutgoingMessage(SecureOnAck2(keys));
  const ByteArray sent = manager->PopMessage();
  ASSERT_EQ(sent.size(), 15u);
  EXPECT_EQ(sent[0], 165);
  EXPECT_EQ(Hostlink::ReadLE16(sent, 5), 6u);
  EXPECT_EQ(Hostlink::Level2CRC(ByteArray(sent.begin(), sent.begin() + 13)),
            Hostlink::ReadLE16(sent, 13));
  ExpectNoSecretLogged();
}

TEST_F(SoftrelaySecureTest, AuthenticateRefusalsAnswer37AndLogNoSecret) {
  manager->HandleOutgoingMessage(SecureOnAck2(keys));
  manager->PopMessage();
  const struct {
    const char *name;
    std::string phrase, id;
  } cases[] = {{"19-character pass phrase", keys.passPhrase.substr(0, 19), keys.channelID},
               {"other pass phrase", "PassPhraseOfTwenty!?", keys.channelID},
               {"other channel ID", keys.passPhrase, "ChannelIdentifierOf32Characters?"}};
  for (const auto &c : cases) {
    Packet();
    Answer({Authenticate(keys, c.phrase, c.id)});
    ASSERT_EQ(manager->QueueSize(), 1u) << c.name;
    EXPECT_EQ(manager->PopMessage()[0], 37) << c.name;
  }
  EXPECT_EQ(logger.Matching(Logger::LT_ALERT, "Secure Authenticate did not match.").size(), 3u);
  // Nor does any line tell which half of the secret was right.
  for (const auto &line : logger.Lines())
    EXPECT_EQ(line.second.find("Channel ID"), std::string::npos) << line.second;
  EXPECT_FALSE(manager->GetCryptoProcessor().IsEncrypted());
  ExpectNoSecretLogged();
}

TEST_F(SoftrelaySecureTest, SecureOffInPlainModeIsAnsweredAndNothingReachesTheBoard) {
  Packet();
  Answer({Level2Command(10, 0x77, 0xA504)});
  EXPECT_TRUE(toBoard.empty());
  ASSERT_EQ(manager->QueueSize(), 1u);
  EXPECT_EQ(manager->HighestPriority(), 4);
  const std::vector<ByteArray> payloads = Payloads(Packet());
  ASSERT_EQ(payloads.size(), 2u);
  EXPECT_EQ(payloads[1].size(), 9u);
  EXPECT_EQ(payloads[1][0], 19);
  EXPECT_FALSE(manager->GetCryptoProcessor().IsEncrypted());
}

} // namespace

namespace {

TEST(SoftrelayMessageManagerSettingsTest, AnEmptyFileGetsTheDefaultsInOrderAndLoadsBack) {
  Brinewright::Testing::TempDir tmp;
  tmp.Write("manager.xml", "");
  SoftrelayMessageManagerSettings settings;
  settings.Load(tmp.File("manager.xml"));
  EXPECT_TRUE(settings.GetTelemetryInterrupt());
  EXPECT_TRUE(settings.GetAckInterrupt());
  EXPECT_EQ(settings.GetTelemetryTimeoutCount(), 4);
  EXPECT_EQ(settings.GetProtocolRevision(), 32);
  EXPECT_EQ(settings.GetBackupFilename(), "");
  const std::string text = ReadFile(tmp.File("manager.xml"));
  std::size_t at = 0;
  for (const char *element :
       {"<telemetryInterrupt>1<", "<ackInterrupt>1<", "<telemetryTimeoutCount>4<",
        "<protocolRevision>32<", "<backupFilename>"}) {
    const std::size_t found = text.find(element, at);
    ASSERT_NE(found, std::string::npos) << element << "\n" << text;
    at = found;
  }
  settings.SetBackupFilename("queue.xml");
  settings.SetTelemetryTimeoutCount(7);
  settings.Save(tmp.File("manager.xml"));
  SoftrelayMessageManagerSettings read;
  read.Load(tmp.File("manager.xml"));
  EXPECT_EQ(read.GetBackupFilename(), "queue.xml");
  EXPECT_EQ(read.GetTelemetryTimeoutCount(), 7);
}

} // namespace
