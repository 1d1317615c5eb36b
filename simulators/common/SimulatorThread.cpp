/*
 * Start stores the turn before it launches the thread, Run repeats the turn under the shared
 * mutex, and Stop sets a flag that Run checks between turns.
 */
#include "SimulatorThread.h"

#include <cstdio>
#include <exception>

namespace Brinewright {
namespace Simulators {

SimulatorThread::SimulatorThread(std::mutex &mutex, std::string name)
    : mutex(mutex), name(std::move(name)) {}

void SimulatorThread::Start(Turn value) {
  turn = std::move(value);
  thread = std::thread([this] { Run(); });
}

void SimulatorThread::Stop() {
  {
    // The inner block releases the lock before the join, because the thread must hold it to see
    // the flag and finish.
    Lock lock(mutex);
    stopping = true;
  }
  if (thread.joinable())
    thread.join();
}

void SimulatorThread::Run() {
  try {
    Lock lock(mutex);
    while (!stopping)
      turn(lock);
  } catch (const std::exception &e) {
    // The line is gone; the simulator falls silent.
    std::fprintf(stderr, "%s: %s\n", name.c_str(), e.what());
  }
}

} // namespace Simulators
} // namespace Brinewright
