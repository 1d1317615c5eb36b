/*
 * Reads the system clock, logs the reading and returns it as seconds.
 */
#include "Tidings/server/LoggedPing.h"

#include "TarvoFramework/values/Exception.h"

#include <cerrno>
#include <iomanip>
#include <sstream>
#include <sys/time.h>

namespace Brinewright {
namespace Tidings {

using TarvoFramework::Logger;

double LoggedPing(Logger &logger, const std::string &prefix) {
  timeval now{};
  const bool read = gettimeofday(&now, nullptr) == 0;
  // Saved at once, before the stream calls below can change errno.
  const int error = errno;
  const double value = read ? static_cast<double>(now.tv_sec) + now.tv_usec / 1e6 : 0.0;
  std::ostringstream line;
  // Present-day seconds take ten digits, which leaves five decimals: 1700000000.123456 is logged
  // as 1700000000.12346, while the returned value is not rounded this way.
  line << std::setprecision(15) << prefix;
  if (!read)
    line << "(gettimeofday returned error #" << error << " '"
         << TarvoFramework::GetErrorDescription(error) << "') ";
  line << value;
  Logger::Locked(logger)->Write(Logger::LT_INFO, line.str().c_str());
  return value;
}

} // namespace Tidings
} // namespace Brinewright
