/*
 * Exercises a payload slave through OnMessageReceived and its outgoing queue, then checks the
 * answers, the log lines and the events reported to message wrappers. A request goes in as a
 * PayloadMessage, and the answer comes back as a pointer that is null when nothing is to be sent.
 * The data of an ACK or NAK starts with the type being answered as a little-endian word, and the
 * top bit of that word tells the board that more messages wait. Waiting messages sit in queues
 * chosen by the board ID in the high byte of their source address, and a waiting-packet request
 * takes one at a time. The last test covers the transaction counter on its own.
 */
#include "HostlinkLib/slave/PayloadPortSlave.h"
#include "HostlinkLib/slave/LocalTransactionCounter.h"

#include "SlaveTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace Brinewright::Hostlink {
namespace {

using namespace TestSupport;
using namespace PayloadProtocol;
using TarvoFramework::ByteArray;
using TarvoFramework::Logger;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The high byte is the board ID and the low byte a task on that board, so 0x0300 is board 3 and
// 0x0100 is board 1. Queue lookups go by the high byte alone.
constexpr uint16_t Board = 0x0300;
constexpr uint16_t Payload = 0x0100;

// Builds a request as the board would send it. The defaults matter to the tests: answers are
// expected to echo transaction 7 and to swap the two addresses.
boost::shared_ptr<PayloadMessage> Request(uint16_t type, const ByteArray &data,
                                          uint16_t transactionID = 7,
                                          uint16_t destination = Payload, bool noAck = false) {
  auto request = boost::make_shared<PayloadMessage>(type, Board, destination, transactionID, data);
  request->SetNoAckHaveMessagesFlag(noAck);
  return request;
}

// Serializing the record itself keeps the length right for the handler, which rejects data even
// one byte longer or shorter.
ByteArray StatusRequestData() {
  _BWT_REQUEST_PIB_STATUS_ status;
  status.fix = _BWT_REQUEST_PIB_STATUS_::validFix;
  return Serialize(status);
}

// The source address, not the destination 3, decides which queue takes the message. The first two
// data bytes are only room for the type word, which is overwritten when the message is sent, so
// tests put arbitrary values there.
boost::shared_ptr<PayloadMessage> Queued(uint16_t source, const Bytes &data) {
  return boost::make_shared<PayloadMessage>(PayloadMessage::BWT_ACK, source, 3, 0, Array(data));
}

// Each test gets a new slave and an empty log, so counts of log lines start from zero.
class PayloadPortSlaveTest : public ::testing::Test {
protected:
  // Must stay declared before the slave: members are constructed in this order and destroyed in
  // reverse, so the logger exists for the slave's whole life.
  RecordingLogger logger;
  TestSlave slave{logger};
};

// Takes one request type through three states of the slave: the default handler, a message
// waiting, and a handler that refuses.
TEST_F(PayloadPortSlaveTest, StatusRequestIsAcknowledgedWithTheStatusRecord) {
  auto answer = slave.OnMessageReceived(
      Request(PayloadMessage::REQUEST_PIB_STATUS, StatusRequestData()), false);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->GetMessageType(), PayloadMessage::BWT_ACK);
  EXPECT_EQ(answer->GetSourceAddress(), Payload);
  EXPECT_EQ(answer->GetDestinationAddress(), Board);
  EXPECT_EQ(answer->GetTransactionID(), 7);
  EXPECT_EQ(Vector(answer->GetData()),
            (Bytes{0x22, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(
      Contains(logger.Lines(Logger::LT_WARNING), "WARNING: using default handler OnStatusRequest"));
  EXPECT_TRUE(Contains(logger.Lines(Logger::LT_INFO), "Received HDLC message { "));

  // With a message waiting for the board the acknowledged type carries the flag.
  slave.EnqueueMessage(Queued(Payload, {0, 0, 9}));
  answer = slave.OnMessageReceived(Request(PayloadMessage::REQUEST_PIB_STATUS, StatusRequestData()),
                                   false);
  // Type 0x0022 with the top bit set is 0x8022, which reads 0x22, 0x80 in little-endian order.
  EXPECT_EQ(Head(answer->GetData(), 2), (Bytes{0x22, 0x80}));
  EXPECT_TRUE(Contains(logger.Lines(Logger::LT_INFO), "Have pending messages = true"));

  // A handler that refuses gets the NAK of the type.
  slave.status = [](_BWT_PIB_STATUS_ &, bool &ok) { ok = false; };
  answer = slave.OnMessageReceived(Request(PayloadMessage::REQUEST_PIB_STATUS, StatusRequestData()),
                                   false);
  EXPECT_EQ(answer->GetMessageType(), PayloadMessage::BWT_NAK);
  EXPECT_EQ(answer->GetSourceAddress(), Payload);
  // The message queued above is still waiting, yet the high byte is 0x00: the NAK carries the bare
  // type without the waiting flag.
  EXPECT_EQ(Vector(answer->GetData()), (Bytes{0x22, 0x00}));
}

// The record size must match exactly, and it is checked before the handler runs. A bad size
// surfaces as an exception rather than a NAK, so the caller of OnMessageReceived has to be ready
// for one.
TEST_F(PayloadPortSlaveTest, RecordsOfTheWrongSizeAreErrors) {
  ByteArray longer = StatusRequestData();
  longer.push_back(0);
  EXPECT_THROW(slave.OnMessageReceived(Request(PayloadMessage::REQUEST_PIB_STATUS, longer), false),
               std::runtime_error);
  ByteArray shorter = StatusRequestData();
  shorter.pop_back();
  EXPECT_ANY_THROW(
      slave.OnMessageReceived(Request(PayloadMessage::REQUEST_PIB_STATUS, shorter), false));
  EXPECT_ANY_THROW(slave.OnMessageReceived(Request(PayloadMessage::POWER_NOTIFICATION, {}), false));
  // The count stays zero because both malformed status requests threw before reaching the status
  // handler.
  EXPECT_EQ(slave.statusCalls, 0);
}

// An ordinary NAK comes from the address the request was sent to. For a type the slave does not
// know, the source is the main task address instead, here 0x0105 although the request went to
// 0x0100.
TEST_F(PayloadPortSlaveTest, UnknownTypeIsRefusedFromTheMainTask) {
  slave.mainTaskAddress = 0x0105;
  const auto answer = slave.OnMessageReceived(Request(7, Array({1, 2})), false);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->GetMessageType(), PayloadMessage::BWT_NAK);
  EXPECT_EQ(answer->GetSourceAddress(), 0x0105);
  EXPECT_EQ(answer->GetDestinationAddress(), Board);
  EXPECT_EQ(answer->GetTransactionID(), 7);
  EXPECT_EQ(Vector(answer->GetData()), (Bytes{0x07, 0x00}));
}

// These types are only logged. Answering an ACK or NAK with another could keep both ends replying
// to each other.
TEST_F(PayloadPortSlaveTest, MessagesThatNeedNoAnswer) {
  struct Case {
    uint16_t type;
    Logger::LogType level;
    const char *line;
  };
  for (const Case &c :
       {Case{PayloadMessage::BWT_NAK, Logger::LT_WARNING, "Unexpectedly received BWT_NAK"},
        Case{PayloadMessage::BWT_ACK, Logger::LT_WARNING, "Unexpectedly received BWT_ACK"},
        Case{PayloadMessage::DATA_LINK_NAK, Logger::LT_WARNING,
             "Unexpectedly received DATA_LINK_NAK"},
        Case{PayloadMessage::DATA_LINK_ACK, Logger::LT_WARNING,
             "Unexpectedly received DATA_LINK_ACK"},
        Case{PayloadMessage::FLOAT_TELEMETRY_DATA, Logger::LT_INFO, "Received Telemetry: "},
        Case{PayloadMessage::ACK_REQUESTED_PACKET, Logger::LT_INFO,
             "Received Ack to Requested Packet: "}}) {
    // The log keeps growing over the loop, so each case looks for a text of its own.
    EXPECT_FALSE(slave.OnMessageReceived(Request(c.type, Array({1, 2, 3})), false)) << c.type;
    EXPECT_TRUE(Contains(logger.Lines(c.level), c.line)) << c.line;
  }
}

// Without a handler there is no identity to report, so the slave logs a warning and stays silent
// instead of sending a NAK.
TEST_F(PayloadPortSlaveTest, RequestIDAnswersWithThePacketsOfTheHandler) {
  const ByteArray data = Serialize(_BWT_REQUEST_ID_());
  EXPECT_FALSE(slave.OnMessageReceived(Request(PayloadMessage::REQUEST_ID, data), false));
  EXPECT_TRUE(Contains(logger.Lines(Logger::LT_WARNING),
                       "WARNING: no handler available for OnRequestIDReceived"));

  slave.identity = [](std::vector<_BWT_ID_PACKET_> &packets) {
    packets.resize(2);
    packets[0].boardAddress = 0x0104;
    packets[1].boardAddress = 0x0105;
  };
  const auto answer = slave.OnMessageReceived(Request(PayloadMessage::REQUEST_ID, data), false);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->GetMessageType(), PayloadMessage::BWT_ACK);
  // The answer's source is the boardAddress of the first packet, not the address the request was
  // sent to.
  EXPECT_EQ(answer->GetSourceAddress(), 0x0104);
  EXPECT_EQ(answer->GetDestinationAddress(), Board);
  // Six bytes of header precede the packets, and each serialized packet takes 42 bytes, so two
  // packets give 90.
  EXPECT_EQ(answer->GetDataLength(), 6 + 2 * 42);
  EXPECT_EQ(Head(answer->GetData(), 6), (Bytes{0x10, 0, 2, 0, 2, 0}));

  // The handler is still installed and would supply two packets; the no-ack flag on the request is
  // what suppresses the answer.
  EXPECT_FALSE(
      slave.OnMessageReceived(Request(PayloadMessage::REQUEST_ID, data, 8, Payload, true), false));
}

// As with the status request, a default handler accepts and logs a warning, while a handler that
// clears ok turns the answer into a NAK holding just the type word.
TEST_F(PayloadPortSlaveTest, PowerNotification) {
  const ByteArray data = Serialize(_PYLD_POWER_NOTIFICATION_());
  auto answer = slave.OnMessageReceived(Request(PayloadMessage::POWER_NOTIFICATION, data), false);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->GetMessageType(), PayloadMessage::BWT_ACK);
  EXPECT_EQ(Vector(answer->GetData()), (Bytes{0x30, 0, 1, 0, 1, 0, 0x00, 0x01, 0x01, 0x01, 5, 0}));
  EXPECT_TRUE(Contains(logger.Lines(Logger::LT_WARNING),
                       "WARNING: using default handler for OnPowerNotification"));

