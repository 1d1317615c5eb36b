#pragma once

#include "Tidings/events/EventBase.h"
#include "Tidings/events/EventType.h"
#include "Tidings/events/IEventBase.h"
#include "Tidings/transport/EventTransceiverSettings.h"

#include "TarvoFramework/broker/BwtTarvoIObjectBroker.h"
#include "TarvoFramework/concurrency/LockableConceptMutex.h"
#include "TarvoFramework/concurrency/SignalSubscriber.h"
#include "TarvoFramework/logging/Logger.h"

#include "all.hh"

#include <atomic>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/signals2/signal.hpp>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeinfo>

namespace Brinewright {
namespace Tidings {

// A program's one connection to the event manager. It publishes the program's
// events and is the body of the program's event-receiving servant: each pushed
// structured event becomes a typed event (through the registered class
// factories), passes the receive filter, takes its alias, is logged as the
// settings say, and reaches the handlers for all events, then those for its
// name or else those for its type.
//
// Handlers run on ORB threads, several at a time, and never with the
// transceiver's lock held, so they may publish or connect further handlers.
//
// Publishing never waits on the event manager: a published event is kept in a
// bounded queue, in publish order, until the transceiver's own link thread has
// handed it to the event manager. That thread also owns the link: it subscribes
// once the broker answers requests (an event manager never waits on a program
// still starting), checks the subscription every linkCheckSeconds, and after a
// failed call (COMM_FAILURE, TRANSIENT, OBJECT_NOT_EXIST, TIMEOUT) or a lost
// subscription resolves the event manager again by name and subscribes again
// with the same filter, logging once when the link is lost and once when it is
// back. Locks: the queue's mutex, the references' mutex, the marks' mutex and
// the transceiver's lock are each taken alone, never one inside another, and
// none is held during a remote call. Initialize resolves the event manager
// under none of them: a second Initialize is refused by a claim, not a lock.
//
// What was kept through a loss waits, once a new event manager answers, until the
// subscribers have had their own link check to find it. Each published event carries
// this transceiver's mark in its body, so that a receiving transceiver routes an event
// the event manager delivers twice only once.
//
// A stop keeps its bound whatever the event manager does: every call the link
// thread makes once the stop has begun gets at most the time left of it, and a
// call still under way when the bound runs out has its connections to the event
// manager cut, since the ORB's own shutdown waits for every call in flight.
class EventTransceiver {
public:
  typedef boost::signals2::signal<void(EventTransceiver &, const IEventBase &)> EventSignal;
  typedef boost::shared_ptr<EventSignal> EventSignalPtr;

  // Makes an empty event object of its class for a received structured event;
  // the transceiver fills it.
  class EventClassFactory {
  public:
    virtual ~EventClassFactory() = default;
    virtual boost::shared_ptr<IEventBase>
    CreateCustomEvent(const CosNotification::StructuredEvent &received,
                      TarvoFramework::IObjectBroker &broker) = 0;
  };

  // The factory of every type without one of its own.
  class LocalEventClassFactory : public EventClassFactory {
  public:
    boost::shared_ptr<IEventBase>
    CreateCustomEvent(const CosNotification::StructuredEvent &,
                      TarvoFramework::IObjectBroker &broker) override {
      return boost::make_shared<EventBase>(broker);
    }
  };

  template <class T> class TEventClassFactory : public EventClassFactory {
  public:
    boost::shared_ptr<IEventBase>
    CreateCustomEvent(const CosNotification::StructuredEvent &,
                      TarvoFramework::IObjectBroker &broker) override {
      return boost::make_shared<T>(broker);
    }
  };

  class AlreadyInitialized : public std::logic_error {
  public:
    explicit AlreadyInitialized(const std::string &text) : std::logic_error(text) {}
  };
  class AlreadyShutDown : public std::logic_error {
  public:
    explicit AlreadyShutDown(const std::string &text) : std::logic_error(text) {}
  };
  class NotInitialized : public std::logic_error {
  public:
    explicit NotInitialized(const std::string &text) : std::logic_error(text) {}
  };

  // Keeps the three references; the caller keeps their objects alive.
  EventTransceiver(EventTransceiverSettings &settings, TarvoFramework::IObjectBroker &broker,
                   TarvoFramework::Logger &logger);
  // Releases what it holds without talking to the event manager.
  virtual ~EventTransceiver();
  EventTransceiver(const EventTransceiver &) = delete;
  EventTransceiver &operator=(const EventTransceiver &) = delete;

  // Publish only: resolves the event manager and subscribes nothing.
  virtual void Initialize();
  // Resolves the event manager and, when receiving, subscribes the servant
  // (already activated) and sets its filter; unsubscribes on broker shutdown.
  virtual void Initialize(CORBA::Object_ptr servant);
  // Delivers what is queued and unsubscribes, all within stopDrainSeconds (one second at
  // least), whatever the event manager does meanwhile.
  virtual void Shutdown();

