#include "Tidings/transport/EventTransceiver.h"

#include "Tidings/events/RunTimeTypeName.h"
#include "Tidings/transport/EventSpool.h"

#include "TarvoFramework/broker/BwtTarvoIdl.h"
#include "TarvoFramework/values/TextUtilities.h"

#include <algorithm>
#include <boost/bind/bind.hpp>
#include <boost/thread/lock_types.hpp>
#include <cstdlib>
#include <iomanip>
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
      defaultFactory(boost::make_shared<LocalEventClassFactory>()), link(broker, logger, queue) {}

EventTransceiver::~EventTransceiver() {
  {
    // Disconnects from the broker's shutdown signal before anything else goes.
    Lock locked(lock);
    shutdownHook.reset();
  }
  // Waits for a last resort that is writing the spool, and keeps it from starting again.
  lastResort.Reset();
  // Never shut down: what is still queued is not waited for, but kept.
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
void EventTransceiver::KeepUnsentIn(const std::string &path) {
  CheckInitialized(false);
  std::lock_guard<std::mutex> guard(spoolMutex);
  spoolPath = path;
}

void EventTransceiver::KeepAfterRestart(const EventSettings &kind) {
  KeepAfterRestart(kind.GetName(), kind.GetType());
}

void EventTransceiver::KeepAfterRestart(const std::string &eventName, const EventType &type) {
  std::lock_guard<std::mutex> guard(keptKindsMutex);
  keptKinds[Kind(eventName, type.GetTypeName(), type.GetDomainName())] = KeepTest();
}

void EventTransceiver::KeepAfterRestart(const EventSettings &kind, KeepTest stillTrue) {
  std::lock_guard<std::mutex> guard(keptKindsMutex);
  keptKinds[Kind(kind.GetName(), kind.GetTypeName(), kind.GetDomainName())] = std::move(stillTrue);
}

bool EventTransceiver::KeptAfterRestart(const CosNotification::StructuredEvent &event,
                                        const IEventBase *typed) {
  const auto text = [](const char *part) { return std::string(part ? part : ""); };
  const CosNotification::FixedEventHeader &fixed = event.header.fixed_header;
  const Kind kind(text(fixed.event_name.in()), text(fixed.event_type.type_name.in()),
                  text(fixed.event_type.domain_name.in()));
  KeepTest stillTrue;
  {
    std::lock_guard<std::mutex> guard(keptKindsMutex);
    const auto found = keptKinds.find(kind);
    if (found == keptKinds.end())
      return false;
    if (!found->second)
      return true;
    stillTrue = found->second;
  }
  try {
    if (typed)
      return stillTrue(*typed);
    const EventType type(fixed.event_type);
    const boost::shared_ptr<IEventBase> made =
        GetClassFactory(type)->CreateCustomEvent(event, objectBroker);
    if (!made)
      return false;
    made->InitFromStructuredEvent(event);
    return stillTrue(*made);
  } catch (const std::exception &) {
    // An event the test cannot judge is not kept: only what says so is.
    return false;
  } catch (const CORBA::Exception &) {
    return false;
  }
}

void EventTransceiver::ConfigureLink() {
  EventLinkSettings linkSettings;
  linkSettings.serviceName = settings.eventServiceName;
  linkSettings.serviceKind = settings.eventServiceKind;
  linkSettings.linkCheckInterval = std::chrono::seconds(std::max(1u, settings.linkCheckSeconds));
  // A subscriber finds a new event manager at its next link check, or within the second
  // between its tries once it knows of the loss; the rest is for its calls.
  linkSettings.backlogHold = linkSettings.linkCheckInterval + std::chrono::seconds(2);
  linkSettings.publishTimeoutMs = 1000 * std::max(1u, settings.publishTimeoutSeconds);
  linkSettings.subscriptionWanted = subscriptionWanted;
  linkSettings.filterEnabled = settings.EventFilterEnabled();
  settings.GetCustomFilter(linkSettings.filter);
  linkSettings.ownIOR = ownIOR;
  queue.SetLimit(std::max(1u, settings.publishQueueLimit));
  stopDrain = std::chrono::seconds(settings.stopDrainSeconds);
  backlogHold = linkSettings.backlogHold;
  // Named after the name the program serves under, so that copies serving under two names
  // from one directory keep apart.
  std::string name;
  std::string kind;
  const bool advertised =
      !ownIOR.empty() &&
      objectBroker.GetAdvertizedInstanceNameFromStringizedName(ownIOR.c_str(), name, kind);
  {
    // Under the spool's lock: a stop's last resort may read them from another thread.
    std::lock_guard<std::mutex> guard(spoolMutex);
    std::string program;
    if (spoolPath.empty() && EventSpool::ClaimProgramSpool(program)) {
      spoolServer = advertised ? name : program;
      spoolPath = EventSpool::FileFor(spoolServer);
      lastVersionSpoolPath = program + "-unsent-events.spool";
    }
    if (!spoolPath.empty())
      linkSettings.spoolDelivered = [this] { SpoolTaken(); };
  }
  link.Configure(linkSettings);
}

void EventTransceiver::Initialize() {
  Log(Logger::LT_INFO, "Initializing EventTransceiver with no server");
  CheckInitialized(false);
  InitializeClaim claim(initializeClaimed);
  ConfigureLink();
  try {
    link.Resolve();
  } catch (CORBA::Exception &e) {
    Log(Logger::LT_ERROR, "EventTransceiver::Initialize caught " + DecodeCORBAException(e));
    link.Release();
    throw;
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR,
        "EventTransceiver::Initialize caught " + ClassName(typeid(e)) + ": " + e.what());
    link.Release();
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
  subscriptionWanted = settings.receiveEnable;
  ConfigureLink();
  // A broker that does not answer yet would hold every push to this program until the
  // event manager drops it: the link thread subscribes once it answers.
  bool subscribedNow = false;
  try {
    link.Resolve();
    if (subscriptionWanted && objectBroker.IsServing()) {
      link.Subscribe();
      subscribedNow = true;
    }
  } catch (CORBA::Exception &e) {
    Log(Logger::LT_ERROR, "EventTransceiver::Initialize caught " + DecodeCORBAException(e) +
                              (link.Resolved() ? " while subscribing to" : " while resolving") +
                              " the event manager \"" + settings.eventServiceName + "\" (kind \"" +
                              settings.eventServiceKind + "\")");
    link.Release();
    throw;
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR,
        "EventTransceiver::Initialize caught " + ClassName(typeid(e)) + ": " + e.what());
    link.Release();
    throw;
  }
  StartLink(subscribedNow);
  claim.Keep();
  initialized = true;
}