  slave.power = [](_ACK_PYLD_POWER_NOTIFICATION_RECORD_ &, bool &ok) { ok = false; };
  answer = slave.OnMessageReceived(Request(PayloadMessage::POWER_NOTIFICATION, data), false);
  EXPECT_EQ(answer->GetMessageType(), PayloadMessage::BWT_NAK);
  EXPECT_EQ(Vector(answer->GetData()), (Bytes{0x30, 0x00}));
}

// The flag describes the queue after the current message has been taken: the first of two goes out
// with 0x80, the second with 0x00.
TEST_F(PayloadPortSlaveTest, WaitingPacketsComeOutInOrderWithTheMoreFlag) {
  slave.EnqueueMessage(Queued(Payload, {0xAA, 0xBB, 1}));
  slave.EnqueueMessage(Queued(Payload, {0xAA, 0xBB, 2}));

  auto first =
      slave.OnMessageReceived(Request(PayloadMessage::REQUEST_WAITING_PACKET, {}, 20), false);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->GetMessageType(), PayloadMessage::BWT_ACK);
  EXPECT_EQ(first->GetSourceAddress(), Payload);
  // The destination is the one the message was queued with, not the requester's address, while the
  // transaction ID is taken from the request.
  EXPECT_EQ(first->GetDestinationAddress(), 3);
  EXPECT_EQ(first->GetTransactionID(), 20);
  // The placeholder 0xAA, 0xBB has become 0x8040 in little-endian order; the payload byte after it
  // is untouched.
  EXPECT_EQ(Vector(first->GetData()), (Bytes{0x40, 0x80, 1}));
  // The type word and the transaction ID change after the message was built, so the CRC has to be
  // computed again before it goes out.
  EXPECT_EQ(first->GetCRC(), first->CalculateCRC());

  auto second =
      slave.OnMessageReceived(Request(PayloadMessage::REQUEST_WAITING_PACKET, {}, 21), false);
  ASSERT_TRUE(second);
  EXPECT_EQ(Vector(second->GetData()), (Bytes{0x40, 0x00, 2}));
  EXPECT_EQ(second->GetTransactionID(), 21);

  // An empty queue is answered with a NAK, so the board can tell "nothing waiting" from a lost
  // request.
  auto none =
      slave.OnMessageReceived(Request(PayloadMessage::REQUEST_WAITING_PACKET, {}, 22), false);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->GetMessageType(), PayloadMessage::BWT_NAK);
  EXPECT_EQ(none->GetSourceAddress(), Payload);
  EXPECT_EQ(none->GetDestinationAddress(), Board);
  EXPECT_EQ(Vector(none->GetData()), (Bytes{0x40, 0x00}));
}

