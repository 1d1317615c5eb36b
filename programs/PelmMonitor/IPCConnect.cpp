#include "IPCConnect.h"

#include "ExceptionText.h"

#include "TarvoFramework/stop/OwnerWait.h"
#include "TarvoFramework/values/Exception.h"
#include "TarvoFramework/values/RunTimeTypeName.h"

#include <algorithm>
#include <boost/make_shared.hpp>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sstream>
#include <sys/time.h>
#include <typeinfo>
#include <unistd.h>

namespace Brinewright {
namespace PelmMonitor {

namespace {

// How long the listener rests after a failed accept or an error in its loop.
const unsigned ErrorPauseMs = 1000;

// Closes a socket descriptor when it goes out of scope.
class SocketCloser {
public:
  explicit SocketCloser(int fd) : fd(fd) {}
  ~SocketCloser() {
    if (fd != -1)
      ::close(fd);
  }
  SocketCloser(const SocketCloser &) = delete;
  SocketCloser &operator=(const SocketCloser &) = delete;

private:
  int fd;
};

int OpenStreamSocket(int extraFlags) {
  int fd;
  do {
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | extraFlags, 0);
  } while (fd == -1 && errno == EINTR);
  return fd;
}

// The peer runs as this process's user or as root.
bool PeerIsTrusted(int connection, uid_t &peerUid) {
  ucred credentials = {};
  socklen_t length = sizeof credentials;
  if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == -1)
    return false;
  peerUid = credentials.uid;
  return credentials.uid == ::geteuid() || credentials.uid == 0;
}

// How a read to the end of a connection ended.
enum class ReadEnd { Closed, Full, TimedOut, Failed };

// Reads until the peer closes its side, MaxMessageBytes have come or the deadline passes: one
// connection carries one message, and a peer may write it in as many pieces as it likes.
ReadEnd ReadToEnd(int fd, std::chrono::steady_clock::time_point deadline, std::string &text,
                  int &error) {
  using Clock = std::chrono::steady_clock;
  char buffer[IPCConnect::MaxMessageBytes];
  text.clear();
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd waitFor = {fd, POLLIN, 0};
    const int ready = ::poll(&waitFor, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (ready == -1 && errno == EINTR)
      continue;
    if (ready == 0)
      return ReadEnd::TimedOut;
    ssize_t count = -1;
    if (ready > 0) {
      do {
        count = ::read(fd, buffer, IPCConnect::MaxMessageBytes - text.size());
      } while (count == -1 && errno == EINTR);
    }
    if (count == -1) {
      error = errno;
      // A peer that closes with bytes of ours unread resets the connection after what it wrote.
      return error == ECONNRESET && !text.empty() ? ReadEnd::Closed : ReadEnd::Failed;
    }
    if (count == 0)
      return ReadEnd::Closed;
    text.append(buffer, static_cast<std::size_t>(count));
    if (text.size() == IPCConnect::MaxMessageBytes)
      return ReadEnd::Full;
  }
}

} // namespace

std::string MakeSystemErrorMessage(const std::string &text, int errorNumber) {
  return TarvoFramework::DomainSocket::SystemError::MakeSystemErrorMessage(text, errorNumber);
}

IPCConnect::SystemError::SystemError(const std::string &text, int errorNumber)
    : TarvoFramework::DomainSocket::SystemError(text, errorNumber), errorNumber(errorNumber) {}

IPCConnect::SystemError::SystemError(const std::string &text) : SystemError(text, errno) {}

IPCConnect::IPCConnect(const std::string &ipcID,
                       const boost::shared_ptr<TarvoFramework::Logger> &logger,
                       int requestTimeoutMs, int callTimeoutMs)
    : ipcID(ipcID), threadStarted(1, false), logger(logger), requestTimeoutMs(requestTimeoutMs),
      callTimeoutMs(callTimeoutMs), pauseEnd(0, false) {
  if (requestTimeoutMs <= 0)
    throw std::invalid_argument("IPCConnect: the request time-out must be positive, not " +
                                std::to_string(requestTimeoutMs) + " ms");
  if (callTimeoutMs <= 0)
    throw std::invalid_argument("IPCConnect: the call time-out must be positive, not " +
                                std::to_string(callTimeoutMs) + " ms");
  MakeAddress(ipcID, address, addressLength);
}

IPCConnect::~IPCConnect() {
  if (socketFd == -1)
    return;
  try {
    StopServer();
  } catch (const std::exception &) {
    Log(TarvoFramework::Logger::LT_ERROR,
        "IPCConnect::~IPCConnect caught " + DescribeCurrentException());
  }
}

