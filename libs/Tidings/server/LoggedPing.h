#pragma once

#include "TarvoFramework/logging/Logger.h"

#include <string>

namespace Brinewright {
namespace Tidings {

// The answer of a server's Ping: seconds since 1970-01-01 UTC with the microseconds, or 0
// when the clock cannot be read. Logs at LT_INFO the prefix, the clock's error when there
// is one, and the value with 15 significant digits.
double LoggedPing(TarvoFramework::Logger &logger, const std::string &prefix);

} // namespace Tidings
} // namespace Brinewright
