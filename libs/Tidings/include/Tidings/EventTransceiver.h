#pragma once

#include "Tidings/EventBase.h"
#include "Tidings/EventTransceiverSettings.h"
#include "Tidings/EventType.h"
#include "Tidings/IEventBase.h"

#include "TarvoFramework/BwtTarvoIObjectBroker.h"
#include "TarvoFramework/LockableConceptMutex.h"
#include "TarvoFramework/Logger.h"
#include "TarvoFramework/SignalSubscriber.h"

#include "all.hh"

#include <atomic>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/signals2/signal.hpp>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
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
  virtual void Shutdown();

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

  // Publishing runs on the caller's thread and reports every failure to it.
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
  // when its type or its class is not the expected one.
  template <class T>
  static const T &UpcastEventRef(const IEventBase &event, const EventType &expectedType,
                                 const std::string &context = "") {
    const std::string prefix = context.empty() ? "R" : context + ": r";
    if (event.GetEventType() != expectedType)
      throw std::runtime_error(prefix + "eceived event name=" + event.GetEventName() +
                               " with type=" + DescribeType(event.GetEventType()) +
                               ", but a type of " + DescribeType(expectedType) + " was expected");
    const T *typed = dynamic_cast<const T *>(&event);
    if (!typed)
      throw std::runtime_error(prefix + "eceived event name=" + event.GetEventName() + " type=" +
                               DescribeType(event.GetEventType()) + " expecting it to be a " +
                               ClassName(typeid(T)) + ", but it was actually a " +
                               ClassName(typeid(event)) + "; event will be ignored");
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

  // Guards only the two event-manager references, which publishers copy
  // without the transceiver's lock while shutdown may release them.
  mutable std::mutex referencesMutex;
};

} // namespace Tidings
} // namespace Brinewright
