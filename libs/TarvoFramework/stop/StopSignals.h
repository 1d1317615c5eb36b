#pragma once

#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/stop/IStoppableServer.h"
#include "TarvoFramework/stop/StopWait.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace Brinewright {
namespace TarvoFramework {

// Turns SIGTERM and SIGINT into the program's orderly stop, the one the program's shutdown
// event runs, since the process monitor and operators stop programs with these signals.
//
// Constructed first in main, one per process. Its signal handler only writes the signal's
// number to a pipe (a self-pipe: all it may safely do); a watcher thread reads it and runs
// the stop on an ordinary thread of its own. No signal mask changes, so the programs that a
// program starts keep the usual dispositions. A second signal while the stop runs skips the
// waits on peers: the stop's keepers write what the program holds and the process ends with
// status 0, as when the stop's deadline passes; signals within sameRequest of the first are
// one request, since the process monitor's kill reaches a program twice, by its
// pid and by its process group. From the destructor on, both signals are ignored: the
// process is ending.
//
// The stop's bound holds from the first line of main: a signal sets the deadline of the
// broker attached (at once, or when it is attached), which bounds every remote call made from
// then on; one that comes during the start-up also cuts the start-up's calls in flight, so
// that the start-up unwinds, and a start-up that fails once a stop was asked for ends the
// program with status 0 (FailureStatus).
class StopSignals {
public:
  // While it lives, a signal sets the broker's stop deadline. Declare it right after the
  // broker, which it must not outlive.
  class Attached {
  public:
    explicit Attached(StopSignals &owner) : owner(&owner) {}
    Attached(Attached &&other) noexcept : owner(other.owner) { other.owner = nullptr; }
    Attached(const Attached &) = delete;
    Attached &operator=(const Attached &) = delete;
    Attached &operator=(Attached &&) = delete;
    ~Attached() {
      if (owner)
        owner->Detach();
    }

  private:
    StopSignals *owner;
  };

  // While it lives, the first signal runs the stop that Watch was given; its destructor
  // waits for a stop that is running. Declare it after everything the stop uses.
  class Watching {
  public:
    explicit Watching(StopSignals &owner) : owner(&owner) {}
    Watching(Watching &&other) noexcept : owner(other.owner) { other.owner = nullptr; }
    Watching(const Watching &) = delete;
    Watching &operator=(const Watching &) = delete;
    Watching &operator=(Watching &&) = delete;
    ~Watching() {
      if (owner)
        owner->Unwatch();
    }

  private:
    StopSignals *owner;
  };

  explicit StopSignals(std::chrono::milliseconds sameRequest = std::chrono::seconds(1));
  ~StopSignals();
  StopSignals(const StopSignals &) = delete;
  StopSignals &operator=(const StopSignals &) = delete;

  // On the first signal: logs it, runs stop (what the program's shutdown event runs; its
  // failure is logged) and then queues the broker's shutdown, which unsubscribes,
  // unregisters, unbinds the name and ends ListenForRequests. A signal that came before
  // Watch is acted on at once.
  Watching Watch(Logger &logger, IStoppableServer &broker, std::function<void()> stop = {});
  // From the broker's construction on, a signal (one that came already included) begins its
  // stop, IStoppableServer::stopBound from the signal.
  Attached Attach(IStoppableServer &broker);

  // After the stop's deadline, before the last resort: the orderly stop's last steps (closing
  // the ORB and the files) fit in it, and the keepers fit between it and the monitor's kill.
  static constexpr std::chrono::milliseconds lastResortGrace{400};
  // The keepers share the time from the last resort's planned start to that plus this, each
  // with a bound of its own (StopWait::RunKeepersWithin), so that the program ends 9.1 s
  // after the first signal, before the monitor's kill at 10 s with room for a loaded
  // machine; a second signal that comes earlier leaves them more, within each keeper's cap.
  static constexpr std::chrono::milliseconds keepersBound{700};
  // What the command groups still running after the keepers get between SIGTERM and their
  // end, SIGKILL halfway.
  static constexpr std::chrono::milliseconds groupsBound{200};
  // What the last lines get to reach the log before the process ends.
  static constexpr std::chrono::milliseconds logFlushBound{200};

  // For a tool run from a terminal: a hang-up (SIGHUP) stops it as SIGTERM does.
  void StopOnHangUp();

  // Whether a stop signal has come.
  bool Requested() const;
  // The exit status of a start-up that failed: 0 once a stop was asked for (the failure is
  // what the stop did to the start-up), with a line on standard error saying so; else 1.
  int FailureStatus() const;

private:
  void WatchLoop();
  void OnSignal(int number);
  // The broker's stop has begun (a hook of its StopWait told the watcher).
  void OnStopBegun();
  // The stop known to the watcher: the attached broker's, else the watched one's, else the
  // process's. With the mutex held.
  StopWait &KnownStop() const;
  // Hooks the broker's stop so that the watcher learns when it begins; with the mutex held.
  void HookStop(IStoppableServer &broker);
  // Ends the commands still running, runs the keepers (each within its bound, all by
  // keepersBound after the planned start), ends the commands they left running, tells why
  // and what was kept, and ends the process with status 0.
  [[noreturn]] void LastResort(const std::string &why);
  void StartStop(); // with the mutex held
  static void RunStop(Logger &logger, IStoppableServer &broker, const std::function<void()> &stop,
                      int number);
  void Unwatch();
  void Detach();
  // Gives the brokers known the stop's deadline; with the mutex held.
  void BeginStop();

  int pipe[2] = {-1, -1}; // the handler writes each signal's number into pipe[1]
  bool hangUp = false;    // SIGHUP stops too; set on the constructing thread

  mutable std::mutex mutex; // guards what follows
  bool requested = false;
  int signalNumber = 0;
  const std::chrono::milliseconds sameRequest;
  std::chrono::steady_clock::time_point firstSignal;
  // When the last resort ends the program; max() before the stop.
  std::chrono::steady_clock::time_point lastResortAt = std::chrono::steady_clock::time_point::max();
  StopWait::Keeper attachedHook;
  StopWait::Keeper watchedHook;
  std::function<void()> stop;
  Logger *logger = nullptr;
  IStoppableServer *broker = nullptr;
  IStoppableServer *attached = nullptr;
  std::thread stopper;

  std::thread watcher; // last: starts once the members above exist
};

} // namespace TarvoFramework
} // namespace Brinewright
