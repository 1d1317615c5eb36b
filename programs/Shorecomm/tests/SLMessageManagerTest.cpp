// The outgoing priority queue with its backup file, and the secure channel.
#include "SLMessageManager.h"
#include "SLCryptoProcessor.h"
#include "ShoreFrames.h"

#include "HostlinkLib/shore/SLMessage.h"
#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/RecordingLogger.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <vector>

using namespace Brinewright;
using namespace Brinewright::Shorecomm;
using namespace Brinewright::ShoreSim;
using Brinewright::Testing::ReadFile;
using Brinewright::Testing::RecordingLogger;
using TarvoFramework::ByteArray;
using TarvoFramework::Logger;

namespace {

// Checks the outgoing queue and the secure channel by message type, which is the first byte of a
// level-2 message. Messages go into a manager, come out singly or joined in a packet, and their
// order, number and bytes are compared. Restarts and crashes are played by building a second
// manager on the same settings, so that the two share nothing but the backup file. The secure
// tests first hand over a board's key message, then an authenticate from shore, and encryption
// begins when the answer to that leaves in a packet. A message without a body is 9 bytes long, and
// many offsets build on that.
ByteArray Typed(unsigned char type, unsigned char mark = 0) {
  return Level2Message(type, mark);
}

class SLMessageManagerTest : public Brinewright::Testing::TempDirTest {
protected:
  // The manager member already exists when this body runs, so it has to see settings changed after
  // its construction. Tests that set another backup file name rely on the same.
  SLMessageManagerTest() { settings.SetBackupFilename(tmp.File("queue.xml")); }

  // Empties the queue and gives the types in the order they leave, highest priority first. Popping
  // does not touch the backup file.
  std::vector<unsigned char> PoppedTypes(SLMessageManager &m) {
    std::vector<unsigned char> types;
    while (m.GetOutgoingQueueSize() > 0)
      types.push_back(m.PopMessage()[0]);
    return types;
  }

