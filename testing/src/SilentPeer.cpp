/*
 * Holds a loopback listening socket for its lifetime without accepting or answering on it;
 * Corbaloc builds the address clients use.
 */
#include "TarvoTesting/SilentPeer.h"

#include "Loopback.h"

#include <unistd.h>

namespace Brinewright::Testing {

SilentPeer::SilentPeer() : listenFd_(ListenOnLoopback("silent peer", port_)) {}

SilentPeer::~SilentPeer() {
  ::close(listenFd_);
}

std::string SilentPeer::Corbaloc(const std::string &objectKey) const {
  return "corbaloc::127.0.0.1:" + std::to_string(port_) + "/" + objectKey;
}

} // namespace Brinewright::Testing
