/*
 * Queues level-2 messages for shore by priority, composes them into packets behind a relay status,
 * and matches the channel status that comes back to the packet it answers. A sent message moves
 * from the queue to the last-packet list; confirmation removes it from either, and
 * RequeueLastPacket returns what is left. The backup file mirrors queue and list together, so a
 * move between them needs no write. The operations on this state take the recursive mutex, and the
 * private helpers count on their caller holding it.
 */
#include "SoftrelayMessageManager.h"

#include "HostlinkLib/shore/MessageQueueBackup.h"

#include "Tidings/events/RunTimeTypeName.h"

#include "TarvoFramework/concurrency/SignalSubscriber.h"
#include "TarvoFramework/values/TextUtilities.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Brinewright {
namespace Softrelay {

using TarvoFramework::ByteArray;
using TarvoFramework::Logger;

// Loading waits for the constructor body because it needs the finished members: the queue, the
// order counter, and the mutex and session ID that Describe uses for each log line. Until
// SetSessionID is called those lines show a zero address.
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
  // A session ID of 0x0511A3C4 shifted right by 16 leaves the board address 0x0511.
  return "SR-MsgManager " + std::to_string(settings.GetProtocolRevision()) + " Address 0x" +
         TarvoFramework::HexText(sessionID >> 16);
}

void SoftrelayMessageManager::Log(Logger::LogType type, const std::string &text) const {
  // The prefix is built before the logger is locked. With the logger held first, Describe could
  // wait for the mutex while the thread holding the mutex waits for the logger.
  const std::string line = Describe() + ": " + text;
  Logger::Locked locked(logger);
  locked->Write(type, line.c_str());
}