  RecordingLogger logger;
  SLMessageManagerSettings settings;
  SLMessageManager manager{settings, logger};
};

TEST_F(SLMessageManagerTest, PriorityTable) {
  ByteArray readFileAck = Typed(27);
  // Byte 13 decides the priority of type 27, so the message must be long enough to have one: 0
  // there gives priority 2, 1 gives priority 1. The bare 9-byte message in the table ends before
  // that byte and gets 1 as well.
  readFileAck.resize(14, 0);
  ByteArray readFileAckSet = readFileAck;
  readFileAckSet[13] = 1;
  const struct {
    ByteArray message;
    int priority;
  } cases[] = {{Typed(165), 5},     {Typed(16), 4}, {Typed(113), 4}, {Typed(61), 4},
               {Typed(6), 3},       {Typed(96), 3}, {Typed(146), 3}, {readFileAck, 2},
               {readFileAckSet, 1}, {Typed(27), 1}, {Typed(37), 0},  {Typed(39), 0},
               {ByteArray(), 0}};
  for (const auto &c : cases)
    EXPECT_EQ(SLPacketComparision::GetPriority(c.message), c.priority)
        << (c.message.empty() ? -1 : c.message[0]);
}

TEST_F(SLMessageManagerTest, PacketTakesTheHighestPriorityFirst) {
  // Queued with priorities 3, 4, 5 and the lowest, so the packet has to reorder them to 165, 19,
  // 6, 0.
  for (unsigned char type : {6, 19, 165, 0})
    manager.HandleOutgoingMessage(Typed(type));
  ByteArray packet;
  EXPECT_EQ(manager.GetOutgoingPacket("PelmIridium", 4096, packet), 4);
  std::vector<unsigned char> types;
  // For this host the packet is the bare messages one after another, so each type stands at a
  // multiple of 9.
  for (std::size_t at = 0; at < packet.size(); at += 9)
    types.push_back(packet[at]);
  EXPECT_EQ(types, (std::vector<unsigned char>{165, 19, 6, 0}));
}

TEST_F(SLMessageManagerTest, BudgetLeavesTheRestQueued) {
  // The frame's 9 bytes and 91 of body make 100. Two fit into 250 as 200 bytes; a third would need
  // 300, and messages are not split.
  for (unsigned char mark = 0; mark < 3; ++mark)
    manager.HandleOutgoingMessage(Level2Message(19, mark, Filled(91, mark))); // 100 bytes
  ByteArray packet;
  EXPECT_EQ(manager.GetOutgoingPacket("PelmIridium", 250, packet), 2);
  EXPECT_EQ(packet.size(), 200u);
  EXPECT_EQ(manager.GetOutgoingQueueSize(), 1);
}

// At 500 a message of the lowest priority makes room, never the most urgent one; the loss is
// a warning once while the queue stays full, and its count when there is room again.
TEST_F(SLMessageManagerTest, CapOf500DropsALeastUrgentMessage) {
  // The mark is one byte and wraps after 255, so 244 of the marks occur twice. Equal messages
  // still count separately.
  for (int i = 0; i < 500; ++i)
    manager.QueueOutgoingLevel2Message(Typed(0, static_cast<unsigned char>(i)));
  manager.QueueOutgoingLevel2Message(Typed(19)); // a board Ack
  EXPECT_EQ(manager.GetOutgoingQueueSize(), 500);
  EXPECT_EQ(manager.HighestPriority(), 4);
  // The second loss while the queue is full: one type 0 message goes for another, and the size
  // stays at 500.
  manager.QueueOutgoingLevel2Message(Typed(0));
  EXPECT_EQ(manager.GetOutgoingQueueSize(), 500);
  EXPECT_EQ(manager.HighestPriority(), 4);
  // Two losses are logged but only the first is a warning; the count on the next line takes in
  // lines of other levels too.
  EXPECT_EQ(logger.Matching(Logger::LT_WARNING, "The outgoing queue is full (500)").size(), 1u);
  EXPECT_EQ(logger.Count("The outgoing queue is full (500): dropped a message of type 0"), 2u);

  // Popping leaves 499, so the next message fits without a loss. That ends the full spell and
  // brings the summary of the 2 messages lost.
  manager.PopMessage();
  manager.QueueOutgoingLevel2Message(Typed(6));
  EXPECT_TRUE(logger.Contains(Logger::LT_WARNING, "The full outgoing queue lost 2 messages"));
  // Nothing of lower priority left to give up: a newcomer of the lowest priority goes itself.
  SLMessageManager full(settings, logger);
  for (int i = 0; i < 500; ++i)
    full.QueueOutgoingLevel2Message(Typed(19, static_cast<unsigned char>(i)));
  full.QueueOutgoingLevel2Message(Typed(0));
  EXPECT_EQ(full.GetOutgoingQueueSize(), 500);
  // Counting type 19 tells the two outcomes apart, as the size would be 500 whichever message had
  // been dropped.
  std::size_t acks = 0;
  while (full.GetOutgoingQueueSize() > 0)
    acks += full.PopMessage()[0] == 19;
  EXPECT_EQ(acks, 500u);
}

TEST_F(SLMessageManagerTest, DumpAndLoadRoundTrip) {
  // Queued out of order on purpose: the file must list them by priority, which the positions found
  // below prove.
  for (unsigned char type : {0, 19, 6})
    manager.QueueOutgoingLevel2Message(Typed(type));
  manager.DumpMessages();
  EXPECT_EQ(manager.GetOutgoingQueueSize(), 0);
  const std::string xml = TarvoFramework::ReadEntireFileToString(tmp.File("queue.xml"), true);
  // An entry is written as its length, a colon and its bytes in hex, so type 19 in a 9-byte
  // message begins "9:13".
  const std::size_t first = xml.find("<bytesString>9:13"), second = xml.find("<bytesString>9:06"),
                    third = xml.find("<bytesString>9:00");
  ASSERT_NE(third, std::string::npos) << xml;
  // Checking the third position alone against npos is enough. npos is the largest value, so a
  // first or second entry that was not found would fail these comparisons.
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);

