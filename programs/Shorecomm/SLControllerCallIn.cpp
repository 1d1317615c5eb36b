// The shore-link controller's call-in cycle: the session loop, the channels' sessions and the
// modem's power.
#include "SLController.h"
#include "SLControllerShared.h"
#include "TarvoFramework/stop/OwnerWait.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace Brinewright {
namespace Shorecomm {

using TarvoFramework::Logger;

bool SLController::Pause(unsigned milliseconds) {
  std::unique_lock<std::mutex> lock(pauseMutex);
  // allowed-wait: the call-in pause, ended by the controller's Shutdown
  return !pauseWake.wait_for(lock, std::chrono::milliseconds(milliseconds),
                             [this] { return shuttingDown.load(); });
}

void SLController::PostSessionWake() {
  sessionWake.Post(); // the session loop sets the count to 0 before each wait
}

void SLController::WaitSessionWake(unsigned milliseconds, bool forever) {
  sessionWake.SetCount(0);
  // Shutdown and Activate set their flags before they post, so a post made before the reset
  // is not missed.
  if (shuttingDown)
    return;
  // Ended by the controller's Shutdown, which the program's stop runs; the stop's deadline
  // bounds it.
  const TarvoFramework::StopWait &stop = TarvoFramework::StopWait::Process();
  if (forever) {
    if (!active)
      TarvoFramework::AcquireUntilOwnerStops(stop, sessionWake);
  } else
    TarvoFramework::AcquireUntilOwnerStops(stop, sessionWake,
                                           std::chrono::milliseconds(milliseconds));
}

void SLController::CallInSequence2() {
  unsigned waitMs = 0;
  TarvoFramework::TimeCounter cycle(0, true);
  while (!shuttingDown) {
    try {
      CallInCycleStep(waitMs, cycle);
    } catch (const std::exception &e) {
      Log(Logger::LT_ERROR, "CallInSequence2 caught " + ExceptionText(e));
      waitMs = 1000;
    }
  }
}

void SLController::CallInCycleStep(unsigned &waitMs, TarvoFramework::TimeCounter &cycle) {
  if (!active) {
    Log(Logger::LT_DEBUG, "CallInSequence2: awaiting activation");
    WaitSessionWake(0, true);
  } else {
    WaitSessionWake(waitMs, false);
  }
  if (shuttingDown)
    return;
  if (!vehicleUniqueIDKnown) {
    waitMs = settings.vehUniqueIDRapidRateSeconds * 1000;
    return;
  }
  if (stayConnected && GetCurrentTime() >= stayConnectedUntil) {
    Log(Logger::LT_DEBUG, "CallInSequence2: stayConnected timed out");
    stayConnected = false;
  }
  if (!active)
    return;
  if (!callInSessionOpen) {
    Log(Logger::LT_DEBUG, "CallInSequence2: starting call in session");
    inSession = true;
    cycle.Reset(0, true);
    ModemPowerOn();
    callInSessionOpen = true;
    AllClientsStartSession();
    Log(Logger::LT_DEBUG, "CallInSequence2: all clients started session");
  }
  if (!stayConnected) {
    WaitSessionWake(settings.GetModemCycleTimeSeconds() / 2 * 1000, false);
    if (shuttingDown)
      return;
    Log(Logger::LT_DEBUG, "CallInSequence2: completed call in session");
    if (!stayConnected) {
      callInSessionOpen = false;
      TarvoFramework::TimeCounter session(0, true);
      const unsigned sessionMs = settings.GetSessionTimeSeconds() * 1000;
      while (!shuttingDown && !AllClientsSessionCompleted() && session.GetCount() < sessionMs)
        Pause(1000);
      Log(Logger::LT_DEBUG, "CallInSequence2: stopping call in session");
      AllClientsStopSession();
      ModemPowerOff();
      inSession = false;
      const unsigned cycleMs = settings.GetModemCycleTimeSeconds() * 1000;
      const unsigned elapsed = cycle.GetCount();
      // At least a second, so that a cycle shorter than its sessions never spins.
      waitMs = std::max(1000u, elapsed < cycleMs ? cycleMs - elapsed : 0);
      Log(Logger::LT_DEBUG, "CallInSequence2: waitTime = " + std::to_string(waitMs));
      return;
    }
  }
  // Stay connected: the satellite channel gets a new session once its last one ended.
  const unsigned hosted = GetHostedClientAddress();
  bool restart = false;
  {
    std::lock_guard<std::recursive_mutex> lock(clientsLock);
    auto found = clients.find(hosted);
    restart = found != clients.end() && found->second.sessionCompleted;
  }
  if (restart)
    ClientStartSession(hosted);
  // At least a second, so that a short session time never spins.
  waitMs = std::max(1000u, settings.GetSessionTimeSeconds() * 1000);
}

void SLController::ClientStartSession(unsigned address) {
  boost::shared_ptr<SLClientBase> channel;
  {
    std::lock_guard<std::recursive_mutex> lock(clientsLock);
    auto found = clients.find(address);
    if (found == clients.end())
      return;
    found->second.sessionCompleted = false;
    found->second.sessionState = 1;
    channel = found->second.client;
  }
  channel->StartSession();
}

void SLController::AllClientsStartSession() {
  for (auto &channel : Channels())
    ClientStartSession(channel.first);
}

void SLController::AllClientsStopSession() {
  for (auto &channel : Channels()) {
    {
      std::lock_guard<std::recursive_mutex> lock(clientsLock);
      auto found = clients.find(channel.first);
      if (found == clients.end())
        continue;
      found->second.sessionCompleted = true;
      found->second.sessionState = 0;
    }
    channel.second->StopSession();
  }
}

bool SLController::AllClientsSessionCompleted() const {
  std::lock_guard<std::recursive_mutex> lock(clientsLock);
  for (const auto &entry : clients)
    if (!entry.second.sessionCompleted)
      return false;
  return true;
}

int SLController::ModemPowerOn() {
  if (settings.powerOnVerb.empty() || modemPowered)
    return 0;
  const int status = Told("ON", powerSwitch.On(settings.powerOnVerb, settings.powerOffVerb));
  if (status == 0)
    modemPowered = true;
  return status;
}

int SLController::ModemPowerOff() {
  if (settings.powerOffVerb.empty())
    return 0;
  const int status = Told("OFF", powerSwitch.Off(settings.powerOffVerb));
  modemPowered = false;
  return status;
}

int SLController::Told(const char *what, const TarvoFramework::PowerResult &result) {
  Log(Logger::LT_INFO, std::string("Modem Power ") + what + " returned status " +
                           std::to_string(result.ExitStatus()) + result.Note());
  return result.ExitStatus();
}

} // namespace Shorecomm
} // namespace Brinewright
