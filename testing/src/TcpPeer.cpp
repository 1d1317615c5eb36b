/*
 * Serves one loopback connection at a time and keeps the bytes of each connection as a separate
 * string. Serve runs on its own thread while the test calls Send, Hangup and the readers; mutex_
 * guards connectionFd_, received_ and stop_. While a connection is open the listening socket is
 * not polled, so a further client is not accepted until it closes.
 */
#include "TarvoTesting/TcpPeer.h"

#include "Loopback.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace Brinewright::Testing {

TcpPeer::TcpPeer() {
  if (::pipe2(wakePipe_, O_CLOEXEC) != 0)
    throw std::runtime_error("TcpPeer: pipe failed");
  // The destructor does not run when a constructor throws, so the pipe is closed by hand here.
  try {
    listenFd_ = ListenOnLoopback("TcpPeer", port_);
  } catch (const std::exception &) {
    ::close(wakePipe_[0]);
    ::close(wakePipe_[1]);
    throw;
  }
  // Started last, because Serve uses the pipe and the listening socket at once.
  thread_ = std::thread([this] { Serve(); });
}

TcpPeer::~TcpPeer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  // Written after stop_ is set, so that the woken thread finds it true.
  const char wake = 'x';
  (void)!::write(wakePipe_[1], &wake, 1);
  // Joined before the descriptors are closed, so that Serve cannot poll a closed or reused number.
  thread_.join();
  CloseConnection();
  ::close(listenFd_);
  ::close(wakePipe_[0]);
  ::close(wakePipe_[1]);
}

std::string TcpPeer::HostAddress() const {
  return "127.0.0.1:" + std::to_string(port_);
}

std::size_t TcpPeer::ConnectionCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Closed connections count too, as their strings stay in received_.
  return received_.size();
}

bool TcpPeer::Connected() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connectionFd_ != -1;
}

std::vector<std::string> TcpPeer::Received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

std::string TcpPeer::ReceivedText() const {
  std::string text;
  for (const std::string &part : Received())
    text += part;
  return text;
}

void TcpPeer::Send(const std::string &data) {
  // Held for the whole send, so that Hangup cannot close the descriptor halfway.
  std::lock_guard<std::mutex> lock(mutex_);
  if (connectionFd_ == -1)
    throw std::logic_error("TcpPeer::Send: no connection is open");
  std::size_t sent = 0;
  while (sent < data.size()) {
    // MSG_NOSIGNAL turns a vanished peer into an error instead of a SIGPIPE. A short send
    // continues from sent.
    const ssize_t n = ::send(connectionFd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      throw std::runtime_error("TcpPeer::Send: send failed");
    sent += static_cast<std::size_t>(n);
  }
}

void TcpPeer::Hangup() {
  std::lock_guard<std::mutex> lock(mutex_);
  CloseConnection();
}

// The caller holds mutex_, or has already joined the thread. The -1 makes a repeated call
// harmless.
void TcpPeer::CloseConnection() {
  if (connectionFd_ != -1)
    ::close(connectionFd_);
  connectionFd_ = -1;
}

// Waits on the wake pipe, then the present connection or else the listening socket. The
// descriptor is read under the mutex, so that Hangup on the test's thread and a read here
// never use a closed number.
void TcpPeer::Serve() {
  for (;;) {
    int fd;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_)
        return;
      fd = connectionFd_ != -1 ? connectionFd_ : listenFd_;
    }
    // A bounded wait, so that a Hangup that closed fd is noticed on the next round.
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
    const int ready = ::poll(fds, 2, 100);
    if (ready < 0 && errno != EINTR)
      return;
    // Timeouts, interrupts and the wake byte all lead back to the check of stop_.
    if (ready <= 0 || fds[1].revents != 0)
      continue;
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd == listenFd_) {
      const int accepted = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (accepted >= 0) {
        connectionFd_ = accepted;
        received_.emplace_back();
      }
      continue;
    }
    if (fd != connectionFd_)
      continue; // hung up meanwhile
    char chunk[4096];
    // Must not block: mutex_ is held, and Send and Hangup would wait along with it.
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n > 0)
      received_.back().append(chunk, static_cast<std::size_t>(n));
    else if (n == 0 || (errno != EINTR && errno != EAGAIN))
      CloseConnection();
  }
}

} // namespace Brinewright::Testing