  SLMessageManager restarted(settings, logger);
  restarted.LoadMessages();
  EXPECT_EQ(PoppedTypes(restarted), (std::vector<unsigned char>{19, 6, 0}));
  // Until they are sent, the file is all that outlives a crash: it stays as it is.
  EXPECT_EQ(TarvoFramework::ReadEntireFileToString(tmp.File("queue.xml"), true), xml);
  EXPECT_FALSE(std::filesystem::exists(tmp.File("queue.xml.loaded")));
}

// The backup file of a start holds the loaded messages until a confirmed packet has taken
// them; what a crash leaves then is what was not yet confirmed.
TEST_F(SLMessageManagerTest, TheBackupHoldsLoadedMessagesUntilAPacketConfirmsThem) {
  for (unsigned char type : {19, 6})
    manager.QueueOutgoingLevel2Message(Typed(type));
  manager.DumpMessages();
  // Reads the file as a process started after a crash would. The reader loads and pops without
  // writing, so looking does not change what is looked at.
  const auto backup = [&] {
    SLMessageManager reader(settings, logger);
    reader.LoadMessages();
    return PoppedTypes(reader);
  };

  SLMessageManager restarted(settings, logger);
  restarted.LoadMessages();
  ByteArray packet;
  ASSERT_EQ(restarted.GetOutgoingPacket("shore.example", 4096, packet), 2);
  // Queueing writes the file anew. That write has to include the two messages of the unconfirmed
  // packet, though they are no longer in the queue.
  restarted.QueueOutgoingLevel2Message(Typed(0));
  // Sent, not confirmed, and queued since: a crash now sends all three after the restart.
  EXPECT_EQ(backup(), (std::vector<unsigned char>{19, 6, 0}));
  // A write kept for the stop holds the same.
  restarted.WriteBackup(true);
  EXPECT_EQ(backup(), (std::vector<unsigned char>{19, 6, 0}));
  // Just the type 0 message is queued; 19 and 6 belong to the packet still waiting for its
  // confirmation.
  EXPECT_EQ(restarted.GetOutgoingQueueSize(), 1);

  // Confirming drops the packet's messages from the file and leaves the one queued after the
  // packet was built.
  restarted.PacketConfirmed();
  EXPECT_EQ(backup(), (std::vector<unsigned char>{0}));
  ASSERT_EQ(restarted.GetOutgoingPacket("shore.example", 4096, packet), 1);
  restarted.PacketConfirmed();
  EXPECT_EQ(backup(), std::vector<unsigned char>{});
  // A message is in the file from the moment it is queued, and stays while unconfirmed.
  restarted.QueueOutgoingLevel2Message(Typed(61));
  EXPECT_EQ(backup(), std::vector<unsigned char>{61});
  ASSERT_EQ(restarted.GetOutgoingPacket("shore.example", 4096, packet), 1);
  // Back in the queue, the message must not be counted both there and in the last packet: the file
  // lists it once.
  restarted.RequeueLastPacket();
  EXPECT_EQ(backup(), std::vector<unsigned char>{61});
}

TEST_F(SLMessageManagerTest, WithoutABackupFileTheQueueStays) {
  settings.SetBackupFilename("");
  for (unsigned char type : {0, 19, 6})
    manager.QueueOutgoingLevel2Message(Typed(type));
  // With nowhere to write, the queue is the one copy of these messages, so the dump must not empty
  // it.
  manager.DumpMessages();
  EXPECT_EQ(manager.GetOutgoingQueueSize(), 3);
}

TEST_F(SLMessageManagerTest, UnwritableBackupKeepsTheQueue) {
  // The directory does not exist, so the write throws. The manager catches that and logs it, and
  // gives up its messages only after a write that worked.
  settings.SetBackupFilename(tmp.File("missing/queue.xml"));
  manager.QueueOutgoingLevel2Message(Typed(19));
  manager.DumpMessages();
  EXPECT_EQ(manager.GetOutgoingQueueSize(), 1);
  EXPECT_TRUE(logger.Contains(Logger::LT_ERROR, "Exception dumping messages."));
}

