#pragma once

#include "TarvoFramework/logging/Logger.h"

#include <string>
#include <vector>

namespace Brinewright {
namespace TarvoFramework {

// Runs the program (found on PATH) with its arguments, no shell, so that no
// argument is read by a shell, and waits for it (ProcessRunner), at most ten
// minutes (an archiver of a few megabytes that has not ended by then is stuck,
// and is killed) and no longer than the stop. True when it exited with 0.
// Every outcome is logged.
bool RunAndLog(Logger &logger, const std::vector<std::string> &command);

} // namespace TarvoFramework
} // namespace Brinewright