void EventTransceiver::StartLink(bool subscribedNow) {
  {
    // With a servant or without: every broker shutdown runs the bounded stop, so that no
    // program's ORB shutdown waits on a delivery in flight.
    Lock locked(lock);
    if (!shutdownHook)
      shutdownHook = TarvoFramework::GenericSubscribe(
          objectBroker.shutdownSignal,
          boost::bind(&EventTransceiver::ShutdownCallback, this, boost::placeholders::_1));
  }
  // What the last stop kept waits, like a backlog after a loss, until the subscribers that
  // start beside this program have had their link check to subscribe.
  const bool kept = LoadSpool() > 0;
  link.Start(subscribedNow, kept ? Clock::now() + backlogHold : Clock::time_point());
  // Should the stop's deadline pass with the drain, or any other thread, still busy.
  lastResort = objectBroker.Stop().Keep("the events the event manager has not taken",
                                        [this] { KeepUnsent(); });
}

namespace {

// "2 CommandComplete, 1 Shutdown" of the events' kinds, by name.
class KindCounts {
public:
  void Add(const QueuedEvent &queued) {
    const char *name = queued->event->header.fixed_header.event_name.in();
    ++counts[name ? name : ""];
    ++total;
  }
  std::size_t Total() const { return total; }
  std::string Text() const {
    std::string text;
    for (const auto &count : counts)
      text += (text.empty() ? "" : ", ") + std::to_string(count.second) + " " + count.first;
    return text;
  }

private:
  std::map<std::string, std::size_t> counts;
  std::size_t total = 0;
};

std::string AgeText(std::chrono::system_clock::duration age) {
  const long long minutes = std::chrono::duration_cast<std::chrono::minutes>(age).count();
  return std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) + " min";
}

} // namespace