TEST_F(PayloadPortSlaveTest, WaitingPacketRefusals) {
  // Data in the request: refused, the message stays.
  slave.EnqueueMessage(Queued(Payload, {0, 0, 1}));
  auto answer =
      slave.OnMessageReceived(Request(PayloadMessage::REQUEST_WAITING_PACKET, Array({0})), false);
  EXPECT_EQ(answer->GetMessageType(), PayloadMessage::BWT_NAK);
  EXPECT_TRUE(slave.HaveMessagesQueued(Payload));

  // Another board's queue is not this request's.
  answer = slave.OnMessageReceived(Request(PayloadMessage::REQUEST_WAITING_PACKET, {}, 7, 0x0200),
                                   false);
  // The message for board 1 survives this refusal too; the next request is the one that takes it.
  EXPECT_EQ(answer->GetMessageType(), PayloadMessage::BWT_NAK);

  // Board ID 0xFF stands for the main task's board.
  answer = slave.OnMessageReceived(Request(PayloadMessage::REQUEST_WAITING_PACKET, {}, 7, 0xFF01),
                                   false);
  EXPECT_EQ(answer->GetMessageType(), PayloadMessage::BWT_ACK);

  // A message too short for the type word is dropped.
  slave.EnqueueMessage(Queued(Payload, {9}));
  // The queue held only this one-byte message, so after the drop there is nothing to send and the
  // answer is the same NAK as for an empty queue.
  answer = slave.OnMessageReceived(Request(PayloadMessage::REQUEST_WAITING_PACKET, {}), false);
  EXPECT_EQ(answer->GetMessageType(), PayloadMessage::BWT_NAK);
  EXPECT_FALSE(slave.HaveMessagesQueued(Payload));
}