  // Events queued and not yet taken by the event manager.
  std::size_t PendingEvents() const;
  // Waits at most timeout until the event manager holds this program's subscription;
  // true once it does, false at once when an attempt to make it has failed. A program
  // that must not miss the answer to what it sends next waits first, since the
  // subscription is made once the broker serves.
  bool WaitSubscribed(std::chrono::milliseconds timeout) const;
  // For a start-up that announces the program (registers it) only once what a peer then
  // sends it reaches it: serves requests from now on, since the subscription waits for
  // that, and waits at most bound for the subscription. False at once for a program that
  // does not receive, and when the event manager is away or slow, so that it goes on.
  bool AwaitSubscription(std::chrono::milliseconds bound = std::chrono::seconds(5));

  virtual boost::shared_ptr<EventClassFactory> GetClassFactory(const EventType &type);
  // With exclusive set, a second factory for the type is an error; without,
  // the first one stays.
  virtual void RegisterEventClassFactory(const EventType &type,
                                         const boost::shared_ptr<EventClassFactory> &factory,
                                         bool exclusive);
  // Takes ownership of the factory.
  virtual void RegisterEventClassFactory(const EventType &type, EventClassFactory *factory,
                                         bool exclusive);
  // Created on first request; lives as long as the transceiver.
  virtual EventSignal &SignalForEventName(const std::string &eventName);
  virtual EventSignal &SignalForEventType(const EventType &type);

  // Queues the event for the link thread and returns at once; the event manager's state
  // never reaches the caller. Throws only for a transceiver not initialized or shut down.
  virtual void TransmitEvent(const CosNotification::StructuredEvent &event);
  virtual void TransmitEvent(const IEventBase &event);

  // CosNotifyComm::StructuredPushConsumer, through the program's servant tie.
  virtual void offer_change(const CosNotification::EventTypeSeq &added,
                            const CosNotification::EventTypeSeq &removed);
  // Raises nothing: a failure is logged and the event dropped.
  virtual void push_structured_event(const CosNotification::StructuredEvent &event);
  virtual void disconnect_structured_push_consumer();

  // The slot stays connected while a copy of the result is held.
  virtual TarvoFramework::SignalConnection SubscribeAllEvents(const EventSignal::slot_type &slot);

  // The received event as the typed class a handler expects; std::runtime_error
  // when its type or its class is not the expected one, or when the check itself
  // fails (the event cannot tell its name or type).
  template <class T>
  static const T &UpcastEventRef(const IEventBase &event, const EventType &expectedType,
                                 const std::string &context = "") {
    const T *typed = nullptr;
    std::string mismatch;
    try {
      const std::string prefix = context.empty() ? "R" : context + ": r";
      typed = dynamic_cast<const T *>(&event);
      if (event.GetEventType() != expectedType)
        mismatch = prefix + "eceived event name=" + event.GetEventName() +
                   " with type=" + DescribeType(event.GetEventType()) + ", but a type of " +
                   DescribeType(expectedType) + " was expected";
      else if (!typed)
        mismatch = prefix + "eceived event name=" + event.GetEventName() +
                   " type=" + DescribeType(event.GetEventType()) + " expecting it to be a " +
                   ClassName(typeid(T)) + ", but it was actually a " + ClassName(typeid(event)) +
                   "; event will be ignored";
    } catch (const std::exception &e) {
      throw std::runtime_error((context.empty() ? "C" : context + ": c") + "aught " +
                               ClassName(typeid(e)) + " '" + e.what() +
                               "' while upcasting received event to " + ClassName(typeid(T)));
    }
    if (!mismatch.empty())
      throw std::runtime_error(mismatch);
    return *typed;
  }

  // The program's logger, for the clients that work beside the transceiver.
  TarvoFramework::Logger &GetLogger() const { return logger; }

  // "<type>/<domain>"
  static std::string DescribeType(const EventType &type);
  // The run-time name of a class, without the leading "*" some names carry.
  static std::string ClassName(const std::type_info &type);

protected:
  void ShutdownCallback(TarvoFramework::IObjectBroker &broker);
  // Demands an initialized transceiver when the flag is set, an uninitialized
  // one otherwise; a shut-down one never passes.
  void CheckInitialized(bool mustBeInitialized) const;
  void RouteEvent(IEventBase &event);
  void TryCatchCallback(EventSignal &signal, const IEventBase &event, const std::string &context,
                        const std::string &activity);

  EventTransceiverSettings &settings;
  TarvoFramework::IObjectBroker &objectBroker;
  TarvoFramework::Logger &logger;
  // Guards the signal and factory tables and the all-events connection list.
  TarvoFramework::LockableConceptMutex lock;
  std::atomic<bool> initialized{false};
  // Taken by the Initialize that runs or has run; given back when it fails.
  std::atomic<bool> initializeClaimed{false};
  std::atomic<bool> shutDown{false};
  Tarvo::IEventManager_var eventManager;
  CosNotifyComm::StructuredPushConsumer_var eventManagerConsumer;
  std::string ownIOR;
  std::map<std::string, EventSignalPtr> signalsByName;
  EventSignal allEventsSignal;
  std::map<EventType, EventSignalPtr> signalsByType;
  std::map<EventType, boost::shared_ptr<EventClassFactory>> classFactories;
  boost::shared_ptr<EventClassFactory> defaultFactory;
  TarvoFramework::SignalConnection shutdownHook;

private:
  void Log(TarvoFramework::Logger::LogType type, const std::string &text);
  // Resolution of both event-manager references; releases them on failure.
  void ResolveEventManager();
  void Subscribe();
  void ReleaseEventManager();
  CosNotifyComm::StructuredPushConsumer_var Consumer();
  // The "Received ..." line of an event that is displayed.
  std::string ReceivedLine(const IEventBase &event, bool filtered) const;
  // "<class> <name> <type>/<domain>"
  static std::string EventText(const IEventBase &event);

