#pragma once

#include <chrono>
#include <functional>

namespace Brinewright::Testing {

// Polls a condition until it holds or the deadline passes; tests wait on
// conditions, never on fixed sleeps.
bool WaitUntil(const std::function<bool()> &condition,
               std::chrono::milliseconds deadline = std::chrono::seconds(10),
               std::chrono::milliseconds poll = std::chrono::milliseconds(5));

// The voluntary context switches of the calling thread so far (-1 when the kernel does not
// tell them): each wake-up of a wait is one, so a wait that looks at something on a timer
// shows as many of them.
long ThreadWakeUps();

} // namespace Brinewright::Testing
