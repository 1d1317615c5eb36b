#pragma once

#include "Tidings/transport/OutgoingQueue.h"

#include "TarvoFramework/broker/BwtTarvoIObjectBroker.h"
#include "TarvoFramework/logging/Logger.h"

#include "all.hh"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace Brinewright {
namespace Tidings {

// What the link copies at the transceiver's Initialize, so that its thread never reads
// settings that a derived program destroys before the transceiver.
struct EventLinkSettings {
  std::string serviceName;
  std::string serviceKind;
  // Seconds between checks of the subscription.
  std::chrono::steady_clock::duration linkCheckInterval{std::chrono::seconds(3)};
  // How long what was kept through a loss waits once a new event manager answers.
  std::chrono::steady_clock::duration backlogHold{std::chrono::seconds(5)};
  unsigned publishTimeoutMs = 20000;
  bool subscriptionWanted = false;
  bool filterEnabled = false;
  Tarvo::EventManagerCustomFilter filter;
  // The servant's stringified reference; empty for a publish-only transceiver.
  std::string ownIOR;
  // Called on the link thread once the event manager has taken every event that came from
  // the spool (OutgoingQueue::SpoolDelivered).
  std::function<void()> spoolDelivered;
};

// A transceiver's link to the event manager: the two references and the thread that owns
// them. The thread hands the queue's events to the event manager in order, subscribes once
// the broker answers requests (an event manager never waits on a program still starting),
// checks the subscription every linkCheckInterval (while events flow, with the delivery that
// comes next, up to a third of the interval late, so that a check costs no wake-up of its
// own), and after a failed call (COMM_FAILURE,
// TRANSIENT, OBJECT_NOT_EXIST, TIMEOUT) or a lost subscription resolves the event manager
// again by name and subscribes again with the same filter, logging once when the link is lost
// and once when it is back. After a loss, the backlog waits backlogHold once a new event
// manager answers, so that every subscriber has had its own link check to find it: an event
// handed to an event manager before its subscribers are back reaches nobody. Once the
// queue's stop has been asked every call gets at most the time left of it.
//
// Locks: the references' mutex and the thread's state mutex are each taken alone, and
// neither is held during a remote call, nor with the queue's.
class EventLink {
public:
  typedef std::chrono::steady_clock Clock;

  EventLink(TarvoFramework::IObjectBroker &broker, TarvoFramework::Logger &logger,
            OutgoingQueue &queue);
  // The thread must have ended (Join).
  ~EventLink();
  EventLink(const EventLink &) = delete;
  EventLink &operator=(const EventLink &) = delete;

  // Before the thread starts.
  void Configure(const EventLinkSettings &settings);
  // Resolves both references by name; on failure the ones held stay and the cause is thrown.
  void Resolve();
  // True once the event manager's reference is held.
  bool Resolved() const;
  // Subscribes with the servant's reference and the filter; throws what the calls raise.
  void Subscribe();
  // Both references nil.
  void Release();
  // Starts the thread; what is queued waits until holdUntil.
  void Start(bool subscribedAlready, Clock::time_point holdUntil);
  bool Started() const { return thread.joinable(); }

  // Waits until the thread has ended or the deadline has passed. Past the deadline, a thread
  // between calls is waited for until its next look at the queue; one inside a call is not.
  // True when the thread has ended.
  bool WaitEnded(Clock::time_point deadline);
  void Join();

  Tarvo::IEventManager_var Manager() const;
  CosNotifyComm::StructuredPushConsumer_var Consumer() const;

  // True once the event manager holds the subscription; false at once when an attempt to
  // make it has failed, or after timeout.
  bool WaitSubscribed(std::chrono::milliseconds timeout) const;

  // "\"<name>\" (kind \"<kind>\")"
  std::string ServiceName() const;

private:
  void Log(TarvoFramework::Logger::LogType type, const std::string &text);
  void Run();
  void RunLink();
  // Sets the time-out of the next call on the reference: the delivery's own, or what is left
  // of a stop that has begun.
  void BoundNextCall(CORBA::Object_ptr reference) const;
  // One step without an event to deliver: resolves, subscribes or checks the subscription
  // as due. Returns when the next step is due.
  Clock::time_point MaintainLink(bool stopping);
  // True when the event manager took the event or refused it for good.
  bool Deliver(const CosNotification::StructuredEvent &event);
  // True once the event manager resolved after a loss answers; logs the loss otherwise.
  bool Answers();
  void LinkLost(const std::string &cause);
  void LinkBack();
  void SetCallTimeouts(unsigned milliseconds);
  // Wakes the waiters for the subscription.
  void TellSubscription();

  TarvoFramework::IObjectBroker &broker;
  TarvoFramework::Logger &logger;
  OutgoingQueue &queue;
  EventLinkSettings settings;

  // Guards only the two references, which the thread replaces and Release drops.
  mutable std::mutex referencesMutex;
  Tarvo::IEventManager_var eventManager;
  CosNotifyComm::StructuredPushConsumer_var eventManagerConsumer;

  // The label the subscription is made with; made on the first subscription.
  std::string subscriberLabel;

  // Thread only.
  bool linkUp = false;
  bool lostLogged = false;
  Clock::time_point lastResolve{};
  // Set by a loss, ended by the next event manager found.
  bool holdAfterLoss = false;
  Clock::time_point holdUntil{};

  std::atomic<bool> subscribed{false};
  // Set while the link is lost, so that a wait for the subscription ends.
  std::atomic<bool> linkLost{false};
  // Guards ended, and is the mutex of both wakes.
  mutable std::mutex stateMutex;
  mutable std::condition_variable subscribedWake;
  // Set when the thread has ended.
  bool ended = false;
  std::condition_variable endedWake;
  // Set while the thread waits in a call to the event manager.
  std::atomic<bool> inCall{false};
  std::thread thread;
};

} // namespace Tidings
} // namespace Brinewright
