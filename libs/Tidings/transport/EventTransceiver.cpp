#include "Tidings/transport/EventTransceiver.h"

#include "Tidings/events/RunTimeTypeName.h"

#include "TarvoFramework/broker/BwtTarvoIdl.h"
#include "TarvoFramework/values/TextUtilities.h"

#include <algorithm>
#include <boost/bind/bind.hpp>
#include <boost/thread/lock_types.hpp>
#include <cstdlib>
#include <iomanip>
#include <random>
#include <sstream>
#include <unistd.h>
#include <utility>
#include <vector>

namespace Brinewright {
namespace Tidings {

using TarvoFramework::DecodeCORBAException;
using TarvoFramework::Logger;

namespace {

typedef boost::unique_lock<TarvoFramework::ILockableConcept> Lock;

const char *const alreadyInitializedText = "This instance has already been initialized";
const char *const alreadyShutDownText = "This instance has been shut down";
const char *const notInitializedText = "This instance has not been initialized";

std::string Text(const char *text) {
  return text ? text : "";
}

// "(name=<name>;type=<type>/<domain>)" of a received structured event.
std::string ReceivedEventText(const CosNotification::StructuredEvent &event) {
  const CosNotification::FixedEventHeader &fixed = event.header.fixed_header;
  return "(name=" + Text(fixed.event_name.in()) + ";type=" + Text(fixed.event_type.type_name.in()) +
         "/" + Text(fixed.event_type.domain_name.in()) + ")";
}

// The body of an event marked for routing once: "<tag> <publisher> <sequence>". Receivers
// that do not know the mark ignore the body, as they do any other.
const char *const onceTag = "Tarvo-once";
// Marks remembered per publisher, and publishers remembered: a redelivery is of an event
// just sent, so a short memory finds it.
const std::size_t seenPerPublisher = 4096;
const std::size_t seenPublishersLimit = 256;

// Unique to this transceiver among all that ever ran: a restarted program starts its
// sequence again under another identity.
std::string NewPublisherIdentity() {
  std::random_device random;
  std::ostringstream text;
  text << getpid() << "-" << TarvoFramework::LowerHexText(random(), 8)
       << TarvoFramework::LowerHexText(random(), 8);
  return text.str();
}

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

// The one claim to initialize, taken without a lock so that none is held across the
// naming-service calls; given back unless the initialization is kept.
class InitializeClaim {
public:
  explicit InitializeClaim(std::atomic<bool> &claimed) : claimed(claimed) {
    if (claimed.exchange(true))
      throw EventTransceiver::AlreadyInitialized(alreadyInitializedText);
  }
  ~InitializeClaim() {
    if (!kept)
      claimed = false;
  }
  InitializeClaim(const InitializeClaim &) = delete;
  InitializeClaim &operator=(const InitializeClaim &) = delete;
  void Keep() { kept = true; }

private:
  std::atomic<bool> &claimed;
  bool kept = false;
};

} // namespace

EventTransceiver::EventTransceiver(EventTransceiverSettings &settings,
                                   TarvoFramework::IObjectBroker &broker, Logger &logger)
    : settings(settings), objectBroker(broker), logger(logger),
      defaultFactory(boost::make_shared<LocalEventClassFactory>()),
      publisherIdentity(NewPublisherIdentity()) {}

EventTransceiver::~EventTransceiver() {
  {
    // Disconnects from the broker's shutdown signal before anything else goes.
    Lock locked(lock);
    shutdownHook.reset();
  }
  // Never shut down: what is still queued is not waited for.
  StopLink(Clock::now());
}

std::string EventTransceiver::DescribeType(const EventType &type) {
  std::ostringstream text;
  type.Describe(text);
  return text.str();
}

std::string EventTransceiver::ClassName(const std::type_info &type) {
  return RunTimeTypeName(type);
}

std::string EventTransceiver::EventText(const IEventBase &event) {
  return ClassName(typeid(event)) + " " + event.GetEventName() + " " +
         DescribeType(event.GetEventType());
}

void EventTransceiver::Log(Logger::LogType type, const std::string &text) {
  Logger::Locked locked(logger);
  locked->Write(type, text.c_str());
}

void EventTransceiver::CheckInitialized(bool mustBeInitialized) const {
  if (shutDown)
    throw AlreadyShutDown(alreadyShutDownText);
  if (mustBeInitialized && !initialized)
    throw NotInitialized(notInitializedText);
  if (!mustBeInitialized && initialized)
    throw AlreadyInitialized(alreadyInitializedText);
}

void EventTransceiver::ReleaseEventManager() {
  std::lock_guard<std::mutex> guard(referencesMutex);
  eventManager = Tarvo::IEventManager::_nil();
  eventManagerConsumer = CosNotifyComm::StructuredPushConsumer::_nil();
}

CosNotifyComm::StructuredPushConsumer_var EventTransceiver::Consumer() {
  std::lock_guard<std::mutex> guard(referencesMutex);
  return CosNotifyComm::StructuredPushConsumer::_duplicate(eventManagerConsumer.in());
}

void EventTransceiver::ResolveEventManager() {
  const char *name = serviceName.c_str();
  const char *kind = serviceKind.c_str();
  Tarvo::IEventManager_var manager =
      objectBroker.GetConfiguredInstance<Tarvo::IEventManager_var, Tarvo::IEventManager>(
          "Event manager", serviceName, serviceKind, "eventServiceName");
  CosNotifyComm::StructuredPushConsumer_var consumer =
      objectBroker.GetNamedInstance<CosNotifyComm::StructuredPushConsumer_var,
                                    CosNotifyComm::StructuredPushConsumer>(name, kind);
  std::lock_guard<std::mutex> guard(referencesMutex);
  eventManager = manager._retn();
  eventManagerConsumer = consumer._retn();
}

void EventTransceiver::Subscribe() {
  if (subscriberLabel.empty()) {
    std::string name;
    std::string kind;
    if (objectBroker.GetAdvertizedInstanceNameFromStringizedName(ownIOR.c_str(), name, kind))
      subscriberLabel = kind.empty() ? name : name + "/" + kind;
    else
      subscriberLabel = "unknown";
    subscriberLabel += "-" + std::to_string(getpid());
  }
  Tarvo::IEventManager_var manager;
  {
    std::lock_guard<std::mutex> guard(referencesMutex);
    manager = Tarvo::IEventManager::_duplicate(eventManager.in());
  }
  if (CORBA::is_nil(manager))
    throw CORBA::TRANSIENT();
  manager->AddSubscriber2(ownIOR.c_str(), subscriberLabel.c_str());
  if (subscribedFilterEnabled)
    manager->SetCustomFilter(ownIOR.c_str(), subscribedFilter);
  subscribed = true;
  linkLost = false;
  // Taken and released, so that a waiter between its check and its wait is not missed.
  { std::lock_guard<std::mutex> guard(queueMutex); }
  subscribedWake.notify_all();
}

void EventTransceiver::CopyLinkSettings() {
  serviceName = settings.eventServiceName;
  serviceKind = settings.eventServiceKind;
  linkCheckInterval = std::chrono::seconds(std::max(1u, settings.linkCheckSeconds));
  queueLimit = std::max(1u, settings.publishQueueLimit);
  publishTimeoutMs = 1000 * std::max(1u, settings.publishTimeoutSeconds);
  stopDrain = std::chrono::seconds(settings.stopDrainSeconds);
  // A subscriber finds a new event manager at its next link check, or within the second
  // between its tries once it knows of the loss; the rest is for its calls.
  backlogHold = linkCheckInterval + std::chrono::seconds(2);
  subscribedFilterEnabled = settings.EventFilterEnabled();
  settings.GetCustomFilter(subscribedFilter);
}

void EventTransceiver::Initialize() {
  Log(Logger::LT_INFO, "Initializing EventTransceiver with no server");
  CheckInitialized(false);
  InitializeClaim claim(initializeClaimed);
  CopyLinkSettings();
  try {
    ResolveEventManager();
  } catch (CORBA::Exception &e) {
    Log(Logger::LT_ERROR, "EventTransceiver::Initialize caught " + DecodeCORBAException(e));
    ReleaseEventManager();
    throw;
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR,
        "EventTransceiver::Initialize caught " + ClassName(typeid(e)) + ": " + e.what());
    ReleaseEventManager();
    throw;
  }
  StartLink(false);
  claim.Keep();
  initialized = true;
}

void EventTransceiver::Initialize(CORBA::Object_ptr servant) {
  Log(Logger::LT_INFO, "Initializing EventTransceiver");
  CheckInitialized(false);
  InitializeClaim claim(initializeClaimed);
  ownIOR = objectBroker.GetStringizedReference(servant);
  CopyLinkSettings();
  subscriptionWanted = settings.receiveEnable;
  // A broker that does not answer yet would hold every push to this program until the
  // event manager drops it: the link thread subscribes once it answers.
  bool subscribedNow = false;
  try {
    ResolveEventManager();
    if (subscriptionWanted && objectBroker.IsServing()) {
      Subscribe();
      subscribedNow = true;
    }
  } catch (CORBA::Exception &e) {
    Log(Logger::LT_ERROR,
        "EventTransceiver::Initialize caught " + DecodeCORBAException(e) + ([this] {
          std::lock_guard<std::mutex> guard(referencesMutex);
          return CORBA::is_nil(eventManager.in()) ? " while resolving" : " while subscribing to";
        }()) +
            " the event manager \"" + settings.eventServiceName + "\" (kind \"" +
            settings.eventServiceKind + "\")");
    ReleaseEventManager();
    throw;
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR,
        "EventTransceiver::Initialize caught " + ClassName(typeid(e)) + ": " + e.what());
    ReleaseEventManager();
    throw;
  }
  {
    Lock locked(lock);
    if (!shutdownHook)
      shutdownHook = TarvoFramework::GenericSubscribe(
          objectBroker.shutdownSignal,
          boost::bind(&EventTransceiver::ShutdownCallback, this, boost::placeholders::_1));
  }
  StartLink(subscribedNow);
  claim.Keep();
  initialized = true;
}