// Source 0x0207 lands in the queue of board 2, and any task byte reaches it: 0x0200 finds it and
// 0x02FF takes it. Board ID 0xFF resolves to the main task's board, which is 1 here, so it does
// not see board 2.
TEST_F(PayloadPortSlaveTest, QueueAddressing) {
  slave.EnqueueMessage(Queued(0x0207, {0, 0}));
  EXPECT_TRUE(slave.HaveMessagesQueued(0x0200));
  EXPECT_FALSE(slave.HaveMessagesQueued(Payload));
  EXPECT_FALSE(slave.HaveMessagesQueued(0xFF00));
  EXPECT_TRUE(slave.DequeueMessage(0x02FF));
  // Taking from an emptied queue through the slave gives null, unlike the map underneath, which
  // throws.
  EXPECT_FALSE(slave.DequeueMessage(0x0200));

  slave.EnqueueMessage(Queued(Payload, {0, 0}));
  EXPECT_TRUE(slave.HaveMessagesQueued(0xFF00));
  // Only the high byte counts for a flush as well, so 0xFFFF empties the queue of board 1.
  slave.FlushMessageQueue(0xFFFF);
  EXPECT_FALSE(slave.HaveMessagesQueued(Payload));
}

TEST_F(PayloadPortSlaveTest, FlushDiscardsInOrderAndTransmitFailureKeepsTheMessage) {
  std::vector<std::string> events;
  auto a = boost::make_shared<RecordingWrapper>(Queued(Payload, {0, 0, 1}), events, "a");
  auto b = boost::make_shared<RecordingWrapper>(Queued(Payload, {0, 0, 2}), events, "b");
  // The first transmit of this wrapper fails and the next succeeds.
  a->failTransmits = 1;
  slave.EnqueueMessage(a);
  slave.EnqueueMessage(b);

  // The failure reaches the caller, but the message must stay at the head of the queue or it would
  // be lost. The second request therefore delivers payload byte 1, with the flag set because b is
  // still behind it.
  EXPECT_THROW(slave.OnMessageReceived(Request(PayloadMessage::REQUEST_WAITING_PACKET, {}), false),
               std::runtime_error);
  auto answer =
      slave.OnMessageReceived(Request(PayloadMessage::REQUEST_WAITING_PACKET, {}, 8), false);
  EXPECT_EQ(Vector(answer->GetData()), (Bytes{0x40, 0x80, 1}));

  slave.EnqueueMessage(
      boost::make_shared<RecordingWrapper>(Queued(Payload, {0, 0, 3}), events, "c"));
  slave.FlushMessageQueue(Payload);
  EXPECT_FALSE(slave.HaveMessagesQueued(Payload));
  // "transmit a" appears once, for the attempt that succeeded. Since a has left the queue by then,
  // the flush discards only b and c, oldest first.
  EXPECT_THAT(events, ElementsAre("enqueue a", "enqueue b", "transmit a", "enqueue c", "discard b",
                                  "discard c"));
}

