#pragma once

#include "TarvoFramework/concurrency/Semaphore.h"
#include "TarvoFramework/concurrency/SignalSubscriber.h"
#include "TarvoFramework/process/Pipes.h"

#include <atomic>
#include <boost/shared_ptr.hpp>
#include <boost/signals2/signal.hpp>
#include <boost/thread/thread.hpp>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>

namespace Brinewright {
namespace TarvoFramework {

// A local stream socket named in the abstract namespace: a client connects, writes and
// reads; a server listens on a thread of its own and hands each accepted connection to its
// subscribers as a new DomainSocket. Interrupted calls are repeated; failures are
// exceptions naming the operation.
//
// The abstract namespace has no file permissions, so the server accepts a connection only
// from a peer running as the same user id as the server, or as root.
//
// No lock: one thread at a time uses a client or connection object; StartServer and
// StopServer run on the owner's thread.
class DomainSocket {
public:
  class SystemError : public std::runtime_error {
  public:
    SystemError(const std::string &text, int error);
    // Takes the calling thread's current error number.
    explicit SystemError(const std::string &text);
    int Error() const { return error_; }
    static std::string describe(int error);
    static std::string MakeSystemErrorMessage(const std::string &text, int error);

  private:
    int error_;
  };

  using ConnectionSignal =
      boost::signals2::signal<void(DomainSocket &, boost::shared_ptr<DomainSocket>)>;

  // readBufferSize is the most bytes one Read returns (at least 1).
  DomainSocket(const std::string &advertisedName, unsigned int readBufferSize);
  virtual ~DomainSocket();
  DomainSocket(const DomainSocket &) = delete;
  DomainSocket &operator=(const DomainSocket &) = delete;

  const std::string &GetAdvertisedName() const { return advertisedName_; }
  int GetFileDescriptor() const { return fd_; }

  // The slot runs on the listener thread, one connection at a time; keeping the pointer
  // keeps the connection open.
  SignalConnection Subscribe(const ConnectionSignal::slot_type &slot);

  // Opens, binds and listens, and returns once the listener thread runs. The flag has no
  // effect.
  void StartServer(bool unused, int backlog);
  // Ends the listener thread and closes the listening socket.
  void StopServer();
  // Waits for one connection (timeoutMs negative: without limit); an empty pointer when none
  // came, or when the peer is another user.
  boost::shared_ptr<DomainSocket> ListenForConnection(int timeoutMs);
  void ListenerThread();

  void ConnectToServer();
  // One read of at most the buffer size; empty when the peer has shut down its writing.
  void Read(std::string &result);
  void Write(const void *data, unsigned int length, bool shutdownWritesAfter);
  void Write(const std::string &data, bool shutdownWritesAfter);
  void ShutdownWrites();

  // Waits until either descriptor is readable or has an exceptional condition; returns the
  // number of ready descriptors, 0 when the time ran out.
  static int Wait(int firstFd, int secondFd, int timeoutMs);
  static void MakeAddress(const std::string &name, sockaddr_un &address, socklen_t &length);

private:
  // A connection accepted by a server.
  DomainSocket(const std::string &advertisedName, unsigned int readBufferSize, int fd);
  static bool PeerIsTrusted(int fd);
  void CloseSocket();

  std::string advertisedName_;
  unsigned int readBufferSize_;
  ConnectionSignal connectionSignal_;
  int fd_ = -1;
  int backlog_ = 3;
  std::atomic<bool> running_{false};
  sockaddr_un address_;
  socklen_t addressLength_ = 0;
  Semaphore startSemaphore_;
  boost::shared_ptr<boost::thread> listenerThread_;
  Pipes wakeupPipe_;
};

} // namespace TarvoFramework
} // namespace Brinewright
