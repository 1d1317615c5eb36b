#include "TarvoFramework/process/DomainSocket.h"
#include "TarvoFramework/stop/OwnerWait.h"

#include "TarvoFramework/values/Exception.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sstream>
#include <unistd.h>

namespace Brinewright {
namespace TarvoFramework {

namespace {

const std::size_t MaxNameBytes = sizeof(sockaddr_un::sun_path) - 1;

} // namespace

DomainSocket::SystemError::SystemError(const std::string &text, int error)
    : std::runtime_error(MakeSystemErrorMessage(text, error)), error_(error) {}

DomainSocket::SystemError::SystemError(const std::string &text) : SystemError(text, errno) {}

std::string DomainSocket::SystemError::describe(int error) {
  return GetErrorDescription(error);
}

std::string DomainSocket::SystemError::MakeSystemErrorMessage(const std::string &text, int error) {
  std::ostringstream message;
  message << text << " (error #" << error << ": " << describe(error) << ")";
  return message.str();
}

DomainSocket::DomainSocket(const std::string &advertisedName, unsigned int readBufferSize)
    : DomainSocket(advertisedName, readBufferSize, -1) {}

DomainSocket::DomainSocket(const std::string &advertisedName, unsigned int readBufferSize, int fd)
    : advertisedName_(advertisedName), readBufferSize_(readBufferSize), fd_(fd),
      startSemaphore_(1, false), wakeupPipe_(true, true) {
  if (readBufferSize_ == 0) {
    CloseSocket();
    throw std::invalid_argument("DomainSocket read buffer size must be at least 1");
  }
  MakeAddress(advertisedName_, address_, addressLength_);
}

DomainSocket::~DomainSocket() {
  try {
    StopServer();
  } catch (const std::exception &) {
    // Joining cannot fail for a thread of ours; nothing to add to a destructor.
  }
  CloseSocket();
}

SignalConnection DomainSocket::Subscribe(const ConnectionSignal::slot_type &slot) {
  return GenericSubscribe(connectionSignal_, slot);
}

void DomainSocket::StartServer(bool, int backlog) {
  if (listenerThread_)
    throw std::runtime_error(
        "DomainSocket::StartServer: the listener thread has already been started");
  if (fd_ != -1)
    throw std::runtime_error("DomainSocket::StartServer: the socket is already open");
  backlog_ = backlog;
  // A wake-up byte left by an earlier StopServer must not end the new thread at once.
  wakeupPipe_.Create();

  // Non-blocking, so that a connection that vanishes between the wait and accept cannot
  // hold the listener thread inside accept.
  int fd;
  do {
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  } while (fd == -1 && errno == EINTR);
  if (fd == -1) {
    const int error = errno;
    throw SystemError("DomainSocket::StartServer: socket(AF_UNIX,SOCK_STREAM,0) failed", error);
  }
  fd_ = fd;
  try {
    int result;
    do {
      result = ::bind(fd_, reinterpret_cast<const sockaddr *>(&address_), addressLength_);
    } while (result == -1 && errno == EINTR);
    if (result == -1) {
      const int error = errno;
      throw SystemError("DomainSocket::StartServer: bind() failed", error);
    }
    do {
      result = ::listen(fd_, backlog_);
    } while (result == -1 && errno == EINTR);
    if (result == -1) {
      const int error = errno;
      throw SystemError("DomainSocket::StartServer: listen() failed", error);
    }

    startSemaphore_.SetCount(0);
    running_ = true;
    listenerThread_.reset(new boost::thread(&DomainSocket::ListenerThread, this));
  } catch (const std::exception &) {
    running_ = false;
    CloseSocket();
    throw;
  }
  if (!AcquireUntilOwnerStops(StopWait::Process(), startSemaphore_))
    throw SystemError("DomainSocket::StartServer: the listener did not start before the stop's "
                      "deadline");
}

void DomainSocket::StopServer() {
  if (!listenerThread_)
    return;
  running_ = false;
  if (wakeupPipe_.WritePipeOpen()) {
    const char wake = 'A';
    while (::write(wakeupPipe_.WritePipe(), &wake, 1) == -1 && errno == EINTR) {
    }
  }
  // The socket is closed only after the thread has gone, so that its wait never meets a
  // closed (or reused) descriptor.
  if (listenerThread_->get_id() == boost::this_thread::get_id())
    listenerThread_->detach(); // stopped from a slot: the thread ends when the slot returns
  else
    listenerThread_->join();
  listenerThread_.reset();
  CloseSocket();
}

boost::shared_ptr<DomainSocket> DomainSocket::ListenForConnection(int timeoutMs) {
  if (fd_ == -1)
    throw std::runtime_error("DomainSocket::ListenForConnection: the socket is not open");
  const int wakeupFd = wakeupPipe_.ReadPipeOpen() ? wakeupPipe_.ReadPipe() : -1;
  if (Wait(fd_, wakeupFd, timeoutMs) != 1)
    return boost::shared_ptr<DomainSocket>();
  // When the one ready descriptor is the wake-up pipe, the non-blocking accept finds nothing.
  int fd;
  do {
    fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  } while (fd == -1 && errno == EINTR);
  if (fd == -1)
    return boost::shared_ptr<DomainSocket>();
  if (!PeerIsTrusted(fd)) {
    ::close(fd);
    return boost::shared_ptr<DomainSocket>();
  }
  return boost::shared_ptr<DomainSocket>(new DomainSocket(advertisedName_, readBufferSize_, fd));
}

bool DomainSocket::PeerIsTrusted(int fd) {
  ucred peer;
  socklen_t length = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == -1)
    return false;
  return peer.uid == ::geteuid() || peer.uid == 0;
}

void DomainSocket::ListenerThread() {
  startSemaphore_.Post();
  try {
    while (running_) {
      boost::shared_ptr<DomainSocket> connection = ListenForConnection(-1);
      if (connection)
        connectionSignal_(*this, connection);
    }
  } catch (const std::exception &) {
    // The server has no logger: a failure ends the thread quietly, and StopServer still
    // joins it.
  }
}

void DomainSocket::ConnectToServer() {
  if (fd_ != -1)
    throw std::runtime_error("DomainSocket::ConnectToServer: socket is open");
  MakeAddress(advertisedName_, address_, addressLength_);
  int fd;
  do {
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  } while (fd == -1 && errno == EINTR);
  if (fd == -1) {
    const int error = errno;
    throw SystemError("DomainSocket::ConnectToServer: socket(AF_UNIX,SOCK_STREAM,0) failed", error);
  }
  fd_ = fd;
  int result;
  do {
    result = ::connect(fd_, reinterpret_cast<const sockaddr *>(&address_), addressLength_);
  } while (result == -1 && errno == EINTR);
  if (result == -1) {
    const int error = errno;
    CloseSocket();
    throw SystemError("DomainSocket::ConnectToServer: connect failed", error);
  }
}

void DomainSocket::Read(std::string &result) {
  result.assign(readBufferSize_, '\0');
  ssize_t count;
  do {
    count = ::read(fd_, &result[0], result.size());
  } while (count == -1 && errno == EINTR);
  if (count == -1) {
    const int error = errno;
    result.clear();
    throw SystemError("DomainSocket::Read: failed read from socket", error);
  }
  result.resize(static_cast<std::size_t>(count));
}

void DomainSocket::Write(const void *data, unsigned int length, bool shutdownWritesAfter) {
  if (data == nullptr)
    throw std::invalid_argument("DomainSocket::Write: nil pointer");
  if (length != 0) {
    ssize_t count;
    // MSG_NOSIGNAL: a peer that has gone gives an error here instead of SIGPIPE ending the
    // whole program.
    do {
      count = ::send(fd_, data, length, MSG_NOSIGNAL);
    } while (count == -1 && errno == EINTR);
    if (count == -1) {
      const int error = errno;
      throw SystemError("DomainSocket::Write: failed write to socket", error);
    }
    if (static_cast<unsigned int>(count) < length) {
      std::ostringstream message;
      message << "DomainSocket::Write: attempted to write " << length
              << " bytes to socket, but only " << count << " were accepted";
      throw std::runtime_error(message.str());
    }
  }
  if (shutdownWritesAfter)
    ShutdownWrites();
}

void DomainSocket::Write(const std::string &data, bool shutdownWritesAfter) {
  Write(data.data(), static_cast<unsigned int>(data.size()), shutdownWritesAfter);
}

void DomainSocket::ShutdownWrites() {
  if (fd_ == -1)
    throw std::runtime_error("DomainSocket::ShutdownWrites: the socket is closed");
  int result;
  do {
    result = ::shutdown(fd_, SHUT_WR);
  } while (result == -1 && errno == EINTR);
  if (result == -1) {
    const int error = errno;
    throw SystemError(
        "DomainSocket::ShutdownWrites: failed while shutting down writes to the connection", error);
  }
}

int DomainSocket::Wait(int firstFd, int secondFd, int timeoutMs) {
  for (;;) {
    pollfd fds[2] = {{firstFd, POLLIN | POLLPRI, 0}, {secondFd, POLLIN | POLLPRI, 0}};
    const int ready = ::poll(fds, 2, timeoutMs < 0 ? -1 : timeoutMs);
    if (ready >= 0)
      return ready;
    const int error = errno;
    if (error != EINTR)
      throw std::runtime_error("select failed and returned " + GetErrorDescription(error));
  }
}

void DomainSocket::MakeAddress(const std::string &name, sockaddr_un &address, socklen_t &length) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  const std::size_t count = std::min(name.size(), MaxNameBytes);
  // The leading 0 byte puts the name in the abstract namespace; no terminator is counted.
  std::memcpy(address.sun_path + 1, name.data(), count);
  length = static_cast<socklen_t>(sizeof address.sun_family + 1 + count);
}

void DomainSocket::CloseSocket() {
  if (fd_ == -1)
    return;
  ::close(fd_);
  fd_ = -1;
}

} // namespace TarvoFramework
} // namespace Brinewright