void EventTransceiver::Shutdown() {
  CheckInitialized(true);
  // Once only, even when the broker's shutdown races a program's own call.
  if (shutDown.exchange(true))
    throw AlreadyShutDown(alreadyShutDownText);
  // The whole stop, the unsubscription included, keeps within this bound; the drain
  // leaves the unsubscription a second of it, or half of a shorter one.
  const Clock::duration bound = std::max(stopDrain, Clock::duration(std::chrono::seconds(1)));
  const Clock::time_point deadline = Clock::now() + bound;
  StopLink(deadline - std::min(Clock::duration(std::chrono::seconds(1)), bound / 2));
  // A publish-only transceiver has no servant and so no subscription to end.
  if (settings.receiveEnable && !ownIOR.empty()) {
    Tarvo::IEventManager_var manager;
    {
      std::lock_guard<std::mutex> guard(referencesMutex);
      manager = Tarvo::IEventManager::_duplicate(eventManager.in());
    }
    try {
      if (!CORBA::is_nil(manager)) {
        // What is left of the stop's bound (0 would mean no time-out at all).
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        omniORB::setClientCallTimeout(
            manager.in(), static_cast<CORBA::ULong>(std::max<long long>(1, left.count())));
        manager->DeleteSubscriber(ownIOR.c_str());
      }
    } catch (const CORBA::Exception &) {
      // The event manager may be gone already; shutdown goes on regardless.
    } catch (const std::exception &) {
      // Likewise.
    }
  }
  ReleaseEventManager();
}

