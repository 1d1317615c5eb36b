// The shore-link controller's handling of what the channels report: messages from shore,
// channel states and session results.
#include "SLController.h"
#include "SLControllerShared.h"

#include "HostlinkLib/shore/SLMessage.h"
#include "TarvoFramework/logging/CaughtException.h"
#include "TarvoFramework/values/TextUtilities.h"

namespace Brinewright {
namespace Shorecomm {

using TarvoFramework::ByteArray;
using TarvoFramework::HexText;
using TarvoFramework::Logger;
using TarvoFramework::LowerHexText;

// Splits a shore message into its level 3 header and level 2 body, then offers the body to a chain
// of checks. A command to be synchronised is relayed and still goes on down the chain. A synch
// request, a set-default command for the satellite or a comment is answered or converted here and
// ends the handling. What remains goes to the board as an event. Exceptions are logged here and
// not passed on to the caller.
void SLController::HandleIncomingMessageFromClient(SLClientBase &client, const ByteArray &message) {
  try {
    const unsigned a = client.GetAddress();
    Log(Logger::LT_DEBUG,
        "Incoming message from Client address = 0x" + LowerHexText(a) + " : " + Dump(message));
    const std::size_t header = SLMessage::level3HeaderLength;
    // Must come before the two copies below, because begin() + header would run past the end of a
    // shorter message. A message of exactly the header plus level2MinimumLength bytes passes.
    if (message.size() < header + SLRouting::level2MinimumLength) {
      Log(Logger::LT_ERROR, "Incoming message from Client address = 0x" + LowerHexText(a) + " of " +
                                std::to_string(message.size()) + " bytes is too short, dropped");
      return;
    }
    const ByteArray level3(message.begin(), message.begin() + header);
    const ByteArray level2(message.begin() + header, message.end());
    Log(Logger::LT_DEBUG, "Level 3 header of the incoming message from Client address = 0x" +
                              LowerHexText(a) + " : " + Dump(level3));
    Log(Logger::LT_DEBUG, "Incoming level 2 message from Client address = 0x" + LowerHexText(a) +
                              " : " + Dump(level2));
    // While the controller is not active, a message is logged and goes no further.
    if (!active)
      return;
    // Passes the whole message, header included, because that is what gets saved and built into
    // the synch message. There is no return here: the command still has to reach the board.
    if (CheckSynchThisCommand(a, level2))
      SynchThisCommand(a, message);
    // Saved commands are posted first and the acknowledgement after them, both under the command
    // ID of the request. The request itself is not fired to the board.
    if (SynchRequest(a, level2)) {
      const unsigned id = SLRouting::CommandID(level2);
      Log(Logger::LT_DEBUG, "This is a SYNC request with command ID = 0x" + LowerHexText(id));
      SynchClient(a, id);
      SendSynchACK(a, id);
      return;
    }
    // Either check returning true means the message was dealt with, so the original must not be
    // fired as well. A set-default command is not tested as a comment.
    if (SetDefaultChannel(a, level2) || CheckCommentAndACK(a, level2))
      return;
    CheckNewWaypointCommand(a, level2);
    FireIncomingCommand(SLRouting::ForBoard(level2), static_cast<int>(a));
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR,
        "Caught exception while handling an incoming message: " + ExceptionText(e));
  } catch (...) { // an event manager that is gone, say: the client's thread goes on
    Log(Logger::LT_ERROR, "Caught exception while handling an incoming message: " +
                              TarvoFramework::DescribeCaughtException());
  }
}

// Replaces a command that makes the satellite the default with its serial counterpart and fires
// that to the board under the sender's address. Returning true keeps the caller from firing the
// unconverted command too.
bool SLController::SetDefaultChannel(unsigned address, const ByteArray &level2) {
  if (!SLRouting::IsSetDefaultToSatellite(level2))
    return false;
  Log(Logger::LT_DEBUG, "Received Set Default Comms to Pelm Iridium");
  const ByteArray converted = SLRouting::ConvertToSerialDefault(level2);
  Log(Logger::LT_INFO, "Set Default Comms to Serial (Payload) " + converted.ToHexString());
  FireIncomingCommand(SLRouting::ForBoard(converted), static_cast<int>(address));
  return true;
}

bool SLController::CheckComment(unsigned address, const ByteArray &level2) {
  if (!SLRouting::IsComment(level2))
    return false;
  Log(Logger::LT_DEBUG, "Received comment from 0x" + LowerHexText(address) + " = " +
                            SLMessage::SafeDump(level2, true));
  return true;
}

// Returns true for a comment even when SendBasicACK finds no channel to answer, so a comment is
// not passed on to the board.
bool SLController::CheckCommentAndACK(unsigned address, const ByteArray &level2) {
  if (!CheckComment(address, level2))
    return false;
  Log(Logger::LT_DEBUG, "Sending ACK for comment on client 0x" + LowerHexText(address));
  SendBasicACK(address, SLRouting::CommandID(level2));
  return true;
}

// Does nothing for an address without a channel. The posted task holds its own copies of the
// address and the bytes, since the locals here may be gone when it runs.
void SLController::SendBasicACK(unsigned address, unsigned id) {
  if (!FindChannel(address))
    return;
  const ByteArray ack = SLRouting::BuildBasicAck(id);
  Log(Logger::LT_DEBUG,
      "Sending Basic ACK message to client 0x" + LowerHexText(address) + " = " + ack.ToHexString());
  Post("basic acknowledgement", [this, address, ack] { Deliver(address, ack); });
}

// Wraps a message in an event and transmits it; the fields must be set before TransmitEvent.
void SLController::FireIncomingCommand(const ByteArray &message, int source) {
  Tidings::FCCMessageEvent event(settings.GetFCCIncomingMessageEvent(), broker);
  // The source is cut to 16 bits: 0x12345 is sent as 0x2345. The log line below masks the value in
  // the same way, so that it shows what the event carries.
  event.SetSource(static_cast<unsigned short>(source));
  event.SetDestination(1);
  event.SetMessage(message.GetBytes());
  Log(Logger::LT_DEBUG, event.Describe());
  transceiver.TransmitEvent(event);
  Log(Logger::LT_DEBUG,
      "Fired FCCIncoming from address 0x" + HexText(static_cast<unsigned>(source) & 0xFFFF, 4));
}

// Stores a channel's status report in its client record. The lock is held to the end because
// record refers into the clients map. An unknown client or a short report leaves the table
// unchanged.
void SLController::HandleClientChannelStatus(SLClientBase &client, const ByteArray &status) {
  std::lock_guard<std::recursive_mutex> lock(clientsLock);
  auto found = clients.find(client.GetAddress());
  if (found == clients.end()) {
    Log(Logger::LT_ERROR, "HandleClientChannelStatus from unknown client");
    return;
  }
  CLIENT_INFO &record = found->second;
  Log(Logger::LT_DEBUG, "HandleClientChannelStatus from client " + record.name + " at address 0x" +
                            LowerHexText(found->first) + ": " + status.ToStringSplitView());
  if (status.size() < SLMessage::channelStatusLength) {
    Log(Logger::LT_ERROR,
        "Channel status of " + std::to_string(status.size()) + " bytes is too short, ignored");
    return;
  }
  // The layout is a two-byte value at offset 0, another at offset 2, the disposition in byte 4 and
  // ten characters of status text in bytes 5 to 14. The length check above therefore has to cover
  // at least 15 bytes.
  record.relayStatusSize = static_cast<unsigned short>(SLMessage::ReadLE16(status, 0));
  record.relayCRC = static_cast<unsigned short>(SLMessage::ReadLE16(status, 2));
  record.disposition = status[4];
  Log(Logger::LT_DEBUG, "Relay status size = " + std::to_string(record.relayStatusSize));
  Log(Logger::LT_DEBUG, "Relay CRC = " + std::to_string(record.relayCRC));
  Log(Logger::LT_DEBUG, "Disposition = 0x" + LowerHexText(record.disposition));
  record.statusText.assign(status.begin() + 5, status.begin() + 15);
  // Set last, once the fields are filled. Until then SynchThisCommand keeps commands for this
  // channel instead of sending them, and HeartBeat leaves the channel out of its entries.
  record.channelStatusSeen = true;
}

// Updates the client record under clientsLock, then releases the lock before the follow-up work:
// reading the IMEI, sending saved commands and starting the next call. Those steps use the copied
// name, not the record.
void SLController::HandleClientSessionResult(SLClientBase &client,
                                             SLClientBase::SESSION_RESULT &result) {
  const unsigned address = client.GetAddress();
  std::string name;
  {
    std::lock_guard<std::recursive_mutex> lock(clientsLock);
    auto found = clients.find(address);
    if (found == clients.end()) {
      Log(Logger::LT_ERROR, "HandleClientSessionResult from unknown client");
      return;
    }
    CLIENT_INFO &record = found->second;
    name = record.name;
    Log(Logger::LT_DEBUG, "HandleClientSessionResult from client " + name + " at address = 0x" +
                              LowerHexText(address));
    record.sessionState = 0;
    record.sessionCompleted = true;
    // A success later overwrites the whole stored result. A failure sets this flag and the three
    // message fields, so other fields keep their earlier values.
    record.lastSessionResult.success = result.success;
    if (result.success) {
      Log(Logger::LT_DEBUG, "Communication session completed for client " + name +
                                " at address 0x" + LowerHexText(address) + " with " +
                                LowerHexText(static_cast<unsigned>(result.messagesSent)) +
                                " outgoing messages. Remaining message count " +
                                LowerHexText(static_cast<unsigned>(result.messagesRemaining)));
      // Tested before the count is cleared, so that the recovery is logged just when the channel
      // had reached the limit.
      if (record.failCount >= clientMaxFaultCount)
        Log(Logger::LT_INFO, "Client at address 0x" + LowerHexText(address) + " now OK");
      record.failCount = 0;
      record.lastSessionResult = result;
    } else {
      Log(Logger::LT_DEBUG, "Communication session failed for client " + name + " at address 0x" +
                                LowerHexText(address));
      // The count stops at the limit, so the change to faulted is logged once. With a limit of 3,
      // the first two failures just count, the third sets state 2, and a fourth leaves the count
      // at 3.
      if (record.failCount < clientMaxFaultCount && ++record.failCount == clientMaxFaultCount) {
        record.sessionState = 2;
        Log(Logger::LT_INFO, "Client at address 0x" + LowerHexText(address) + " now FAULTED");
      }
      record.lastSessionResult.messagesSent = result.messagesSent;
      record.lastSessionResult.messagesRemaining = result.messagesRemaining;
      record.lastSessionResult.moreToSend = result.moreToSend;
    }
  }
  if (result.success && IsSatellite(name)) {
    std::lock_guard<std::mutex> lock(imeiMutex);
    satelliteIMEI = client.GetIMEI();
  }
  // Command ID 0 is used because no request from shore prompted this run. A channel without
  // history has size 0 and is skipped.
  if (result.success && SynchHistorySize(name) > 0)
    SynchClient(address, 0);
  // Chains the next call for a channel other than the satellite, after a failed session as well as
  // a good one. The chain ends when the call-in session closes or shutdown begins.
  if (!IsSatellite(name) && !shuttingDown && callInSessionOpen) {
    Log(Logger::LT_DEBUG, "Starting next call in session for client " + name + " at address 0x" +
                              LowerHexText(address));
    inSession = true;
    ClientStartSession(address);
  }
}

// Returns a copy made under the lock, so a later session result cannot change the string while the
// caller reads it.
std::string SLController::GetSatelliteIMEI() const {
  std::lock_guard<std::mutex> lock(imeiMutex);
  return satelliteIMEI;
}

} // namespace Shorecomm
} // namespace Brinewright
