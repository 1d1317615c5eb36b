#pragma once

#include "SLClientBase.h"

#include <chrono>
#include <mutex>
#include <vector>

namespace Brinewright {
namespace Shorecomm {
namespace Testing {

// A channel that records what the controller asks of it and reports the
// session results the test tells it to.
class TestChannel : public SLClientBase {
public:
  using Clock = std::chrono::steady_clock;
  using SLClientBase::SLClientBase;

  void Initialize() override { active = true; }
  void StartSession() override {
    std::lock_guard<std::mutex> lock(mutex);
    starts.push_back(Clock::now());
  }
  void StopSession() override {
    std::lock_guard<std::mutex> lock(mutex);
    ++stops;
  }
  void Shutdown() override {
    shuttingDown = true;
    active = false;
    std::lock_guard<std::mutex> lock(mutex);
    ++shutdowns;
  }
  void ProcessOutgoingMessage(TarvoFramework::ByteArray &) override {}
  void EstablishConnection() override {}

  void Report(bool success) {
    SESSION_RESULT result;
    result.success = success;
    SendingSessionResult(result);
  }
  std::vector<Clock::time_point> Starts() const {
    std::lock_guard<std::mutex> lock(mutex);
    return starts;
  }
  int Stops() const {
    std::lock_guard<std::mutex> lock(mutex);
    return stops;
  }
  int Shutdowns() const {
    std::lock_guard<std::mutex> lock(mutex);
    return shutdowns;
  }
  bool IsActive() const { return active; }

private:
  mutable std::mutex mutex;
  std::vector<Clock::time_point> starts;
  int stops = 0;
  int shutdowns = 0;
};

} // namespace Testing
} // namespace Shorecomm
} // namespace Brinewright
