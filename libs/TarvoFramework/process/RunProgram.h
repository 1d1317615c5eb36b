#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace Brinewright {
namespace TarvoFramework {

// Runs the program (found on PATH) with its arguments, the program's name first, without a
// shell, so that an argument reaches it as one argument whatever it holds, and waits for it
// to end, at most bound (an archiver of a few megabytes that has not ended in ten minutes is
// stuck) and no longer than the stop (ProcessRunner). True when it ran and exited with status
// 0; false when it could not be started, was killed or ended, or exited with another status
// (and for an empty argument list). Logs nothing: for a logged run use RunAndLog.
bool RunProgram(const std::vector<std::string> &arguments,
                std::chrono::milliseconds bound = std::chrono::minutes(10));

} // namespace TarvoFramework
} // namespace Brinewright
