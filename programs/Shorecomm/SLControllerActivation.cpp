// The shore-link controller's activation: the shore channels made, started and shut down.
#include "SLController.h"

#include "SLClient.h"
#include "SLControllerShared.h"
#include "SLIridium.h"

#include <boost/make_shared.hpp>

#include <algorithm>

namespace Brinewright {
namespace Shorecomm {

using TarvoFramework::ByteArray;
using TarvoFramework::Logger;
using TarvoFramework::LowerHexText;

void SLController::Activate() {
  if (deactivating && settings.GetModemCycleTimeSeconds() != 0) {
    if (shuttingDown)
      return;
    // A step of at least a second, so that a short session time never spins.
    const unsigned stepMs = std::max(1000u, settings.GetSessionTimeSeconds() / 2 * 1000);
    const unsigned long limitMs = 2ul * settings.GetModemCycleTimeSeconds() * 1000;
    for (unsigned long slept = 0; deactivating && slept < limitMs; slept += stepMs) {
      Log(Logger::LT_DEBUG, "Waiting for deactivate to complete before processing Activate");
      if (!Pause(stepMs))
        return;
    }
  }
  if (active) {
    Log(Logger::LT_INFO, "clients are already Activated");
    return;
  }
  Log(Logger::LT_INFO, "Activate clients");
  inSession = false;
  const std::size_t count = settings.GetClientSettings().size();
  try {
    for (std::size_t i = 0; i < count; ++i)
      MakeChannel(i);
  } catch (...) {
    // Nothing of a failed activation stays running.
    for (auto &channel : Channels()) {
      try {
        channel.second->Shutdown();
      } catch (const std::exception &e) {
        Log(Logger::LT_ERROR,
            "Shutdown of a channel after a failed activation: " + ExceptionText(e));
      }
    }
    std::lock_guard<std::recursive_mutex> lock(clientsLock);
    clients.clear();
    throw;
  }
  active = true;
  PostSessionWake();
  StartWaypointThread();
}

void SLController::MakeChannel(std::size_t index) {
  const SLClientSettings &item = settings.GetClientSettings().at(index);
  const unsigned char board = boardID;
  const unsigned char task = static_cast<unsigned char>(taskID + 1 + index);
  const unsigned address = board * 256u + task;
  const bool satellite = IsSatellite(item.GetHost());
  if (satellite)
    Log(Logger::LT_INFO, "Making SLIridium client at address 0x" + LowerHexText(address));
  else
    Log(Logger::LT_INFO,
        "Making SLClient " + item.GetHost() + " client at address 0x" + LowerHexText(address));
  boost::shared_ptr<SLClientBase> channel = channelFactory(settings, index, board, task);
  {
    std::lock_guard<std::recursive_mutex> lock(clientsLock);
    CLIENT_INFO &record = clients[address];
    record.name = item.GetHost();
    record.channelStatusSeen = satellite;
    record.statusText = satellite ? "HostedQnet" : std::string(10, ' ');
    record.client = channel;
    record.available = true;
    record.sessionCompleted = false;
    record.failCount = 0;
    record.sessionState = 0;
    record.disposition |= 0x08;
    {
      std::lock_guard<std::recursive_mutex> synch(synchLock);
      synchHistory[record.name]; // a history kept from before stays
    }
    record.incomingConnection = channel->SubscribeToIncomingMessages(
        [this](SLClientBase &c, const ByteArray &m) { HandleIncomingMessageFromClient(c, m); });
    record.sessionResultConnection =
        channel->SubscribeToSessionResult([this](SLClientBase &c, SLClientBase::SESSION_RESULT &r) {
          HandleClientSessionResult(c, r);
        });
    record.channelStatusConnection = channel->SubscribeToChannelStatus(
        [this](SLClientBase &c, const ByteArray &s) { HandleClientChannelStatus(c, s); });
  }
  channel->Initialize();
  if (vehicleUniqueIDKnown)
    channel->SetVehicleUniqueID(vehicleUniqueID);
}

boost::shared_ptr<SLClientBase> SLController::DefaultChannel(SLControllerSettings &settings,
                                                             std::size_t index, unsigned char board,
                                                             unsigned char task) {
  SLClientSettings &item = settings.GetClientSettings().at(index);
  if (IsSatellite(item.GetHost()))
    return boost::make_shared<SLIridium>(transceiver, broker, settings.GetIridiumSettings(), logger,
                                         board, task);
  return boost::make_shared<SLClient>(transceiver, broker, item, logger, board, task);
}

void SLController::Deactivate() {
  std::lock_guard<std::mutex> threads(threadsMutex);
  if (deactivating) {
    Log(Logger::LT_INFO, "Deactivate already in progress");
  } else if (active) {
    deactivating = true;
    Log(Logger::LT_INFO, "Deactivate clients");
    if (deactivation.joinable())
      deactivation.join(); // an earlier deactivation, already finished
    deactivation = std::thread([this] { DeactivateAsynch(); });
  } else {
    Log(Logger::LT_INFO, "Unable to deactivate since clients have not been activated");
  }
}

void SLController::JoinDeactivation() {
  std::lock_guard<std::mutex> threads(threadsMutex);
  if (deactivation.joinable())
    deactivation.join();
}

void SLController::DeactivateAsynch() {
  try {
    stayConnected = false;
    stayConnectedUntil = 0.0;
    Log(Logger::LT_DEBUG, "Waiting to deactivate");
    for (long budget = settings.GetModemCycleTimeSeconds(); budget > 0 && Pause(2000);
         budget -= 2) {
    }
    Log(Logger::LT_DEBUG, "Waiting to deactivate after call in session completes");
    for (long budget = settings.GetModemCycleTimeSeconds(); budget > 0 && inSession && Pause(2000);
         budget -= 2) {
    }
    active = false;
    for (auto &channel : Channels()) {
      {
        std::lock_guard<std::recursive_mutex> lock(clientsLock);
        CLIENT_INFO &record = clients[channel.first];
        record.incomingConnection.reset();
        record.sessionResultConnection.reset();
        record.channelStatusConnection.reset();
      }
      channel.second->Shutdown();
    }
    SaveWaypointsDB();
    // Lets the channels' last reports and any walker of the table finish.
    Pause((settings.GetSessionTimeSeconds() + 2) * 1000);
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, "Deactivation failed: " + ExceptionText(e));
  }
  {
    std::lock_guard<std::recursive_mutex> lock(clientsLock);
    clients.clear();
  }
  active = false;
  deactivating = false;
  Log(Logger::LT_INFO, "Deactivated");
}

} // namespace Shorecomm
} // namespace Brinewright
