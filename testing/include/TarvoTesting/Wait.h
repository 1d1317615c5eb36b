#pragma once

#include <chrono>
#include <functional>

namespace Brinewright::Testing {

// Polls a condition until it holds or the deadline passes; tests wait on
// conditions, never on fixed sleeps.
bool WaitUntil(const std::function<bool()> &condition,
               std::chrono::milliseconds deadline = std::chrono::seconds(10),
               std::chrono::milliseconds poll = std::chrono::milliseconds(5));

} // namespace Brinewright::Testing
