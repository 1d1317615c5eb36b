// Poses as a modem: answers an exact "AT\r" with "OK\r\n" and sends a time stamp every
// 10 seconds.
#pragma once

#include "SimulatorPort.h"
#include "TarvoFramework/concurrency/Semaphore.h"
#include "TarvoFramework/logging/StdOutLogger.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Brinewright {
namespace Simulators {

class Fakemodem {
public:
  // The arguments after the program name: exactly the link path; std::invalid_argument
  // otherwise.
  explicit Fakemodem(const std::vector<std::string> &arguments);
  // Sends a time stamp every 10 s until the process ends.
  void Run();

private:
  static std::string LinkPath(const std::vector<std::string> &arguments);
  void OnReceive(const TarvoFramework::ByteArray &block);
  void Transmit(const std::string &bytes);

  std::string linkPath;
  TarvoFramework::Semaphore stop{0, false}; // nothing posts it yet
  TarvoFramework::StdOutLogger logger{"Fakemodem", 1, TarvoFramework::Logger::LT_INFO};
  // The listener starts inside the port's constructor and may answer before the pointer is
  // set: the constructor holds this mutex until it is, and Transmit takes it.
  std::mutex portMutex;
  std::unique_ptr<SimulatorPort> port; // last: its listener calls into the members above
};

} // namespace Simulators
} // namespace Brinewright
