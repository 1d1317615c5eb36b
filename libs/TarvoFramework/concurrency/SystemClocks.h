#pragma once

#include <chrono>
#include <ctime>

namespace Brinewright {
namespace TarvoFramework {

// The uptime: seconds since the system booted, the first number of /proc/uptime.
double GetSystemUpTimeSecondsDouble();
void GetSystemUpTimeSeconds(double &seconds);
// The float form loses precision as the uptime grows (about 0.06 s after 12 days); callers
// keep it, but the framework's own timer and wait arithmetic uses UpTimeClock.
float GetSystemUpTimeSeconds();
void GetSystemUpTimeSeconds(float &seconds);

// CLOCK_MONOTONIC in seconds; the uptime when that clock cannot be read.
double GetMonotonicTimerSeconds();

// The uptime at full precision (CLOCK_BOOTTIME, the clock behind /proc/uptime) as a
// std::chrono clock. Like the uptime it does not follow steps of the wall clock.
struct UpTimeClock {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<UpTimeClock>;
  static constexpr bool is_steady = true;

  static time_point now() noexcept;
  // Seconds since boot, the scale of GetSystemUpTimeSeconds.
  static double Seconds(time_point t);
  static time_point FromSeconds(double seconds);
};

// The wall clock (CLOCK_REALTIME) as the framework reads it, for the operations that take
// absolute deadlines. False, with errno set, when the clock cannot be read.
bool GetWallClockTimeSpec(timespec &now);

// Test seam: from now on GetWallClockTimeSpec reads as if the system clock had been
// stepped by this many seconds (steps add up). The system steps its clock from GPS time,
// so tests use this to show that no time-out follows such a step.
void SimulateWallClockStep(double seconds);
void ClearSimulatedWallClockSteps();

} // namespace TarvoFramework
} // namespace Brinewright
