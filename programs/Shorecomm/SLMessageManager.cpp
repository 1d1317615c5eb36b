/*
 * Keeps the messages for shore in a bounded priority queue, packs them into packets, and turns
 * what shore sends back into messages for subscribers. A packet taken from the queue is remembered
 * until PacketConfirmed or RequeueLastPacket settles it, and one of them must come before the next
 * packet is built. Answers arrive through ProcessIncomingPacket as a stream of chunks, or through
 * ProcessIridiumMessage as whole messages; both decode, answer the secure-session commands and
 * fire the rest. A backup file mirrors the unsent messages. The queue and the fragment state have
 * no lock here, so callers must serialize their calls.
 */
#include "SLMessageManager.h"

#include "HostlinkLib/shore/MessageQueueBackup.h"
#include "HostlinkLib/shore/SLMessage.h"

#include "Tidings/events/RunTimeTypeName.h"

#include "TarvoFramework/concurrency/SignalSubscriber.h"
#include "TarvoFramework/values/TextUtilities.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <utility>

namespace Brinewright {
namespace Shorecomm {

using TarvoFramework::ByteArray;
using TarvoFramework::Logger;

namespace {

std::string CaughtText(const std::exception &e) {
  // std::exception is polymorphic, so typeid names the class that was thrown, not the base it was
  // caught as.
  return "Caught exception " + Tidings::RunTimeTypeName(typeid(e)) + "\n" + e.what();
}

} // namespace

// The queue's order and the choice of what a full queue drops both rest on this one ranking; a
// higher number is more urgent.
int SLPacketComparision::GetPriority(const ByteArray &message) {
  return Hostlink::Level2Priority(message);
}

SLMessageManager::SLMessageManager(SLMessageManagerSettings &settings, Logger &logger)
    : logger(logger), settings(settings), cryptoProcessor(logger),
      incomingMessages(boost::make_shared<MessageSignal>()),
      channelStatus(boost::make_shared<MessageSignal>()) {}

SLMessageManager::~SLMessageManager() {
  Log(Logger::LT_DEBUG, "Message Manager Destructor");
}

void SLMessageManager::LogBytes(const std::string &text, const ByteArray &bytes, Dump dump) const {
  // The dumps cost more than the work on a small board: made only when written.
  if (!logger.LogEnabled(Logger::LT_DEBUG))
    return;
  switch (dump) {
  case Dump::Hex:
    return Log(Logger::LT_DEBUG, text + bytes.ToHexString());
  case Dump::Bytes:
    return Log(Logger::LT_DEBUG, text + SLMessage::HexBytes(bytes));
  case Dump::Safe:
    return Log(Logger::LT_DEBUG, text + SLMessage::SafeDump(bytes, false));
  case Dump::SafeSplit:
    return Log(Logger::LT_DEBUG, text + SLMessage::SafeDump(bytes, true));
  case Dump::Split:
    return Log(Logger::LT_DEBUG, text + bytes.ToStringSplitView());
  }
}

void SLMessageManager::Log(Logger::LogType type, const std::string &text) const {
  Logger::Locked locked(logger);
  locked->Write(type, (Describe() + text).c_str());
}

std::string SLMessageManager::Describe() const {
  return "SLMsgManager " + std::to_string(settings.GetProtocolRevision()) + " [0x" +
         TarvoFramework::LowerHexText(sessionID) + "]: ";
}

void SLMessageManager::SetVehicleUniqueID(unsigned id) {
  vehicleUniqueID = id;
  Log(Logger::LT_DEBUG, "SetVehicleUniqueID() done");
}

unsigned char SLMessageManager::GetProtocolRevision() const {
  return static_cast<unsigned char>(settings.GetProtocolRevision());
}

SLMessageManager::Connection
SLMessageManager::SubscribeToIncomingMessages(const MessageSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(*incomingMessages, slot);
}

SLMessageManager::Connection
SLMessageManager::SubscribeToChannelStatus(const MessageSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(*channelStatus, slot);
}

// Outgoing packets.

ByteArray SLMessageManager::FramePiece(const ByteArray &message, bool socket, unsigned short budget,
                                       std::time_t when) {
  // An empty result means the message cannot be sent, either because the secure channel gave
  // nothing or because the relay frame would be too long. GetOutgoingPacket drops such a message.
  const ByteArray level2 = cryptoProcessor.OutgoingLevel2Message(message);
  if (level2.empty())
    return level2;
  // The satellite link carries the level 2 message bare; only a socket channel wraps it in a relay
  // message.
  if (!socket)
    return level2;
  try {
    return SLMessage::GetOutgoingRelayMessage(level2, GetProtocolRevision(),
                                              static_cast<int>(vehicleUniqueID),
                                              static_cast<int>(sessionID), budget, when);
  } catch (const std::length_error &e) {
    Log(Logger::LT_ERROR, e.what());
    return ByteArray();
  }
}

// Appends to packet, which should come in empty, and returns how many queued messages went in; the
// relay status that opens a socket packet is not counted. The messages have left the queue by then
// but stay in lastPacketMessages.
int SLMessageManager::GetOutgoingPacket(const std::string &channelName, unsigned short budget,
                                        ByteArray &packet, std::time_t when) {
  // Any channel whose name does not contain the satellite name is treated as a socket.
  const bool socket = channelName.find(satelliteChannelName) == std::string::npos;
  ByteArray relayStatus;
  if (socket) {
    Log(Logger::LT_DEBUG, "GetOutgoingPacket of SLClient");
    SLMessage::_SR_RELAYSTATUS_ record;
    SLMessage::GetRelayStatusMessage(&record, true, false, false, false,
                                     cryptoProcessor.IsEncrypted(), signalStrength, when);
    relayStatus.assign(record.bytes, record.bytes + SLMessage::relayStatusLength);
    const ByteArray first = FramePiece(relayStatus, true, budget, when);
    packet.insert(packet.end(), first.begin(), first.end());
  } else {
    Log(Logger::LT_DEBUG, "GetOutgoingPacket of SLIridium");
  }
  // From here the previous packet's messages can no longer be requeued. The exchange counts as
  // empty until a message is packed here or a level 3 message arrives in the answer.
  lastExchangeEmpty = true;
  lastPacketMessages.clear();
  int count = 0;
  while (!outgoingQueue.empty()) {
    Log(Logger::LT_DEBUG, "beginning outgoingQueue size = " + std::to_string(outgoingQueue.size()));
    const ByteArray message = outgoingQueue.top();
    LogBytes("msgToSend = ", message, Dump::Bytes);
    const ByteArray piece = FramePiece(message, socket, budget, when);
    if (piece.empty()) {
      // It can never be sent; keeping it would hold back everything behind it.
      Log(Logger::LT_ERROR, "Dropped an outgoing message of " + std::to_string(message.size()) +
                                " bytes that cannot be framed");
      outgoingQueue.pop();
      continue;
    }
    // This test must precede the general one. With a budget of 340 and an empty packet, a piece of
    // 350 bytes is dropped here. Pieces of 200 and 200 take the other way: the first goes in, and
    // the second would make 400, so it stays queued for the next packet.
    if (count == 0 && packet.size() + piece.size() > budget) {
      // Not even an otherwise empty packet holds it: kept, it would hold back the queue forever.
      Log(Logger::LT_ERROR, "Dropped an outgoing message of " + std::to_string(message.size()) +
                                " bytes that does not fit into a packet of " +
                                std::to_string(budget) + " bytes");
      outgoingQueue.pop();
      continue;
    }
    // Stops at the first piece that does not fit, without looking for a smaller one behind it, so
    // a less urgent message does not overtake it.
    if (packet.size() + piece.size() > budget) {
      Log(Logger::LT_INFO, "Send buffer is full. Will send remaining messages in next session.");
      Log(Logger::LT_INFO,
          "outgoing message size = " + std::to_string(packet.size() + piece.size()) +
              " - socket size = " + std::to_string(budget));
      break;
    }
    packet.insert(packet.end(), piece.begin(), piece.end());
    Log(Logger::LT_DEBUG,
        "outgoingQueue size before popping = " + std::to_string(outgoingQueue.size()));
    lastPacketMessages.push_back(message);
    outgoingQueue.pop();
    Log(Logger::LT_DEBUG,
        "outgoingQueue size after popping = " + std::to_string(outgoingQueue.size()));
    lastExchangeEmpty = false;
    ++count;
  }
  if (socket && packet.size() >= SLMessage::relayHeaderLength) {
    // The length of the whole packet, high byte first, goes into the opening relay header once all
    // pieces are in: 300 bytes is 0x012C, stored as 0x01 and 0x2C.
    packet[49] = static_cast<unsigned char>(packet.size() >> 8);
    packet[50] = static_cast<unsigned char>(packet.size());
  }
  LogBytes("final outgoing packet = ", packet, Dump::Hex);
  ExpectNewAnswer();
  // Read from the clear status record, not from the framed piece. AcceptChannelStatus compares the
  // answer with it, which ties an answer to the packet that asked for it.
  if (socket)
    lastRelayStatusCRC = static_cast<unsigned short>(SLMessage::ReadLE16(relayStatus, 18));
  return count;
}

// Incoming answers.

void SLMessageManager::ExpectNewAnswer() {
  // Back to the state in which the next chunk must open with a channel status; any partial message
  // is given up.
  continuationExpected = false;
  openingPending = false;
  messageFragment.clear();
}

// For the end of a connection: what is still in the fragment can no longer be completed, so its
// size is logged before it is cleared.
void SLMessageManager::EndOfAnswer() {
  if (!messageFragment.empty())
    Log(Logger::LT_ERROR, "Dropped " + std::to_string(messageFragment.size()) +
                              " bytes of a message the connection cut short");
  ExpectNewAnswer();
}

void SLMessageManager::ProcessIncomingPacket(const ByteArray &chunk) {
  // Nothing thrown by parsing or by a channel status subscriber reaches the caller.
  try {
    ParseIncoming(chunk);
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, "Exception when handling incoming relay messages.");
    Log(Logger::LT_ERROR, CaughtText(e));
  }
}

// A chunk may break off anywhere. Until a channel status is accepted, the bytes are collected as
// the answer's opening; after that each chunk continues the level 3 stream, with the leftover of
// the previous chunk put in front.
void SLMessageManager::ParseIncoming(const ByteArray &chunk) {
  LogBytes("incoming message (" + std::to_string(chunk.size()) + " bytes) received: ", chunk,
           Dump::SafeSplit);
  ByteArray data = chunk;
  if (continuationExpected) {
    Log(Logger::LT_DEBUG, "This incoming message is a subsequent part of the large message. It "
                          "doesn't have the relay channel status");
    data.insert(data.begin(), messageFragment.begin(), messageFragment.end());
    LogBytes("prev msg (" + std::to_string(messageFragment.size()) + " bytes) + incoming message: ",
             data, Dump::SafeSplit);
    messageFragment.clear();
    TakeLevel3Messages(data, 0);
    return;
  }
  // The opening of an answer may come in pieces of its own.
  if (openingPending)
    data.insert(data.begin(), messageFragment.begin(), messageFragment.end());
  messageFragment.clear();
  openingPending = false;
  // With a status length of 15, a first chunk of 10 bytes is kept whole. A second of 20 then makes
  // 30: 15 for the status and 15 for level 3 messages.
  if (data.size() < SLMessage::channelStatusLength) {
    Log(Logger::LT_DEBUG, "insufficient bytes for valid channel status, waiting for more");
    messageFragment = data;
    openingPending = true;
    return;
  }
  // A refused status drops the whole chunk. The fragment is already empty, so the next chunk is
  // again read as an opening.
  if (!AcceptChannelStatus(data))
    return;
  if (data.size() == SLMessage::channelStatusLength)
    Log(Logger::LT_DEBUG, "There is only relay status message");
  else
    Log(Logger::LT_DEBUG, "Message level 3 index starts at 15");
  TakeLevel3Messages(data, SLMessage::channelStatusLength);
}

bool SLMessageManager::AcceptChannelStatus(const ByteArray &data) {
  switch (SLMessage::CheckChannelStatus(data, lastRelayStatusCRC)) {
  case SLMessage::ChannelStatusCheck::TooShort:
    Log(Logger::LT_ERROR, "insufficient bytes for valid channel status");
    return false;
  case SLMessage::ChannelStatusCheck::WrongSize:
    Log(Logger::LT_ERROR, "Returned Relay Status size does not match");
    return false;
  case SLMessage::ChannelStatusCheck::WrongCRC:
    Log(Logger::LT_ERROR, " Channel Status CRC does not match Relay Status CRC (0x" +
                              TarvoFramework::LowerHexText(lastRelayStatusCRC) + ")");
    return false;
  case SLMessage::ChannelStatusCheck::NotExtended:
    Log(Logger::LT_INFO, "Relay Status Length and CRC Match!");
    Log(Logger::LT_ERROR, "Channel status is not extended for Mobile Quaynet");
    return false;
  case SLMessage::ChannelStatusCheck::Accepted:
    break;
  }
  Log(Logger::LT_INFO, "Relay Status Length and CRC Match!");
  // Set before the subscribers are called: if one throws, the rest of this chunk is lost, but
  // later chunks are still taken as a continuation.
  continuationExpected = true;
  // A flags byte of 0x15 has bits 0x01, 0x04 and 0x10 set and logs as secure, not piloting,
  // telemetry interested, more data.
  const unsigned char flags = data[4];
  Log(Logger::LT_DEBUG,
      std::string("Channel status = ") + (flags & 0x01 ? "Secure" : "Not Secure") +
          (flags & 0x04 ? ", Not piloting" : ", Piloting") +
          (flags & 0x08 ? ", Telemetry not interested" : ", Telemetry interested") +
          (flags & 0x10 ? ", More data" : ", No more data"));
  ResetTelemetryCount();
  (*channelStatus)(*this, ByteArray(data.begin(), data.begin() + SLMessage::channelStatusLength));
  return true;
}

void SLMessageManager::TakeLevel3Messages(const ByteArray &data, std::size_t from) {
  SLMessage::Level3Split split = SLMessage::SplitLevel3Messages(data, from);
  for (const ByteArray &message : split.messages) {
    lastExchangeEmpty = false;
    // Each message has its own catch, so one that fails does not take the others of the chunk with
    // it.
    try {
      ProcessMessage(message);
    } catch (const std::exception &e) {
      Log(Logger::LT_ERROR, "Exception when handling message.");
      Log(Logger::LT_ERROR, CaughtText(e));
    }
  }
  if (split.shortMessages)
    Log(Logger::LT_ERROR, "Dropped " + std::to_string(split.shortMessages) +
                              " level 3 messages shorter than their header");
  // A message whose bytes are still arriving: its fragment waits for the rest.
  if (split.overrunLength)
    Log(Logger::LT_DEBUG, "Level 3 message still arriving, expected size = " +
                              std::to_string(split.overrunLength) + " bytes");
  // Replaces the old fragment even when the tail is empty, so no byte is handled twice.
  messageFragment = split.tail;
  if (messageFragment.empty())
    Log(Logger::LT_DEBUG, " No msg fragment bytes remaining");
  else
    LogBytes(" msg fragment (" + std::to_string(messageFragment.size()) + " bytes) remaining: ",
             messageFragment, Dump::SafeSplit);
}

// The message must be at least a level 3 header long, since the header is cut off without a test.
// The header is kept aside and put back in front of the decoded body, so subscribers see the same
// layout with clear contents.
void SLMessageManager::ProcessMessage(const ByteArray &level3) {
  const ByteArray header(level3.begin(), level3.begin() + SLMessage::level3HeaderLength);
  const ByteArray body(level3.begin() + SLMessage::level3HeaderLength, level3.end());
  LogBytes("level3Message = ", level3, Dump::Safe);
  ByteArray level2 = cryptoProcessor.IncomingLevel2Message(body);
  // Anything shorter, an empty result of the decoding included, must not reach CommandCode.
  if (level2.size() < 10) {
    Log(Logger::LT_ERROR, "Dropped a level 2 message of " + std::to_string(level2.size()) +
                              " bytes without a command code");
    return;
  }
  const unsigned command = SLMessage::CommandCode(level2);
  Log(Logger::LT_DEBUG, "command = 0x" + TarvoFramework::LowerHexText(command));
  Log(Logger::LT_DEBUG, "CMD_SECURE_AUTHENTICATE = 0xa501");
  // The two secure-session commands end here: their answers are queued for the next packet and
  // subscribers do not see them.
  if (command == SLCryptoProcessor::secureAuthenticateCommand) {
    Log(Logger::LT_DEBUG, "Received a Quaynet Secure Authenticate Command.");
    QueueOutgoingLevel2Message(cryptoProcessor.VerifySecureAuthenticate(level2));
    return;
  }
  if (command == SLCryptoProcessor::secureOffCommand) {
    Log(Logger::LT_DEBUG, "Received Secure Off Command");
    QueueOutgoingLevel2Message(SLCryptoProcessor::Acknowledgement(19, level2));
    return;
  }
  LogBytes("incoming clear-text/encrypted level 2 message = ", level2, Dump::Split);
  ByteArray clear = header;
  clear.insert(clear.end(), level2.begin(), level2.end());
  FireIncomingMessage(clear);
}

void SLMessageManager::FireIncomingMessage(const ByteArray &level3) {
  (*incomingMessages)(*this, level3);
}

// Unlike ProcessMessage, this hands an answer back in reply instead of queueing it. SLIridium
// passes it to ProcessOutgoingMessage, which queues and publishes it at once.
void SLMessageManager::ProcessIridiumMessage(const ByteArray &level2in, const std::string &imei,
                                             ByteArray &reply) {
  // Cleared first, because the caller takes an empty reply to mean that there is nothing to send.
  reply.clear();
  LogBytes("Pelm-Iridium level2Message = ", level2in, Dump::Safe);
  const ByteArray level2 = cryptoProcessor.IncomingLevel2Message(level2in);
  if (level2.size() < 10) {
    Log(Logger::LT_ERROR, "Dropped a level 2 message of " + std::to_string(level2.size()) +
                              " bytes without a command code");
    return;
  }
  const unsigned command = SLMessage::CommandCode(level2);
  Log(Logger::LT_DEBUG, "command type = 0x" + TarvoFramework::LowerHexText(command));
  if (command == SLCryptoProcessor::secureAuthenticateCommand) {
    Log(Logger::LT_DEBUG, "Received a Quaynet Secure Authenticate Command.");
    reply = cryptoProcessor.VerifySecureAuthenticate(level2);
  } else if (command == SLCryptoProcessor::secureOffCommand) {
    Log(Logger::LT_DEBUG, "Received Secure Off Command");
    reply = SLCryptoProcessor::Acknowledgement(19, level2);
  } else {
    LogBytes("incoming clear-text/encrypted level 2 message = ", level2, Dump::Split);
    // Satellite messages come without a level 3 header, so one is made from the IMEI to give
    // subscribers the same form as on a socket. An empty result means the message was too long; it
    // is logged and not fired.
    const ByteArray level3 = PrependLevel3Header(level2, imei);
    if (!level3.empty())
      FireIncomingMessage(level3);
  }
}

ByteArray SLMessageManager::PrependLevel3Header(const ByteArray &level2,
                                                const std::string &imei) const {
  try {
    return SLMessage::PrependLevel3Header(level2, imei, GetProtocolRevision());
  } catch (const std::length_error &e) {
    Log(Logger::LT_ERROR, e.what());
    return ByteArray();
  }
}

// The queue.

bool SLMessageManager::HandleOutgoingMessage(const ByteArray &message) {
  // Works on a copy because ProcessSecureOnAck2 may change the message, while the caller's bytes
  // stay as they were.
  ByteArray copy = message;
  bool interrupt = settings.GetAckInterrupt();
  const unsigned char type = copy.empty() ? 0 : copy[0];
  // The returned flag depends on the type: telemetry gives the telemetry setting, anything else
  // the acknowledgement setting, even if the message was not queued. An empty message counts as
  // type 0.
  if (type == 6) {
    Log(Logger::LT_DEBUG, "Received Telemetry to be sent to shore");
    ++telemetryCount;
    interrupt = settings.GetTelemetryInterrupt();
  } else if (type == 161) {
    Log(Logger::LT_DEBUG, "Received Secure On Ack 2");
    // A key message that cannot be cut must not travel with its key.
    if (!cryptoProcessor.ProcessSecureOnAck2(copy))
      return interrupt;
  } else {
    Log(Logger::LT_DEBUG, "Received an outgoing message to be sent to shore");
  }
  QueueOutgoingLevel2Message(copy);
  return interrupt;
}

int SLMessageManager::OutgoingQueue::LowestPriority() const {
  // Searches the whole underlying container, because a heap keeps only its top in a known place.
  // The queue must not be empty, or the end iterator would be dereferenced.
  return SLPacketComparision::GetPriority(*std::min_element(c.begin(), c.end(), comp));
}

ByteArray SLMessageManager::OutgoingQueue::TakeLowest() {
  const auto lowest = std::min_element(c.begin(), c.end(), comp);
  ByteArray message = std::move(*lowest);
  c.erase(lowest);
  // Erasing from the middle breaks the heap order that top and pop depend on, so the heap is
  // rebuilt.
  std::make_heap(c.begin(), c.end(), comp);
  return message;
}

// Writes the backup after each message. Callers that add several use Enqueue, which leaves the
// file alone.
void SLMessageManager::QueueOutgoingLevel2Message(const ByteArray &message) {
  Enqueue(message);
  Save();
}

void SLMessageManager::Enqueue(const ByteArray &message) {
  LogBytes("queue up outgoing message = ", message, Dump::Safe);
  // The loss is summed up once, at the first message that finds room again.
  if (outgoingQueue.size() < queueCapacity && droppedWhileFull > 0) {
    Log(Logger::LT_WARNING, "The full outgoing queue lost " + std::to_string(droppedWhileFull) +
                                " messages of its lowest priority");
    droppedWhileFull = 0;
  }
  // A full queue gives up its least urgent message: an acknowledgement outranks telemetry.
  const int priority = SLPacketComparision::GetPriority(message);
  while (outgoingQueue.size() >= queueCapacity) {
    const int lowest = outgoingQueue.LowestPriority();
    // In a full queue whose lowest priority is 2, a new message of 1 is itself dropped, while one
    // of 2 or 5 displaces a stored message. At equal priority the new one wins.
    const bool dropNew = priority < lowest;
    const ByteArray lost = dropNew ? message : outgoingQueue.TakeLowest();
    // Only the first loss of an episode is a warning; the rest go to the debug log so a flood does
    // not fill it.
    Log(droppedWhileFull++ == 0 ? Logger::LT_WARNING : Logger::LT_DEBUG,
        "The outgoing queue is full (" + std::to_string(queueCapacity) +
            "): dropped a message of type " + std::to_string(lost.empty() ? -1 : lost[0]) +
            " and priority " + std::to_string(dropNew ? priority : lowest));
    if (dropNew)
      return;
  }
  outgoingQueue.push(message);
}

// Needs a queue that is not empty, as does PopMessage.
int SLMessageManager::HighestPriority() const {
  return SLPacketComparision::GetPriority(outgoingQueue.top());
}

ByteArray SLMessageManager::PopMessage() {
  ByteArray message = outgoingQueue.top();
  // The backup is not rewritten here, so the file still lists this message until the next Save.
  outgoingQueue.pop();
  return message;
}

// For a packet that was not delivered. The messages find their places again by priority, and a
// full queue may drop some of them. At shutdown this must come before DumpMessages, which writes
// the queue alone.
void SLMessageManager::RequeueLastPacket() {
  for (const ByteArray &message : lastPacketMessages)
    Enqueue(message);
  lastPacketMessages.clear();
  Save();
}

void SLMessageManager::DumpMessages() {
  Log(Logger::LT_INFO, "Dumping messages to hard disk.");
  if (settings.GetBackupFilename().empty())
    return;
  try {
    // Written first, so that the queue stays whole when the file cannot be written.
    WriteBackup(false);
    outgoingQueue = decltype(outgoingQueue)();
    // From now on Save and WriteBackup do nothing. Without this mark a later Save would overwrite
    // the file with the emptied queue.
    dumped = true;
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, "Exception dumping messages.");
    Log(Logger::LT_ERROR, CaughtText(e));
  }
}

