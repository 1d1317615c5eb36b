#pragma once

#include <sys/time.h>

namespace Brinewright::Testing {

// The timeval of whole seconds and microseconds, as events and records keep their times.
inline timeval Time(long seconds, long microseconds) {
  timeval t{};
  t.tv_sec = seconds;
  t.tv_usec = microseconds;
  return t;
}

} // namespace Brinewright::Testing
