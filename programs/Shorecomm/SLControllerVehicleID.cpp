// The shore-link controller's vehicle unique ID requests and heartbeat.
#include "SLController.h"
#include "SLControllerShared.h"

#include "HostlinkLib/shore/SLMessage.h"
#include "TarvoFramework/logging/CaughtException.h"
#include "TarvoFramework/values/TextUtilities.h"

#include <algorithm>
#include <optional>

namespace Brinewright {
namespace Shorecomm {

using TarvoFramework::ByteArray;
using TarvoFramework::Logger;
using TarvoFramework::LowerHexText;

// Loop that keeps asking the board for the vehicle ID until shutdown or until Pause returns false.
// While the ID is unknown it asks at the rapid rate; afterwards an extra rest stretches the period
// to the slow rate.
void SLController::GetVehicleUniqueID() {
  if (!Pause(pollerStartMs))
    return;
  while (!shuttingDown) {
    // Caught inside the loop, so that a failed round still reaches the pause below and the next
    // round tries again.
    try {
      // Signed, so that the subtraction may go below zero: a slow rate of 30 and a rapid one of 60
      // give -30, which max turns into no extra rest.
      const long rapid = settings.vehUniqueIDRapidRateSeconds;
      // A slow rate below the rapid one asks at the rapid rate.
      const long rest = std::max(0l, static_cast<long>(settings.vehUniqueIDRateSeconds) - rapid);
      if (vehicleUniqueIDKnown && !Pause(static_cast<unsigned>(rest * 1000)))
        return;
      ReadVehicleUniqueID();
    } catch (const std::exception &e) {
      Log(Logger::LT_ERROR,
          "Caught exception while reading the vehicle unique ID: " + ExceptionText(e));
    } catch (...) {
      Log(Logger::LT_ERROR, "Caught exception while reading the vehicle unique ID: " +
                                TarvoFramework::DescribeCaughtException());
    }
    // At least a second, so that a rate of 0 never spins.
    if (!Pause(std::max(1000u, settings.vehUniqueIDRapidRateSeconds * 1000)))
      return;
  }
}

// Fires the request and returns without waiting for an answer. The source is the controller's own
// address, and a default fix stands in when no position is known.
void SLController::ReadVehicleUniqueID() {
  Log(Logger::LT_INFO, "Sending Read Vehicle Unique ID Command");
  const Tidings::LastPosition::Fix fix = position.LastOr({});
  const ByteArray command = SLRouting::BuildReadVehicleID(fix.latitude, fix.longitude);
  FireIncomingCommand(SLRouting::ForBoard(command), static_cast<int>(GetAddress()));
}

// Fires a set-default command to the board with the given source; it differs from
// SetDefaultCommsToSerial in the argument 1 instead of 3.
void SLController::SetDefaultCommsToIridium(unsigned source) {
  Log(Logger::LT_INFO, "Setting Default Comms to Iridium");
  FireIncomingCommand(SLRouting::ForBoard(SLRouting::BuildSetDefaultComms(1)),
                      static_cast<int>(source));
}

void SLController::SetDefaultCommsToSerial(unsigned source) {
  Log(Logger::LT_INFO, "Setting Default Comms to Serial (Payload)");
  FireIncomingCommand(SLRouting::ForBoard(SLRouting::BuildSetDefaultComms(3)),
                      static_cast<int>(source));
}

// The size test must come first because byte 10 is read. Both the first byte and the command code
// must be 10, and byte 10 must be at least 4: a value of 3 is refused, 4 is accepted.
bool SLController::CheckSetDefaultChannelCommand(unsigned, const ByteArray &level2) {
  if (level2.size() < 11 || level2[0] != 10 || SLMessage::CommandCode(level2) != 10 ||
      level2[10] < 4)
    return false;
  Log(Logger::LT_INFO, "Received Set Default Comms to Pelm Iridium");
  return true;
}

void SLController::AllClientsSetVehicleUniqueID() {
  if (!vehicleUniqueIDKnown || !active) {
    Log(Logger::LT_INFO, "Vehicle unique ID unavailable");
    return;
  }
  // Copied once, so that the log line and every channel get the same value.
  const unsigned id = vehicleUniqueID;
  Log(Logger::LT_INFO, "Vehicle unique ID is: 0x" + LowerHexText(id));
  for (auto &channel : Channels())
    channel.second->SetVehicleUniqueID(id);
}

// Sends a round of heartbeats after each pause. A round is skipped while the controller is
// inactive or the vehicle ID is unknown, but the loop keeps running and checks again next time.
void SLController::SendHeartBeat() {
  if (!Pause(heartBeatStartMs))
    return;
  while (!shuttingDown) {
    try {
      if (active && vehicleUniqueIDKnown)
        HeartBeat();
    } catch (const std::exception &e) {
      Log(Logger::LT_ERROR, "Caught exception while sending the heartbeat: " + ExceptionText(e));
    } catch (...) {
      Log(Logger::LT_ERROR, "Caught exception while sending the heartbeat: " +
                                TarvoFramework::DescribeCaughtException());
    }
    if (!Pause(std::max(1000u, settings.heartBeatRateSeconds * 1000)))
      return;
  }
}

// Tells each channel about the others, using one copy of the client table for the round. With
// three healthy channels, each message holds two entries; a lone channel gets a message with none.
void SLController::HeartBeat() {
  Log(Logger::LT_INFO, "Sending HeartBeat to all active clients");
  const std::map<unsigned, CLIENT_INFO> table = GetClients();
  for (const auto &target : table) {
    // Position and time are read afresh for each target; without a fix both coordinates are 0.
    const std::optional<Tidings::LastPosition::Fix> fix = position.Last();
    const std::int32_t lat = fix ? SLRouting::PackedPosition(fix->latitude) : 0;
    const std::int32_t lon = fix ? SLRouting::PackedPosition(fix->longitude) : 0;
    const auto now = static_cast<std::uint32_t>(GetCurrentTime());
    std::vector<ByteArray> entries;
    for (const auto &other : table) {
      const CLIENT_INFO &c = other.second;
      // A channel with some failures below the limit is still listed, unlike in SynchThisCommand,
      // which wants a count of 0.
      if (c.failCount < clientMaxFaultCount && c.channelStatusSeen && c.available &&
          other.first != target.first)
        entries.push_back(
            SLRouting::BuildHeartBeatEntry(lat, lon, now, c.disposition, c.statusText));
    }
    if (target.second.failCount >= clientMaxFaultCount) {
      Log(Logger::LT_DEBUG,
          "Client 0x" + LowerHexText(target.first) + " Faulted, HeartBeat packet not sent");
      continue;
    }
    Log(Logger::LT_DEBUG,
        "HeartBeat for client at 0x" + LowerHexText(target.first) +
            " activeClients = " + LowerHexText(static_cast<unsigned>(entries.size())));
    ByteArray message = SLRouting::BuildHeartBeat(target.first, entries);
    Log(Logger::LT_DEBUG, "HeartBeat packet: " + message.ToStringSplitView());
    // Called directly, not through Post. An exception here leaves the loop, so the remaining
    // channels get no heartbeat until the next round.
    target.second.client->ProcessOutgoingMessage(message);
  }
}

} // namespace Shorecomm
} // namespace Brinewright