TEST_F(SLMessageManagerTest, RestartKeepsTheUnacknowledgedPacket) {
  for (unsigned char type : {19, 6, 0})
    manager.HandleOutgoingMessage(Typed(type));
  ByteArray packet;
  ASSERT_EQ(manager.GetOutgoingPacket("shore.example", 4096, packet), 3);
  // Arrives while the packet is under way, so it is not part of what RequeueLastPacket() puts
  // back. All four must still reach the file.
  manager.HandleOutgoingMessage(Typed(61));
  // The packet was never acknowledged: its messages go back before the dump.
  manager.RequeueLastPacket();
  manager.DumpMessages();
  SLMessageManager restarted(settings, logger);
  restarted.LoadMessages();
  // 19 and 61 share a priority: either may leave first.
  const auto types = PoppedTypes(restarted);
  // Compared as a multiset because of the tie. The last two places are fixed: type 6 comes after
  // both, and type 0 after that.
  EXPECT_EQ(std::multiset<unsigned char>(types.begin(), types.end()),
            (std::multiset<unsigned char>{0, 6, 19, 61}));
  EXPECT_EQ(types[2], 6);
  EXPECT_EQ(types[3], 0);
}

TEST_F(SLMessageManagerTest, MalformedBackupIsLoggedAndKeptAsideForTheOperator) {
  // Well-formed XML of the wrong kind, a single string where a list is expected, so loading
  // throws.
  TarvoFramework::SaveBoostXml(tmp.File("queue.xml"), std::string("not a list"));
  // Read before loading, to prove later that the file set aside has the same bytes.
  const std::string malformed = ReadFile(tmp.File("queue.xml"));
  manager.LoadMessages();
  EXPECT_TRUE(logger.Contains(Logger::LT_ERROR, "Exception loading old messages from hard disk."));
  // The next message queued writes the file anew; what it held is kept aside.
  manager.QueueOutgoingLevel2Message(Typed(19));
  EXPECT_EQ(manager.GetOutgoingQueueSize(), 1);
  EXPECT_EQ(ReadFile(tmp.File("queue.xml.unreadable")), malformed);
}

// The secure exchange between a board, this manager and a shore.
class SLSecureChannelTest : public SLMessageManagerTest {
protected:
  // Hands shore messages to the manager as the answer to a fresh packet.
  std::vector<ByteArray> FromShore(const std::vector<ByteArray> &level2s) {
    // Building a packet gives the manager a relay status, whose CRC the answer has to quote. The
    // requeue puts back whatever the packet took from the queue, so this helper loses none of a
    // test's messages.
    ByteArray packet;
    manager.GetOutgoingPacket("shore.example", 4096, packet);
    manager.RequeueLastPacket();
    // Read after the packet is built, since the CRC belongs to the latest relay status.
    ByteArray answer = ChannelStatus(manager.GetLastRelayStatusCRC());
    for (const ByteArray &m : level2s) {
      const ByteArray l3 = Level3(m);
      answer.insert(answer.end(), l3.begin(), l3.end());
    }
    std::vector<ByteArray> fired;
    auto connection = manager.SubscribeToIncomingMessages(
        [&](const SLMessageManager &, const ByteArray &m) { fired.push_back(m); });
    // The subscriber is called during this call, so the list is complete when it is returned.
    manager.ProcessIncomingPacket(answer);
    return fired;
  }

  // The satellite-framed packet's pieces, one per queued message.
  ByteArray SatellitePacket() {
    ByteArray packet;
    // With this host no relay status comes first, so byte 0 belongs to the first queued message.
    manager.GetOutgoingPacket("PelmIridium", 4096, packet);
    return packet;
  }

  // The order matters: the board's message brings the keys, and it is popped so that the answer to
  // the authenticate is alone in the queue. A failed ASSERT leaves this helper but not the test
  // that called it.
  void GoSecure() {
    manager.HandleOutgoingMessage(SecureOnAck2(keys));
    PoppedTypes(manager);
    FromShore({Authenticate(keys, passPhrase, channelID)});
    ASSERT_EQ(manager.GetOutgoingQueueSize(), 1);
    SatellitePacket(); // the acknowledgement leaves and the mode switches
    ASSERT_TRUE(manager.GetCryptoProcessor().IsEncrypted());
  }