std::size_t EventTransceiver::PendingEvents() const {
  std::lock_guard<std::mutex> guard(queueMutex);
  return outgoing.size();
}

bool EventTransceiver::WaitSubscribed(std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> guard(queueMutex);
  return subscribedWake.wait_for(guard, timeout, [this] {
    return subscribed.load() || linkLost.load();
  }) && subscribed;
}

bool EventTransceiver::AwaitSubscription(std::chrono::milliseconds bound) {
  CheckInitialized(true);
  if (!subscriptionWanted)
    return false;
  objectBroker.StartServing();
  return WaitSubscribed(bound);
}

std::string EventTransceiver::ServiceName() const {
  return "\"" + serviceName + "\" (kind \"" + serviceKind + "\")";
}

void EventTransceiver::StartLink(bool subscribedAlready) {
  subscribed = subscribedAlready;
  linkUp = true;
  lostLogged = false;
  linkThread = std::thread(&EventTransceiver::LinkThread, this);
}

void EventTransceiver::LinkThread() {
  RunLink();
  {
    std::lock_guard<std::mutex> guard(queueMutex);
    linkEnded = true;
  }
  linkEndWake.notify_all();
}

void EventTransceiver::BoundNextCall(CORBA::Object_ptr reference) const {
  unsigned milliseconds = publishTimeoutMs;
  {
    std::lock_guard<std::mutex> guard(queueMutex);
    if (stopRequested) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(stopDeadline - Clock::now());
      milliseconds = static_cast<unsigned>(
          std::clamp<long long>(left.count(), 1, static_cast<long long>(publishTimeoutMs)));
    }
  }
  omniORB::setClientCallTimeout(reference, milliseconds);
}