void SoftrelayMessageManager::LogCaught(const std::string &what, const std::exception &e) const {
  Log(Logger::LT_ERROR, what);
  // typeid on the reference yields the class that was thrown, not std::exception, because the base
  // is polymorphic.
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

// The floor of 1 matters to RequeueLastPacket, which casts the value to unsigned: -1 would become
// 4294967295, and an unconfirmed message would practically never go behind the others.
void SoftrelayMessageManager::SetRetries(int value) {
  Lock lock(mutex);
  retries = std::max(1, value);
}

// The subscription ends when the last copy of the returned pointer goes, so the subscriber has to
// keep it.
boost::shared_ptr<boost::signals2::scoped_connection>
SoftrelayMessageManager::SubscribeToIncomingMessages(const IncomingMessageSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(incomingMessages, slot);
}

// ---- Towards shore ---------------------------------------------------------------------

void SoftrelayMessageManager::Push(const ByteArray &message) {
  // Push neither locks nor saves: the caller holds the mutex and follows with SaveUnsent.
  // LoadMessages leaves the save out, since its messages have just come from the file.
  const int priority = SoftrelayPacketComparision::GetPriority(message);
  // Room in the queue again ends the episode: the total is logged once, and the next drop starts
  // with a warning.
  if (outgoingQueue.size() < queueCapacity && droppedWhileFull > 0) {
    Log(Logger::LT_WARNING, "The full outgoing queue lost " + std::to_string(droppedWhileFull) +
                                " messages of its lowest priority");
    droppedWhileFull = 0;
  }
  // A full queue gives up its least urgent message, the latest of them: each queued message
  // costs its share of every write of the backup file.
  if (outgoingQueue.size() >= queueCapacity) {
    // The map sorts by falling priority, then by rising order, so its last entry is the least
    // urgent. If that entry has priority 2, a newcomer of priority 1 is dropped, while one of
    // priority 3 displaces it.
    const auto last = std::prev(outgoingQueue.end());
    const bool dropNew = priority < last->first.priority;
    // This may refer into the queue, so the log line has to be written before the erase.
    const ByteArray &lost = dropNew ? message : last->second.message;
    Log(droppedWhileFull++ == 0 ? Logger::LT_WARNING : Logger::LT_DEBUG,
        "The outgoing queue is full (" + std::to_string(queueCapacity) +
            "): dropped a message of type " + std::to_string(lost.empty() ? -1 : lost[0]) +
            " and priority " + std::to_string(dropNew ? priority : last->first.priority));
    if (dropNew)
      return;
    outgoingQueue.erase(last);
  }
  Queued queued;
  // The id and the order start out equal, but RequeueLastPacket may change the order. Confirm
  // therefore looks for the id, which stays.
  queued.id = nextOrder;
  queued.message = message;
  outgoingQueue.emplace(Place{priority, nextOrder++}, std::move(queued));
}

void SoftrelayMessageManager::QueueOutgoingLevel2Message(const ByteArray &message) {
  Lock lock(mutex);
  Push(message);
  SaveUnsent();
}

// The length sets the end, so zero bytes inside the message are carried too.
void SoftrelayMessageManager::QueueOutgoingLevel2Message(const char *message, std::size_t length) {
  const auto *bytes = reinterpret_cast<const unsigned char *>(message);
  QueueOutgoingLevel2Message(ByteArray(bytes, bytes + length));
}

// The first byte decides the handling. The result is the telemetry interrupt setting for a message
// that starts with 6, the ack interrupt setting for the others, and false for an empty one.
bool SoftrelayMessageManager::HandleOutgoingMessage(const ByteArray &message) {
  Lock lock(mutex);
  if (message.empty()) {
    Log(Logger::LT_ERROR, "Dropped an empty board message");
    return false;
  }
  // ProcessSecureOnAck2 works on this copy, and the copy is what gets queued.
  ByteArray copy = message;
  bool interrupt = settings.GetAckInterrupt();
  if (copy[0] == 6) {
    Log(Logger::LT_INFO, "Received Telemetry to be sent to shore");
    // Runs until a channel status matches a sent packet or ResetTelemetryCount is called;
    // TelemetryTimeout compares it with the configured limit.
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
  Push(copy);
  SaveUnsent();
  return interrupt;
}

ByteArray SoftrelayMessageManager::RelayMessage(const ByteArray &payload,
                                                std::uint16_t budget) const {
  return SoftrelayMessage::GetOutgoingRelayMessage(
      payload, static_cast<std::uint8_t>(settings.GetProtocolRevision()),
      static_cast<std::int32_t>(uniqueID), static_cast<std::int32_t>(sessionID), budget);
}

// The ids of the packed messages are filed under the CRC of this packet's relay status, which is
// how ReadChannelStatus finds them when shore answers.
void SoftrelayMessageManager::GetOutgoingPacket(std::uint16_t budget, ByteArray &packet) {
  Lock lock(mutex);
  // The last packet went unanswered: its messages travel again, in their order.
  RequeueLastPacket();
  SoftrelayMessage::_SR_RELAYSTATUS_ status;
  SoftrelayMessage::GetRelayStatusMessage(status, true, false, false, false,
                                          cryptoProcessor.IsEncrypted(), signalStrength);
  const ByteArray statusBytes(status.bytes, status.bytes + SoftrelayMessage::relayStatusLength);
  // The relay status goes in without a size check, so a packet carries it even when no queued
  // message fits.
  const ByteArray first = RelayMessage(cryptoProcessor.OutgoingLevel2Message(statusBytes), budget);
  packet.insert(packet.end(), first.begin(), first.end());
  // Stays true until a message is packed below or a unit arrives in ProcessIncomingPacket; an
  // exchange of bare statuses counts as quiet.
  quiet = true;
  // Unsigned, as the server expects: a budget under 20 sets no limit.
  const std::uint32_t limit = static_cast<std::uint32_t>(budget) - 20u;
  SentPacket sent;
  while (!outgoingQueue.empty()) {
    const auto top = outgoingQueue.begin();
    const ByteArray next =
        RelayMessage(cryptoProcessor.OutgoingLevel2Message(top->second.message), budget);
    // With a budget of 1000 the limit is 980: after 900 bytes a frame of 80 still fits, one of 81
    // does not. The first frame that does not fit ends the loop, even if a smaller one waits
    // behind it, so a less urgent message does not overtake it.
    if (limit < packet.size() + next.size()) {
      Log(Logger::LT_INFO, "Send buffer is full. Will send remaining messages in next session.");
      break;
    }
    packet.insert(packet.end(), next.begin(), next.end());
    sent.ids.push_back(top->second.id);
    // The place travels with the message so that RequeueLastPacket can restore it. Unsent reads
    // both containers, so the backup file needs no write here.
    lastPacketMessages.emplace_back(top->first, std::move(top->second));
    outgoingQueue.erase(top);
    quiet = false;
  }
  // The CRC lies low byte first: 0x34 in byte 18 and 0x12 in byte 19 give 0x1234.
  lastRelayStatusCRC = static_cast<std::uint16_t>(status.bytes[18] | status.bytes[19] << 8);
  sent.statusCRC = lastRelayStatusCRC;
  sentPackets.push_back(std::move(sent));
  // The oldest record goes first. A channel status that names a packet no longer on record
  // confirms nothing.
  if (sentPackets.size() > awaitedPackets)
    sentPackets.pop_front();
  // Bytes left from an earlier answer would otherwise be joined to the front of the next one.
  // Dropping them also clears awaitingStatus, so the flag is set afterwards.
  DropIncomingTail();
  awaitingStatus = true;
}

// GetOutgoingPacket calls this with the mutex already held, which the recursive mutex allows. A
// second call in a row finds the list empty and returns, so one failed packet adds one to
// unconfirmedRun.
void SoftrelayMessageManager::RequeueLastPacket() {
  Lock lock(mutex);
  if (lastPacketMessages.empty())
    return;
  Log(Logger::LT_ERROR, "Shore did not confirm " + std::to_string(lastPacketMessages.size()) +
                            " messages; they wait in the queue for the next packet");
  for (auto &[place, queued] : lastPacketMessages) {
    // One that keeps going unconfirmed must not head every packet: the queue behind it moves.
    Place back = place;
    // With retries at 3, the first two failures keep the place; the third gives a new order and
    // starts the count again. The priority stays, so the message goes behind those of its own
    // priority only.
    if (++queued.unconfirmed >= static_cast<unsigned>(retries)) {
      back.order = nextOrder++;
      queued.unconfirmed = 0;
    }
    // Orders come from a counter that only rises, so two places are never equal and emplace cannot
    // lose a message to an existing key.
    outgoingQueue.emplace(back, std::move(queued));
  }
  lastPacketMessages.clear();
  ++unconfirmedRun;
}

void SoftrelayMessageManager::Confirm(const SentPacket &packet) {
  // An id whose message is already gone matches nothing, which makes a repeated confirmation
  // harmless.
  const std::set<std::uint64_t> ids(packet.ids.begin(), packet.ids.end());
  // A message sent again may be in the last packet or back in the queue.
  const auto removeConfirmed = [&ids](auto &messages) {
    std::size_t count = 0;
    for (auto at = messages.begin(); at != messages.end();)
      if (ids.count(at->second.id) != 0) {
        // The vector and the map both return the next element from erase, which lets one lambda
        // serve the two.
        at = messages.erase(at);
        ++count;
      } else {
        ++at;
      }
    return count;
  };
  // The plus runs both removals; with || a hit in the last packet would leave the queue
  // unsearched.
  if (removeConfirmed(lastPacketMessages) + removeConfirmed(outgoingQueue) != 0)
    SaveUnsent();
}

// ---- From shore --------------------------------------------------------------------------

void SoftrelayMessageManager::ReadChannelStatus(const SoftrelayMessage::ChannelStatus &status) {
  Log(Logger::LT_INFO,
      "Received Channel Status. Relay Status Size = " + std::to_string(status.statusSize) +
          ", CRC = 0x" + TarvoFramework::HexText(status.statusCRC) +
          ", Disposition = " + (status.secure ? "Secure" : "Not Secure"));
  // Tells only whether the newest packet is named; the search below also accepts the one before
  // it.
  const bool crcMatches = status.statusCRC == lastRelayStatusCRC;
  const std::string crcLine = "Channel Status CRC does not match Relay Status CRC (0x" +
                              TarvoFramework::HexText(lastRelayStatusCRC) + ")";
  if (status.statusSize == SoftrelayMessage::relayStatusLength) {
    // The last packet first; an earlier one's answer may come late, in the next connection.
    auto named = std::find_if(sentPackets.rbegin(), sentPackets.rend(),
                              [&](const SentPacket &p) { return p.statusCRC == status.statusCRC; });
    // Nothing is confirmed here, and both counters keep their values.
    if (named == sentPackets.rend()) {
      Log(Logger::LT_ALERT, crcLine);
      return;
    }
    if (crcMatches) {
      Log(Logger::LT_INFO, "Relay Status Length and CRC Match!");
    } else {
      Log(Logger::LT_INFO, "Relay Status Length and CRC Match an earlier packet: its " +
                               std::to_string(named->ids.size()) + " messages are confirmed");
    }
    // A match ends both counts, even if the named packet carried no messages.
    telemetryCount = 0;
    unconfirmedRun = 0;
    // Confirm gets a copy, because the erase destroys the element that named points to.
    const SentPacket packet = *named;
    // A reverse iterator's base lies one element further on. If the newest packet is named,
    // named.base() is end(), and the base of the next one is the packet itself.
    sentPackets.erase(std::next(named).base());
    Confirm(packet);
  } else {
    // A wrong size leaves everything unconfirmed, even when the CRC matches.
    Log(Logger::LT_ALERT, "Returned Relay Status size does not match");
    if (!crcMatches)
      Log(Logger::LT_ALERT, crcLine);
  }
}

void SoftrelayMessageManager::ProcessIncomingPacket(const ByteArray &packet) {
  Lock lock(mutex);
  try {
    ByteArray data;
    // The rest of the last read goes in front: a unit of 50 bytes that came as 30 and 20 is whole
    // on the second call.
    data.swap(incomingTail);
    data.insert(data.end(), packet.begin(), packet.end());
    const SoftrelayMessage::IncomingPacket split =
        SoftrelayMessage::SplitIncomingPacket(data, awaitingStatus);
    if (split.truncated) {
      // The channel status itself is incomplete. All bytes are kept and awaitingStatus stays set,
      // so the next read is split from the same start.
      incomingTail = data;
      return;
    }
    awaitingStatus = false;
    // Bytes from consumed onwards belong to a unit that has not all come.
    incomingTail.assign(data.begin() + split.consumed, data.end());
    if (split.hasChannelStatus)
      ReadChannelStatus(split.channelStatus);
    for (const ByteArray &unit : split.units) {
      quiet = false;
      // A unit that throws is logged, and the units after it still get their turn.
      try {
        ProcessMessage(unit);
      } catch (const std::exception &e) {
        LogCaught("Exception when handling message.", e);
      }
    }
  } catch (const std::exception &e) {
    // A failure outside a single unit also gives up the bytes held back, so the next read starts
    // afresh.
    incomingTail.clear();
    LogCaught("Exception when handling incoming relay messages.", e);
  }
}

void SoftrelayMessageManager::EndOfAnswer() {
  Lock lock(mutex);
  DropIncomingTail();
}

// ProcessMessage logs the first drop of a run as an error and the later ones for debugging only.
// Five bad units thus give one error line, four debug lines and this total of 5; a single one
// needs no total.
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
  // Split again only to choose the log line that fits.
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
  // Tested before the checks and the switch that read inside the message. ProcessIncomingPacket
  // catches the exception for each unit.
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
    // The answer is only queued here; it leaves with a packet composed later.
    Push(cryptoProcessor.VerifySecureAuthenticate(level2));
    SaveUnsent();
    break;
  case Hostlink::SecureChannel::secureOffCommand:
    Log(Logger::LT_INFO, "Received Secure Off Command");
    Push(Hostlink::SecureCommandReply(19, level2));
    SaveUnsent();
    break;
  default:
    // Slots run on this thread with the mutex held; since it is recursive, they may call back into
    // the manager.
    incomingMessages(*this, SoftrelayMessage::TowardsBoard(level2));
    break;
  }
}

