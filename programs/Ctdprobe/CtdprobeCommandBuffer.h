#pragma once

#include "CtdprobeSensor.h"

#include "TarvoFramework/concurrency/WaitableThreadSafeQueue.h"

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace Brinewright {
namespace Ctdprobe {

// The units received during one exchange. While a buffer exists, every
// received unit goes to it first; whatever the exchange leaves unused goes
// on to the asynchronous path when the buffer ends, in arrival order.
class CommandBuffer {
public:
  explicit CommandBuffer(CtdprobeSensor &sensor);
  ~CommandBuffer();
  CommandBuffer(const CommandBuffer &) = delete;
  CommandBuffer &operator=(const CommandBuffer &) = delete;

  // The next unit, waiting at most the milliseconds; false when none came.
  bool Take(std::string &unit, unsigned milliseconds);
  // Hands a text the exchange does not use to the asynchronous path.
  void ForwardData(const std::string &text);
  // Each text in turn; the list is emptied.
  void ForwardAll(std::vector<std::string> &texts);

private:
  void OnDataRecieved(std::string &text);

  CtdprobeSensor &sensor;
  TarvoFramework::SignalConnection connection;
  TarvoFramework::WaitableThreadSafeQueue<std::string> queue;
  static std::atomic<int> count;
};

// A time budget counted from its creation.
class Budget {
public:
  explicit Budget(unsigned milliseconds)
      : start(std::chrono::steady_clock::now()), milliseconds(milliseconds) {}
  unsigned Left() const {
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
    return spent >= milliseconds ? 0u : milliseconds - static_cast<unsigned>(spent);
  }
  double ElapsedSec() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  // "Response received after <seconds> sec", for the debug log.
  std::string ResponseLine() const;

private:
  std::chrono::steady_clock::time_point start;
  unsigned milliseconds;
};

} // namespace Ctdprobe
} // namespace Brinewright