void EventTransceiver::StopLink(Clock::time_point deadline) {
  {
    std::lock_guard<std::mutex> guard(queueMutex);
    if (!linkThread.joinable())
      return;
    stopRequested = true;
    stopDeadline = deadline;
  }
  queueWake.notify_all();
  {
    std::unique_lock<std::mutex> guard(queueMutex);
    bool ended = linkEndWake.wait_until(guard, deadline, [this] { return linkEnded; });
    // Past the deadline a thread between calls ends at its next look at the queue; one
    // still in a call made before the stop, with its whole time-out, is not waited for: the
    // ORB cannot end that call early and its own shutdown would wait for it, so the call's
    // connections are cut.
    while (!ended && !linkInCall)
      ended =
          linkEndWake.wait_for(guard, std::chrono::milliseconds(20), [this] { return linkEnded; });
    if (!ended) {
      guard.unlock();
      std::size_t cut = 0;
      {
        std::lock_guard<std::mutex> references(referencesMutex);
        cut = TarvoFramework::CutConnectionsTo(eventManager.in()) +
              TarvoFramework::CutConnectionsTo(eventManagerConsumer.in());
      }
      Log(Logger::LT_WARNING, "The stop's bound ran out during a call to the event manager " +
                                  ServiceName() + ": cut " + std::to_string(cut) +
                                  " connections to it");
    }
  }
  linkThread.join();
  std::size_t left = 0;
  {
    std::lock_guard<std::mutex> guard(queueMutex);
    left = outgoing.size();
    outgoing.clear();
  }
  if (left)
    Log(Logger::LT_ERROR, std::to_string(left) + " events were never taken by the event manager " +
                              ServiceName() + " before the stop and are lost");
}

void EventTransceiver::SetCallTimeouts(unsigned milliseconds) {
  std::lock_guard<std::mutex> guard(referencesMutex);
  if (!CORBA::is_nil(eventManager))
    omniORB::setClientCallTimeout(eventManager.in(), milliseconds);
  if (!CORBA::is_nil(eventManagerConsumer))
    omniORB::setClientCallTimeout(eventManagerConsumer.in(), milliseconds);
}

void EventTransceiver::LinkLost(const std::string &cause) {
  linkUp = false;
  holdAfterLoss = true;
  subscribed = false;
  linkLost = true;
  {
    // No delivery runs any more: a full queue may drop every event from now on.
    std::lock_guard<std::mutex> guard(queueMutex);
    inFlight.reset();
  }
  subscribedWake.notify_all();
  if (lostLogged)
    return;
  lostLogged = true;
  Log(Logger::LT_ERROR, "Lost the link to the event manager " + ServiceName() + " (" + cause +
                            "); keeping published events and resolving it again");
}

void EventTransceiver::LinkBack() {
  if (!lostLogged)
    return;
  lostLogged = false;
  Log(Logger::LT_INFO, "The link to the event manager " + ServiceName() + " is back" +
                           (subscriptionWanted && subscribed ? ", subscribed again" : "") + "; " +
                           std::to_string(PendingEvents()) + " events waiting");
}

