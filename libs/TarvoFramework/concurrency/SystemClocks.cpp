/*
 * Reads the uptime, the monotonic clock and the wall clock for the rest of the framework. The
 * uptime and monotonic readings fall back to another source when theirs cannot be read, while the
 * wall clock reading reports failure instead. The one piece of shared state is an atomic step in
 * nanoseconds that shifts wall clock readings alone.
 */
#include "TarvoFramework/concurrency/SystemClocks.h"

#include <atomic>
#include <cstdint>
#include <cstdio>

namespace Brinewright {
namespace TarvoFramework {

namespace {

constexpr std::int64_t NanosPerSecond = 1000000000;

// The first number of /proc/uptime. The file is always there on the target; should it ever
// be unreadable, the same clock is read directly rather than failing every timer.
template <class T> T Get() {
  if (FILE *file = std::fopen("/proc/uptime", "r")) {
    double uptime = 0, idle = 0;
    // One converted field is enough for success, since only the uptime is used.
    int fields = std::fscanf(file, "%lf %lf", &uptime, &idle);
    std::fclose(file);
    if (fields >= 1)
      return static_cast<T>(uptime);
  }
  return static_cast<T>(UpTimeClock::Seconds(UpTimeClock::now()));
}

std::atomic<std::int64_t> simulatedWallClockStepNs{0};

} // namespace

double GetSystemUpTimeSecondsDouble() {
  return Get<double>();
}

void GetSystemUpTimeSeconds(double &seconds) {
  seconds = GetSystemUpTimeSecondsDouble();
}

float GetSystemUpTimeSeconds() {
  return Get<float>();
}

void GetSystemUpTimeSeconds(float &seconds) {
  seconds = GetSystemUpTimeSeconds();
}

double GetMonotonicTimerSeconds() {
  timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0)
    return GetSystemUpTimeSecondsDouble();
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

UpTimeClock::time_point UpTimeClock::now() noexcept {
  timespec now{};
  if (clock_gettime(CLOCK_BOOTTIME, &now) != 0)
    clock_gettime(CLOCK_MONOTONIC, &now);
  // The seconds are widened to 64 bits before the multiplication; 12 s and 500000000 ns give
  // 12500000000.
  return time_point(duration(static_cast<std::int64_t>(now.tv_sec) * NanosPerSecond + now.tv_nsec));
}

double UpTimeClock::Seconds(time_point t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}

UpTimeClock::time_point UpTimeClock::FromSeconds(double seconds) {
  return time_point(std::chrono::duration_cast<duration>(std::chrono::duration<double>(seconds)));
}

bool GetWallClockTimeSpec(timespec &now) {
  if (clock_gettime(CLOCK_REALTIME, &now) != 0)
    return false;
  std::int64_t step = simulatedWallClockStepNs.load();
  if (step != 0) {
    // Adding in one nanosecond count carries between the fields: 10 s 900000000 ns stepped by 0.2
    // s becomes 11100000000 ns, split again into 11 s and 100000000 ns.
    std::int64_t ns = static_cast<std::int64_t>(now.tv_sec) * NanosPerSecond + now.tv_nsec + step;
    now.tv_sec = static_cast<time_t>(ns / NanosPerSecond);
    now.tv_nsec = static_cast<long>(ns % NanosPerSecond);
  }
  return true;
}

void SimulateWallClockStep(double seconds) {
  // The atomic addition keeps steps made by several threads at once from being lost; a negative
  // step sets the clock back.
  simulatedWallClockStepNs += static_cast<std::int64_t>(seconds * 1e9);
}

void ClearSimulatedWallClockSteps() {
  simulatedWallClockStepNs = 0;
}

} // namespace TarvoFramework
} // namespace Brinewright
