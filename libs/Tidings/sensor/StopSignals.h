#pragma once

#include "TarvoFramework/broker/BwtTarvoIObjectBroker.h"
#include "TarvoFramework/logging/Logger.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace Brinewright {
namespace Tidings {

// Turns SIGTERM and SIGINT into the program's orderly stop, the one the program's shutdown
// event runs, since the process monitor and operators stop programs with these signals.
//
// Constructed first in main, one per process. Its signal handler only writes the signal's
// number to a pipe (a self-pipe: all it may safely do); a watcher thread reads it and runs
// the stop on an ordinary thread of its own. No signal mask changes, so the programs that a
// program starts keep the usual dispositions. A second signal while the stop runs ends the
// process at once with status 128 + the signal number; signals within sameRequest of the
// first are one request, since the process monitor's kill reaches a program twice, by its
// pid and by its process group. From the destructor on, both signals are ignored: the
// process is ending.
class StopSignals {
public:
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
  Watching Watch(TarvoFramework::Logger &logger, TarvoFramework::IObjectBroker &broker,
                 std::function<void()> stop = {});

private:
  void WatchLoop();
  void OnSignal(int number);
  void StartStop(); // with the mutex held
  static void RunStop(TarvoFramework::Logger &logger, TarvoFramework::IObjectBroker &broker,
                      const std::function<void()> &stop, int number);
  void Unwatch();

  int pipe[2] = {-1, -1}; // the handler writes each signal's number into pipe[1]

  std::mutex mutex; // guards what follows
  bool requested = false;
  int signalNumber = 0;
  const std::chrono::milliseconds sameRequest;
  std::chrono::steady_clock::time_point firstSignal;
  std::function<void()> stop;
  TarvoFramework::Logger *logger = nullptr;
  TarvoFramework::IObjectBroker *broker = nullptr;
  std::thread stopper;

  std::thread watcher; // last: starts once the members above exist
};

} // namespace Tidings
} // namespace Brinewright
