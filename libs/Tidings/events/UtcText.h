#pragma once

#include <ctime>
#include <iomanip>
#include <ostream>
#include <sys/time.h>

namespace Brinewright {
namespace Tidings {

// "YYYY/MM/DD hh:mm:ss.mmm" in UTC, milliseconds rounded from the microseconds.
// Microseconds from 999500 round to a four-digit "1000" rather than carrying
// into the seconds, so that the seconds shown are the event's own.
inline void WriteUtcTime(std::ostream &stream, const timeval &time) {
  const time_t seconds = time.tv_sec;
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  const char fill = stream.fill('0');
  stream << std::setw(4) << parts.tm_year + 1900 << "/" << std::setw(2) << parts.tm_mon + 1 << "/"
         << std::setw(2) << parts.tm_mday << " " << std::setw(2) << parts.tm_hour << ":"
         << std::setw(2) << parts.tm_min << ":" << std::setw(2) << parts.tm_sec << "."
         << std::setw(3) << (time.tv_usec + 500) / 1000;
  stream.fill(fill);
}

} // namespace Tidings
} // namespace Brinewright
