// The thread a simulator serves its line on.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace Brinewright {
namespace Simulators {

// Runs the simulator's turn again and again, each time with the simulator's lock held (a
// turn lets go of it while it waits on the line), until the simulator stops it. A turn that
// throws ends the thread: the line is gone, and the simulator falls silent, saying why on
// standard error.
//
// Declared as the simulator's last member, it stops the thread before the members the turn
// uses go.
class SimulatorThread {
public:
  using Lock = std::unique_lock<std::mutex>;
  using Turn = std::function<void(Lock &)>;

  // The name starts the line that says why the simulator fell silent.
  SimulatorThread(std::mutex &mutex, std::string name);
  ~SimulatorThread() { Stop(); }
  SimulatorThread(const SimulatorThread &) = delete;
  SimulatorThread &operator=(const SimulatorThread &) = delete;

  void Start(Turn turn);
  // Ends the turns and waits for the thread; the caller does not hold the lock.
  void Stop();
  // Whether the turns are to end; the caller holds the lock.
  bool Stopping() const { return stopping; }

private:
  void Run();

  std::mutex &mutex;
  const std::string name;
  Turn turn;
  bool stopping = false; // under the lock
  std::thread thread;
};

} // namespace Simulators
} // namespace Brinewright
