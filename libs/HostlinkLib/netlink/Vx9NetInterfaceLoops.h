#pragma once

#include "HostlinkLib/netlink/Vx9NetInterface.h"

#include "TarvoFramework/concurrency/LockableConceptMutex.h"
#include "TarvoFramework/concurrency/Semaphore.h"
#include "TarvoFramework/concurrency/SignalSubscriber.h"

#include <boost/noncopyable.hpp>
#include <boost/signals2/signal.hpp>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace Brinewright::Hostlink {

// Registers every channel the service does not know yet: after a payload notice, once 15
// seconds have passed without another; after a failure or a loss of communication, every 15
// seconds until a pass succeeds. A pass that registered everything is announced.
class Vx9NetInterface::RegistrationLoop : private boost::noncopyable {
public:
  using AllRegisteredSignalType = boost::signals2::signal<void(RegistrationLoop &)>;

  explicit RegistrationLoop(Vx9NetInterface &owner);
  virtual ~RegistrationLoop();

  void Start();
  // Ends the thread at its next check; a registration under way ends with the owner's stop
  // of its requests, which comes first.
  void Stop();

  void NoteNewRegistration(ChannelInfo &info);
  void NoteCommLoss();
  void MarkAllUnregistered();
  bool AnyUnregistered();
  bool IsCommunicating();
  // One pass over the unregistered channels: the first sends the host ID when asked, the
  // last the completion. True when it registered some and no notice came meanwhile.
  bool RegisterAll(bool sendHostID);
  void AnnounceAllRegistered();

  TarvoFramework::SignalSubscriber<AllRegisteredSignalType> AllRegisteredSignal{allRegisteredSignal,
                                                                                firingLock};

private:
  void Loop();
  // The stop request, or the owner's stop of its requests: a request that failed then is
  // no loss of communication.
  bool Stopping() const;
  // Passes and waits until the stop request; exceptions go to Loop.
  void RunPasses(bool &sendHostID);
  void RecoverFrom(const std::string &typeName, const std::string &text);

  Vx9NetInterface &owner;
  TarvoFramework::ILockableConcept &dataLock;
  TarvoFramework::LockableConceptMutex firingLock;
  TarvoFramework::Semaphore wakeUp{0, false};
  bool changePending = false;
  bool communicationLost = true;
  std::atomic<bool> stopped{true};
  std::thread thread;
  AllRegisteredSignalType allRegisteredSignal;
};

// Long-polls the service without pause for the registered channels once polling is
// enabled; a failed poll is reported and followed by a 15-second wait.
class Vx9NetInterface::PollingLoop : private boost::noncopyable {
public:
  using StatusSignalType = boost::signals2::signal<void(PollingLoop &, bool good)>;

  explicit PollingLoop(Vx9NetInterface &owner);
  virtual ~PollingLoop();

  void Start();
  // Ends the thread at its next check; a poll the service holds ends with the owner's stop
  // of its requests, which comes first.
  void Stop();

  void NoteGPSRequired(bool required);
  void NoteAllRegistered();
  bool IsPolling();

  TarvoFramework::SignalSubscriber<StatusSignalType> StatusSignal{statusSignal, firingLock};

private:
  void Loop();
  bool Stopping() const;
  void Cycle();
  void ReportBadPoll(const std::string &typeName, const std::string &text);

  Vx9NetInterface &owner;
  TarvoFramework::ILockableConcept &dataLock;
  TarvoFramework::LockableConceptMutex firingLock;
  TarvoFramework::Semaphore wakeUp{0, false};
  bool pollingEnabled = false;
  bool gpsRequired = false;
  std::atomic<bool> stopped{true};
  std::thread thread;
  StatusSignalType statusSignal;
};

} // namespace Brinewright::Hostlink