  // Guards only the two event-manager references, which the link thread
  // replaces and shutdown releases.
  mutable std::mutex referencesMutex;

  typedef std::chrono::steady_clock Clock;
  typedef std::shared_ptr<const CosNotification::StructuredEvent> QueuedEvent;

  // Keeps the event for the link thread, dropping the oldest when the queue is full.
  void Enqueue(QueuedEvent event);
  void CopyLinkSettings();
  void StartLink(bool subscribedAlready);
  // Ends the link thread after the queue is empty or the deadline has passed; a call it is
  // still in at the deadline is cut short.
  void StopLink(Clock::time_point deadline);
  void LinkThread();
  void RunLink();
  // Sets the time-out of the link thread's next call on the reference: the delivery's own,
  // or what is left of a stop that has begun.
  void BoundNextCall(CORBA::Object_ptr reference) const;
  // One step of the link thread without an event to deliver: resolves, subscribes or
  // checks the subscription as due. Returns when the next step is due.
  Clock::time_point MaintainLink(bool stopping);
  // True when the event manager took the event or refused it for good.
  bool Deliver(const CosNotification::StructuredEvent &event);
  void LinkLost(const std::string &cause);
  void LinkBack();
  void SetCallTimeouts(unsigned milliseconds);
  std::string ServiceName() const;

  // The filter and label the subscription was made with, for subscribing again.
  Tarvo::EventManagerCustomFilter subscribedFilter;
  bool subscribedFilterEnabled = false;
  std::string subscriberLabel;
  bool subscriptionWanted = false;
  // Copied at Initialize, so that the link thread never reads settings that a derived
  // program destroys before this base.
  std::string serviceName;
  std::string serviceKind;
  Clock::duration linkCheckInterval{};
  std::size_t queueLimit = 1;
  unsigned publishTimeoutMs = 0;
  Clock::duration stopDrain{};

  // Link thread only.
  bool linkUp = false;
  bool lostLogged = false;
  Clock::time_point lastResolve{};
  std::atomic<bool> subscribed{false};
  // Set while the link is lost, so that a wait for the subscription ends.
  std::atomic<bool> linkLost{false};

  // Guards the queue and the stop request.
  mutable std::mutex queueMutex;
  std::condition_variable queueWake;
  // Signalled, with queueMutex, when a subscription is made.
  mutable std::condition_variable subscribedWake;
  std::deque<QueuedEvent> outgoing;
  // The link thread sleeps on queueWake and no publisher has woken it yet.
  bool linkWaiting = false;
  std::size_t droppedInEpisode = 0;
  bool stopRequested = false;
  bool stopNoticed = false;
  Clock::time_point stopDeadline{};
  // Set when the link thread has ended; signalled on linkEndWake.
  bool linkEnded = false;
  // Set while the link thread waits in a call to the event manager.
  std::atomic<bool> linkInCall{false};
  std::condition_variable linkEndWake;
  std::thread linkThread;

  // After a loss, the backlog waits this long once a new event manager answers, so that
  // every subscriber has had its own link check to find it and subscribe again: an event
  // handed to an event manager before its subscribers are back reaches nobody.
  Clock::duration backlogHold{};
  // Link thread only: set by a loss, ended by the next event manager found.
  bool holdAfterLoss = false;
  Clock::time_point holdUntil{};
  // True once the event manager resolved after a loss answers; logs the loss otherwise.
  bool Answers();
  // The event the link thread is delivering, guarded by queueMutex: a full queue never
  // drops it, since it may well reach the event manager.
  QueuedEvent inFlight;

  // Marks an outgoing event with this transceiver's identity and its own sequence number,
  // so that a receiver routes it once however often the event manager delivers it. An
  // event whose body carries anything else (a peer's) is left as it is.
  void MarkOnce(CosNotification::StructuredEvent &event);
  // True when the event carries a mark this transceiver has seen already.
  bool Redelivered(const CosNotification::StructuredEvent &event);
  const std::string publisherIdentity;
  std::atomic<unsigned long long> publishedEvents{0};
  struct SeenPublisher {
    std::set<unsigned long long> recent;
    unsigned long long lastSeen = 0;
  };
  // Guards the marks seen, which receiving ORB threads check and record at once.
  std::mutex seenMutex;
  std::map<std::string, SeenPublisher> seenPublishers;
  unsigned long long seenEvents = 0;
};

} // namespace Tidings
} // namespace Brinewright
