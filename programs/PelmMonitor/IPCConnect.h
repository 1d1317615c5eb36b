#pragma once

#include "ProcInfoSet.h"

#include "TarvoFramework/concurrency/Semaphore.h"
#include "TarvoFramework/concurrency/SignalSubscriber.h"
#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/process/DomainSocket.h"

#include <atomic>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/signals2/signal.hpp>
#include <boost/thread/thread.hpp>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>

namespace Brinewright {
namespace PelmMonitor {

// text, " (error #", the number, ": ", the system's text for it, ")".
std::string MakeSystemErrorMessage(const std::string &text, int errorNumber);

// A small local request/response endpoint on a Unix stream socket in the abstract
// namespace, named by an IPC ID. One connection carries one request and one answer, with
// no framing: each side takes what one read of at most 4096 bytes returns.
//
// The server runs one listener thread that serves connections one after another through
// the request handlers. The abstract namespace has no file permissions, so the server
// accepts requests only from a peer with its own user id or root; a client that sends
// nothing within the request time-out is dropped, so that it cannot hold up the next one.
// An error in a pass of the listener is logged at LT_ERROR and the listener goes on after
// a short pause.
class IPCConnect : private boost::noncopyable {
public:
  using RequestSignal = boost::signals2::signal<void(IPCConnect &, const std::string &request,
                                                     std::string &response)>;

  // The framework's local-socket error (its text and describe()), with the number under
  // this class's own name.
  class SystemError : public TarvoFramework::DomainSocket::SystemError {
  public:
    SystemError(const std::string &text, int errorNumber);
    // Takes the current errno.
    explicit SystemError(const std::string &text);

    int errorNumber;
  };

  static constexpr unsigned MaxMessageBytes = 4096;
  static constexpr int DefaultRequestTimeoutMs = 5000;
  static constexpr int DefaultCallTimeoutMs = 30000;

  // No socket yet. The logger receives the listener's errors and refusals (empty: they go
  // nowhere). requestTimeoutMs bounds the wait for a client's request and for the room to
  // write its answer; callTimeoutMs bounds each step of a client call (connect, send, the wait
  // for the answer). std::invalid_argument unless both are positive.
  explicit IPCConnect(const std::string &ipcID,
                      const boost::shared_ptr<TarvoFramework::Logger> &logger =
                          boost::shared_ptr<TarvoFramework::Logger>(),
                      int requestTimeoutMs = DefaultRequestTimeoutMs,
                      int callTimeoutMs = DefaultCallTimeoutMs);
  // Stops a running server.
  virtual ~IPCConnect();

  // Connects the handler, opens the socket and starts the listener thread; dropping the
  // returned connection disconnects the handler. SystemError when the socket cannot be
  // opened, bound (another server holds the ID: EADDRINUSE) or put to listen.
  TarvoFramework::SignalConnection StartServer(const RequestSignal::slot_type &slot);
  // Nothing when no server runs. Must not be called from a handler.
  void StopServer();
  // One exchange with the server of this ID: the answer is what the server writes before it
  // closes the connection (at most MaxMessageBytes). SystemError with EAGAIN when nothing
  // came within the call time-out.
  std::string CallServer(const std::string &request);

  const std::string &GetIPCID() const { return ipcID; }

  // The abstract-namespace address of the ID: the first 107 bytes of it at most.
  static void MakeAddress(const std::string &id, sockaddr_un &address, unsigned &length);

protected:
  void ListenerThread();
  void ServeOneConnection();

private:
  // Waits for the request within the time-out; false when none came.
  bool ReadRequest(int connection, std::string &request);
  void Log(TarvoFramework::Logger::LogType type, const std::string &text);

  RequestSignal requestSignal;
  std::string ipcID;
  boost::shared_ptr<boost::thread> listenerThread;
  TarvoFramework::Semaphore threadStarted;
  std::atomic<bool> running{false};
  int socketFd = -1;
  sockaddr_un address;
  unsigned addressLength = 0;
  ProcInfoSet procInfoSet;
  ProcInfoPtr wakeProc;

  boost::shared_ptr<TarvoFramework::Logger> logger;
  int requestTimeoutMs;
  int callTimeoutMs;
  TarvoFramework::Semaphore pauseEnd; // ends a pause after an error early when stopping
};

} // namespace PelmMonitor
} // namespace Brinewright
