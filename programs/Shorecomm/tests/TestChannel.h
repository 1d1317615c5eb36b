#pragma once

#include "SLClientBase.h"

#include "Tidings/events/FCCMessageEvent.h"

#include <boost/pointer_cast.hpp>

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
  void ProcessOutgoingMessage(TarvoFramework::ByteArray &message) override {
    std::lock_guard<std::mutex> lock(mutex);
    if (failOutgoing)
      throw std::runtime_error("queue refused");
    outgoing.push_back(message);
  }
  void EstablishConnection() override {}

  // Delivers a message from shore while holding the lock that queuing takes,
  // as a socket channel does.
  void DeliverUnderLock(const TarvoFramework::ByteArray &message) {
    std::lock_guard<std::mutex> lock(mutex);
    SendIncomingFCCMessage(message);
  }
  // A channel status as the shore sends it.
  void Status(const TarvoFramework::ByteArray &status) { (*channelStatus)(*this, status); }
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
  std::vector<TarvoFramework::ByteArray> Outgoing() const {
    std::lock_guard<std::mutex> lock(mutex);
    return outgoing;
  }
  void FailOutgoing(bool fail) {
    std::lock_guard<std::mutex> lock(mutex);
    failOutgoing = fail;
  }

private:
  mutable std::mutex mutex;
  std::vector<Clock::time_point> starts;
  int stops = 0;
  int shutdowns = 0;
  std::vector<TarvoFramework::ByteArray> outgoing;
  bool failOutgoing = false;
};

// A transceiver that keeps the board messages it is asked to publish, or
// fails as an unreachable event manager does.
class RecordingTransceiver : public Tidings::EventTransceiver {
public:
  using EventTransceiver::EventTransceiver;
  using EventTransceiver::TransmitEvent;
  void TransmitEvent(const Tidings::IEventBase &event) override {
    std::lock_guard<std::mutex> lock(mutex);
    if (fail)
      throw std::runtime_error("event manager unreachable");
    events.push_back(event.Duplicate());
  }
  // The published events of class T.
  template <class T> std::vector<boost::shared_ptr<T>> EventsOf() const {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<boost::shared_ptr<T>> found;
    for (const auto &event : events)
      if (auto cast = boost::dynamic_pointer_cast<T>(event))
        found.push_back(cast);
    return found;
  }
  std::vector<boost::shared_ptr<Tidings::FCCMessageEvent>> Events() const {
    return EventsOf<Tidings::FCCMessageEvent>();
  }
  // The events but the controller's Read Waypoint commands (code 0x8003).
  std::vector<boost::shared_ptr<Tidings::FCCMessageEvent>> ToBoard() const {
    std::vector<boost::shared_ptr<Tidings::FCCMessageEvent>> found;
    for (const auto &event : Events()) {
      const auto bytes = event->GetMessage();
      if (!(bytes->size() > 11 && (*bytes)[10] == 0x03 && (*bytes)[11] == 0x80))
        found.push_back(event);
    }
    return found;
  }
  void Fail(bool value) {
    std::lock_guard<std::mutex> lock(mutex);
    fail = value;
  }

private:
  mutable std::mutex mutex;
  bool fail = false;
  std::vector<boost::shared_ptr<Tidings::IEventBase>> events;
};

} // namespace Testing
} // namespace Shorecomm
} // namespace Brinewright
