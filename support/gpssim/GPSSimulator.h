#pragma once

#include "TarvoFramework/PseudoTerminalMaster.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace Brinewright {
namespace GPSSim {

// A GPS receiver on a pseudo-terminal, for the demo: on every whole second of the system
// clock it sends one burst of ZDA, GST, GGA, VTG and RMC sentences with that second and a
// fixed position. The GPS listener opens the link path as its port.
class GPSSimulator {
public:
  GPSSimulator(const std::string &linkPath, double latitude, double longitude);
  ~GPSSimulator();
  GPSSimulator(const GPSSimulator &) = delete;
  GPSSimulator &operator=(const GPSSimulator &) = delete;

  const std::string &LinkPath() const { return linkPath; }
  std::size_t BurstsSent() const { return bursts; }

  // The sentences of one burst for the given UTC time.
  static std::string Burst(std::time_t second, double latitude, double longitude);

private:
  void Run();

  const std::string linkPath;
  const double latitude;
  const double longitude;
  TarvoFramework::PseudoTerminalMaster port;
  int slaveProbe = -1; // tells how much the listener has left unread
  std::atomic<bool> stopping{false};
  std::atomic<std::size_t> bursts{0};
  std::thread worker;
};

} // namespace GPSSim
} // namespace Brinewright
