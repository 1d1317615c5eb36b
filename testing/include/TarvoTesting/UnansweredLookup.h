#pragma once

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace Brinewright::Testing {

// A host-name resolver for the seam of a look-up (TarvoFramework::HostLookup's): a name server that
// does not answer until the test opens it, as at sea over a lossy link. Counts its look-ups;
// its destructor opens it, so that no look-up thread waits past the test.
class UnansweredLookup {
public:
  typedef boost::asio::ip::tcp::endpoint Endpoint;
  // What an opened look-up answers.
  static constexpr const char *answer = "192.0.2.7";

  UnansweredLookup() = default;
  UnansweredLookup(const UnansweredLookup &) = delete;
  UnansweredLookup &operator=(const UnansweredLookup &) = delete;
  ~UnansweredLookup() { Open(); }

  std::function<Endpoint(const std::string &, unsigned short)> Resolver() const {
    return [state = state](const std::string &, unsigned short port) {
      ++state->lookups;
      std::unique_lock<std::mutex> lock(state->mutex);
      state->opened.wait(lock, [&] { return state->open; });
      return Endpoint(boost::asio::ip::make_address(answer), port);
    };
  }
  // The look-ups made so far, answered or not.
  int Lookups() const { return state->lookups; }
  // From now on every look-up answers.
  void Open() {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->open = true;
    state->opened.notify_all();
  }

private:
  // Shared with the look-ups' threads, which may outlive this object.
  struct State {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    std::atomic<int> lookups{0};
  };
  std::shared_ptr<State> state = std::make_shared<State>();
};

} // namespace Brinewright::Testing