EventTransceiver::Clock::time_point EventTransceiver::MaintainLink(bool stopping) {
  const auto retry = std::chrono::seconds(1);
  if (!linkUp) {
    // At most once a second, so that a name still bound to a dead event manager costs
    // little.
    const Clock::time_point now = Clock::now();
    if (now - lastResolve < retry)
      return lastResolve + retry;
    lastResolve = now;
    try {
      ResolveEventManager();
      SetCallTimeouts(publishTimeoutMs);
      linkUp = true;
    } catch (CORBA::Exception &e) {
      LinkLost(DecodeCORBAException(e));
      return Clock::now() + retry;
    } catch (const std::exception &e) {
      LinkLost(ClassName(typeid(e)) + ": " + e.what());
      return Clock::now() + retry;
    }
  }
  // A stopping program needs no subscription, only its deliveries. A name resolved is no
  // proof of a live event manager (it may still name a dead one): without a subscription
  // the link is back once a delivery gets through.
  if (!subscriptionWanted || stopping) {
    if (holdAfterLoss && !stopping) {
      if (!Answers())
        return Clock::now() + retry;
      holdAfterLoss = false;
      holdUntil = Clock::now() + backlogHold;
    }
    return Clock::now() + (subscriptionWanted ? linkCheckInterval : Clock::duration::max() / 2);
  }
  if (!subscribed) {
    // Until the broker answers requests a push to this program would wait.
    if (!objectBroker.IsServing())
      return Clock::now() + std::chrono::milliseconds(100);
    try {
      {
        // Both of its calls go to the one reference, whose time-out this sets.
        std::unique_lock<std::mutex> guard(referencesMutex);
        Tarvo::IEventManager_var manager = Tarvo::IEventManager::_duplicate(eventManager.in());
        guard.unlock();
        if (!CORBA::is_nil(manager))
          BoundNextCall(manager.in());
        const InCall during(linkInCall);
        Subscribe();
      }
      if (holdAfterLoss) {
        holdAfterLoss = false;
        holdUntil = Clock::now() + backlogHold;
      }
      LinkBack();
      return Clock::now() + linkCheckInterval;
    } catch (CORBA::Exception &e) {
      LinkLost("subscribing: " + DecodeCORBAException(e));
      return Clock::now() + retry;
    }
  }
  // The filter is the one the subscription holds already: setting it again is the
  // cheapest call that fails when the event manager no longer knows this subscriber.
  Tarvo::IEventManager_var manager;
  {
    std::lock_guard<std::mutex> guard(referencesMutex);
    manager = Tarvo::IEventManager::_duplicate(eventManager.in());
  }
  try {
    BoundNextCall(manager.in());
    const InCall during(linkInCall);
    manager->SetCustomFilter(ownIOR.c_str(), subscribedFilter);
  } catch (const Tarvo::UnknownSubscriber &) {
    LinkLost("the event manager no longer holds this program's subscription");
    // The same event manager: subscribe again at once.
    linkUp = true;
    return Clock::now();
  } catch (CORBA::Exception &e) {
    LinkLost(DecodeCORBAException(e));
    return Clock::now();
  }
  return Clock::now() + linkCheckInterval;
}

bool EventTransceiver::Answers() {
  CosNotifyComm::StructuredPushConsumer_var consumer = Consumer();
  try {
    if (!CORBA::is_nil(consumer) && !consumer->_non_existent())
      return true;
    LinkLost("the event manager's object no longer exists");
  } catch (CORBA::Exception &e) {
    LinkLost(DecodeCORBAException(e));
  }
  return false;
}

namespace {

// A failure after which the event manager may not have the event, or be reachable at all.
bool IsLinkFailure(const CORBA::SystemException &e) {
  return CORBA::COMM_FAILURE::_downcast(&e) || CORBA::TRANSIENT::_downcast(&e) ||
         CORBA::OBJECT_NOT_EXIST::_downcast(&e) || CORBA::TIMEOUT::_downcast(&e);
}

} // namespace

bool EventTransceiver::Deliver(const CosNotification::StructuredEvent &event) {
  CosNotifyComm::StructuredPushConsumer_var consumer = Consumer();
  if (CORBA::is_nil(consumer)) {
    LinkLost("no event manager reference");
    return false;
  }
  try {
    BoundNextCall(consumer.in());
    {
      const InCall during(linkInCall);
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
                              ReceivedEventText(event) + ": " + DecodeCORBAException(e) +
                              "; it is dropped");
  } catch (CORBA::Exception &e) {
    Log(Logger::LT_ERROR, "The event manager " + ServiceName() + " refused event " +
                              ReceivedEventText(event) + ": " + DecodeCORBAException(e) +
                              "; it is dropped");
  }
  return true;
}

