// Poses as the optical triplet sensor: a sample line each second while running, the menu
// after "!!!!!", and "$run", "$mnu" and "$sto" while stopped.
#pragma once

#include "SimulatorPort.h"
#include "TarvoFramework/concurrency/Semaphore.h"
#include "TarvoFramework/concurrency/ThreadSafeQueue.h"

#include <memory>
#include <mutex>
#include <string>

namespace Brinewright {
namespace Simulators {

class OpticsSensorSimulator {
public:
  static const char *const SampleLine;

  explicit OpticsSensorSimulator(const std::string &linkPath);
  // The sampling and reply loop; returns once Stop has been called.
  void Run();
  // Ends Run; from any thread.
  void Stop();

private:
  // Listener thread: commands arrive as whole blocks.
  void OnReceive(const TarvoFramework::ByteArray &block);
  void QueueMenu();
  void WriteSample();
  void WriteQueuedReplies();

  std::string linkPath;
  TarvoFramework::Semaphore wake{0, false};
  std::mutex stateLock; // running, stopping, interval and last sample time
  // Up time in seconds; double, as a float loses whole seconds after a few months up.
  double lastSampleTime = 0;
  bool running = true;
  bool stopping = false;
  double sampleInterval = 1.0;
  TarvoFramework::ThreadSafeQueue<std::string> replies{1000};
  std::unique_ptr<SimulatorPort> port; // last: its listener calls into the members above
};

} // namespace Simulators
} // namespace Brinewright