// A board that does not poll: 40,000 messages (16 MB before the bound) leave the newest 1000
// queued; each one dropped is discarded, with one line when dropping starts and one with the
// count once the board has taken what is left.
TEST_F(PayloadPortSlaveTest, TheQueueOfABoardThatDoesNotPollIsBounded) {
  const unsigned limit = PayloadPortSlave::ThreadSafeMap::MaxQueuedMessages;
  const unsigned sent = 40000;
  std::vector<std::string> events;
  // Each wrapper is named by its index. Messages 0 to 999 fill events[0] to events[999]; message
  // 1000 adds "enqueue 1000" and then "discard 0" at events[1001], so the new message is accepted
  // before the oldest is dropped.
  for (unsigned i = 0; i < sent; ++i)
    slave.EnqueueMessage(boost::make_shared<RecordingWrapper>(
        Queued(Payload, {0, 0, static_cast<uint8_t>(i)}), events, std::to_string(i)));
  std::size_t discarded = 0;
  for (const std::string &event : events)
    discarded += event.rfind("discard ", 0) == 0;
  // 40000 sent less the 1000 kept gives 39000 discards, the same number the later log line
  // reports.
  EXPECT_EQ(discarded, sent - limit);
  // The oldest goes first, once the queue holds its bound.
  EXPECT_EQ(events[limit + 1], "discard 0");
  const std::string full = "The outgoing queue of board 1 is full (1000 messages)";
  // One line for 39000 drops: a silent board must not flood the log.
  EXPECT_EQ(logger.Lines(Logger::LT_WARNING).size(), 1u);
  EXPECT_TRUE(Contains(logger.Lines(Logger::LT_WARNING), full));

  // The board polls again: the newest messages, in order, then the count.
  auto first = slave.DequeueMessage(Payload);
  ASSERT_TRUE(first);
  // The oldest survivor is message 39000, whose payload byte is 39000 modulo 256, which is 88.
  EXPECT_EQ(first->GetData()[2], static_cast<uint8_t>(sent - limit));
  // Starts at one because the first message has already been taken.
  unsigned queued = 1;
  while (slave.DequeueMessage(Payload))
    ++queued;
  EXPECT_EQ(queued, limit);
  EXPECT_TRUE(Contains(logger.Lines(Logger::LT_WARNING),
                       "The outgoing queue of board 1 dropped 39000 messages"));
  // A new episode says so again.
  for (unsigned i = 0; i <= limit; ++i)
    slave.EnqueueMessage(Queued(Payload, {0, 0}));
  // Queuing 1001 messages overflows the emptied queue by one, which starts a new episode. The log
  // still holds the line from the first episode, hence two.
  EXPECT_EQ(logger.Matching(Logger::LT_WARNING, full).size(), 2u);
}