void EventTransceiver::RunLink() {
  SetCallTimeouts(publishTimeoutMs);
  // A subscription made at Initialize is checked after the interval, one still to make
  // at once.
  Clock::time_point nextStep = Clock::now();
  if (subscriptionWanted && subscribed)
    nextStep += linkCheckInterval;
  else if (!subscriptionWanted)
    nextStep += Clock::duration::max() / 2;
  for (;;) {
    QueuedEvent head;
    bool stopping = false;
    {
      std::unique_lock<std::mutex> guard(queueMutex);
      // A stop does not wait for the subscribers: its bound is short.
      const auto deliverable = [&] {
        return linkUp && !outgoing.empty() && (stopRequested || Clock::now() >= holdUntil);
      };
      const auto due = [&] { return deliverable() || (stopRequested && !stopNoticed); };
      while (!due()) {
        Clock::time_point until = stopRequested ? std::min(nextStep, stopDeadline) : nextStep;
        if (linkUp && !outgoing.empty())
          until = std::min(until, holdUntil);
        linkWaiting = true;
        const std::cv_status status = queueWake.wait_until(guard, until);
        linkWaiting = false;
        if (status == std::cv_status::timeout)
          break;
      }
      stopNoticed = stopRequested;
      stopping = stopRequested;
      if (stopping && (outgoing.empty() || Clock::now() >= stopDeadline))
        return;
      if (deliverable()) {
        head = outgoing.front();
        inFlight = head;
      }
      if (outgoing.empty() && droppedInEpisode) {
        const std::size_t dropped = droppedInEpisode;
        droppedInEpisode = 0;
        guard.unlock();
        Log(Logger::LT_ERROR,
            "The event queue emptied again after dropping " + std::to_string(dropped) + " events");
      }
    }
    if (head) {
      const bool taken = Deliver(*head);
      std::size_t dropped = 0;
      {
        std::lock_guard<std::mutex> guard(queueMutex);
        inFlight.reset();
        if (taken && !outgoing.empty() && outgoing.front() == head)
          outgoing.pop_front();
        // Told here, since a link thread with nothing left to do may sleep until the next
        // publish, when the queue is no longer empty.
        if (outgoing.empty()) {
          dropped = droppedInEpisode;
          droppedInEpisode = 0;
        }
      }
      if (dropped)
        Log(Logger::LT_ERROR,
            "The event queue emptied again after dropping " + std::to_string(dropped) + " events");
      if (!taken)
        nextStep = Clock::now();
      continue;
    }
    if (Clock::now() >= nextStep)
      nextStep = MaintainLink(stopping);
  }
}

void EventTransceiver::ShutdownCallback(TarvoFramework::IObjectBroker &) {
  {
    Lock locked(lock);
    shutdownHook.reset();
  }
  try {
    Shutdown();
  } catch (const std::exception &) {
    // Already shut down by the program itself: nothing left to do.
  } catch (const CORBA::Exception &) {
    // A derived Shutdown's remote calls failed; the broker shuts down anyway.
  }
}

boost::shared_ptr<EventTransceiver::EventClassFactory>
EventTransceiver::GetClassFactory(const EventType &type) {
  Lock locked(lock);
  const auto it = classFactories.find(type);
  return it == classFactories.end() ? defaultFactory : it->second;
}

void EventTransceiver::RegisterEventClassFactory(
    const EventType &type, const boost::shared_ptr<EventClassFactory> &factory, bool exclusive) {
  if (!factory)
    throw std::invalid_argument("RegisterEventClassFactory: factory passed as NULL");
  Lock locked(lock);
  if (!classFactories.count(type)) {
    classFactories[type] = factory;
    return;
  }
  if (!exclusive)
    return;
  const std::string text =
      "An event class factory has already been registered for " + DescribeType(type);
  Log(Logger::LT_ERROR, text);
  throw std::invalid_argument(text);
}

void EventTransceiver::RegisterEventClassFactory(const EventType &type, EventClassFactory *factory,
                                                 bool exclusive) {
  RegisterEventClassFactory(type, boost::shared_ptr<EventClassFactory>(factory), exclusive);
}

EventTransceiver::EventSignal &EventTransceiver::SignalForEventName(const std::string &eventName) {
  Lock locked(lock);
  EventSignalPtr &signal = signalsByName[eventName];
  if (!signal)
    signal = boost::make_shared<EventSignal>();
  return *signal;
}

EventTransceiver::EventSignal &EventTransceiver::SignalForEventType(const EventType &type) {
  Lock locked(lock);
  EventSignalPtr &signal = signalsByType[type];
  if (!signal)
    signal = boost::make_shared<EventSignal>();
  return *signal;
}

TarvoFramework::SignalConnection
EventTransceiver::SubscribeAllEvents(const EventSignal::slot_type &slot) {
  Lock locked(lock);
  return TarvoFramework::GenericSubscribe(allEventsSignal, slot);
}

void EventTransceiver::TransmitEvent(const CosNotification::StructuredEvent &event) {
  CheckInitialized(true);
  auto copy = std::make_shared<CosNotification::StructuredEvent>(event);
  MarkOnce(*copy);
  Enqueue(std::move(copy));
}

void EventTransceiver::TransmitEvent(const IEventBase &event) {
  CheckInitialized(true);
  // The structured event made here is the one queued, not a copy of it.
  CosNotification::StructuredEvent_var structured = event.CreateStructuredEvent();
  MarkOnce(structured.inout());
  Enqueue(QueuedEvent(structured._retn()));
}

