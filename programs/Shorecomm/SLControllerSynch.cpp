// The shore-link controller's synchronisation of commands between the channels.
#include "SLController.h"

#include "HostlinkLib/shore/SLMessage.h"
#include "TarvoFramework/values/TextUtilities.h"

#include <stdexcept>

namespace Brinewright {
namespace Shorecomm {

using TarvoFramework::ByteArray;
using TarvoFramework::Logger;
using TarvoFramework::LowerHexText;

// Just tests and logs; the caller does the relaying with the whole message.
bool SLController::CheckSynchThisCommand(unsigned address, const ByteArray &level2) {
  Log(Logger::LT_DEBUG, "Level 2 command type = 0x" + LowerHexText(SLMessage::CommandCode(level2)));
  if (!SLRouting::IsSynchronisedCommand(level2))
    return false;
  Log(Logger::LT_DEBUG, "This command from 0x" + LowerHexText(address) + " is to be Synch'd");
  return true;
}

// Gives a command from one channel to the others. It works on a copy of the client table and
// builds the synch message once. Channels in good order get it now; for the rest the command is
// kept in a history under the channel's name, to be sent by SynchClient.
void SLController::SynchThisCommand(unsigned address, const ByteArray &message) {
  Log(Logger::LT_DEBUG,
      "Synch command from client 0x" + LowerHexText(address) + " to all other clients");
  const std::map<unsigned, CLIENT_INFO> table = GetClients();
  const auto sender = table.find(address);
  if (sender == table.end()) {
    Log(Logger::LT_INFO, "Cannot synch command from invalid client 0x" + LowerHexText(address));
    return;
  }
  SAVED_MESSAGE_STRUCT saved;
  saved.message = message;
  // Without a known position the coordinates stay as the struct initialises them.
  if (const auto fix = position.Last()) {
    saved.latitude = fix->latitude;
    saved.longitude = fix->longitude;
  }
  saved.savedTime = GetCurrentTime();
  saved.statusText = sender->second.statusText;
  saved.senderAddress = address;
  ByteArray synch;
  // Built before anything is stored, so that a command too long for a synch message never enters a
  // history. SynchClient relies on this when it builds the message again.
  try {
    synch = SLRouting::BuildSynchMessage(saved, 0);
  } catch (const std::length_error &e) {
    Log(Logger::LT_ERROR, std::string(e.what()) + "; it is neither synchronised nor kept");
    return;
  }
  Log(Logger::LT_DEBUG, "Built synch message = " + SLMessage::SafeDump(synch, true));
  // Addresses are collected under synchLock and posted after it is released.
  std::vector<unsigned> ready;
  {
    std::lock_guard<std::recursive_mutex> lock(synchLock);
    for (const auto &entry : table) {
      const CLIENT_INFO &record = entry.second;
      if (entry.first == address)
        continue;
      // One failed session is enough to switch a channel to its history, even though it counts as
      // faulted only at clientMaxFaultCount.
      if (record.channelStatusSeen && record.failCount == 0) {
        ready.push_back(entry.first);
        continue;
      }
      // The index creates the history on first use, and MakeRoom must run before the push to keep
      // it within the count.
      std::list<SAVED_MESSAGE_STRUCT> &history = synchHistory[record.name];
      MakeRoom(history, saved.savedTime);
      if (synchHistoryCount == 0)
        continue; // a count of 0 keeps nothing
      Log(Logger::LT_DEBUG,
          "Save this command for later synch of faulted client 0x" + LowerHexText(entry.first));
      history.push_back(saved);
    }
  }
  for (unsigned target : ready)
    Post("synch message", [this, target, synch] { Deliver(target, synch); });
}

// An entry of exactly the limit is still kept. With 168 hours, it is too old once more than 604800
// seconds have passed.
bool SLController::TooOld(const SAVED_MESSAGE_STRUCT &saved, double now) const {
  return now - saved.savedTime > synchHistoryHours * 3600.0;
}

// Leaves room for one more entry. Nothing is removed while the list is below the count, not even
// expired entries. With a count of 3 and three fresh entries, the oldest is dropped, two remain
// and the caller's push makes three again. Entries are added at the back, so the front is the
// oldest.
void SLController::MakeRoom(std::list<SAVED_MESSAGE_STRUCT> &history, double now) {
  if (history.size() >= synchHistoryCount) {
    while (!history.empty() && TooOld(history.front(), now)) {
      Log(Logger::LT_DEBUG,
          "Discarding saved synch message older than " + std::to_string(synchHistoryHours) + "hrs");
      history.pop_front();
    }
  }
  while (!history.empty() && history.size() >= synchHistoryCount)
    history.pop_front();
}

// The size is tested first, so that the command code is not read from a short message.
bool SLController::SynchRequest(unsigned address, const ByteArray &level2) {
  if (level2.size() < 10 || SLMessage::CommandCode(level2) != 0x9100)
    return false;
  Log(Logger::LT_DEBUG, "Received CMD_WRITE_CNSL_CMD_ASCII from client 0x" + LowerHexText(address) +
                            " = " + SLMessage::SafeDump(level2, true));
  return SLRouting::IsSynchRequest(level2, "Shorecomm");
}

// Sends a channel its saved commands, oldest first, under the given command ID. The two locks are
// taken one after the other, not nested, and neither is held while a message is built or posted.
void SLController::SynchClient(unsigned address, unsigned commandID) {
  Log(Logger::LT_DEBUG, "Synch client at address 0x" + LowerHexText(address));
  std::string name;
  {
    std::lock_guard<std::recursive_mutex> lock(clientsLock);
    auto found = clients.find(address);
    if (found == clients.end())
      return;
    name = found->second.name;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(synchLock);
    if (!synchHistory.count(name)) {
      Log(Logger::LT_DEBUG,
          "No synch command history buffer exists for client 0x" + LowerHexText(address));
      return;
    }
  }
  Log(Logger::LT_DEBUG,
      "Synch client 0x" + LowerHexText(address) + " using command history buffer");
  // Read once, so that every entry of this run is judged against the same time.
  const double now = GetCurrentTime();
  for (unsigned counter = 0;;) {
    SAVED_MESSAGE_STRUCT saved;
    {
      std::lock_guard<std::recursive_mutex> lock(synchLock);
      std::list<SAVED_MESSAGE_STRUCT> &history = synchHistory[name];
      // Expired entries count towards the limit as well. With a limit of 20, the twenty-first pass
      // stops before taking an entry, and the rest wait for the next run.
      if (history.empty() || ++counter > synchCountPerSession)
        break;
      // Copied and removed under one lock, so that two runs for the same channel cannot take the
      // same entry.
      saved = history.front();
      history.pop_front();
    }
    if (TooOld(saved, now)) {
      Log(Logger::LT_DEBUG,
          "Discarding saved synch message older than " + std::to_string(synchHistoryHours) + "hrs");
      continue;
    }
    // Kept messages were built once already: they fit.
    const ByteArray synch = SLRouting::BuildSynchMessage(saved, commandID);
    Log(Logger::LT_DEBUG, "Sending next saved synch message");
    Post("saved synch message", [this, address, synch] { Deliver(address, synch); });
  }
}

void SLController::SendSynchACK(unsigned address, unsigned commandID) {
  Log(Logger::LT_DEBUG,
      "Sending ACK for Synch Request cmd on client at address 0x" + LowerHexText(address));
  const ByteArray ack = SLRouting::BuildSynchAck(commandID);
  if (!FindChannel(address))
    return;
  Log(Logger::LT_DEBUG, "SYNC ACK message : " + ack.ToStringSplitView());
  Post("synch acknowledgement", [this, address, ack] { Deliver(address, ack); });
}

// Uses find, so that asking about a channel without a history does not create one.
std::size_t SLController::SynchHistorySize(const std::string &name) const {
  std::lock_guard<std::recursive_mutex> lock(synchLock);
  auto found = synchHistory.find(name);
  return found == synchHistory.end() ? 0 : found->second.size();
}

} // namespace Shorecomm
} // namespace Brinewright
