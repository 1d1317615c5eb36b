#pragma once

#include "TarvoFramework/stop/StopWait.h"

#include <chrono>

namespace Brinewright {
namespace TarvoFramework {

// What a program's stop acts on: the server's stop, its deadline, and the end of its serving.
// The object broker is one; the stop signals take this, so that they stand below the broker.
class IStoppableServer {
public:
  typedef StopWait::Clock StopClock;
  // The stop's bound, for every remote call the program makes while it stops: the process
  // monitor kills a program that has not ended 10 s after its stop signal, and the last
  // steps (closing the ORB, the files) need a moment of their own.
  static constexpr std::chrono::seconds stopBound{8};

  // The server's stop, for the program's own waits.
  virtual StopWait &Stop() const = 0;
  // Marks the start of the program's stop, to end by the deadline; the earliest deadline
  // given holds, and every wait made through Stop() ends then.
  virtual void BeginStop(StopClock::time_point deadline) = 0;
  // Ends the serving from another thread than the one that serves, without waiting for it.
  virtual void QueueShutdown() = 0;

protected:
  IStoppableServer() = default;
  IStoppableServer(const IStoppableServer &) = default;
  IStoppableServer &operator=(const IStoppableServer &) = default;
  ~IStoppableServer() = default;
};

} // namespace TarvoFramework
} // namespace Brinewright
