#pragma once

#include <string>

namespace Brinewright {
namespace FixwatchLib {

// Waits for one edge of the PPS line on the sysfs GPIO value file
// "/sys/class/gpio/gpio<gpio>/value" (export and edge detection are the system's work).
// Returns 0 for an edge, 1 on time-out, 2 when the value file cannot be opened, 3 when poll
// fails; with throwOnError, cases 1 to 3 throw instead (the time-out's text begins with
// "Timeout").
int AwaitPPS(unsigned gpio, int timeoutMs, bool throwOnError);
// The same under another sysfs root than "/sys/class/gpio".
int AwaitPPS(const std::string &gpioRoot, unsigned gpio, int timeoutMs, bool throwOnError);

} // namespace FixwatchLib
} // namespace Brinewright