void SLMessageManager::WriteBackup(bool lastPacket) {
  const std::string &path = settings.GetBackupFilename();
  // Once dumped, the file holds the queue and the manager no longer does.
  if (path.empty() || dumped)
    return;
  std::vector<ByteArray> messages;
  // Until it is confirmed, a packet's messages are in no queue, so Save adds them: 2 in the last
  // packet and 3 queued give a file of 5, and 3 once PacketConfirmed has run.
  if (lastPacket)
    messages = lastPacketMessages;
  // A priority queue cannot be walked through, so a copy is emptied in order of urgency and the
  // real queue stays as it is.
  for (auto queue = outgoingQueue; !queue.empty(); queue.pop())
    messages.push_back(queue.top());
  Hostlink::SaveMessageQueueBackup(path, messages, Hostlink::MessageBackupForm::ByteArrayText);
}

void SLMessageManager::Save() {
  // After the stop's write the file holds what the manager no longer does.
  if (dumped || settings.GetBackupFilename().empty())
    return;
  try {
    WriteBackup(true);
    // The exchange reports only the changes: one error when writing starts to fail, one notice
    // when it works again, nothing for the repeats between them.
    if (std::exchange(saveFailing, false))
      Log(Logger::LT_INFO,
          "The backup file " + settings.GetBackupFilename() + " holds the unsent messages again");
  } catch (const std::exception &e) {
    if (!std::exchange(saveFailing, true))
      Log(Logger::LT_ERROR, "The backup file " + settings.GetBackupFilename() +
                                " could not be written; a kill would lose the messages queued "
                                "since: " +
                                CaughtText(e));
  }
}