std::size_t EventTransceiver::LoadSpool() {
  if (spoolPath.empty())
    return 0;
  if (!lastVersionSpoolPath.empty() &&
      EventSpool::AdoptLastVersion(lastVersionSpoolPath, spoolPath))
    Log(Logger::LT_INFO, "Taking the unsent events file \"" + lastVersionSpoolPath +
                             "\" of the last version as \"" + spoolPath + "\"");
  const EventSpool spool(spoolPath, spoolServer);
  EventSpool::Contents contents;
  try {
    contents = spool.Read(queue.Limit());
  } catch (const EventSpool::Torn &e) {
    const std::string aside = spool.SetAside();
    Log(Logger::LT_ERROR, "The unsent events file \"" + spoolPath + "\" " + e.what() + ": " +
                              (aside.empty() ? "it could not be set aside either"
                                             : "set aside as \"" + aside + "\"") +
                              "; starting without it");
    return 0;
  }
  if (contents.events.empty())
    return 0;
  // The last version kept every kind: what a restart makes untrue goes now. What is older than
  // the bound is no longer news.
  const auto now = OutgoingEvent::WallClock::now();
  const auto maxAge = std::chrono::seconds(settings.keptEventMaxAgeSeconds);
  std::vector<QueuedEvent> kept;
  KindCounts untrue;
  KindCounts old;
  OutgoingEvent::WallClock::duration oldest{};
  OutgoingEvent::WallClock::duration youngest = OutgoingEvent::WallClock::duration::max();
  for (const QueuedEvent &event : contents.events) {
    const auto age = now - event->queuedAt;
    if (contents.lastVersion && !KeptAfterRestart(*event->event)) {
      untrue.Add(event);
    } else if (age > maxAge) {
      old.Add(event);
      oldest = std::max(oldest, age);
      youngest = std::min(youngest, age);
    } else {
      kept.push_back(event);
    }
  }
  if (untrue.Total())
    Log(Logger::LT_NOTICE, "Dropping " + std::to_string(untrue.Total()) +
                               " events of the last version's \"" + spoolPath +
                               "\" that a restart makes untrue: " + untrue.Text());
  if (old.Total())
    Log(Logger::LT_WARNING,
        "Dropping " + std::to_string(old.Total()) + " events the last stop kept in \"" + spoolPath +
            "\", queued " + AgeText(youngest) +
            (AgeText(oldest) != AgeText(youngest) ? " to " + AgeText(oldest) : std::string()) +
            " ago, past the bound of " + std::to_string(settings.keptEventMaxAgeSeconds) +
            " s (keptEventMaxAgeSeconds): " + old.Text());
  if (kept.empty()) {
    try {
      spool.Remove();
    } catch (const std::exception &e) {
      Log(Logger::LT_WARNING, e.what());
    }
    return 0;
  }
  const std::size_t notFitting = queue.PutFirst(kept);
  spoolLoaded = true;
  const std::size_t queued = kept.size() - notFitting;
  const std::size_t dropped = contents.dropped + notFitting;
  Log(dropped ? Logger::LT_ERROR : Logger::LT_INFO,
      "Publishing first the " + std::to_string(queued) + " events the last stop kept in \"" +
          spoolPath + "\"" +
          (dropped ? " (the oldest " + std::to_string(dropped) +
                         " do not fit the queue and are dropped)"
                   : "") +
          "; the file stays until the event manager has taken them");
  return queued;
}

