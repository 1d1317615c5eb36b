#pragma once

#include "TarvoFramework/stop/StopWait.h"

#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace Brinewright::TarvoFramework {

// The look-up of a shore server's host name, made where no stop has to wait for it. The
// system's resolver cannot be interrupted: a name server that does not answer (a lossy link
// at sea) holds getaddrinfo for its whole time-out, once per server. So each look-up runs on a
// detached thread of its own that keeps its outcome in state it shares with its caller, and
// the caller waits for that outcome only until its deadline, the stop or Cancel. A caller that
// comes while a look-up of the same name is still under way waits for that one instead of
// starting another: a name server that never answers leaves one thread behind, not one per
// attempt. (asio's asynchronous resolve would not do: its io_context joins the resolver's
// thread when it goes.)
class HostLookup {
public:
  typedef boost::asio::ip::tcp::endpoint Endpoint;
  typedef StopWait::Clock Clock;
  // The first address of the host with the port; throws, saying why, when there is none.
  // Runs on the look-up's own thread and may outlive the HostLookup.
  typedef std::function<Endpoint(const std::string &host, unsigned short port)> Resolver;

  // The look-up had no outcome in time: its caller's deadline passed, the stop began or
  // Cancel came.
  class Unanswered : public std::runtime_error {
  public:
    explicit Unanswered(const std::string &what) : std::runtime_error(what) {}
  };

  // The system's resolver (getaddrinfo, TCP, a numeric port: no services database needed).
  static Endpoint SystemResolver(const std::string &host, unsigned short port);

  explicit HostLookup(const StopWait &stop, Resolver resolver = SystemResolver);
  HostLookup(const HostLookup &) = delete;
  HostLookup &operator=(const HostLookup &) = delete;

  // The address of host with the port, by until at the latest. Throws what the resolver threw,
  // or Unanswered.
  Endpoint Resolve(const std::string &host, unsigned short port, Clock::time_point until);
  // Ends a wait under way and every later one at once.
  void Cancel();

private:
  // One look-up's outcome, shared with its thread.
  struct Pending {
    Pending(std::string host, unsigned short port) : host(std::move(host)), port(port) {}
    const std::string host;
    const unsigned short port;
    std::mutex mutex; // guards what follows
    std::condition_variable done;
    bool finished = false;
    Endpoint found;
    std::exception_ptr failure;
  };
  std::shared_ptr<Pending> Start(const std::string &host, unsigned short port);

  const StopWait &stop;
  const Resolver resolver;
  std::atomic<bool> cancelled{false};
  // Taken alone, or before a look-up's own lock.
  std::mutex mutex;                 // guards pending
  std::shared_ptr<Pending> pending; // the latest look-up
};

} // namespace Brinewright::TarvoFramework