void IPCConnect::MakeAddress(const std::string &id, sockaddr_un &address, unsigned &length) {
  socklen_t socketLength = 0;
  TarvoFramework::DomainSocket::MakeAddress(id, address, socketLength);
  length = socketLength;
}

TarvoFramework::SignalConnection IPCConnect::StartServer(const RequestSignal::slot_type &slot) {
  if (listenerThread)
    throw std::runtime_error(
        "IPCConnect::StartServer: the listener thread has already been started");
  if (socketFd != -1)
    throw std::runtime_error("IPCConnect::StartServer: the socket is already open");
  TarvoFramework::SignalConnection connection =
      TarvoFramework::GenericSubscribe(requestSignal, slot);
  try {
    // Non-blocking, so that a client that leaves between the wait and accept() cannot hold
    // the listener inside accept().
    socketFd = OpenStreamSocket(SOCK_NONBLOCK);
    if (socketFd == -1) {
      const int error = errno;
      throw SystemError("IPCConnect::StartServer: socket(AF_UNIX,SOCK_STREAM,0) failed", error);
    }
    int result;
    do {
      result = ::bind(socketFd, reinterpret_cast<const sockaddr *>(&address), addressLength);
    } while (result == -1 && errno == EINTR);
    if (result == -1) {
      const int error = errno;
      throw SystemError("IPCConnect::StartServer: bind() failed", error);
    }
    do {
      result = ::listen(socketFd, 3);
    } while (result == -1 && errno == EINTR);
    if (result == -1) {
      const int error = errno;
      throw SystemError("IPCConnect::StartServer: listen() failed", error);
    }

    running = true;
    threadStarted.SetCount(0);
    pauseEnd.SetCount(0);
    wakeProc = ProcInfo::Create();
    listenerThread = boost::make_shared<boost::thread>(&IPCConnect::ListenerThread, this);
    if (!TarvoFramework::AcquireUntilOwnerStops(TarvoFramework::StopWait::Process(), threadStarted))
      throw std::runtime_error("IPCConnect::StartServer: the listener did not start before the "
                               "stop's deadline");
  } catch (...) {
    running = false;
    if (socketFd != -1)
      ::close(socketFd);
    socketFd = -1;
    throw;
  }
  return connection;
}

void IPCConnect::StopServer() {
  if (!listenerThread)
    return;
  running = false;
  pauseEnd.Post();
  if (wakeProc && wakeProc->pipes && wakeProc->pipes->WritePipeOpen()) {
    const char wake = 'A';
    while (::write(wakeProc->pipes->WritePipe(), &wake, 1) == -1 && errno == EINTR) {
    }
  }
  listenerThread->join();
  listenerThread.reset();
  // Only now: the listener never waits on a closed descriptor.
  ::close(socketFd);
  socketFd = -1;
}

void IPCConnect::ListenerThread() {
  const ProcInfoPtr socketProc(new ProcInfo(socketFd));
  procInfoSet.AddDummyProc(socketProc);
  procInfoSet.AddDummyProc(wakeProc);
  threadStarted.Post();
  while (running) {
    try {
      const ProcInfoPtr ready = procInfoSet.Wait(-1);
      if (running && ready == socketProc)
        ServeOneConnection();
    } catch (...) {
      Log(TarvoFramework::Logger::LT_ERROR,
          "IPCConnect listener caught " + DescribeCurrentException() + "; going on after a pause");
      TarvoFramework::AcquireUntilOwnerStops(TarvoFramework::StopWait::Process(), pauseEnd,
                                             std::chrono::milliseconds(ErrorPauseMs));
    }
  }
  procInfoSet.RemoveProcInfo(socketProc);
  procInfoSet.RemoveProcInfo(wakeProc);
}