// Adds the saved messages to whatever is queued already, without rewriting the file, which still
// holds them.
void SLMessageManager::LoadMessages() {
  const std::string &path = settings.GetBackupFilename();
  if (path.empty())
    return;
  Log(Logger::LT_DEBUG, "Loading saved messages...");
  // Opened only to see whether the file is there: a missing one is normal and passes without an
  // error.
  if (std::FILE *file = std::fopen(path.c_str(), "r"))
    std::fclose(file);
  else
    return;
  try {
    // The file is read completely before the first message is queued, so a damaged one adds
    // nothing.
    for (const ByteArray &message :
         Hostlink::LoadMessageQueueBackup(path, Hostlink::MessageBackupForm::ByteArrayText))
      Enqueue(message);
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, "Exception loading old messages from hard disk.");
    Log(Logger::LT_ERROR, CaughtText(e));
    // Kept aside for the operator: the next message queued rewrites the file.
    const std::string aside = Hostlink::KeepUnreadableBackupAside(path);
    if (!aside.empty())
      Log(Logger::LT_ERROR, "The unreadable backup file is kept as " + aside);
  }
}

// To be called once the transport has taken the packet over. Before that, a restart must still
// find these messages in the file.
void SLMessageManager::PacketConfirmed() {
  // A file that cannot be written keeps messages already sent: a restart sends them again,
  // the lesser harm.
  lastPacketMessages.clear();
  Save();
}

} // namespace Shorecomm
} // namespace Brinewright
