#pragma once

#include "SimulatorLine.h"
#include "SimulatorThread.h"

#include <atomic>
#include <mutex>
#include <string>

namespace Brinewright {
namespace GPSSim {

// A GPS receiver on a pseudo-terminal, for the demo: on every whole second of the system
// clock it sends one burst of ZDA, GST, GGA, VTG and RMC sentences with that second and a
// fixed position. The GPS listener opens the link path as its port.
class GPSSimulator {
public:
  GPSSimulator(const std::string &linkPath, double latitude, double longitude);
  GPSSimulator(const GPSSimulator &) = delete;
  GPSSimulator &operator=(const GPSSimulator &) = delete;

  const std::string &LinkPath() const { return line.LinkPath(); }
  std::size_t BurstsSent() const { return bursts; }

  // The sentences of one burst for the given UTC time.
  static std::string Burst(std::time_t second, double latitude, double longitude);

private:
  using Lock = std::unique_lock<std::mutex>;

  void Turn(Lock &lock);

  const double latitude;
  const double longitude;
  Simulators::SimulatorLine line;
  std::mutex mutex;
  std::atomic<std::size_t> bursts{0};
  // Last: its thread uses the members above.
  Simulators::SimulatorThread worker{mutex, "GPSSimulator"};
};

} // namespace GPSSim
} // namespace Brinewright