namespace {

// The mark's publisher and sequence; false for a body without one.
bool ReadMark(const CORBA::Any &body, std::string &publisher, unsigned long long &sequence) {
  const char *text = nullptr;
  if (!(body >>= text) || !text)
    return false;
  std::istringstream fields(text);
  std::string tag;
  std::string rest;
  return fields >> tag >> publisher >> sequence && tag == onceTag && !(fields >> rest);
}

} // namespace

void EventTransceiver::MarkOnce(CosNotification::StructuredEvent &event) {
  CORBA::TypeCode_var type = event.remainder_of_body.type();
  std::string publisher;
  unsigned long long sequence = 0;
  // A relayed event of another transceiver is ours to deliver now.
  if (type->kind() != CORBA::tk_null && type->kind() != CORBA::tk_void &&
      !ReadMark(event.remainder_of_body, publisher, sequence))
    return;
  const std::string mark =
      std::string(onceTag) + " " + publisherIdentity + " " + std::to_string(++publishedEvents);
  event.remainder_of_body <<= mark.c_str();
}

bool EventTransceiver::Redelivered(const CosNotification::StructuredEvent &event) {
  std::string publisher;
  unsigned long long sequence = 0;
  if (!ReadMark(event.remainder_of_body, publisher, sequence))
    return false;
  std::lock_guard<std::mutex> guard(seenMutex);
  auto found = seenPublishers.find(publisher);
  if (found == seenPublishers.end()) {
    if (seenPublishers.size() >= seenPublishersLimit) {
      // The one heard from longest ago has most likely ended.
      auto oldest = seenPublishers.begin();
      for (auto it = seenPublishers.begin(); it != seenPublishers.end(); ++it)
        if (it->second.lastSeen < oldest->second.lastSeen)
          oldest = it;
      seenPublishers.erase(oldest);
    }
    found = seenPublishers.emplace(publisher, SeenPublisher()).first;
  }
  SeenPublisher &seen = found->second;
  seen.lastSeen = ++seenEvents;
  if (!seen.recent.insert(sequence).second)
    return true;
  if (seen.recent.size() > seenPerPublisher)
    seen.recent.erase(seen.recent.begin());
  return false;
}

void EventTransceiver::Enqueue(QueuedEvent queued) {
  QueuedEvent dropped;
  bool wake = false;
  {
    std::lock_guard<std::mutex> guard(queueMutex);
    const std::size_t held = !outgoing.empty() && inFlight && outgoing.front() == inFlight ? 1 : 0;
    while (outgoing.size() - held >= queueLimit) {
      const auto oldest = outgoing.begin() + held;
      if (!droppedInEpisode++)
        dropped = *oldest;
      outgoing.erase(oldest);
    }
    outgoing.push_back(std::move(queued));
    // A wake-up costs the publisher a system call: only the first event after the link
    // thread went to sleep makes one; a busy link thread finds the rest when it looks.
    wake = linkWaiting;
    linkWaiting = false;
  }
  if (wake)
    queueWake.notify_one();
  if (dropped)
    Log(Logger::LT_ERROR, "The event queue is full (" + std::to_string(queueLimit) +
                              " events the event manager " + ServiceName() +
                              " has not taken): dropping the oldest, from " +
                              ReceivedEventText(*dropped) + " on, until it empties");
}

void EventTransceiver::offer_change(const CosNotification::EventTypeSeq &,
                                    const CosNotification::EventTypeSeq &) {}

void EventTransceiver::disconnect_structured_push_consumer() {
  Log(Logger::LT_ERROR, "EventTransceiver::disconnect_structured_push_consumer was called");
}

std::string EventTransceiver::ReceivedLine(const IEventBase &event, bool filtered) const {
  std::string line = "Received " + ClassName(typeid(event)) + " ";
  if (settings.FullyDescribeReceivedEvents()) {
    // A typed event whose items are missing or mistyped may fail to describe
    // itself; the line then names the event, which is handled all the same.
    try {
      const std::string description = event.Describe();
      line += description + " Raw: " + event.DescribeGeneric();
    } catch (const std::exception &e) {
      line += event.GetEventName() + " " + DescribeType(event.GetEventType()) +
              " (could not describe: " + ClassName(typeid(e)) + " '" + e.what() + "')";
    }
  } else {
    line += event.GetEventName() + " " + DescribeType(event.GetEventType());
  }
  if (filtered)
    line += " (filtered)";
  return line;
}