  SecureKeys keys;
  // References into the keys declared above, which must therefore stay first.
  const std::string &passPhrase = keys.passPhrase;
  const std::string &channelID = keys.channelID;
};

TEST_F(SLSecureChannelTest, SecureOnReachesTheBoardAsA51E) {
  const auto fired = FromShore({Level2Command(10, 5, 0xA500)});
  ASSERT_EQ(fired.size(), 1u);
  // Skips the 30-byte level-3 header put in front of what subscribers get.
  const ByteArray level2(fired[0].begin() + 30, fired[0].end());
  EXPECT_EQ(SLMessage::CommandCode(level2), 0xA51E);
  // The command code was changed on the way, so the CRC in the last two bytes, low byte first,
  // must have been worked out again over everything before it.
  EXPECT_EQ(SLMessage::GetCRC(ByteArray(level2.begin(), level2.end() - 2)),
            SLMessage::ReadLE16(level2, level2.size() - 2));
}

TEST_F(SLSecureChannelTest, SecureOnAck2LosesItsKeyMaterial) {
  manager.HandleOutgoingMessage(SecureOnAck2(keys));
  ASSERT_EQ(manager.GetOutgoingQueueSize(), 1);
  const ByteArray sent = manager.PopMessage();
  // 7 bytes of header, a body cut down to 6 and 2 of CRC make 15. The length field at offset 5
  // must say 6 to match.
  ASSERT_EQ(sent.size(), 15u);
  EXPECT_EQ(sent[0], 165);
  EXPECT_EQ(SLMessage::ReadLE16(sent, 5), 6u);
  EXPECT_EQ(SLMessage::GetCRC(ByteArray(sent.begin(), sent.begin() + 13)),
            SLMessage::ReadLE16(sent, 13));
  // A message too short for its key material is not sent at all.
  ByteArray shortAck = SecureOnAck2(keys);
  shortAck.resize(60);
  manager.HandleOutgoingMessage(shortAck);
  EXPECT_EQ(manager.GetOutgoingQueueSize(), 0);
}

TEST_F(SLSecureChannelTest, AuthenticateAnswers) {
  manager.HandleOutgoingMessage(SecureOnAck2(keys, Bytes("abc"), 2));
  PoppedTypes(manager);
  const struct {
    std::string phrase, id;
    unsigned char answer;
  } cases[] = {{passPhrase, channelID, 19},
               {"PassPhraseOfTwenty!?", channelID, 37},
               {passPhrase, "ChannelIdentifierOf32Characters?", 37},
               {"", channelID, 37}};
  // The manager holds the same keys throughout, and 19 is the answer only where both phrase and
  // identifier match. A refusal is a message too, 37, and quotes the same number in bytes 1 to 4.
  for (const auto &c : cases) {
    FromShore({Authenticate(keys, c.phrase, c.id)});
    ASSERT_EQ(manager.GetOutgoingQueueSize(), 1);
    const ByteArray answer = manager.PopMessage();
    EXPECT_EQ(answer[0], c.answer) << c.phrase << " " << c.id;
    EXPECT_EQ(SLMessage::ReadLE32(answer, 1), 0xCAFE0001u);
  }
  // The first case was accepted, yet the mode is still clear: its answer was popped and never left
  // in a packet.
  EXPECT_FALSE(manager.GetCryptoProcessor().IsEncrypted());
}

TEST_F(SLSecureChannelTest, SwitchComesRightAfterTheClearAcknowledgement) {
  manager.HandleOutgoingMessage(SecureOnAck2(keys));
  PoppedTypes(manager);
  FromShore({Authenticate(keys, passPhrase, channelID)});
  // Queued while the mode is clear, but it leaves behind the more urgent acknowledgement. How a
  // message is sent is settled when the packet is built, so this one goes out encrypted.
  manager.HandleOutgoingMessage(Typed(0));
  EXPECT_FALSE(manager.GetCryptoProcessor().IsEncrypted());
  const ByteArray packet = SatellitePacket();
  // The 9-byte acknowledgement in clear, then an envelope.
  ASSERT_GT(packet.size(), 11u);
  EXPECT_EQ(packet[0], 19);
  EXPECT_EQ(packet[9], 0xA6);
  EXPECT_EQ(packet[10], 16);
  // The envelope has 4 bytes in front, 16 of IV, the 9-byte message grown by 8, and 2 at the end:
  // 39, or 48 with the acknowledgement.
  EXPECT_EQ(packet.size(), 9u + 4 + 16 + (9 + 8) + 2);
  EXPECT_TRUE(manager.GetCryptoProcessor().IsEncrypted());
}

