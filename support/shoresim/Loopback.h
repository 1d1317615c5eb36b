#pragma once

namespace Brinewright {
namespace ShoreSim {

// A listening TCP socket on the loopback address at the port (0: a free one, written back
// into port); std::runtime_error when it cannot listen.
int ListenOnLoopback(int &port);

// Waits for the descriptor to be readable; false past the time-out.
bool Readable(int fd, int timeoutMs);

} // namespace ShoreSim
} // namespace Brinewright
