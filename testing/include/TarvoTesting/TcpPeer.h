#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Brinewright::Testing {

// A plain TCP server on a free loopback port (a shore server, for example), served by one
// thread. It takes one connection at a time, keeps every byte each one sent, and sends
// what the test asks on the present one; a client that hangs up makes room for the next.
// Stopped when the object goes away.
class TcpPeer {
public:
  TcpPeer();
  ~TcpPeer();
  TcpPeer(const TcpPeer &) = delete;
  TcpPeer &operator=(const TcpPeer &) = delete;

  int Port() const { return port_; }
  // "127.0.0.1:PORT"
  std::string HostAddress() const;

  // Connections accepted so far.
  std::size_t ConnectionCount() const;
  bool Connected() const;
  // What each connection sent, oldest connection first.
  std::vector<std::string> Received() const;
  // Everything sent over all connections.
  std::string ReceivedText() const;

  // Sends on the present connection; std::logic_error when none is open,
  // std::runtime_error when the send fails.
  void Send(const std::string &data);
  // Closes the present connection, as a server that drops its client.
  void Hangup();

private:
  void Serve();
  void CloseConnection(); // with the mutex held

  int listenFd_ = -1;
  int wakePipe_[2] = {-1, -1};
  int port_ = 0;
  mutable std::mutex mutex_;
  int connectionFd_ = -1;
  bool stop_ = false;
  std::vector<std::string> received_;
  std::thread thread_;
};

} // namespace Brinewright::Testing
