#include "HostlinkLib/netlink/Vx9NetInterfaceLoops.h"

#include "TarvoFramework/stop/OwnerWait.h"
#include "TarvoFramework/values/TextUtilities.h"

#include "TarvoFramework/logging/CaughtException.h"
#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/values/RunTimeTypeName.h"

#include <boost/thread/lock_guard.hpp>

#include <exception>
#include <typeinfo>

namespace Brinewright::Hostlink {

using TarvoFramework::ILockableConcept;
using TarvoFramework::Logger;
using Guard = boost::lock_guard<ILockableConcept>;

namespace {

std::string TypeName(const std::exception &e) {
  std::string name = TarvoFramework::RunTimeTypeName(typeid(e));
  if (!name.empty() && name.front() == '*')
    name.erase(0, 1);
  return name;
}

void Log(Logger &logger, Logger::LogType type, const std::string &text) {
  logger.Write(type, text.c_str());
}

} // namespace

// Registration loop

Vx9NetInterface::RegistrationLoop::RegistrationLoop(Vx9NetInterface &owner)
    : owner(owner), dataLock(owner.channelListLock) {}

Vx9NetInterface::RegistrationLoop::~RegistrationLoop() {
  if (thread.joinable())
    Stop();
}

void Vx9NetInterface::RegistrationLoop::Start() {
  const Guard guard(dataLock);
  if (thread.joinable()) {
    Log(owner.logger, Logger::LT_INFO, "RegLoop: Thread already started");
    return;
  }
  Log(owner.logger, Logger::LT_INFO, "RegLoop: Starting thread");
  wakeUp.SetCount(0);
  communicationLost = true;
  stopped = false;
  thread = std::thread([this] { Loop(); });
}

void Vx9NetInterface::RegistrationLoop::Stop() {
  if (!thread.joinable()) {
    Log(owner.logger, Logger::LT_INFO, "RegLoop: Thread already stopped");
    return;
  }
  Log(owner.logger, Logger::LT_INFO, "RegLoop: Stopping thread");
  stopped = true;
  wakeUp.Post();
  thread.join();
  const Guard guard(dataLock);
  wakeUp.SetCount(0);
  communicationLost = true;
}

void Vx9NetInterface::RegistrationLoop::NoteNewRegistration(ChannelInfo &info) {
  const Guard guard(dataLock);
  Log(owner.logger, Logger::LT_INFO,
      "RegLoop: New payload change (0x" +
          TarvoFramework::HexText(info.channel->GetBoardAddress(), 4) + ")");
  info.channel->SetRegistered(false);
  changePending = true;
  wakeUp.Post();
}

void Vx9NetInterface::RegistrationLoop::NoteCommLoss() {
  const Guard guard(dataLock);
  if (!communicationLost)
    Log(owner.logger, Logger::LT_INFO, "RegLoop: Communication LOST to Host");
  MarkAllUnregistered();
  communicationLost = true;
  wakeUp.Post();
}

void Vx9NetInterface::RegistrationLoop::MarkAllUnregistered() {
  const Guard guard(dataLock);
  for (const auto &info : owner.channels)
    info->channel->SetRegistered(false);
}

bool Vx9NetInterface::RegistrationLoop::AnyUnregistered() {
  const Guard guard(dataLock);
  for (const auto &info : owner.channels)
    if (!info->channel->GetRegistered())
      return true;
  return false;
}

bool Vx9NetInterface::RegistrationLoop::IsCommunicating() {
  const Guard guard(dataLock);
  return !communicationLost;
}

bool Vx9NetInterface::RegistrationLoop::RegisterAll(bool sendHostID) {
  std::vector<std::shared_ptr<Vx9NetChannel>> pending;
  {
    const Guard guard(dataLock);
    for (const auto &info : owner.channels)
      if (!info->channel->GetRegistered())
        pending.push_back(info->channel);
    changePending = false;
  }
  for (std::size_t i = 0; i < pending.size(); ++i)
    pending[i]->RegisterPayload(i + 1 == pending.size(), sendHostID && i == 0);
  const Guard guard(dataLock);
  if (!pending.empty() && !changePending)
    return true;
  // A notice during the pass for a channel that the pass registered afterwards leaves
  // nothing to do; without this, communication would stay lost and polling off for good.
  return communicationLost && !owner.channels.empty() && !AnyUnregistered();
}

void Vx9NetInterface::RegistrationLoop::AnnounceAllRegistered() {
  const Guard guard(firingLock);
  allRegisteredSignal(*this);
}

bool Vx9NetInterface::RegistrationLoop::Stopping() const {
  return stopped || owner.requestsStopped;
}

void Vx9NetInterface::RegistrationLoop::Loop() {
  Log(owner.logger, Logger::LT_INFO, "RegLoop: Starting background loop");
  bool sendHostID = true;
  while (!stopped) {
    try {
      RunPasses(sendHostID);
    } catch (const std::exception &e) {
      RecoverFrom(TypeName(e), e.what());
      sendHostID = true;
    } catch (...) {
      RecoverFrom("unknown exception", "");
      sendHostID = true;
    }
  }
  Log(owner.logger, Logger::LT_WARNING, "(RegLoop) Exiting thread");
}

void Vx9NetInterface::RegistrationLoop::RunPasses(bool &sendHostID) {
  const unsigned waitMs = owner.loopWaitMs;
  const std::string waitText = std::to_string(waitMs / 1000);
  while (!stopped) {
    {
      const Guard guard(dataLock);
      changePending = false;
    }
    if (RegisterAll(sendHostID)) {
      {
        const Guard guard(dataLock);
        communicationLost = false;
      }
      AnnounceAllRegistered();
      sendHostID = false;
    }
    bool needRegistration = AnyUnregistered();
    bool lossSeen = false;
    bool timedOut = false;
    // Wait until a quiet period ends while something is left to register; a notice or a
    // loss starts the period again.
    for (bool firstWait = true;; firstWait = false) {
      if (stopped)
        return;
      if ((needRegistration || lossSeen) && timedOut)
        break;
      if (!firstWait && (needRegistration || lossSeen)) {
        Log(owner.logger, Logger::LT_DEBUG,
            "(RegLoop) Waiting for an event or " + waitText + " sec");
        timedOut = !TarvoFramework::AcquireUntilOwnerStops(
            TarvoFramework::StopWait::Process(), wakeUp, std::chrono::milliseconds(waitMs));
      } else if (!firstWait) {
        Log(owner.logger, Logger::LT_DEBUG, "(RegLoop) Waiting for any new events");
        TarvoFramework::AcquireUntilOwnerStops(TarvoFramework::StopWait::Process(), wakeUp);
        timedOut = false;
      }
      const Guard guard(dataLock);
      if (changePending) {
        changePending = false;
        needRegistration = true;
        timedOut = false;
      }
      if (communicationLost && !lossSeen) {
        lossSeen = true;
        sendHostID = true;
        timedOut = false;
      }
    }
  }
}

void Vx9NetInterface::RegistrationLoop::RecoverFrom(const std::string &typeName,
                                                    const std::string &text) {
  // Every request fails from now on: wait for the stop without trying again.
  if (Stopping()) {
    while (!stopped &&
           TarvoFramework::AcquireUntilOwnerStops(TarvoFramework::StopWait::Process(), wakeUp)) {
    }
    return;
  }
  Log(owner.logger, Logger::LT_WARNING, "(RegLoop) Caught " + typeName + ": " + text);
  {
    const Guard guard(dataLock);
    MarkAllUnregistered();
    communicationLost = true;
    wakeUp.SetCount(0);
  }
  const unsigned waitMs = owner.loopWaitMs;
  while (!stopped) {
    Log(owner.logger, Logger::LT_DEBUG,
        "(RegLoop) Waiting for thread exit or " + std::to_string(waitMs / 1000) + " sec");
    if (!TarvoFramework::AcquireUntilOwnerStops(TarvoFramework::StopWait::Process(), wakeUp,
                                                std::chrono::milliseconds(waitMs)))
      break;
  }
}

// Polling loop

Vx9NetInterface::PollingLoop::PollingLoop(Vx9NetInterface &owner)
    : owner(owner), dataLock(owner.channelListLock) {}

Vx9NetInterface::PollingLoop::~PollingLoop() {
  if (thread.joinable())
    Stop();
}

void Vx9NetInterface::PollingLoop::Start() {
  if (thread.joinable()) {
    Log(owner.logger, Logger::LT_INFO, "(PollingLoop) Already started");
    return;
  }
  Log(owner.logger, Logger::LT_INFO, "(PollingLoop) Starting thread");
  const Guard guard(dataLock);
  wakeUp.SetCount(0);
  stopped = false;
  thread = std::thread([this] { Loop(); });
}

void Vx9NetInterface::PollingLoop::Stop() {
  if (!thread.joinable()) {
    Log(owner.logger, Logger::LT_INFO, "(PollingLoop) Not started");
    return;
  }
  Log(owner.logger, Logger::LT_INFO, "(PollingLoop) Stopping thread");
  stopped = true;
  wakeUp.Post();
  thread.join();
}

void Vx9NetInterface::PollingLoop::NoteGPSRequired(bool required) {
  const Guard guard(dataLock);
  gpsRequired = required;
  wakeUp.Post();
}

void Vx9NetInterface::PollingLoop::NoteAllRegistered() {
  const Guard guard(dataLock);
  pollingEnabled = true;
  wakeUp.Post();
}

bool Vx9NetInterface::PollingLoop::IsPolling() {
  const Guard guard(dataLock);
  return pollingEnabled;
}

bool Vx9NetInterface::PollingLoop::Stopping() const {
  return stopped || owner.requestsStopped;
}

void Vx9NetInterface::PollingLoop::Loop() {
  Log(owner.logger, Logger::LT_INFO, "(PollingLoop) Begin background thread");
  while (!stopped) {
    try {
      Cycle();
    } catch (const std::exception &e) {
      ReportBadPoll(TypeName(e), e.what());
    } catch (...) {
      ReportBadPoll("exception", TarvoFramework::DescribeCaughtException());
    }
  }
  Log(owner.logger, Logger::LT_INFO, "(PollingLoop) Thread exiting");
}

void Vx9NetInterface::PollingLoop::Cycle() {
  while (!IsPolling()) {
    Log(owner.logger, Logger::LT_DEBUG, "(PollingLoop) Waiting for polling to be enabled");
    if (!TarvoFramework::AcquireUntilOwnerStops(TarvoFramework::StopWait::Process(), wakeUp) ||
        stopped)
      return;
  }
  std::vector<std::shared_ptr<Vx9NetChannel>> registered;
  bool wantGPS;
  {
    const Guard guard(dataLock);
    for (const auto &info : owner.channels)
      if (info->channel->GetRegistered())
        registered.push_back(info->channel);
    if (registered.empty()) {
      Log(owner.logger, Logger::LT_INFO, "(PollingLoop) No registered channels, disabling polling");
      pollingEnabled = false;
      return;
    }
    wantGPS = gpsRequired;
  }
  Log(owner.logger, Logger::LT_DEBUG, "(PollingLoop) Starting poll");
  Vx9NetChannel::PollStatusFireEvents(registered, wantGPS, true, 1, pollTimeoutMs);
}

void Vx9NetInterface::PollingLoop::ReportBadPoll(const std::string &typeName,
                                                 const std::string &text) {
  // A poll cut short by the stop is no loss of communication, and every later one would fail.
  if (Stopping()) {
    while (!stopped &&
           TarvoFramework::AcquireUntilOwnerStops(TarvoFramework::StopWait::Process(), wakeUp)) {
    }
    return;
  }
  Log(owner.logger, Logger::LT_WARNING,
      "(PollingLoop) Caught " + typeName + " during Poll(): " + text);
  try {
    const Guard guard(firingLock);
    statusSignal(*this, false);
  } catch (const std::exception &e) {
    Log(owner.logger, Logger::LT_ERROR,
        "(PollingLoop) Status handler failed: " + TypeName(e) + ": " + e.what());
  } catch (...) {
    Log(owner.logger, Logger::LT_ERROR, "(PollingLoop) Status handler failed");
  }
  const unsigned waitMs = owner.loopWaitMs;
  while (!stopped)
    if (!TarvoFramework::AcquireUntilOwnerStops(TarvoFramework::StopWait::Process(), wakeUp,
                                                std::chrono::milliseconds(waitMs)))
      break;
}

} // namespace Brinewright::Hostlink
