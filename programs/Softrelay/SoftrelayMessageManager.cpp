#include "SoftrelayMessageManager.h"

#include "HostlinkLib/shore/MessageQueueBackup.h"

#include "Tidings/events/RunTimeTypeName.h"

#include "TarvoFramework/concurrency/SignalSubscriber.h"
#include "TarvoFramework/values/TextUtilities.h"

#include <fstream>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Brinewright {
namespace Softrelay {

using TarvoFramework::ByteArray;
using TarvoFramework::Logger;

SoftrelayMessageManager::SoftrelayMessageManager(const SoftrelayMessageManagerSettings &settings,
                                                 Logger &logger)
    : settings(settings), logger(logger), cryptoProcessor(logger) {
  LoadMessages();
}

SoftrelayMessageManager::~SoftrelayMessageManager() {
  Log(Logger::LT_DEBUG, "Message Manager Destructor");
}

std::string SoftrelayMessageManager::Describe() const {
  Lock lock(mutex);
  return "SR-MsgManager " + std::to_string(settings.GetProtocolRevision()) + " Address 0x" +
         TarvoFramework::HexText(sessionID >> 16);
}

void SoftrelayMessageManager::Log(Logger::LogType type, const std::string &text) const {
  const std::string line = Describe() + ": " + text;
  Logger::Locked locked(logger);
  locked->Write(type, line.c_str());
}

void SoftrelayMessageManager::LogCaught(const std::string &what, const std::exception &e) const {
  Log(Logger::LT_ERROR, what);
  Log(Logger::LT_ERROR,
      "Caught exception " + Tidings::RunTimeTypeName(typeid(e)) + "\n" + e.what());
}

void SoftrelayMessageManager::SetSessionID(std::uint32_t id) {
  Lock lock(mutex);
  sessionID = id;
}

void SoftrelayMessageManager::SetUniqueID(std::uint32_t id) {
  Lock lock(mutex);
  uniqueID = id;
}

void SoftrelayMessageManager::SetSignalStrength(std::uint8_t strength) {
  Lock lock(mutex);
  signalStrength = strength;
}

boost::shared_ptr<boost::signals2::scoped_connection>
SoftrelayMessageManager::SubscribeToIncomingMessages(const IncomingMessageSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(incomingMessages, slot);
}

// ---- Towards shore ---------------------------------------------------------------------

void SoftrelayMessageManager::QueueOutgoingLevel2Message(const ByteArray &message) {
  Lock lock(mutex);
  outgoingQueue.push(message);
}

void SoftrelayMessageManager::QueueOutgoingLevel2Message(const char *message, std::size_t length) {
  const auto *bytes = reinterpret_cast<const unsigned char *>(message);
  QueueOutgoingLevel2Message(ByteArray(bytes, bytes + length));
}

bool SoftrelayMessageManager::HandleOutgoingMessage(const ByteArray &message) {
  Lock lock(mutex);
  if (message.empty()) {
    Log(Logger::LT_ERROR, "Dropped an empty board message");
    return false;
  }
  ByteArray copy = message;
  bool interrupt = settings.GetAckInterrupt();
  if (copy[0] == 6) {
    Log(Logger::LT_INFO, "Received Telemetry to be sent to shore");
    ++telemetryCount;
    interrupt = settings.GetTelemetryInterrupt();
  } else if (copy[0] == 0xA1) {
    Log(Logger::LT_INFO, "Received Secure On Ack 2");
    // A key message that cannot be cut must not travel with its key.
    if (!cryptoProcessor.ProcessSecureOnAck2(copy)) {
      Log(Logger::LT_ERROR, "Dropped a Secure On Ack 2 too short for its key material");
      return interrupt;
    }
  } else {
    Log(Logger::LT_INFO, "Received Ack to be sent to shore");
  }
  outgoingQueue.push(copy);
  return interrupt;
}

ByteArray SoftrelayMessageManager::RelayMessage(const ByteArray &payload,
                                                std::uint16_t budget) const {
  return SoftrelayMessage::GetOutgoingRelayMessage(
      payload, static_cast<std::uint8_t>(settings.GetProtocolRevision()),
      static_cast<std::int32_t>(uniqueID), static_cast<std::int32_t>(sessionID), budget);
}

void SoftrelayMessageManager::GetOutgoingPacket(std::uint16_t budget, ByteArray &packet) {
  Lock lock(mutex);
  // The last packet went unanswered: its messages travel again, in their order.
  RequeueLastPacket();
  lastPacketUnconfirmed = false;
  SoftrelayMessage::_SR_RELAYSTATUS_ status;
  SoftrelayMessage::GetRelayStatusMessage(status, true, false, false, false,
                                          cryptoProcessor.IsEncrypted(), signalStrength);
  const ByteArray statusBytes(status.bytes, status.bytes + SoftrelayMessage::relayStatusLength);
  const ByteArray first = RelayMessage(cryptoProcessor.OutgoingLevel2Message(statusBytes), budget);
  packet.insert(packet.end(), first.begin(), first.end());
  quiet = true;
  // Unsigned, as the server expects: a budget under 20 sets no limit.
  const std::uint32_t limit = static_cast<std::uint32_t>(budget) - 20u;
  while (!outgoingQueue.empty()) {
    const ByteArray next =
        RelayMessage(cryptoProcessor.OutgoingLevel2Message(outgoingQueue.top()), budget);
    if (limit < packet.size() + next.size()) {
      Log(Logger::LT_INFO, "Send buffer is full. Will send remaining messages in next session.");
      break;
    }
    packet.insert(packet.end(), next.begin(), next.end());
    lastPacketMessages.push_back(outgoingQueue.top());
    outgoingQueue.pop();
    quiet = false;
  }
  lastRelayStatusCRC = static_cast<std::uint16_t>(status.bytes[18] | status.bytes[19] << 8);
  DropIncomingTail();
  awaitingStatus = true;
  if (!lastPacketMessages.empty())
    SaveUnsent();
}

void SoftrelayMessageManager::RequeueLastPacket() {
  Lock lock(mutex);
  if (lastPacketMessages.empty())
    return;
  Log(Logger::LT_ERROR, "Shore did not confirm " + std::to_string(lastPacketMessages.size()) +
                            " messages; they wait in the queue for the next packet");
  for (const ByteArray &message : lastPacketMessages)
    outgoingQueue.push(message);
  lastPacketMessages.clear();
  lastPacketUnconfirmed = true;
}

// ---- From shore --------------------------------------------------------------------------

void SoftrelayMessageManager::ReadChannelStatus(const SoftrelayMessage::ChannelStatus &status) {
  Log(Logger::LT_INFO,
      "Received Channel Status. Relay Status Size = " + std::to_string(status.statusSize) +
          ", CRC = 0x" + TarvoFramework::HexText(status.statusCRC) +
          ", Disposition = " + (status.secure ? "Secure" : "Not Secure"));
  const bool crcMatches = status.statusCRC == lastRelayStatusCRC;
  const std::string crcLine = "Channel Status CRC does not match Relay Status CRC (0x" +
                              TarvoFramework::HexText(lastRelayStatusCRC) + ")";
  if (status.statusSize == SoftrelayMessage::relayStatusLength) {
    if (crcMatches) {
      Log(Logger::LT_INFO, "Relay Status Length and CRC Match!");
      telemetryCount = 0;
      if (!lastPacketMessages.empty()) {
        lastPacketMessages.clear();
        SaveUnsent();
      }
    } else {
      Log(Logger::LT_ALERT, crcLine);
    }
  } else {
    Log(Logger::LT_ALERT, "Returned Relay Status size does not match");
    if (!crcMatches)
      Log(Logger::LT_ALERT, crcLine);
  }
}

void SoftrelayMessageManager::ProcessIncomingPacket(const ByteArray &packet) {
  Lock lock(mutex);
  try {
    ByteArray data;
    data.swap(incomingTail);
    data.insert(data.end(), packet.begin(), packet.end());
    const SoftrelayMessage::IncomingPacket split =
        SoftrelayMessage::SplitIncomingPacket(data, awaitingStatus);
    if (split.truncated) {
      incomingTail = data;
      return;
    }
    awaitingStatus = false;
    incomingTail.assign(data.begin() + split.consumed, data.end());
    if (split.hasChannelStatus)
      ReadChannelStatus(split.channelStatus);
    for (const ByteArray &unit : split.units) {
      quiet = false;
      try {
        ProcessMessage(unit);
      } catch (const std::exception &e) {
        LogCaught("Exception when handling message.", e);
      }
    }
  } catch (const std::exception &e) {
    incomingTail.clear();
    LogCaught("Exception when handling incoming relay messages.", e);
  }
}

void SoftrelayMessageManager::EndOfAnswer() {
  Lock lock(mutex);
  DropIncomingTail();
}

void SoftrelayMessageManager::EndDropEpisode() {
  if (droppedUnits > 1)
    Log(Logger::LT_ERROR,
        "Dropped " + std::to_string(droppedUnits) + " units from shore with a wrong length or CRC");
  droppedUnits = 0;
}

void SoftrelayMessageManager::DropIncomingTail() {
  EndDropEpisode();
  if (incomingTail.empty())
    return;
  const SoftrelayMessage::IncomingPacket split =
      SoftrelayMessage::SplitIncomingPacket(incomingTail, awaitingStatus);
  if (split.truncated)
    Log(Logger::LT_ERROR, "Dropped a packet of " + std::to_string(incomingTail.size()) +
                              " bytes, too short for its channel status");
  else if (split.overrunLength != 0)
    Log(Logger::LT_ERROR,
        "Error: The message size is too large: " + std::to_string(split.overrunLength) + " bytes");
  else
    Log(Logger::LT_ERROR, "Dropped " + std::to_string(incomingTail.size()) +
                              " bytes of a unit the connection cut short");
  incomingTail.clear();
  awaitingStatus = false;
}

void SoftrelayMessageManager::ProcessMessage(const ByteArray &unit) {
  Lock lock(mutex);
  const ByteArray level2 =
      cryptoProcessor.IncomingLevel2Message(SoftrelayMessage::UnitLevel2(unit));
  if (level2.size() < SoftrelayMessage::minimumLevel2Length)
    throw std::invalid_argument("Incoming level-2 message of " + std::to_string(level2.size()) +
                                " bytes after the secure channel, too short to handle");
  // A server that sends garbage after a valid answer must not reach the board with it.
  const std::string fault = SoftrelayMessage::Level2Fault(level2);
  if (!fault.empty()) {
    Log(droppedUnits++ == 0 ? Logger::LT_ERROR : Logger::LT_DEBUG,
        "Dropped a unit from shore: " + fault);
    return;
  }
  EndDropEpisode();
  switch (Hostlink::Level2CommandCode(level2)) {
  case Hostlink::SecureChannel::secureAuthenticateCommand:
    Log(Logger::LT_INFO, "Received a Quaynet Secure Authenticate Command.");
    outgoingQueue.push(cryptoProcessor.VerifySecureAuthenticate(level2));
    break;
  case Hostlink::SecureChannel::secureOffCommand:
    Log(Logger::LT_INFO, "Received Secure Off Command");
    outgoingQueue.push(Hostlink::SecureCommandReply(19, level2));
    break;
  default:
    incomingMessages(*this, SoftrelayMessage::TowardsBoard(level2));
    break;
  }
}

// ---- State -----------------------------------------------------------------------------

bool SoftrelayMessageManager::RequestKeepConnectionActive() const {
  Lock lock(mutex);
  // A shore that answers without confirming would otherwise hold the session, and the check of
  // the telemetry time-out after it, for ever: the messages wait for the next session.
  if (lastPacketUnconfirmed)
    return false;
  return !quiet || !outgoingQueue.empty();
}

bool SoftrelayMessageManager::TelemetryTimeout() const {
  Lock lock(mutex);
  return telemetryCount > settings.GetTelemetryTimeoutCount();
}

void SoftrelayMessageManager::ResetTelemetryCount() {
  Lock lock(mutex);
  telemetryCount = 0;
}

int SoftrelayMessageManager::HighestPriority() const {
  Lock lock(mutex);
  return outgoingQueue.empty() ? -1 : SoftrelayPacketComparision::GetPriority(outgoingQueue.top());
}

ByteArray SoftrelayMessageManager::PopMessage() {
  Lock lock(mutex);
  if (outgoingQueue.empty())
    throw std::out_of_range("PopMessage: the outgoing queue is empty");
  ByteArray message = outgoingQueue.top();
  outgoingQueue.pop();
  Log(Logger::LT_INFO, "Popping next message (" + std::to_string(message.size()) + " bytes)");
  return message;
}

std::size_t SoftrelayMessageManager::QueueSize() const {
  Lock lock(mutex);
  return outgoingQueue.size();
}

std::size_t SoftrelayMessageManager::UnsentCount() const {
  Lock lock(mutex);
  return outgoingQueue.size() + lastPacketMessages.size();
}

// ---- Backup ------------------------------------------------------------------------------

void SoftrelayMessageManager::LoadMessages() {
  Lock lock(mutex);
  const std::string &path = settings.GetBackupFilename();
  if (path.empty())
    return;
  Log(Logger::LT_INFO, "Loading saved messages...");
  if (!std::ifstream(path))
    return; // nothing saved
  try {
    for (const ByteArray &message :
         Hostlink::LoadMessageQueueBackup(path, Hostlink::MessageBackupForm::ByteItems))
      outgoingQueue.push(message);
  } catch (const std::exception &e) {
    LogCaught("Exception loading old messages from hard disk.", e);
  }
}

void SoftrelayMessageManager::DumpMessages() {
  Lock lock(mutex);
  Log(Logger::LT_INFO, "Dumping messages to hard disk.");
  const std::string &path = settings.GetBackupFilename();
  if (path.empty())
    return;
  try {
    // The messages leave the manager only once the file holds them.
    Hostlink::SaveMessageQueueBackup(path, Unsent(), Hostlink::MessageBackupForm::ByteItems);
    outgoingQueue = decltype(outgoingQueue)();
    lastPacketMessages.clear();
    keptByStop = true;
  } catch (const std::exception &e) {
    LogCaught("Exception dumping messages.", e);
  }
}

std::vector<ByteArray> SoftrelayMessageManager::Unsent() const {
  // The unconfirmed ones first: they left the top of the queue.
  std::vector<ByteArray> messages = lastPacketMessages;
  for (auto queue = outgoingQueue; !queue.empty(); queue.pop())
    messages.push_back(queue.top());
  return messages;
}

void SoftrelayMessageManager::SaveUnsent() {
  const std::string &path = settings.GetBackupFilename();
  // After the stop's write the file holds what the manager no longer does.
  if (path.empty() || keptByStop)
    return;
  try {
    Hostlink::SaveMessageQueueBackup(path, Unsent(), Hostlink::MessageBackupForm::ByteItems);
    if (std::exchange(saveFailing, false))
      Log(Logger::LT_INFO, "The backup file holds the unsent messages again");
  } catch (const std::exception &e) {
    if (!std::exchange(saveFailing, true))
      LogCaught("Could not write the unsent messages to the backup file; a kill would lose "
                "those sent but not yet confirmed.",
                e);
  }
}

} // namespace Softrelay
} // namespace Brinewright
