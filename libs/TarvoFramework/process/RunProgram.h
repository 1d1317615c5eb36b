#pragma once

#include <string>
#include <vector>

namespace Brinewright {
namespace TarvoFramework {

// Runs the program (found on PATH) with its arguments, the program's name first, without a
// shell, so that an argument reaches it as one argument whatever it holds, and waits for it
// to end. True when it ran and exited with status 0; false when it could not be started, was
// killed by a signal or exited with another status (and for an empty argument list). The
// child inherits the caller's descriptors, signal mask and environment. Logs nothing: for a
// logged run with a deadline use RunAndLog.
bool RunProgram(const std::vector<std::string> &arguments);

} // namespace TarvoFramework
} // namespace Brinewright
