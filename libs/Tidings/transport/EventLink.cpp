#include "Tidings/transport/EventLink.h"

#include "Tidings/events/RunTimeTypeName.h"

#include "TarvoFramework/broker/BwtTarvoIdl.h"

#include <algorithm>
#include <unistd.h>

namespace Brinewright {
namespace Tidings {

using TarvoFramework::DecodeCORBAException;
using TarvoFramework::Logger;

namespace {

// Marks the link thread as inside a call to the event manager while it lives.
class InCall {
public:
  explicit InCall(std::atomic<bool> &flag) : flag(flag) { flag = true; }
  ~InCall() { flag = false; }
  InCall(const InCall &) = delete;
  InCall &operator=(const InCall &) = delete;

private:
  std::atomic<bool> &flag;
};

// A failure after which the event manager may not have the event, or be reachable at all.
bool IsLinkFailure(const CORBA::SystemException &e) {
  return CORBA::COMM_FAILURE::_downcast(&e) || CORBA::TRANSIENT::_downcast(&e) ||
         CORBA::OBJECT_NOT_EXIST::_downcast(&e) || CORBA::TIMEOUT::_downcast(&e);
}

} // namespace

EventLink::EventLink(TarvoFramework::IObjectBroker &broker, Logger &logger, OutgoingQueue &queue)
    : broker(broker), logger(logger), queue(queue) {}

EventLink::~EventLink() {
  if (thread.joinable())
    thread.join();
}

void EventLink::Configure(const EventLinkSettings &linkSettings) {
  settings = linkSettings;
}

void EventLink::Log(Logger::LogType type, const std::string &text) {
  Logger::Locked locked(logger);
  locked->Write(type, text.c_str());
}

std::string EventLink::ServiceName() const {
  return "\"" + settings.serviceName + "\" (kind \"" + settings.serviceKind + "\")";
}

void EventLink::Resolve() {
  Tarvo::IEventManager_var manager =
      broker.GetConfiguredInstance<Tarvo::IEventManager_var, Tarvo::IEventManager>(
          "Event manager", settings.serviceName, settings.serviceKind, "eventServiceName");
  CosNotifyComm::StructuredPushConsumer_var consumer =
      broker.GetNamedInstance<CosNotifyComm::StructuredPushConsumer_var,
                              CosNotifyComm::StructuredPushConsumer>(settings.serviceName.c_str(),
                                                                     settings.serviceKind.c_str());
  std::lock_guard<std::mutex> guard(referencesMutex);
  eventManager = manager._retn();
  eventManagerConsumer = consumer._retn();
}

bool EventLink::Resolved() const {
  std::lock_guard<std::mutex> guard(referencesMutex);
  return !CORBA::is_nil(eventManager.in());
}

void EventLink::Release() {
  std::lock_guard<std::mutex> guard(referencesMutex);
  eventManager = Tarvo::IEventManager::_nil();
  eventManagerConsumer = CosNotifyComm::StructuredPushConsumer::_nil();
}

Tarvo::IEventManager_var EventLink::Manager() const {
  std::lock_guard<std::mutex> guard(referencesMutex);
  return Tarvo::IEventManager::_duplicate(eventManager.in());
}

CosNotifyComm::StructuredPushConsumer_var EventLink::Consumer() const {
  std::lock_guard<std::mutex> guard(referencesMutex);
  return CosNotifyComm::StructuredPushConsumer::_duplicate(eventManagerConsumer.in());
}

void EventLink::TellSubscription() {
  // Taken and released, so that a waiter between its check and its wait is not missed.
  { std::lock_guard<std::mutex> guard(stateMutex); }
  subscribedWake.notify_all();
}

void EventLink::Subscribe() {
  if (subscriberLabel.empty()) {
    std::string name;
    std::string kind;
    if (broker.GetAdvertizedInstanceNameFromStringizedName(settings.ownIOR.c_str(), name, kind))
      subscriberLabel = kind.empty() ? name : name + "/" + kind;
    else
      subscriberLabel = "unknown";
    subscriberLabel += "-" + std::to_string(getpid());
  }
  Tarvo::IEventManager_var manager = Manager();
  if (CORBA::is_nil(manager))
    throw CORBA::TRANSIENT();
  manager->AddSubscriber2(settings.ownIOR.c_str(), subscriberLabel.c_str());
  if (settings.filterEnabled)
    manager->SetCustomFilter(settings.ownIOR.c_str(), settings.filter);
  subscribed = true;
  linkLost = false;
  TellSubscription();
}

bool EventLink::WaitSubscribed(std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> guard(stateMutex);
  // allowed-wait: the wait for the link thread's subscription, bounded by the caller's time-out
  return subscribedWake.wait_for(guard, timeout, [this] {
    return subscribed.load() || linkLost.load();
  }) && subscribed;
}

void EventLink::Start(bool subscribedAlready, Clock::time_point hold) {
  subscribed = subscribedAlready;
  linkUp = true;
  lostLogged = false;
  holdUntil = hold;
  thread = std::thread(&EventLink::Run, this);
}

void EventLink::Run() {
  RunLink();
  {
    std::lock_guard<std::mutex> guard(stateMutex);
    ended = true;
  }
  endedWake.notify_all();
}

bool EventLink::WaitEnded(Clock::time_point deadline) {
  std::unique_lock<std::mutex> guard(stateMutex);
  // allowed-wait: the drain's wait for the link thread, until the stop's deadline
  bool done = endedWake.wait_until(guard, deadline, [this] { return ended; });
  // Past the deadline a thread between calls ends at its next look at the queue; one still
  // in a call made before the stop, with its whole time-out, is not waited for.
  while (!done && !inCall)
    // allowed-wait: the drain's wait for the link thread, until the stop's deadline
    done = endedWake.wait_for(guard, std::chrono::milliseconds(20), [this] { return ended; });
  return done;
}

void EventLink::Join() {
  if (thread.joinable())
    thread.join();
}

void EventLink::BoundNextCall(CORBA::Object_ptr reference) const {
  unsigned milliseconds = settings.publishTimeoutMs;
  Clock::time_point deadline;
  if (queue.StopAsked(deadline)) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    milliseconds = static_cast<unsigned>(
        std::clamp<long long>(left.count(), 1, static_cast<long long>(settings.publishTimeoutMs)));
  }
  omniORB::setClientCallTimeout(reference, milliseconds);
}

void EventLink::SetCallTimeouts(unsigned milliseconds) {
  std::lock_guard<std::mutex> guard(referencesMutex);
  if (!CORBA::is_nil(eventManager))
    omniORB::setClientCallTimeout(eventManager.in(), milliseconds);
  if (!CORBA::is_nil(eventManagerConsumer))
    omniORB::setClientCallTimeout(eventManagerConsumer.in(), milliseconds);
}

void EventLink::LinkLost(const std::string &cause) {
  linkUp = false;
  holdAfterLoss = true;
  subscribed = false;
  linkLost = true;
  queue.ReleaseInFlight();
  TellSubscription();
  if (lostLogged)
    return;
  lostLogged = true;
  // An event manager that stopped before this program is no failure of its stop.
  if (broker.IsStopping())
    Log(Logger::LT_INFO, "The event manager " + ServiceName() + " is gone at the stop (" + cause +
                             "); keeping published events");
  else
    Log(Logger::LT_ERROR, "Lost the link to the event manager " + ServiceName() + " (" + cause +
                              "); keeping published events and resolving it again");
}

void EventLink::LinkBack() {
  if (!lostLogged)
    return;
  lostLogged = false;
  Log(Logger::LT_INFO, "The link to the event manager " + ServiceName() + " is back" +
                           (settings.subscriptionWanted && subscribed ? ", subscribed again" : "") +
                           "; " + std::to_string(queue.Size()) + " events waiting");
}

EventLink::Clock::time_point EventLink::MaintainLink(bool stopping) {
  const auto retry = std::chrono::seconds(1);
  if (!linkUp) {
    // At most once a second, so that a name still bound to a dead event manager costs
    // little.
    const Clock::time_point now = Clock::now();
    if (now - lastResolve < retry)
      return lastResolve + retry;
    lastResolve = now;
    try {
      Resolve();
      SetCallTimeouts(settings.publishTimeoutMs);
      linkUp = true;
    } catch (CORBA::Exception &e) {
      LinkLost(DecodeCORBAException(e));
      return Clock::now() + retry;
    } catch (const std::exception &e) {
      LinkLost(RunTimeTypeName(typeid(e)) + ": " + e.what());
      return Clock::now() + retry;
    }
  }
  // A stopping program needs no subscription, only its deliveries. A name resolved is no
  // proof of a live event manager (it may still name a dead one): without a subscription
  // the link is back once a delivery gets through.
  if (!settings.subscriptionWanted || stopping) {
    if (holdAfterLoss && !stopping) {
      if (!Answers())
        return Clock::now() + retry;
      holdAfterLoss = false;
      holdUntil = Clock::now() + settings.backlogHold;
    }
    return Clock::now() +
           (settings.subscriptionWanted ? settings.linkCheckInterval : Clock::duration::max() / 2);
  }
  if (!subscribed) {
    // Until the broker answers requests a push to this program would wait.
    if (!broker.IsServing())
      return Clock::now() + std::chrono::milliseconds(100);
    try {
      {
        // Both of its calls go to the one reference, whose time-out this sets.
        Tarvo::IEventManager_var manager = Manager();
        if (!CORBA::is_nil(manager))
          BoundNextCall(manager.in());
        const InCall during(inCall);
        Subscribe();
      }
      if (holdAfterLoss) {
        holdAfterLoss = false;
        holdUntil = Clock::now() + settings.backlogHold;
      }
      LinkBack();
      return Clock::now() + settings.linkCheckInterval;
    } catch (CORBA::Exception &e) {
      LinkLost("subscribing: " + DecodeCORBAException(e));
      return Clock::now() + retry;
    }
  }
  // The filter is the one the subscription holds already: setting it again is the
  // cheapest call that fails when the event manager no longer knows this subscriber.
  Tarvo::IEventManager_var manager = Manager();
  try {
    BoundNextCall(manager.in());
    const InCall during(inCall);
    manager->SetCustomFilter(settings.ownIOR.c_str(), settings.filter);
  } catch (const Tarvo::UnknownSubscriber &) {
    LinkLost("the event manager no longer holds this program's subscription");
    // The same event manager: subscribe again at once.
    linkUp = true;
    return Clock::now();
  } catch (CORBA::Exception &e) {
    LinkLost(DecodeCORBAException(e));
    return Clock::now();
  }
  return Clock::now() + settings.linkCheckInterval;
}

bool EventLink::Answers() {
  CosNotifyComm::StructuredPushConsumer_var consumer = Consumer();
  try {
    if (!CORBA::is_nil(consumer)) {
      // A call like any other: bounded by a stop, and cut when the stop's bound runs out.
      BoundNextCall(consumer.in());
      const InCall during(inCall);
      if (!consumer->_non_existent())
        return true;
    }
    LinkLost("the event manager's object no longer exists");
  } catch (CORBA::Exception &e) {
    LinkLost(DecodeCORBAException(e));
  }
  return false;
}

bool EventLink::Deliver(const CosNotification::StructuredEvent &event) {
  CosNotifyComm::StructuredPushConsumer_var consumer = Consumer();
  if (CORBA::is_nil(consumer)) {
    LinkLost("no event manager reference");
    return false;
  }
  try {
    BoundNextCall(consumer.in());
    {
      const InCall during(inCall);
      consumer->push_structured_event(event);
    }
    LinkBack();
    return true;
  } catch (CORBA::SystemException &e) {
    if (IsLinkFailure(e)) {
      LinkLost(DecodeCORBAException(e));
      return false;
    }
    Log(Logger::LT_ERROR, "The event manager " + ServiceName() + " refused event " +
                              StructuredEventText(event) + ": " + DecodeCORBAException(e) +
                              "; it is dropped");
  } catch (CORBA::Exception &e) {
    Log(Logger::LT_ERROR, "The event manager " + ServiceName() + " refused event " +
                              StructuredEventText(event) + ": " + DecodeCORBAException(e) +
                              "; it is dropped");
  }
  return true;
}

void EventLink::RunLink() {
  SetCallTimeouts(settings.publishTimeoutMs);
  // A subscription made at Initialize is checked after the interval, one still to make
  // at once.
  Clock::time_point nextStep = Clock::now();
  if (settings.subscriptionWanted && subscribed)
    nextStep += settings.linkCheckInterval;
  else if (!settings.subscriptionWanted)
    nextStep += Clock::duration::max() / 2;
  const auto tellEmptied = [this](std::size_t dropped) {
    if (dropped)
      Log(Logger::LT_ERROR,
          "The event queue emptied again after dropping " + std::to_string(dropped) + " events");
  };
  // While events flow, a link check that falls due waits up to a third of the interval for
  // the next delivery and is made right after it, so that it costs its call but no wake-up of
  // its own; meanwhile the deliveries themselves find an event manager that is gone.
  const Clock::duration ride = settings.linkCheckInterval / 3;
  Clock::time_point lastTaken{};
  for (;;) {
    // Only the check of a subscription held rides: a link lost or still to make keeps its pace.
    const bool flowing = subscribed && Clock::now() - lastTaken < settings.linkCheckInterval;
    const OutgoingQueue::Turn turn =
        queue.Next(linkUp, holdUntil, flowing ? nextStep + ride : nextStep);
    if (turn.end)
      return;
    tellEmptied(turn.emptied);
    if (turn.head) {
      const bool taken = Deliver(*turn.head->event);
      tellEmptied(queue.Delivered(turn.head, taken));
      if (queue.SpoolDelivered() && settings.spoolDelivered)
        settings.spoolDelivered();
      if (!taken) {
        nextStep = Clock::now();
        continue;
      }
      lastTaken = Clock::now();
      if (lastTaken >= nextStep)
        nextStep = MaintainLink(turn.stopping);
      continue;
    }
    if (Clock::now() >= nextStep)
      nextStep = MaintainLink(turn.stopping);
  }
}

} // namespace Tidings
} // namespace Brinewright