// A message longer than a frame would be thrown away by the board once sent: it is refused
// when queued, with one line, and its wrapper learns of it; one that fits goes out whole.
TEST_F(PayloadPortSlaveTest, AMessageLongerThanAFrameIsRefusedWhenQueued) {
  std::vector<std::string> events;
  // A frame of 560 bytes leaves 548 for data, so 12 bytes go to the rest of the message. This is
  // the largest size accepted.
  const Bytes fits(PayloadPortSlave::MaxDataLength, 0);
  EXPECT_TRUE(slave.EnqueueMessage(
      boost::make_shared<RecordingWrapper>(Queued(Payload, fits), events, "548")));
  for (const std::size_t size : {std::size_t(549), std::size_t(1002)})
    EXPECT_FALSE(slave.EnqueueMessage(boost::make_shared<RecordingWrapper>(
        Queued(Payload, Bytes(size, 0)), events, std::to_string(size))));
  // A plain message has no recording wrapper, so this refusal adds an error line but no event:
  // three errors, yet only two discards below.
  EXPECT_FALSE(slave.EnqueueMessage(Queued(Payload, Bytes(600, 0))));
  // A refused message gets "discard" without a preceding "enqueue", so a wrapper must cope with
  // being discarded before it was ever queued.
  EXPECT_THAT(events, ElementsAre("enqueue 548", "discard 549", "discard 1002"));
  EXPECT_EQ(logger.Lines(Logger::LT_ERROR).size(), 3u);
  EXPECT_TRUE(Contains(logger.Lines(Logger::LT_ERROR),
                       "Refused to queue: A message of 1002 data bytes from 0x0100 to 0x0003 does "
                       "not fit the board link's frame of 560 bytes (at most 548 data bytes)"));

  auto answer = slave.OnMessageReceived(Request(PayloadMessage::REQUEST_WAITING_PACKET, {}), false);
  ASSERT_TRUE(answer);
  ByteArray frame;
  answer->ToArray(frame);
  EXPECT_EQ(frame.size(), PayloadPortSlave::MaxLength);
  EXPECT_FALSE(slave.HaveMessagesQueued(Payload));
}

