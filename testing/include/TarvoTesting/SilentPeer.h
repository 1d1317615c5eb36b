#pragma once

#include <string>

namespace Brinewright::Testing {

// A peer in "another process" that takes every connection and never answers: a loopback
// listener that reads nothing. Calls to it run into the caller's time-out, as calls to a hung
// program at sea would (calls within one process bypass the ORB's time-out).
class SilentPeer {
public:
  SilentPeer();
  ~SilentPeer();
  SilentPeer(const SilentPeer &) = delete;
  SilentPeer &operator=(const SilentPeer &) = delete;

  int Port() const { return port_; }
  // "corbaloc::127.0.0.1:PORT/KEY": an object reference that leads to this peer.
  std::string Corbaloc(const std::string &objectKey) const;

private:
  int listenFd_ = -1;
  int port_ = 0;
};

} // namespace Brinewright::Testing