void EventTransceiver::Shutdown() {
  CheckInitialized(true);
  // Once only, even when the broker's shutdown races a program's own call.
  if (shutDown.exchange(true))
    throw AlreadyShutDown(alreadyShutDownText);
  // The whole stop, the unsubscription included, keeps within this bound; the drain
  // leaves the unsubscription a second of it, or half of a shorter one. Within the program's
  // one stop, it also leaves the unregistration and the unbinding that follow their share.
  const Clock::duration bound = std::max(stopDrain, Clock::duration(std::chrono::seconds(1)));
  Clock::time_point deadline = Clock::now() + bound;
  if (objectBroker.IsStopping())
    deadline = std::min(deadline, std::max(Clock::now() + std::chrono::seconds(1),
                                           objectBroker.StopDeadline() - stepsAfterDrain));
  StopLink(deadline - std::min(Clock::duration(std::chrono::seconds(1)), bound / 2));
  // A publish-only transceiver has no servant and so no subscription to end.
  if (settings.receiveEnable && !ownIOR.empty()) {
    Tarvo::IEventManager_var manager = link.Manager();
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
  link.Release();
}

std::size_t EventTransceiver::PendingEvents() const {
  return queue.Size();
}

bool EventTransceiver::WaitSubscribed(std::chrono::milliseconds timeout) const {
  return link.WaitSubscribed(timeout);
}

bool EventTransceiver::AwaitSubscription(std::chrono::milliseconds bound) {
  CheckInitialized(true);
  if (!subscriptionWanted)
    return false;
  objectBroker.StartServing();
  return WaitSubscribed(bound);
}

void EventTransceiver::StopLink(Clock::time_point deadline) {
  if (!link.Started())
    return;
  queue.RequestStop(deadline);
  // The ORB cannot end a call early and its own shutdown would wait for it, so a call still
  // under way at the deadline has its connections cut.
  if (!link.WaitEnded(deadline)) {
    const Tarvo::IEventManager_var manager = link.Manager();
    const CosNotifyComm::StructuredPushConsumer_var consumer = link.Consumer();
    const std::size_t cut = TarvoFramework::CutConnectionsTo(manager.in()) +
                            TarvoFramework::CutConnectionsTo(consumer.in());
    Log(Logger::LT_WARNING, "The stop's bound ran out during a call to the event manager " +
                                link.ServiceName() + ": cut " + std::to_string(cut) +
                                " connections to it");
  }
  link.Join();
  KeepUnsent();
}

void EventTransceiver::KeepUnsent() {
  // Read before the queue is taken: once set, the spool's events are in the queue or taken.
  const bool loaded = spoolLoaded;
  const std::vector<QueuedEvent> left = queue.TakeAll();
  std::vector<QueuedEvent> kept;
  KindCounts untrue;
  for (const QueuedEvent &event : left) {
    if (event->kept)
      kept.push_back(event);
    else
      untrue.Add(event);
  }
  std::string text = std::to_string(left.size()) +
                     " events were never taken by the event manager " + link.ServiceName() +
                     " before the stop";
  const std::string notKept = untrue.Total()
                                  ? "not kept, since a restart makes them untrue: " + untrue.Text()
                                  : std::string();
  Logger::LogType level = Logger::LT_WARNING;
  {
    std::lock_guard<std::mutex> guard(spoolMutex);
    if (kept.empty()) {
      // Every event of the spool was taken: the file goes, unless this stop wrote it.
      if (loaded && !writtenAtStop && !spoolPath.empty()) {
        try {
          EventSpool(spoolPath).Remove();
        } catch (const std::exception &e) {
          Log(Logger::LT_WARNING, e.what());
        }
      }
      if (left.empty())
        return;
      text += "; " + notKept;
    } else {
      const std::string some =
          untrue.Total() ? std::to_string(kept.size()) + " of them " : std::string();
      if (spoolPath.empty()) {
        text += ": " + some + (some.empty() ? "they are lost" : "are lost");
        level = Logger::LT_ERROR;
      } else {
        keptAtStop.insert(keptAtStop.end(), kept.begin(), kept.end());
        try {
          EventSpool(spoolPath, spoolServer).Write(keptAtStop);
          writtenAtStop = true;
          text += ": " + some + "kept in \"" + spoolPath + "\" for the next start";
        } catch (const std::exception &e) {
          text += ": " + some + (some.empty() ? "they are lost: " : "are lost: ") + e.what();
          level = Logger::LT_ERROR;
        }
      }
      if (!notKept.empty())
        text += "; the rest " + notKept;
    }
  }
  Log(level, text);
}

void EventTransceiver::SpoolTaken() {
  {
    std::lock_guard<std::mutex> guard(spoolMutex);
    // A stop that has begun to keep writes the file itself.
    if (writtenAtStop)
      return;
    try {
      EventSpool(spoolPath).Remove();
    } catch (const std::exception &e) {
      Log(Logger::LT_WARNING, std::string(e.what()) +
                                  ": the next start publishes its events again, which their "
                                  "once-marks let the receivers drop");
      return;
    }
  }
  Log(Logger::LT_INFO, "The event manager " + link.ServiceName() +
                           " has taken every event the last stop kept: removed \"" + spoolPath +
                           "\"");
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
  marks.Mark(*copy);
  const bool kept = KeptAfterRestart(*copy);
  Enqueue(MakeQueuedEvent(std::move(copy), OutgoingEvent::WallClock::now(), kept));
}

void EventTransceiver::TransmitEvent(const IEventBase &event) {
  CheckInitialized(true);
  // The structured event made here is the one queued, not a copy of it.
  CosNotification::StructuredEvent_var structured = event.CreateStructuredEvent();
  marks.Mark(structured.inout());
  const bool kept = KeptAfterRestart(structured.in(), &event);
  Enqueue(
      MakeQueuedEvent(std::shared_ptr<const CosNotification::StructuredEvent>(structured._retn()),
                      OutgoingEvent::WallClock::now(), kept));
}

void EventTransceiver::Enqueue(QueuedEvent queued) {
  const QueuedEvent dropped = queue.Push(std::move(queued));
  if (dropped)
    Log(Logger::LT_ERROR, "The event queue is full (" + std::to_string(queue.Limit()) +
                              " events the event manager " + link.ServiceName() +
                              " has not taken): dropping the oldest, from " +
                              StructuredEventText(*dropped->event) + " on, until it empties");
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
  if (marks.Redelivered(received)) {
    if (settings.DisplayReceivedEvents())
      Log(Logger::LT_INFO, "Ignored event " + StructuredEventText(received) +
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
                              " while processing received event " + StructuredEventText(received));
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, "Caught exception type " + ClassName(typeid(e)) + " '" + e.what() +
                              "' while processing received event " + StructuredEventText(received));
  } catch (...) {
    // Nothing may reach the event manager; there is no more to say about it.
    Log(Logger::LT_ERROR, "Caught generic exception while processing received event " +
                              StructuredEventText(received));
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