void IPCConnect::ServeOneConnection() {
  int connection;
  do {
    connection = ::accept4(socketFd, nullptr, nullptr, SOCK_CLOEXEC);
  } while (connection == -1 && errno == EINTR);
  if (connection == -1) {
    const int error = errno;
    if (error == EAGAIN || error == EWOULDBLOCK || error == ECONNABORTED)
      return; // the client left before it was accepted
    Log(TarvoFramework::Logger::LT_ERROR,
        MakeSystemErrorMessage("IPCConnect listener: accept() failed", error));
    if (running)
      TarvoFramework::AcquireUntilOwnerStops(TarvoFramework::StopWait::Process(), pauseEnd,
                                             std::chrono::milliseconds(ErrorPauseMs));
    return;
  }
  const SocketCloser closer(connection);

  uid_t peerUid = static_cast<uid_t>(-1);
  if (!PeerIsTrusted(connection, peerUid)) {
    Log(TarvoFramework::Logger::LT_WARNING,
        "IPCConnect listener refused a connection from user id " +
            std::to_string(static_cast<long>(peerUid)));
    return;
  }
  std::string request;
  if (!ReadRequest(connection, request))
    return;

  std::string response;
  try {
    requestSignal(*this, request, response);
  } catch (const std::exception &e) {
    if (!response.empty())
      response += "\n\n";
    response += std::string("Remote instance caught ") +
                TarvoFramework::RunTimeTypeName(typeid(e)) + ": " + e.what();
  } catch (...) {
    if (!response.empty())
      response += "\n\n";
    response += "Remote instance caught generic exception";
  }

  // A client that does not read its answer must not hold the listener either.
  timeval sendLimit = {requestTimeoutMs / 1000, (requestTimeoutMs % 1000) * 1000};
  ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
  // MSG_NOSIGNAL: a client that has gone must not kill the monitor with SIGPIPE.
  while (::send(connection, response.data(), response.size(), MSG_NOSIGNAL) == -1 &&
         errno == EINTR) {
  }
  while (::shutdown(connection, SHUT_RDWR) == -1 && errno == EINTR) {
  }
}

bool IPCConnect::ReadRequest(int connection, std::string &request) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(requestTimeoutMs);
  int error = 0;
  const ReadEnd end = ReadToEnd(connection, deadline, request, error);
  if (end == ReadEnd::Failed)
    return false;
  if (request.empty()) {
    if (end == ReadEnd::TimedOut)
      Log(TarvoFramework::Logger::LT_WARNING,
          "IPCConnect listener dropped a client that sent no request within " +
              std::to_string(requestTimeoutMs) + " ms");
    return false;
  }
  // A client that never closes its side is served with what it sent by the time-out.
  return true;
}

std::string IPCConnect::CallServer(const std::string &request) {
  if (request.empty())
    throw std::invalid_argument("IPCConnect::CallServer: the request is empty");
  sockaddr_un serverAddress;
  unsigned serverAddressLength = 0;
  MakeAddress(ipcID, serverAddress, serverAddressLength);
  const int fd = OpenStreamSocket(0);
  if (fd == -1) {
    const int error = errno;
    throw SystemError("IPCConnect::CallServer: socket(AF_UNIX,SOCK_STREAM,0) failed", error);
  }
  const SocketCloser closer(fd);
  // A server that does not take the request must not hang its clients; the answer's wait has
  // its own deadline below.
  const timeval callLimit = {callTimeoutMs / 1000, (callTimeoutMs % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &callLimit, sizeof callLimit);

  int result;
  do {
    result = ::connect(fd, reinterpret_cast<const sockaddr *>(&serverAddress), serverAddressLength);
  } while (result == -1 && errno == EINTR);
  if (result == -1) {
    const int error = errno;
    throw SystemError("IPCConnect::CallServer: connect failed", error);
  }

  ssize_t written;
  do {
    written = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  } while (written == -1 && errno == EINTR);
  if (written == -1) {
    const int error = errno;
    throw SystemError("IPCConnect::CallServer: failed while writing request to server", error);
  }
  if (static_cast<std::size_t>(written) != request.size())
    throw std::runtime_error("IPCConnect::CallServer: attempted to write " +
                             std::to_string(request.size()) + " bytes to server, but only " +
                             std::to_string(written) + " were accepted");
  do {
    result = ::shutdown(fd, SHUT_WR);
  } while (result == -1 && errno == EINTR);
  if (result == -1) {
    const int error = errno;
    throw SystemError("IPCConnect::CallServer: failed while shutting down writes to the connection",
                      error);
  }

  std::string response;
  int error = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(callTimeoutMs);
  switch (ReadToEnd(fd, deadline, response, error)) {
  case ReadEnd::Failed:
    throw SystemError("IPCConnect::CallServer: failed while reading server response", error);
  case ReadEnd::TimedOut:
    if (response.empty())
      throw SystemError("IPCConnect::CallServer: the server did not answer within " +
                            std::to_string(callTimeoutMs) + " ms",
                        EAGAIN);
    break;
  case ReadEnd::Closed:
  case ReadEnd::Full:
    break;
  }
  return response;
}

void IPCConnect::Log(TarvoFramework::Logger::LogType type, const std::string &text) {
  TarvoFramework::Logger::Locked log(logger);
  switch (type) {
  case TarvoFramework::Logger::LT_ERROR:
    log->errorStream << text << std::endl;
    break;
  case TarvoFramework::Logger::LT_WARNING:
    log->warningStream << text << std::endl;
    break;
  default:
    log->infoStream << text << std::endl;
    break;
  }
}

} // namespace PelmMonitor
} // namespace Brinewright
