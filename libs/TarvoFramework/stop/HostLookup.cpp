/*
 * Turns a host name and port into a TCP endpoint while keeping the caller's wait bounded. Resolve
 * refuses once stopping, otherwise gets a look-up from Start and sleeps on its condition variable;
 * the detached thread fills in the outcome and wakes every waiter. Cancel sets a flag that the
 * waiters' test reads, then wakes those on the latest look-up.
 */
#include "TarvoFramework/stop/HostLookup.h"

#include <boost/asio/io_context.hpp>

#include <thread>

namespace Brinewright::TarvoFramework {

using boost::asio::ip::tcp;

HostLookup::Endpoint HostLookup::SystemResolver(const std::string &host, unsigned short port) {
  boost::asio::io_context io;
  tcp::resolver resolver(io);
  const auto found = resolver.resolve(host, std::to_string(port), tcp::resolver::numeric_service);
  if (found.empty())
    throw std::runtime_error("no address for " + host);
  return found.begin()->endpoint();
}

HostLookup::HostLookup(const StopWait &stop, Resolver resolver)
    : stop(stop), resolver(std::move(resolver)) {}

std::shared_ptr<HostLookup::Pending> HostLookup::Start(const std::string &host,
                                                       unsigned short port) {
  std::lock_guard<std::mutex> lock(mutex);
  // Only an unfinished look-up is shared; a finished one is never reused as a cache, so asking
  // again after an answer or a failure resolves afresh.
  if (pending && pending->host == host && pending->port == port) {
    std::lock_guard<std::mutex> state(pending->mutex);
    if (!pending->finished)
      return pending; // still under way: its outcome is this caller's too
  }
  auto started = std::make_shared<Pending>(host, port);
  // The thread holds only what it shares with its callers, so it may outlive them all.
  std::thread([started, resolve = resolver] {
    Endpoint found;
    std::exception_ptr failure;
    // An exception leaving a detached thread would terminate the program, so any failure is
    // carried to the waiters instead.
    try {
      found = resolve(started->host, started->port);
    } catch (...) {
      failure = std::current_exception();
    }
    // Taken only after resolve returns, so that waiters can still time out while it blocks.
    std::lock_guard<std::mutex> state(started->mutex);
    started->found = found;
    started->failure = failure;
    started->finished = true;
    started->done.notify_all();
  }).detach();
  pending = started;
  return started;
}

HostLookup::Endpoint HostLookup::Resolve(const std::string &host, unsigned short port,
                                         Clock::time_point until) {
  if (cancelled || stop.Requested())
    throw Unanswered("the look-up of " + host + " was not made: stopping");
  const std::shared_ptr<Pending> lookup = Start(host, port);
  std::unique_lock<std::mutex> state(lookup->mutex);
  // The wait also ends on cancelled, hence the second test of finished; an outcome already there
  // wins over a cancel.
  if (!stop.WaitUntil(state, lookup->done, until, [&] { return lookup->finished || cancelled; }) ||
      !lookup->finished) {
    if (cancelled || stop.Requested())
      throw Unanswered("the look-up of " + host + " was given up: stopping");
    throw Unanswered("the look-up of " + host + " had no answer in time");
  }
  if (lookup->failure)
    std::rethrow_exception(lookup->failure);
  return lookup->found;
}

void HostLookup::Cancel() {
  // Set before the notify, or a woken waiter would find its test still false and sleep on.
  cancelled = true;
  std::shared_ptr<Pending> current;
  {
    std::lock_guard<std::mutex> lock(mutex);
    current = pending;
  }
  if (!current)
    return;
  // Under the look-up's lock, so that a waiter between its test and its wait hears it.
  std::lock_guard<std::mutex> state(current->mutex);
  current->done.notify_all();
}

} // namespace Brinewright::TarvoFramework
