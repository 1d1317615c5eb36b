#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace Brinewright::Vx9RemotingLib::Testing {

// A loopback port that is bound but never listens, so every connection to it
// is refused for as long as the object lives (no other test can take it).
class RefusingPort {
public:
  RefusingPort() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
      throw std::runtime_error("RefusingPort: cannot bind a loopback port");
    port = ntohs(addr.sin_port);
  }
  ~RefusingPort() { ::close(fd); }
  RefusingPort(const RefusingPort &) = delete;
  RefusingPort &operator=(const RefusingPort &) = delete;

  std::string HostAddress() const { return "127.0.0.1:" + std::to_string(port); }

private:
  int fd = -1;
  int port = 0;
};

} // namespace Brinewright::Vx9RemotingLib::Testing
