/*
 * Connects a program to the event manager in both directions. Initialize resolves the manager and,
 * when given a servant and receiving is enabled, subscribes that servant; TransmitEvent then
 * pushes outgoing events to the manager's consumer. Incoming events enter at
 * push_structured_event, become objects through the factory for their type, pass the filter and
 * alias steps, and go to RouteEvent, which runs the handlers. Shutdown is final: an instance that
 * has been shut down can't be initialized again.
 */
#include "Tidings/EventTransceiver.h"

#include "Tidings/RunTimeTypeName.h"

#include "TarvoFramework/BwtTarvoIdl.h"

#include <boost/bind/bind.hpp>
#include <boost/thread/lock_types.hpp>
#include <sstream>
#include <unistd.h>

namespace Brinewright {
namespace Tidings {

using TarvoFramework::DecodeCORBAException;
using TarvoFramework::Logger;

namespace {

// Two locks are in use. This one covers the factory map, the signal maps and the shutdown hook;
// referencesMutex covers the two event manager references. Where both are held, this one is taken
// first, as in Initialize without a servant, so new code must keep that order.
typedef boost::unique_lock<TarvoFramework::ILockableConcept> Lock;

const char *const alreadyInitializedText = "This instance has already been initialized";
const char *const alreadyShutDownText = "This instance has been shut down";
const char *const notInitializedText = "This instance has not been initialized";

// Constructing a std::string from a null pointer is undefined, so null becomes an empty string.
std::string Text(const char *text) {
  return text ? text : "";
}

// "(name=<name>;type=<type>/<domain>)" of a received structured event.
std::string ReceivedEventText(const CosNotification::StructuredEvent &event) {
  // Reads the raw event alone, so the error handlers can use it even when no event object could be
  // made.
  const CosNotification::FixedEventHeader &fixed = event.header.fixed_header;
  return "(name=" + Text(fixed.event_name.in()) + ";type=" + Text(fixed.event_type.type_name.in()) +
         "/" + Text(fixed.event_type.domain_name.in()) + ")";
}

} // namespace

EventTransceiver::EventTransceiver(EventTransceiverSettings &settings,
                                   TarvoFramework::IObjectBroker &broker, Logger &logger)
    : settings(settings), objectBroker(broker), logger(logger),
      defaultFactory(boost::make_shared<LocalEventClassFactory>()) {}

EventTransceiver::~EventTransceiver() {
  // Disconnects from the broker's shutdown signal before anything else goes.
  Lock locked(lock);
  // The hook's callback is bound to a plain this pointer, so it must not outlast the object.
  shutdownHook.reset();
}

std::string EventTransceiver::DescribeType(const EventType &type) {
  std::ostringstream text;
  type.Describe(text);
  return text.str();
}

std::string EventTransceiver::ClassName(const std::type_info &type) {
  return RunTimeTypeName(type);
}

// typeid on the reference yields the dynamic class, so the text names the class the factory chose,
// not the interface.
std::string EventTransceiver::EventText(const IEventBase &event) {
  return ClassName(typeid(event)) + " " + event.GetEventName() + " " +
         DescribeType(event.GetEventType());
}

// Some callers log while holding lock, which makes the order lock first, then logger. A thread
// taking them the other way round could deadlock.
void EventTransceiver::Log(Logger::LogType type, const std::string &text) {
  Logger::Locked locked(logger);
  locked->Write(type, text.c_str());
}

// The shutdown test comes first because Shutdown leaves initialized set. Calling Initialize after
// Shutdown therefore reports AlreadyShutDown, not AlreadyInitialized.
void EventTransceiver::CheckInitialized(bool mustBeInitialized) const {
  if (shutDown)
    throw AlreadyShutDown(alreadyShutDownText);
  if (mustBeInitialized && !initialized)
    throw NotInitialized(notInitializedText);
  if (!mustBeInitialized && initialized)
    throw AlreadyInitialized(alreadyInitializedText);
}

// Also runs when Initialize fails. Since initialized is still false then, a later Initialize may
// try again from nil references.
void EventTransceiver::ReleaseEventManager() {
  std::lock_guard<std::mutex> guard(referencesMutex);
  eventManager = Tarvo::IEventManager::_nil();
  eventManagerConsumer = CosNotifyComm::StructuredPushConsumer::_nil();
}

// Returns a counted reference of its own, so the caller can make the remote call without holding
// the mutex, and a concurrent ReleaseEventManager can't take the object away from it.
CosNotifyComm::StructuredPushConsumer_var EventTransceiver::Consumer() {
  std::lock_guard<std::mutex> guard(referencesMutex);
  return CosNotifyComm::StructuredPushConsumer::_duplicate(eventManagerConsumer.in());
}

// The same name and kind are resolved twice: as IEventManager for managing subscriptions and as a
// push consumer for sending events.
void EventTransceiver::ResolveEventManager() {
  const char *name = settings.eventServiceName.c_str();
  const char *kind = settings.eventServiceKind.c_str();
  Tarvo::IEventManager_var manager =
      objectBroker.GetConfiguredInstance<Tarvo::IEventManager_var, Tarvo::IEventManager>(
          "Event manager", settings.eventServiceName, settings.eventServiceKind,
          "eventServiceName");
  CosNotifyComm::StructuredPushConsumer_var consumer =
      objectBroker.GetNamedInstance<CosNotifyComm::StructuredPushConsumer_var,
                                    CosNotifyComm::StructuredPushConsumer>(name, kind);
  // Both references are stored together, and only after both lookups succeeded. A throw above
  // leaves the members as they were, and no reader sees one without the other.
  std::lock_guard<std::mutex> guard(referencesMutex);
  eventManager = manager._retn();
  eventManagerConsumer = consumer._retn();
}

// The stringized reference is the subscriber's key: the filter is set and the subscription later
// deleted under the same string. The label adds the process ID, so that two processes with one
// name can be told apart. Name "probe", kind "driver" and process 4711 give "probe/driver-4711";
// without a kind it is "probe-4711", and without an advertized name "unknown-4711".
void EventTransceiver::Subscribe() {
  std::string name;
  std::string kind;
  std::string label;
  if (objectBroker.GetAdvertizedInstanceNameFromStringizedName(ownIOR.c_str(), name, kind))
    label = kind.empty() ? name : name + "/" + kind;
  else
    label = "unknown";
  label += "-" + std::to_string(getpid());

  Tarvo::IEventManager_var manager;
  {
    // The mutex is held just for the copy, not during the remote calls below.
    std::lock_guard<std::mutex> guard(referencesMutex);
    manager = Tarvo::IEventManager::_duplicate(eventManager.in());
  }
  manager->AddSubscriber2(ownIOR.c_str(), label.c_str());
  if (settings.EventFilterEnabled()) {
    Tarvo::EventManagerCustomFilter filter;
    settings.GetCustomFilter(filter);
    manager->SetCustomFilter(ownIOR.c_str(), filter);
  }
}

// For programs that only publish. ownIOR stays empty, which Shutdown takes as the sign that there
// is no subscription, and no hook to the broker's shutdown signal is made here.
void EventTransceiver::Initialize() {
  Log(Logger::LT_INFO, "Initializing EventTransceiver with no server");
  Lock locked(lock);
  CheckInitialized(false);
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
  initialized = true;
}

// lock is not held during the remote calls, so an event pushed while the subscription is being
// made can take it and be handled. initialized is set last, so TransmitEvent throws NotInitialized
// until everything above has succeeded.
void EventTransceiver::Initialize(CORBA::Object_ptr servant) {
  Log(Logger::LT_INFO, "Initializing EventTransceiver");
  CheckInitialized(false);
  ownIOR = objectBroker.GetStringizedReference(servant);
  try {
    ResolveEventManager();
    if (settings.receiveEnable)
      Subscribe();
  } catch (CORBA::Exception &e) {
    // ResolveEventManager sets the reference only on success, so a nil one means the lookup failed
    // and a set one means Subscribe did. The text must be built before ReleaseEventManager clears
    // the reference.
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
  initialized = true;
}

// Throws NotInitialized if Initialize never succeeded. Once the flag is set, new TransmitEvent
// calls throw AlreadyShutDown. The references are released last because DeleteSubscriber needs the
// manager.
void EventTransceiver::Shutdown() {
  CheckInitialized(true);
  // Once only, even when the broker's shutdown races a program's own call.
  if (shutDown.exchange(true))
    throw AlreadyShutDown(alreadyShutDownText);
  // A publish-only transceiver has no servant and so no subscription to end.
  if (settings.receiveEnable && !ownIOR.empty()) {
    Tarvo::IEventManager_var manager;
    {
      std::lock_guard<std::mutex> guard(referencesMutex);
      manager = Tarvo::IEventManager::_duplicate(eventManager.in());
    }
    try {
      if (!CORBA::is_nil(manager))
        manager->DeleteSubscriber(ownIOR.c_str());
    } catch (const CORBA::Exception &) {
      // The event manager may be gone already; shutdown goes on regardless.
    } catch (const std::exception &) {
      // Likewise.
    }
  }
  ReleaseEventManager();
}

// Runs from the broker's shutdown signal. The hook is dropped under the lock, but Shutdown is
// called after the lock is released, so its remote call does not block threads that need the lock.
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

// Returns a shared pointer, so the factory stays alive for the caller after the lock is gone.
// Types without a registered factory get the default one.
boost::shared_ptr<EventTransceiver::EventClassFactory>
EventTransceiver::GetClassFactory(const EventType &type) {
  Lock locked(lock);
  const auto it = classFactories.find(type);
  return it == classFactories.end() ? defaultFactory : it->second;
}

// The first factory registered for a type stays. A second registration is ignored without a
// message when exclusive is false, and is logged and thrown as invalid_argument when it is true;
// in neither case does it replace the first.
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

// Takes ownership of the pointer. If the type already has a factory, the new one is deleted when
// the call ends, so the caller must not use it afterwards. A null pointer ends in
// invalid_argument.
void EventTransceiver::RegisterEventClassFactory(const EventType &type, EventClassFactory *factory,
                                                 bool exclusive) {
  RegisterEventClassFactory(type, boost::shared_ptr<EventClassFactory>(factory), exclusive);
}

// Creates the signal on first use. It lives on the heap behind a shared pointer, so the returned
// reference stays good while the map grows. The entry alone matters to RouteEvent: once a name has
// one, events of that name no longer reach the signal for their type, even if no handler is
// connected.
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
  // The remote push works on a private copy, so Shutdown on another thread can clear the member
  // meanwhile.
  CosNotifyComm::StructuredPushConsumer_var consumer = Consumer();
  // Shut down between the check and the copy.
  if (CORBA::is_nil(consumer))
    throw AlreadyShutDown(alreadyShutDownText);
  consumer->push_structured_event(event);
}

void EventTransceiver::TransmitEvent(const IEventBase &event) {
  CheckInitialized(true);
  // The _var owns the created event and frees it even if the push throws.
  CosNotification::StructuredEvent_var structured = event.CreateStructuredEvent();
  TransmitEvent(structured.in());
}

void EventTransceiver::offer_change(const CosNotification::EventTypeSeq &,
                                    const CosNotification::EventTypeSeq &) {}

// Only logged: the subscription and the references stay as they are.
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
      // The right-hand side is complete before anything is appended. If DescribeGeneric throws,
      // line still holds just the prefix, and the fallback text follows it directly.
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

// Entry point for events from the event manager. Exceptions are logged here and do not travel back
// to the sender.
void EventTransceiver::push_structured_event(const CosNotification::StructuredEvent &received) {
  if (!settings.receiveEnable) {
    if (settings.DisplayReceivedEvents())
      Log(Logger::LT_ERROR,
          "EventTransceiver::push_structured_event received event with receiver disabled!");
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
    // An event is dropped only if neither its name nor its type is enabled. With the filter on, an
    // event whose name is not listed still passes when its type is.
    const bool filtered = settings.EventFilterEnabled() && !settings.EventNameEnabled(name) &&
                          !settings.EventTypeEnabled(event->GetEventType());
    {
      Lock locked(lock);
      const bool display =
          settings.DisplayReceivedEvents() && !settings.DoNotDisplayList().count(name);
      if (display)
        Log(filtered ? Logger::LT_DEBUG : Logger::LT_INFO, ReceivedLine(*event, filtered));
      if (filtered)
        return;
      if (settings.HaveAliasForEvent(name)) {
        // Copied because name may refer to the very string that SetEventName changes. Filter and
        // display list have been checked against the received name; from here on, routing sees the
        // alias.
        const std::string original = name;
        const std::string alias = settings.AliasForEvent(original);
        event->SetEventName(alias);
        if (display)
          Log(Logger::LT_INFO, "  event name '" + original + "' changed to alias '" + alias + "'");
      }
    }
    // Called after the lock is released, so that handlers don't run under it.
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

// Handlers for all events run first, then at most one further signal: the one for the name or, if
// the name has no entry, the one for the type.
void EventTransceiver::RouteEvent(IEventBase &event) {
  bool display = false;
  std::string text;
  {
    Lock locked(lock);
    display = settings.DisplayReceivedEvents() &&
              !settings.DoNotDisplayList().count(event.GetEventName());
    if (display) {
      text = EventText(event);
      Log(Logger::LT_INFO, "RouteEvent " + text);
    }
  }

  TryCatchCallback(allEventsSignal, event, "RouteEvent", "processing inform signal");

  // The shared copy keeps the signal alive once the lock is released, so handlers can run without
  // it and may subscribe or register themselves.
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

// Keeps a failing handler from ending the routing: if one on the all-events signal throws, the
// error is logged and RouteEvent still goes on to the name or type signal.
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
