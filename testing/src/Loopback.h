#pragma once

namespace Brinewright::Testing {

// A listening TCP socket on a free loopback port (close-on-exec), and its port;
// std::runtime_error naming the peer when there is none.
int ListenOnLoopback(const char *peer, int &port);

} // namespace Brinewright::Testing