void EventTransceiver::push_structured_event(const CosNotification::StructuredEvent &received) {
  if (!settings.receiveEnable) {
    if (settings.DisplayReceivedEvents())
      Log(Logger::LT_ERROR,
          "EventTransceiver::push_structured_event received event with receiver disabled!");
    return;
  }
  if (Redelivered(received)) {
    if (settings.DisplayReceivedEvents())
      Log(Logger::LT_INFO, "Ignored event " + ReceivedEventText(received) +
                               ", delivered again by the event manager");
    return;
  }
  try {
    const EventType receivedType(received.header.fixed_header.event_type);
    boost::shared_ptr<EventClassFactory> factory = GetClassFactory(receivedType);
    boost::shared_ptr<IEventBase> event = factory->CreateCustomEvent(received, objectBroker);
    if (!event)
      throw std::runtime_error("The event class factory for " + DescribeType(receivedType) +
                               " made no event");
    event->InitFromStructuredEvent(received);

    const std::string &name = event->GetEventName();
    const bool filtered = settings.EventFilterEnabled() && !settings.EventNameEnabled(name) &&
                          !settings.EventTypeEnabled(event->GetEventType());
    {
      Lock locked(lock);
      const Logger::LogType level = filtered ? Logger::LT_DEBUG : Logger::LT_INFO;
      // The description is built only when the logger writes it.
      const bool display = settings.DisplayReceivedEvents() &&
                           !settings.DoNotDisplayList().count(name) && logger.LogEnabled(level);
      if (display)
        Log(level, ReceivedLine(*event, filtered));
      if (filtered)
        return;
      if (settings.HaveAliasForEvent(name)) {
        const std::string original = name;
        const std::string alias = settings.AliasForEvent(original);
        event->SetEventName(alias);
        if (display)
          Log(Logger::LT_INFO, "  event name '" + original + "' changed to alias '" + alias + "'");
      }
    }
    RouteEvent(*event);
  } catch (CORBA::Exception &e) {
    Log(Logger::LT_ERROR, "Caught CORBA exception " + DecodeCORBAException(e) +
                              " while processing received event " + ReceivedEventText(received));
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, "Caught exception type " + ClassName(typeid(e)) + " '" + e.what() +
                              "' while processing received event " + ReceivedEventText(received));
  } catch (...) {
    // Nothing may reach the event manager; there is no more to say about it.
    Log(Logger::LT_ERROR,
        "Caught generic exception while processing received event " + ReceivedEventText(received));
  }
}

void EventTransceiver::RouteEvent(IEventBase &event) {
  bool display = false;
  std::string text;
  {
    Lock locked(lock);
    display = settings.DisplayReceivedEvents() &&
              !settings.DoNotDisplayList().count(event.GetEventName()) &&
              logger.LogEnabled(Logger::LT_INFO);
    if (display) {
      text = EventText(event);
      Log(Logger::LT_INFO, "RouteEvent " + text);
    }
  }

  TryCatchCallback(allEventsSignal, event, "RouteEvent", "processing inform signal");

  EventSignalPtr signal;
  std::string activity;
  {
    Lock locked(lock);
    const auto byName = signalsByName.find(event.GetEventName());
    if (byName != signalsByName.end()) {
      signal = byName->second;
      activity = "processing signal alias";
    } else {
      const auto byType = signalsByType.find(event.GetEventType());
      if (byType != signalsByType.end()) {
        signal = byType->second;
        activity = "processing signal event type";
      }
    }
    if (!signal) {
      if (display)
        Log(Logger::LT_INFO, "EventTransceiver::RouteEvent: no handler found for " + text);
      return;
    }
  }
  TryCatchCallback(*signal, event, "EventTransceiver::RouteEvent", activity);
}

void EventTransceiver::TryCatchCallback(EventSignal &signal, const IEventBase &event,
                                        const std::string &context, const std::string &activity) {
  try {
    signal(*this, event);
  } catch (CORBA::Exception &e) {
    Log(Logger::LT_ERROR,
        context + " caught exception " + DecodeCORBAException(e) + " while " + activity);
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, context + " caught exception " + ClassName(typeid(e)) + " '" + e.what() +
                              "' while " + activity);
  } catch (...) {
    // A handler threw something that is no exception class; nothing more is known.
    Log(Logger::LT_ERROR, context + " caught generic exception while " + activity);
  }
}

} // namespace Tidings
} // namespace Brinewright