// ---- State -----------------------------------------------------------------------------

bool SoftrelayMessageManager::RequestKeepConnectionActive() const {
  Lock lock(mutex);
  // A shore that answers without confirming would otherwise hold the session, and the check of
  // the telemetry time-out after it, for ever: the messages wait for the next session. One
  // packet left unconfirmed may still be confirmed late, in the next connection.
  if (unconfirmedRun >= awaitedPackets)
    return false;
  return !quiet || !outgoingQueue.empty();
}

bool SoftrelayMessageManager::TelemetryTimeout() const {
  Lock lock(mutex);
  // Strictly more: with a limit of 5 the sixth message is the first to report a time-out.
  return telemetryCount > settings.GetTelemetryTimeoutCount();
}

void SoftrelayMessageManager::ResetTelemetryCount() {
  Lock lock(mutex);
  telemetryCount = 0;
}

int SoftrelayMessageManager::HighestPriority() const {
  Lock lock(mutex);
  return outgoingQueue.empty() ? -1 : outgoingQueue.begin()->first.priority;
}

// After this the message belongs to the caller alone: it is in neither container, so no later
// packet carries it and no channel status confirms it.
ByteArray SoftrelayMessageManager::PopMessage() {
  Lock lock(mutex);
  if (outgoingQueue.empty())
    throw std::out_of_range("PopMessage: the outgoing queue is empty");
  ByteArray message = std::move(outgoingQueue.begin()->second.message);
  outgoingQueue.erase(outgoingQueue.begin());
  SaveUnsent();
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
  // A file that cannot be opened counts as no backup, so a first start logs no error.
  if (!std::ifstream(path))
    return; // nothing saved
  try {
    for (const ByteArray &message :
         Hostlink::LoadMessageQueueBackup(path, Hostlink::MessageBackupForm::ByteItems))
      Push(message);
  } catch (const std::exception &e) {
    LogCaught("Exception loading old messages from hard disk.", e);
    // Kept aside for the operator: the next message queued rewrites the file.
    const std::string aside = Hostlink::KeepUnreadableBackupAside(path);
    if (!aside.empty())
      Log(Logger::LT_ERROR, "The unreadable backup file is kept as " + aside);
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
    outgoingQueue.clear();
    lastPacketMessages.clear();
    keptByStop = true;
  } catch (const std::exception &e) {
    LogCaught("Exception dumping messages.", e);
  }
}

std::vector<ByteArray> SoftrelayMessageManager::Unsent() const {
  // In the order of their places, those of the last packet among them.
  std::map<Place, const ByteArray *> all;
  // The map holds pointers into both containers, so the caller's lock has to last until the
  // messages are copied out.
  for (const auto &[place, queued] : outgoingQueue)
    all.emplace(place, &queued.message);
  for (const auto &[place, queued] : lastPacketMessages)
    all.emplace(place, &queued.message);
  std::vector<ByteArray> messages;
  messages.reserve(all.size());
  for (const auto &entry : all)
    messages.push_back(*entry.second);
  return messages;
}

void SoftrelayMessageManager::SaveUnsent() {
  const std::string &path = settings.GetBackupFilename();
  // After the stop's write the file holds what the manager no longer does.
  if (path.empty() || keptByStop)
    return;
  try {
    Hostlink::SaveMessageQueueBackup(path, Unsent(), Hostlink::MessageBackupForm::ByteItems);
    // exchange reads and sets the flag in one step, so only a change is logged: three failures and
    // a success give one error report and one line of recovery.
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