TEST_F(SLSecureChannelTest, SecureModeEnvelopesAndSecureOff) {
  GoSecure();
  // Incoming envelopes are opened.
  const auto fired = FromShore({Envelope(keys, Level2Command(10, 9, 0x0042))});
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(SLMessage::CommandCode(ByteArray(fired[0].begin() + 30, fired[0].end())), 0x0042);
  // Outgoing envelopes never share an IV.
  manager.HandleOutgoingMessage(Typed(0));
  manager.HandleOutgoingMessage(Typed(0));
  const ByteArray two = SatellitePacket();
  ASSERT_EQ(two.size(), 2u * 39);
  // The IV takes bytes 4 to 19 of an envelope. The second envelope starts at 39, so its IV runs
  // from 43 to 58. The two messages are identical, so a shared IV would show them to be equal.
  EXPECT_NE(ByteArray(two.begin() + 4, two.begin() + 20),
            ByteArray(two.begin() + 43, two.begin() + 59));
  // Secure off: answered in clear, and clear from then on.
  FromShore({Envelope(keys, Level2Command(10, 0x77, 0xA504))});
  manager.HandleOutgoingMessage(Typed(0));
  const ByteArray after = SatellitePacket();
  // Two bare messages of 9 bytes: the answer first, then the type 0 message, neither in an
  // envelope.
  ASSERT_EQ(after.size(), 18u);
  EXPECT_EQ(after[0], 19);
  EXPECT_EQ(after[9], 0);
  EXPECT_FALSE(manager.GetCryptoProcessor().IsEncrypted());
}

// Each message's way through the processor shows at debug level, in the mode it takes.
TEST_F(SLSecureChannelTest, EachMessagesModeIsTraced) {
  GoSecure();
  FromShore({Envelope(keys, Level2Command(10, 9, 0x0042))});
  manager.HandleOutgoingMessage(Typed(0));
  SatellitePacket();
  const std::set<std::string> traced = {"SLCryptoProcessor ProcessSecureOnAck2()",
                                        "SLCryptoProcessor incoming clear-text level-2 message",
                                        "SLCryptoProcessor incoming secure level-2 message",
                                        "SLCryptoProcessor outgoing clear-text level-2 message",
                                        "SLCryptoProcessor outgoing secure level-2 message"};
  // Keeps just the five lines above, matched whole, so other debug output cannot upset the
  // expected order.
  std::vector<std::string> seen;
  for (const std::string &line : logger.Lines(Logger::LT_DEBUG))
    if (traced.count(line))
      seen.push_back(line);
  // The key arrives; a relay status leaves and the authenticate comes in, both clear; its
  // answer leaves in clear; then a relay status, a message from shore and one to shore, all
  // secure.
  EXPECT_EQ(seen, (std::vector<std::string>{"SLCryptoProcessor ProcessSecureOnAck2()",
                                            "SLCryptoProcessor outgoing clear-text level-2 message",
                                            "SLCryptoProcessor incoming clear-text level-2 message",
                                            "SLCryptoProcessor outgoing clear-text level-2 message",
                                            "SLCryptoProcessor outgoing secure level-2 message",
                                            "SLCryptoProcessor incoming secure level-2 message",
                                            "SLCryptoProcessor outgoing secure level-2 message"}));
}

TEST_F(SLSecureChannelTest, TamperedEnvelopeDecryptsToNothing) {
  GoSecure();
  ByteArray envelope = Envelope(keys, Level2Command(10, 9, 0x0042));
  // The head and the IV end at byte 19, so this flips one bit inside the encrypted part.
  envelope[25] ^= 0x01;
  EXPECT_TRUE(FromShore({envelope}).empty());
  ByteArray cut = Envelope(keys, Level2Command(10, 9, 0x0042));
  // Twelve bytes end in the middle of the IV.
  cut.resize(12);
  EXPECT_TRUE(FromShore({cut}).empty());
}