TEST_F(PayloadPortSlaveTest, ThreadSafeMap) {
  std::vector<std::string> events;
  PayloadPortSlave::ThreadSafeMap map;
  EXPECT_TRUE(map.Empty());
  // A key that has not been used yet gives null, whereas a key whose queue was emptied throws
  // QueueEmpty further down. Callers should check Empty for the key first.
  EXPECT_FALSE(map.Dequeue(1));
  // The event list is still empty at the end, so storing a message here does not notify its
  // wrapper; the "enqueue" events seen in other tests arise when messages go through the slave.
  map.Enqueue(1, boost::make_shared<RecordingWrapper>(Queued(Payload, {0, 0}), events, "x"));
  map.Enqueue(2, Queued(0x0200, {0, 0}));
  EXPECT_EQ(map.Size(), 2u);
  EXPECT_EQ(map.Size(1), 1u);
  EXPECT_TRUE(map.Dequeue(2));
  EXPECT_TRUE(map.Empty(2));
  EXPECT_THROW(map.Dequeue(2), TarvoFramework::QueueBase::QueueEmpty);
  map.Flush();
  EXPECT_TRUE(map.Empty());
  EXPECT_TRUE(events.empty()); // dropping the whole map discards silently
}

TEST_F(PayloadPortSlaveTest, DebugMessages) {
  slave.EnqueueDebugMessage("", 1);
  EXPECT_TRUE(
      Contains(logger.Lines(Logger::LT_WARNING), "Not enqueuing debug message of 0 length"));
  EXPECT_FALSE(slave.HaveMessagesQueued(Payload));

  // Text beyond 200 bytes is cut off, not split over several messages.
  slave.EnqueueDebugMessage(std::string(250, 'x'), 9);
  EXPECT_TRUE(Contains(logger.Lines(Logger::LT_INFO),
                       "Enqueuing debug message of 200 bytes (message truncated from 250 bytes)"));
  const auto message = slave.DequeueMessage(Payload);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->GetMessageType(), PayloadMessage::BWT_ACK);
  EXPECT_EQ(message->GetSourceAddress(), Payload);
  EXPECT_EQ(message->GetDestinationAddress(), 3);
  EXPECT_EQ(message->GetTransactionID(), 0);
  EXPECT_EQ(message->GetDataLength(), 2 + 4 + 200);
  // After the two-byte type word come four header bytes: the second is the number passed by the
  // caller, 9, and the last two are the text length as a little-endian word, 200 and not the
  // original 250.
  EXPECT_EQ(Head(message->GetData(), 6), (Bytes{0, 0, 0, 9, 200, 0}));
  EXPECT_EQ(message->GetData()[6], 'x');

  // Exactly 200 bytes is still within the limit. The loop then makes sure that a truncation note
  // in the log belongs to the earlier 250-byte text.
  slave.EnqueueDebugMessage(std::string(200, 'y'), 0);
  EXPECT_TRUE(Contains(logger.Lines(Logger::LT_INFO), "Enqueuing debug message of 200 bytes"));
  for (const std::string &line : logger.Lines(Logger::LT_INFO)) {
    if (line.find("truncated") != std::string::npos) {
      EXPECT_THAT(line, HasSubstr("from 250"));
    }
  }
  EXPECT_EQ(slave.DequeueMessage(Payload)->GetDataLength(), 2 + 4 + 200);
}

// The limit itself is not handed out: from 0xA0000000 with limit 0xA0000003 the counter gives
// three values and then starts over.
TEST(LocalTransactionCounterTest, CountsUpAndWrapsBelowTheLimit) {
  LocalTransactionCounter counter(0xA0000000, 0xA0000003);
  EXPECT_EQ(counter.Next(), 0xA0000000u);
  EXPECT_EQ(counter.Next(), 0xA0000001u);
  EXPECT_EQ(counter.Next(), 0xA0000002u);
  EXPECT_EQ(counter.Next(), 0xA0000000u);

  // A limit at the top of the range wraps without overflowing.
  LocalTransactionCounter top(0xFFFFFFFE, 0xFFFFFFFF);
  // This range holds a single value, so each call returns it. Stepping past it reaches the limit
  // 0xFFFFFFFF and goes back to the start instead of running on to zero.
  EXPECT_EQ(top.Next(), 0xFFFFFFFEu);
  EXPECT_EQ(top.Next(), 0xFFFFFFFEu);
}

} // namespace
} // namespace Brinewright::Hostlink
