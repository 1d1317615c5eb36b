#pragma once

#include "Tidings/events/EventBase.h"
#include "Tidings/events/EventSettings.h"
#include "Tidings/events/EventType.h"
#include "Tidings/events/IEventBase.h"
#include "Tidings/transport/EventLink.h"
#include "Tidings/transport/EventTransceiverSettings.h"
#include "Tidings/transport/OnceMarks.h"
#include "Tidings/transport/OutgoingQueue.h"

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
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <typeinfo>
#include <vector>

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
// bounded queue (OutgoingQueue), in publish order, until the link's own thread
// (EventLink) has handed it to the event manager; the link also keeps the subscription
// through the event manager's stalls and restarts. Each published event carries this
// transceiver's once-mark (OnceMarks), so that a receiving transceiver routes an event the
// event manager delivers twice only once. Locks: the queue's, the link's, the marks', the
// transceiver's, keptKindsMutex and spoolMutex are never taken one inside another, and none
// is held during a remote call or while a handler runs. The logger's lock is taken under the
// transceiver's (the lines about received events and a second class factory) and under
// spoolMutex (a spool that cannot be removed), and the program spool's claim under
// spoolMutex. Initialize resolves the event manager under none of them: a second Initialize
// is refused by a claim, not a lock.
//
// A stop keeps its bound whatever the event manager does: every call the link thread
// makes once the stop has begun gets at most the time left of it, and a call still under
// way when the bound runs out has its connections to the event manager cut, since the
// ORB's own shutdown waits for every call in flight. What the queue still holds then is
// written to the program's spool (EventSpool) and published first at its next start, but
// only the events of the kinds the program declares kept (KeepAfterRestart): what stays
// true after a restart (records, samples, results, messages carried for others), never an
// order to other programs nor an announcement of state the next start rebuilds. The next
// start drops those older than keptEventMaxAgeSeconds, and leaves the file on disk until the
// event manager has taken every event in it, so that a start that dies first loses none: a
// copy published twice is routed once, by its once-mark.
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
  // least), whatever the event manager does meanwhile; keeps what is left in the spool.
  virtual void Shutdown();

  // Before Initialize: the file that keeps what a stop could not deliver, for the next start
  // to publish first. Without it the transceiver takes the program's spool in its start
  // directory (EventSpool::SetProgramSpool), named after the name its servant serves under.
  void KeepUnsentIn(const std::string &path);
  // Declares a kind of event this program publishes that stays true after a restart, so that
  // a stop keeps what of it the event manager has not taken. A kind not declared is not kept.
  // Declared once, where the program holds the kind's settings, before it publishes any (and
  // before Initialize for a spool of the last version, which kept every kind, to be judged).
  void KeepAfterRestart(const EventSettings &kind);
  void KeepAfterRestart(const std::string &eventName, const EventType &type);
  // A kind of which only some events stay true: those for which stillTrue holds (called on
  // the publishing thread, with the event as published or as its class factory makes it;
  // one that throws keeps nothing).
  typedef std::function<bool(const IEventBase &)> KeepTest;
  void KeepAfterRestart(const EventSettings &kind, KeepTest stillTrue);
  // Writes what the queue still holds of the kept kinds to the spool and drops the rest,
  // with one line. A local write from any thread: it takes the queue's lock and the spool's,
  // and never waits on the link thread, which may be inside a call to the event manager.
  // Called again, it adds to what it wrote.
  void KeepUnsent();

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
  std::string ownIOR;
  std::map<std::string, EventSignalPtr> signalsByName;
  EventSignal allEventsSignal;
  std::map<EventType, EventSignalPtr> signalsByType;
  std::map<EventType, boost::shared_ptr<EventClassFactory>> classFactories;
  boost::shared_ptr<EventClassFactory> defaultFactory;
  TarvoFramework::SignalConnection shutdownHook;

private:
  typedef std::chrono::steady_clock Clock;

  void Log(TarvoFramework::Logger::LogType type, const std::string &text);
  // The "Received ..." line of an event that is displayed.
  std::string ReceivedLine(const IEventBase &event, bool filtered) const;
  // "<class> <name> <type>/<domain>"
  static std::string EventText(const IEventBase &event);

  // Copies the link's settings at Initialize, so that the link thread never reads settings
  // that a derived program destroys before this base.
  void ConfigureLink();
  // Queues what the last stop kept, before anything is published; a torn spool is told and
  // set aside. Returns how many it queued.
  std::size_t LoadSpool();
  void StartLink(bool subscribedNow);
  // Keeps the event for the link thread, dropping the oldest when the queue is full.
  void Enqueue(QueuedEvent event);
  // Ends the link thread after the queue is empty or the deadline has passed; a call it is
  // still in at the deadline is cut short. What is left goes to the spool.
  void StopLink(Clock::time_point deadline);
  // Whether the event's kind stays true after a restart; typed, when known, for a kind with
  // a test.
  bool KeptAfterRestart(const CosNotification::StructuredEvent &event,
                        const IEventBase *typed = nullptr);
  // Link thread: the event manager has taken every event the spool held.
  void SpoolTaken();

  bool subscriptionWanted = false;
  Clock::duration stopDrain{};
  Clock::duration backlogHold{};
  std::string spoolPath;
  // The server the spool belongs to, written into it and checked on reading.
  std::string spoolServer;
  // The last version's name of the spool, after the program.
  std::string lastVersionSpoolPath;

  // The kinds declared kept, as (event name, type name, domain name).
  typedef std::tuple<std::string, std::string, std::string> Kind;
  mutable std::mutex keptKindsMutex;  // guards keptKinds
  std::map<Kind, KeepTest> keptKinds; // a kind kept whole has no test

  // Set once the spool's events are queued: from then on the queue holds what the file does.
  std::atomic<bool> spoolLoaded{false};
  // Guards the spool's file, its names above (set at Initialize, read by a stop from any
  // thread) and what follows.
  std::mutex spoolMutex;
  // What this stop has written to the spool so far.
  std::vector<QueuedEvent> keptAtStop;
  bool writtenAtStop = false;

  // What the stop's steps after this one (the unregistration, the unbinding) keep of its
  // deadline, so that a frozen event manager does not take all of it.
  static constexpr std::chrono::seconds stepsAfterDrain{2};
  // Writes the spool should the stop's deadline pass first; removed before the link stops.
  TarvoFramework::StopWait::Keeper lastResort;

  OnceMarks marks;
  OutgoingQueue queue;
  EventLink link;
};

} // namespace Tidings
} // namespace Brinewright