TEST_F(SLSecureChannelTest, TruncatedInputsAreRefused) {
  // A processor that has never been given keys, called directly so that no framing check can catch
  // the short input first.
  SLCryptoProcessor crypto(logger);
  const ByteArray authenticate = Authenticate(keys, passPhrase, channelID);
  const ByteArray envelope = Envelope(keys, Typed(0));
  const ByteArray ack = SecureOnAck2(keys);
  for (std::size_t length = 0; length < 45; ++length)
    EXPECT_EQ(crypto.VerifySecureAuthenticate(
                  ByteArray(authenticate.begin(), authenticate.begin() + length))[0],
              37);
  for (std::size_t length = 0; length + 1 < envelope.size(); ++length)
    EXPECT_TRUE(
        crypto.DecryptPacket(ByteArray(envelope.begin(), envelope.begin() + length)).empty());
  // A refused message must also be left as it was, which the unchanged size checks.
  for (std::size_t length = 0; length < ack.size() - 2; ++length) {
    ByteArray cut(ack.begin(), ack.begin() + length);
    EXPECT_FALSE(crypto.ProcessSecureOnAck2(cut)) << length;
    EXPECT_EQ(cut.size(), length);
  }
  // A level-3 length below its own header, and a level-2 body without a command code.
  ByteArray shortLength = Level3(Typed(19));
  // The length's high byte comes first, so these two say 20, less than the 30 bytes of the header
  // itself.
  shortLength[1] = 0;
  shortLength[2] = 20;
  // Type 19 has no body, so there is nothing to read a command code from.
  ByteArray noCommand = Level3(Typed(19));
  EXPECT_TRUE(FromShore({}).empty());
  std::vector<ByteArray> fired;
  auto connection = manager.SubscribeToIncomingMessages(
      [&](const SLMessageManager &, const ByteArray &m) { fired.push_back(m); });
  for (const ByteArray &bad : {shortLength, noCommand}) {
    ByteArray packet;
    manager.GetOutgoingPacket("shore.example", 4096, packet);
    ByteArray answer = ChannelStatus(manager.GetLastRelayStatusCRC());
    answer.insert(answer.end(), bad.begin(), bad.end());
    // Zero bytes behind the bad message keep the packet from ending with it, so the refusal comes
    // from the message's own contents and not from a lack of data.
    answer.resize(answer.size() + 40, 0);
    manager.ProcessIncomingPacket(answer);
  }
  EXPECT_TRUE(fired.empty());
  EXPECT_TRUE(logger.Contains(Logger::LT_ERROR, "shorter than their header"));
  EXPECT_TRUE(logger.Contains(Logger::LT_ERROR, "without a command code"));
}

TEST_F(SLSecureChannelTest, KeyMaterialIsNeverLogged) {
  GoSecure();
  // An authenticate inside an envelope, on top of the clear one GoSecure() used, so both ways in
  // are covered.
  FromShore({Envelope(keys, Authenticate(keys, passPhrase, channelID))});
  const ByteArray phraseBytes = Bytes(passPhrase), idBytes = Bytes(channelID);
  // Looks for the secrets as text and in two hex forms. The shortened pieces at the end catch a
  // log line that holds just the beginning of one.
  const std::string forbidden[] = {passPhrase,
                                   channelID,
                                   phraseBytes.ToHexString(),
                                   idBytes.ToHexString(),
                                   SLMessage::HexBytes(idBytes),
                                   SLMessage::HexBytes(phraseBytes),
                                   keys.key.ToHexString(),
                                   channelID.substr(0, 16),
                                   passPhrase.substr(0, 10)};
  // Goes through the lines of all levels, debug included, where the messages are traced.
  for (const auto &line : logger.Lines())
    for (const std::string &secret : forbidden)
      EXPECT_EQ(line.second.find(secret), std::string::npos) << line.second;
}

} // namespace
