/*
 * Makes listening TCP sockets that only this host can reach, and waits on descriptors with a
 * time-out.
 */
#include "Loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace Brinewright {
namespace ShoreSim {

int ListenOnLoopback(int &port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    throw std::runtime_error("ShoreSim: cannot make a socket");
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  // Up to 8 connections may wait to be accepted. On failure the descriptor is closed before the
  // throw, as no caller would hold it.
  if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(fd, 8) != 0) {
    close(fd);
    throw std::runtime_error("ShoreSim: cannot listen on loopback port " + std::to_string(port));
  }
  // For port 0 the system chose the number during bind, so it is read back here.
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
  port = ntohs(address.sin_port);
  return fd;
}

bool Readable(int fd, int timeoutMs) {
  // A hang-up or error also counts as readable, so a following read may return 0 or less.
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, timeoutMs) > 0;
}

} // namespace ShoreSim
} // namespace Brinewright
