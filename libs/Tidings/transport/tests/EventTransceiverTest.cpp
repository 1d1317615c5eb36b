/*
 * Tests EventTransceiver at three depths: by pushing events straight into a transceiver that was
 * never initialised, against a fake manager in this process whose recorded calls are compared
 * exactly, and through a real naming service and event manager process. A test builds a Program
 * (publishing) or a Receiver (served by the POA as well), adjusts its settings, then initialises,
 * transmits and shuts down; results are read from the HandlerTrace, the RecordingLogger or the
 * event manager's log. Because the World is shared, a test that kills the event manager has to
 * start another. Delivery runs on other threads and processes, so tests wait for what must come
 * and check what must be absent after a later event or message has arrived.
 */
#include "RecordingLogger.h"

#include "Tidings/events/GPSSampleEvent.h"
#include "Tidings/transport/EventTransceiver.h"

#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"
#include "TarvoFramework/logging/StdOutLogger.h"

#include "TarvoTesting/EventManagerFixture.h"
#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/ServerBroker.h"
#include "TarvoTesting/Wait.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <omniORB4/Naming.hh>
#include <thread>
#include <unistd.h>

using namespace Brinewright;
using namespace Brinewright::Tidings;
using Brinewright::Testing::ArgV;
using Brinewright::Testing::ChildProcess;
using Brinewright::Testing::EventManagerProcess;
using Brinewright::Testing::MakeEvent;
using Brinewright::Testing::NamingService;
using Brinewright::Testing::ReadFile;
using Brinewright::Testing::TempDir;
using Brinewright::Testing::WaitUntil;
using Brinewright::Tidings::Testing::RecordingLogger;
using TarvoFramework::Logger;

namespace {

// A type is the pair of name and domain. MakeEvent without a domain uses this same one, so
// MakeEvent("E", "GPSSample") matches gpsType too.
const EventType gpsType("GPSSample", "Brinewright-Pelm");
// Subscriber labels end in the process id, so expected labels are built with it.
const std::string pid = std::to_string(getpid());

// The test process's server-role broker with its own omniNames and the event
// manager stand-in. The ORB is initialised once per process, so all tests of a
// process share it.
class World {
public:
  // Members are built in the order they are declared and feed one another: the directory gives the
  // naming service its path, and the naming service gives the ORB arguments that initialise the
  // broker. Reordering the fields would use one before it exists.
  World() : naming(tmp.File("ns")), args(naming.ServerOrbArgs()), broker(true) {
    Brinewright::Testing::InitializeServing(broker, args);
    StartEventManager();
  }
  ~World() {
    // The event manager goes first, while the broker and the naming service still run; the
    // remaining members follow in reverse order of declaration.
    events.reset();
    broker.Shutdown(true);
  }

  void StartEventManager() {
    events = std::make_unique<EventManagerProcess>(naming, tmp.File("em" + std::to_string(++runs)));
  }
  // Kills the stand-in outright and removes its stale name, so that the next
  // one is not mistaken for it.
  void KillEventManager() {
    events->Process().Signal(SIGKILL);
    events->Process().Wait(10000);
    auto root = broker.GetRootInstance<CosNaming::NamingContext_var, CosNaming::NamingContext>(
        "NameService");
    CosNaming::Name name;
    name.length(1);
    name[0].id = EventManagerProcess::Name();
    name[0].kind = EventManagerProcess::Kind();
    root->unbind(name);
  }
  std::string EventManagerLog() const { return ReadFile(events->LogFile()); }
  // Polls, because the text is written by another process and may come after the call that caused
  // it has returned. False means that it had not come when WaitUntil gave up.
  bool EventManagerLogged(const std::string &text) const {
    return WaitUntil([&] { return EventManagerLog().find(text) != std::string::npos; });
  }

  TempDir tmp;
  NamingService naming;
  ArgV args;
  TarvoFramework::ObjectBroker broker;
  std::unique_ptr<EventManagerProcess> events;
  int runs = 0;
};

std::unique_ptr<World> world;

World &TheWorld() {
  // Made on first use, so the naming service and the event manager start with the first test that
  // needs them and not during static initialisation, when the order of globals across files is not
  // fixed.
  if (!world)
    world = std::make_unique<World>();
  return *world;
}

// Ends the world while the ORB's own statics are still alive.
class WorldEnvironment : public ::testing::Environment {
public:
  // Runs after the last test. If no test made a world, resetting the empty pointer does nothing.
  void TearDown() override { world.reset(); }
};
// GoogleTest owns the environment from here on and deletes it, so this pointer must not. The
// variable exists to make the registration run before main.
const ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new WorldEnvironment);

// A program's transceiver with its settings and logger.
struct Program {
  // The filter is turned off so that a test sees its events without having to list them. Tests
  // change the settings after this constructor, when the transceiver already exists, and must do
  // so before the Initialize or the push that is to see the change.
  Program() {
    settings.eventServiceName = EventManagerProcess::Name();
    settings.eventServiceKind = EventManagerProcess::Kind();
    settings.SetEventFilterEnabled(false);
  }
  EventTransceiverSettings settings;
  RecordingLogger logger;
  // Declared last, so that the settings and the logger it is built from exist before it and are
  // destroyed after it.
  EventTransceiver transceiver{settings, TheWorld().broker, logger};
};

// The program's servant, the tie that every receiving program uses. The POA
// deletes it once deactivated and idle; until then it keeps its program alive.
class ReceiverServant : public POA_Brinewright::Tarvo::IEventReceiver_tie<EventTransceiver> {
public:
  // The base is initialised before the member, so program->transceiver is read while the parameter
  // still holds the program; the move into the member of the same name comes afterwards.
  explicit ReceiverServant(std::shared_ptr<Program> program)
      : IEventReceiver_tie(program->transceiver), program(std::move(program)) {}

private:
  std::shared_ptr<Program> program;
};

// A servant activated (and, given a name, advertised) for the test's duration.
class Served {
public:
  // With an empty name the servant is activated but not bound in the naming service. It can still
  // be reached through its reference.
  Served(PortableServer::ServantBase *servant, const std::string &name = "",
         const std::string &kind = "")
      : servant(servant), name(name), kind(kind) {
    auto &broker = TheWorld().broker;
    reference = name.empty() ? broker.ActivateInstance(servant)
                             : broker.AdvertizeInstance(servant, name.c_str(), kind.c_str());
    // Gives up the reference that came with new. The raw pointer in servant then stays usable for
    // as long as the POA holds the servant, which is until the destructor deactivates it.
    servant->_remove_ref(); // the POA holds it now
  }
  ~Served() {
    auto &broker = TheWorld().broker;
    // Unbinding comes before deactivation, so that the name is not left pointing at an object that
    // no longer answers. An unnamed servant has nothing to unbind.
    if (!name.empty())
      broker.UnadvertiseInstance(name.c_str(), kind.c_str());
    broker.DeactivateInstance(servant);
  }
  // Borrowed from the member: the caller must not release it, and must duplicate it to keep it
  // longer than this object.
  CORBA::Object_ptr Reference() const { return reference.in(); }

private:
  PortableServer::ServantBase *servant;
  std::string name;
  std::string kind;
  CORBA::Object_var reference;
};

// A receiving program served by the POA.
struct Receiver {
  // served is built from program, so program must be declared first. On destruction the order
  // turns round: the servant is deactivated before this struct drops its share, and a request
  // still running keeps the program through the servant's own share.
  explicit Receiver(const std::string &name = "", const std::string &kind = "")
      : program(std::make_shared<Program>()), served(new ReceiverServant(program), name, kind) {}
  EventTransceiverSettings &Settings() { return program->settings; }
  EventTransceiver &Transceiver() { return program->transceiver; }
  RecordingLogger &Log() { return program->logger; }
  // Handing over the reference selects the form of Initialize that can subscribe.
  // Transceiver().Initialize() without one starts a program that just publishes.
  void Initialize() { program->transceiver.Initialize(served.Reference()); }

  std::shared_ptr<Program> program;
  Served served;
};

// An event manager that records the calls it gets and answers as told.
struct FakeManagerState {
  // Guards the records below, since the servant is called from other threads while a test reads
  // them.
  std::mutex mutex;
  std::vector<std::string> calls;
  // Runs parallel to calls: iors[i] is the reference that came with calls[i], and is empty for a
  // push.
  std::vector<std::string> iors;
  Tarvo::EventManagerCustomFilter filter;
  // Makes AddSubscriber2 refuse whoever asks. Set it before the program initialises.
  bool tooMany = false;
  // The next SetCustomFilter finds no such subscriber, as after a restart.
  bool forgetOnce = false;

  void Record(const std::string &call, const char *ior) {
    std::lock_guard<std::mutex> guard(mutex);
    calls.push_back(call);
    iors.push_back(ior ? ior : "");
  }
  // Returns a copy, which the caller can compare at leisure while further calls come in.
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> guard(mutex);
    return calls;
  }
};

class FakeManagerServant : public POA_Brinewright::Tarvo::IEventManagerProcess {
public:
  explicit FakeManagerServant(std::shared_ptr<FakeManagerState> state) : state(std::move(state)) {}
  CORBA::Double Ping() override { return 1.0; }
  // Recorded under a text of its own, so a program that subscribed without a label would fail the
  // comparisons with "AddSubscriber2 ...".
  void AddSubscriber(const char *ior) override { state->Record("AddSubscriber", ior); }
  void AddSubscriber2(const char *ior, const char *label) override {
    // Refuses before recording, so a refused subscriber leaves no trace in calls.
    if (state->tooMany)
      throw Tarvo::TooManySubscribers("no room for another subscriber");
    state->Record(std::string("AddSubscriber2 ") + label, ior);
  }
  void DeleteSubscriber(const char *ior) override { state->Record("DeleteSubscriber", ior); }
  void SetCustomFilter(const char *ior, const Tarvo::EventManagerCustomFilter &filter) override {
    bool forget = false;
    {
      // The flag is read and cleared under the lock, which ends with this block. Record locks the
      // same mutex, which is not recursive, so calling it in here would deadlock.
      std::lock_guard<std::mutex> guard(state->mutex);
      state->filter = filter;
      forget = state->forgetOnce;
      state->forgetOnce = false;
    }
    // Recorded even when the call is about to throw, so that a failed link check shows up in the
    // sequence of calls.
    state->Record("SetCustomFilter", ior);
    if (forget)
      throw Tarvo::UnknownSubscriber("no such subscriber");
  }
  void push_structured_event(const CosNotification::StructuredEvent &event) override {
    // The event name becomes part of the call, as in "push Flow", so that a test can wait for one
    // event or strip the pushes from the list.
    state->Record(std::string("push ") + event.header.fixed_header.event_name.in(), "");
  }
  void disconnect_structured_push_consumer() override {}
  void offer_change(const CosNotification::EventTypeSeq &,
                    const CosNotification::EventTypeSeq &) override {}

private:
  std::shared_ptr<FakeManagerState> state;
};

std::string UniqueName(const std::string &stem) {
  // One counter serves all stems, so two names differ even when one stem is used again: a first
  // call with "FakeManager" gives FakeManager1 and a following one with "Missing" gives Missing2.
  static int counter = 0;
  return stem + std::to_string(++counter);
}

// Advertised under a name of its own, which the program's settings then name.
struct FakeManager {
  // The default argument is evaluated at each construction, so two fakes made without a name do
  // not collide. name and state are declared before served, which needs both.
  explicit FakeManager(const std::string &name = UniqueName("FakeManager"))
      : name(name), state(std::make_shared<FakeManagerState>()),
        served(new FakeManagerServant(state), name, "") {}
  void Use(EventTransceiverSettings &settings) const {
    settings.eventServiceName = name;
    settings.eventServiceKind = "";
  }
  const std::string name;
  std::shared_ptr<FakeManagerState> state;
  Served served;
};

CosNotification::StructuredEvent GPSEvent(const std::string &name, double latitude) {
  GPSSampleEvent event(EventSettings(name, gpsType), TheWorld().broker);
  event.SetGPS(latitude, -70.5, 9);
  // The _var frees the event when this function ends, and in() gives a reference into it;
  // returning by value copies the event before that happens.
  CosNotification::StructuredEvent_var structured = event.CreateStructuredEvent();
  return structured.in();
}

// Records which handler saw which event, in order.
struct HandlerTrace {
  // Handlers run on the thread that delivers the event, so the entries need a lock against the
  // test thread that reads them.
  std::mutex mutex;
  std::vector<std::string> seen;
  std::vector<TarvoFramework::SignalConnection> connections;

  void Add(const std::string &entry) {
    std::lock_guard<std::mutex> guard(mutex);
    seen.push_back(entry);
  }
  std::vector<std::string> Seen() {
    std::lock_guard<std::mutex> guard(mutex);
    return seen;
  }
  // The handler keeps a pointer to this trace, so the trace must be alive whenever the transceiver
  // can still route an event to it. An entry reads "<handler> <event name>", and the name is the
  // alias if the event was given one.
  auto Slot(const std::string &handler) {
    return [this, handler](EventTransceiver &, const IEventBase &e) {
      Add(handler + " " + e.GetEventName());
    };
  }
};

class EventTransceiverTest : public ::testing::Test {
protected:
  void SetUp() override { TheWorld(); }
};

} // namespace

// A label is name/kind-pid, name-pid without a kind, and unknown-pid for a servant that is not
// advertised: in process 123 these are Alpha/beta-123, Alpha-123 and unknown-123. Just the first
// receiver turns its filter on, so just that one may set a filter at the manager.
TEST_F(EventTransceiverTest, SubscribesWithItsLabelsAtTheStandIn) {
  Receiver named("Alpha", "beta");
  named.Settings().SetEventFilterEnabled(true);
  named.Initialize();
  Receiver kindless("Alpha", "");
  kindless.Initialize();
  Receiver unadvertised;
  unadvertised.Initialize();

  auto &w = TheWorld();
  // The newline belongs to the searched text so that the whole label is matched; without it,
  // process id 12 would also be found in a label ending in 123.
  EXPECT_TRUE(w.EventManagerLogged("Subscriber added: Alpha/beta-" + pid + "\n"));
  EXPECT_TRUE(w.EventManagerLogged("Custom filter set for Alpha/beta-" + pid + ":"));
  EXPECT_TRUE(w.EventManagerLogged("Subscriber added: Alpha-" + pid + "\n"));
  EXPECT_TRUE(w.EventManagerLogged("Subscriber added: unknown-" + pid + "\n"));
  for (Receiver *r : {&named, &kindless, &unadvertised})
    r->Transceiver().Shutdown();
  EXPECT_TRUE(w.EventManagerLogged("Subscriber deleted: Alpha/beta-" + pid + "\n"));
  EXPECT_TRUE(w.EventManagerLogged("Subscriber deleted: Alpha-" + pid + "\n"));
  EXPECT_TRUE(w.EventManagerLogged("Subscriber deleted: unknown-" + pid + "\n"));
  // Absence can be checked without waiting here: the deletions of both subscribers are already in
  // the log, so a filter set during their start-up would stand before them.
  EXPECT_EQ(w.EventManagerLog().find("Custom filter set for Alpha-"), std::string::npos);
  EXPECT_EQ(w.EventManagerLog().find("Custom filter set for unknown-"), std::string::npos);
}

// Compares the exact sequence of calls at the manager for each combination of settings. With
// receiving off even an enabled filter leads to no call, neither at the start nor at shutdown.
TEST_F(EventTransceiverTest, SubscriptionCallsFollowTheSettings) {
  struct Case {
    const char *what;
    bool receive;
    bool filter;
    std::vector<std::string> atStart;
    std::vector<std::string> afterShutdown;
  };
  const std::string add = "AddSubscriber2 Subscriber-" + pid;
  const Case cases[] = {
      {"receiving, filtering",
       true,
       true,
       {add, "SetCustomFilter"},
       {add, "SetCustomFilter", "DeleteSubscriber"}},
      {"receiving, not filtering", true, false, {add}, {add, "DeleteSubscriber"}},
      {"not receiving", false, true, {}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A new manager and receiver per case, so that the recorded calls start empty.
    FakeManager manager;
    Receiver receiver("Subscriber", "");
    auto &settings = receiver.Settings();
    manager.Use(settings);
    settings.receiveEnable = c.receive;
    settings.SetEventFilterEnabled(c.filter);
    settings.SetEventNameFilter({"Wanted"});
    settings.SetAliasForEvent("Nick", "Wanted");
    receiver.Initialize();
    EXPECT_EQ(manager.state->Calls(), c.atStart);

    // The broker's shutdown signal shuts every initialised transceiver down,
    // receiving or not.
    auto &broker = TheWorld().broker;
    // Raises the signal by hand, without shutting the broker down: the rest of this test and later
    // ones go on using it.
    broker.shutdownSignal(broker);
    EXPECT_EQ(manager.state->Calls(), c.afterShutdown);
    // Holds for the case that made no calls as well, which shows that the signal reached that
    // transceiver too.
    EXPECT_THROW(receiver.Transceiver().TransmitEvent(MakeEvent("E", "T")),
                 EventTransceiver::AlreadyShutDown);

    // The manager knows a subscriber by its reference, so adding, filtering and deleting must all
    // send the same one.
    const std::string ownIOR = broker.GetStringizedReference(receiver.served.Reference());
    for (const auto &ior : manager.state->iors)
      EXPECT_EQ(ior, ownIOR);
    if (c.receive && c.filter) {
      std::lock_guard<std::mutex> guard(manager.state->mutex);
      const auto &filter = manager.state->filter;
      EXPECT_TRUE(filter.enabled);
      ASSERT_EQ(filter.nameList.length(), 1u);
      EXPECT_STREQ(filter.nameList[0].in(), "Wanted");
      // Types travel as a flat list of type and domain in turn, so two strings are one type. This
      // test sets no type filter; the pair is what the settings hold to begin with.
      ASSERT_EQ(filter.typeAndDomainList.length(), 2u);
      EXPECT_STREQ(filter.typeAndDomainList[0].in(), "sample-type");
      EXPECT_STREQ(filter.typeAndDomainList[1].in(), "sample-domain");
      // Aliases are flattened too, alias first and then the event name. Four strings are two
      // pairs: the one set above, Nick for Wanted, and one that the settings already had.
      ASSERT_EQ(filter.aliasToEventName.length(), 4u);
      EXPECT_STREQ(filter.aliasToEventName[0].in(), "Nick");
      EXPECT_STREQ(filter.aliasToEventName[1].in(), "Wanted");
    }
  }
}

// The link check finds the subscription gone and subscribes again, once: a second
// AddSubscriber2 would replace the new subscription and lose what it already holds. Events
// flowing meanwhile (whose deliveries the checks then follow) change nothing of that.
TEST_F(EventTransceiverTest, ALostSubscriptionIsMadeAgainOnce) {
  for (bool flowing : {false, true}) {
    SCOPED_TRACE(flowing ? "events flowing" : "no events");
    FakeManager manager;
    Receiver receiver("Subscriber", "");
    auto &settings = receiver.Settings();
    manager.Use(settings);
    settings.SetEventFilterEnabled(true);
    settings.linkCheckSeconds = 1;
    receiver.Initialize();
    {
      // Set after Initialize, whose own SetCustomFilter would otherwise use up the flag before the
      // first link check.
      std::lock_guard<std::mutex> guard(manager.state->mutex);
      manager.state->forgetOnce = true;
    }
    std::atomic<bool> done{false};
    // Without flowing the loop ends at once, and the thread is still there to be joined, so both
    // rounds share the code below.
    std::thread publisher([&] {
      while (flowing && !done) {
        receiver.Transceiver().TransmitEvent(MakeEvent("Flow", "T"));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
    // Pushes fall between the subscription calls at unpredictable places, so they are removed
    // before the order is compared.
    const auto links = [&] {
      std::vector<std::string> calls = manager.state->Calls();
      calls.erase(std::remove(calls.begin(), calls.end(), "push Flow"), calls.end());
      return calls;
    };
    // Subscribed, the check that fails, subscribed again, the next check.
    const std::string add = "AddSubscriber2 Subscriber-" + pid;
    const std::vector<std::string> expected = {add, "SetCustomFilter", "SetCustomFilter",
                                               add, "SetCustomFilter", "SetCustomFilter"};
    // An EXPECT and not an ASSERT: returning here with the publisher thread still joinable would
    // terminate the process. The comparison is >= because checks go on each second and can add
    // calls before the test looks.
    EXPECT_TRUE(WaitUntil([&] { return links().size() >= expected.size(); }));
    // The publisher must be stopped before Shutdown below, since TransmitEvent would then throw
    // AlreadyShutDown on its thread, where nothing catches it.
    done = true;
    publisher.join();
    const std::vector<std::string> calls = links();
    // Compares the first six calls and leaves later link checks aside. The minimum keeps the end
    // iterator within the list if the wait timed out with fewer.
    EXPECT_EQ(std::vector<std::string>(calls.begin(),
                                       calls.begin() + std::min(calls.size(), expected.size())),
              expected);
    receiver.Transceiver().Shutdown();
  }
}

// A missing event manager makes both forms of Initialize throw and log the same error, and the
// instance goes back to not initialised instead of counting as started or shut down, so it can be
// tried again.
TEST_F(EventTransceiverTest, UnboundEventManagerFailsStartUpUntilItIsBound) {
  const std::string name = UniqueName("Missing");
  Receiver receiver;
  receiver.Settings().eventServiceName = name;
  // What was looked up, where, and the setting that names it.
  const std::string caught =
      "EventTransceiver::Initialize caught Brinewright::TarvoFramework::IObjectBroker::NotBound: "
      "Event manager \"" +
      name + "\" (kind \"" + receiver.Settings().eventServiceKind +
      "\") is not bound in the naming service at " + TheWorld().naming.Corbaname() +
      ": start it if it is not running, or correct its name in the program's settings: "
      "eventServiceName";
  EXPECT_THROW(receiver.Initialize(), TarvoFramework::IObjectBroker::NotBound);
  EXPECT_EQ(receiver.Log().Lines(Logger::LT_ERROR), std::vector<std::string>{caught});
  EXPECT_THROW(receiver.Transceiver().TransmitEvent(MakeEvent("E", "T")),
               EventTransceiver::NotInitialized);

  Program publisher;
  publisher.settings.eventServiceName = name;
  EXPECT_THROW(publisher.transceiver.Initialize(), TarvoFramework::IObjectBroker::NotBound);
  // The line announcing the form without a server is logged before the lookup, so it appears
  // although the start then fails.
  EXPECT_EQ(publisher.logger.Lines(Logger::LT_INFO),
            std::vector<std::string>{"Initializing EventTransceiver with no server"});
  EXPECT_EQ(publisher.logger.Lines(Logger::LT_ERROR), std::vector<std::string>{caught});

  // The failed attempt left nothing behind: once the name is bound, it works.
  FakeManager manager(name);
  receiver.Initialize();
  EXPECT_EQ(manager.state->Calls(), std::vector<std::string>{"AddSubscriber2 unknown-" + pid});
  publisher.transceiver.Initialize();
  publisher.transceiver.TransmitEvent(MakeEvent("Published", "T"));
  // back() needs a list that is not empty, and the receiver's AddSubscriber2, checked above,
  // guarantees that.
  EXPECT_TRUE(WaitUntil([&] { return manager.state->Calls().back() == "push Published"; }));
  receiver.Transceiver().Shutdown();
}

// The name is bound, but to an event receiver. The lookup therefore succeeds and the narrowing to
// an event manager fails, which is reported differently from a name that is not bound.
TEST_F(EventTransceiverTest, NameOfAnotherKindOfObjectFailsStartUp) {
  const std::string name = UniqueName("Receiver");
  Receiver notAManager(name, "");
  Receiver receiver;
  receiver.Settings().eventServiceName = name;
  EXPECT_THROW(receiver.Initialize(), TarvoFramework::IObjectBroker::NarrowFailure);
  const auto errors = receiver.Log().Lines(Logger::LT_ERROR);
  ASSERT_EQ(errors.size(), 1u);
  const std::string expected =
      "EventTransceiver::Initialize caught " +
      EventTransceiver::ClassName(typeid(TarvoFramework::IObjectBroker::NarrowFailure)) +
      ": Narrow failed for named instance " + receiver.Settings().eventServiceName + "/";
  // Compares the beginning alone; what follows the name and the slash is left open. substr copes
  // with a message shorter than expected.
  EXPECT_EQ(errors[0].substr(0, expected.size()), expected);
}

// A refusal by the manager must reach the caller as the CORBA exception itself, be logged once,
// and leave the transceiver not initialised.
TEST_F(EventTransceiverTest, TooManySubscribersEndsStartUp) {
  FakeManager manager;
  manager.state->tooMany = true;
  Receiver receiver("Crowded", "");
  manager.Use(receiver.Settings());
  receiver.Settings().SetEventFilterEnabled(true);
  EXPECT_THROW(receiver.Initialize(), Tarvo::TooManySubscribers);
  // The call that failed and the event manager it failed on.
  const std::vector<std::string> errors = receiver.Log().Lines(Logger::LT_ERROR);
  ASSERT_EQ(errors.size(), 1u);
  // rfind with position 0 tests for a prefix: it gives 0 if the message starts with the text and
  // npos otherwise, without searching further on.
  EXPECT_EQ(errors[0].rfind("EventTransceiver::Initialize caught TooManySubscribers with "
                            "message='no room for another subscriber' while subscribing to the "
                            "event manager \"",
                            0),
            0u)
      << errors[0];
  EXPECT_TRUE(manager.state->Calls().empty()); // no filter for a refused subscriber
  EXPECT_THROW(receiver.Transceiver().TransmitEvent(MakeEvent("E", "T")),
               EventTransceiver::NotInitialized);
}

TEST_F(EventTransceiverTest, EventManagerGoneAtShutdown) {
  auto &w = TheWorld();
  Receiver receiver("Leaving", "");
  receiver.Initialize();
  Program publisher;
  // Bounds how long Shutdown waits for queued events to be taken; with no event manager left they
  // cannot be, so the wait runs its full length.
  publisher.settings.stopDrainSeconds = 1;
  // A kind that a stop keeps: without a spool it is lost, which is an error.
  publisher.transceiver.KeepAfterRestart("Lost", EventType("T", "Brinewright-Pelm"));
  publisher.transceiver.Initialize();
  // The subscription must exist before the manager is killed, or the receiver would have nothing
  // to give up at shutdown.
  ASSERT_TRUE(w.EventManagerLogged("Subscriber added: Leaving-" + pid + "\n"));

  w.KillEventManager();
  // The publisher keeps the event and says once that the link is lost; the receiver's
  // shutdown goes on regardless, and the publisher's ends within its bound.
  EXPECT_NO_THROW(publisher.transceiver.TransmitEvent(MakeEvent("Lost", "T")));
  EXPECT_NO_THROW(receiver.Transceiver().Shutdown());
  EXPECT_THROW(receiver.Transceiver().TransmitEvent(MakeEvent("Late", "T")),
               EventTransceiver::AlreadyShutDown);
  // A manager that is gone when the receiver unsubscribes does not count as an error.
  EXPECT_TRUE(receiver.Log().Lines(Logger::LT_ERROR).empty());
  // TransmitEvent has returned without reporting anything; the loss of the link is noticed later,
  // apart from that call, so this has to wait.
  ASSERT_TRUE(WaitUntil([&] {
    return publisher.logger.Contains(Logger::LT_ERROR, "Lost the link");
  })) << publisher.logger.Dump();
  EXPECT_NO_THROW(publisher.transceiver.Shutdown());
  EXPECT_TRUE(publisher.logger.Contains(Logger::LT_ERROR, "1 events were never taken"))
      << publisher.logger.Dump();
  EXPECT_TRUE(publisher.logger.Contains(Logger::LT_ERROR, ": they are lost"))
      << publisher.logger.Dump();
  // Later tests use the same world and need a running event manager.
  w.StartEventManager();
}

// An instance goes one way, from new through initialised to shut down. Both forms of
// TransmitEvent, Shutdown and Initialize are tried in each state where they are refused.
TEST_F(EventTransceiverTest, LifecycleErrors) {
  Program p;
  const auto event = MakeEvent("E", "T");
  GPSSampleEvent typed(EventSettings("Fix", gpsType), TheWorld().broker);
  // Catches std::logic_error, the base of the three lifecycle exceptions, and tells them apart by
  // their text. ADD_FAILURE does not throw, so it cannot be mistaken for the expected exception.
  auto expectThrow = [&](const std::function<void()> &call, const std::string &text) {
    try {
      call();
      ADD_FAILURE() << "no exception, expected: " << text;
    } catch (const std::logic_error &e) {
      EXPECT_EQ(e.what(), text);
    }
  };
  const std::string notInitialized = "This instance has not been initialized";
  const std::string alreadyInitialized = "This instance has already been initialized";
  const std::string shutDown = "This instance has been shut down";

  expectThrow([&] { p.transceiver.TransmitEvent(event); }, notInitialized);
  expectThrow([&] { p.transceiver.TransmitEvent(typed); }, notInitialized);
  expectThrow([&] { p.transceiver.Shutdown(); }, notInitialized);
  p.transceiver.Initialize();
  expectThrow([&] { p.transceiver.Initialize(); }, alreadyInitialized);
  EXPECT_NO_THROW(p.transceiver.TransmitEvent(event));
  EXPECT_NO_THROW(p.transceiver.TransmitEvent(typed));
  p.transceiver.Shutdown();
  expectThrow([&] { p.transceiver.TransmitEvent(event); }, shutDown);
  expectThrow([&] { p.transceiver.TransmitEvent(typed); }, shutDown);
  expectThrow([&] { p.transceiver.Shutdown(); }, shutDown);
  // Having been shut down takes precedence over having been initialised, so this is not reported
  // as a second Initialize.
  expectThrow([&] { p.transceiver.Initialize(); }, shutDown);
}

// The two forms of Initialize at once: one starts the link, the other is refused, although
// neither holds a lock while it resolves the event manager.
TEST_F(EventTransceiverTest, InitializesAtOnceStartOneLink) {
  Receiver receiver;
  std::atomic<int> started{0};
  std::atomic<int> refused{0};
  // Counts the outcomes instead of fixing a winner, since either thread may come first.
  // AlreadyInitialized is the one refusal expected here; another exception would leave the thread
  // and end the process.
  auto initialize = [&](const std::function<void()> &call) {
    try {
      call();
      ++started;
    } catch (const EventTransceiver::AlreadyInitialized &) {
      ++refused;
    }
  };
  std::thread withServant(initialize, [&] { receiver.Initialize(); });
  std::thread publishOnly(initialize, [&] { receiver.Transceiver().Initialize(); });
  withServant.join();
  publishOnly.join();
  EXPECT_EQ(1, started);
  EXPECT_EQ(1, refused);
  // Legal whichever form won, because both belong to the same transceiver and one of them has
  // started it.
  receiver.Transceiver().Shutdown();
}

TEST_F(EventTransceiverTest, FactoryRegistration) {
  Program p;
  auto &t = p.transceiver;
  const boost::shared_ptr<EventTransceiver::EventClassFactory> first =
      boost::make_shared<EventTransceiver::TEventClassFactory<GPSSampleEvent>>();
  // The last argument asks for an exclusive registration: it is refused if the type already has a
  // factory.
  t.RegisterEventClassFactory(gpsType, first, true);
  EXPECT_EQ(t.GetClassFactory(gpsType), first);

  const std::string text =
      "An event class factory has already been registered for GPSSample/Brinewright-Pelm";
  try {
    t.RegisterEventClassFactory(gpsType, new EventTransceiver::LocalEventClassFactory, true);
    ADD_FAILURE() << "a second exclusive registration was accepted";
  } catch (const std::invalid_argument &e) {
    EXPECT_EQ(e.what(), text);
  }
  EXPECT_EQ(p.logger.Lines(Logger::LT_ERROR), std::vector<std::string>{text});
  // A registration that is not exclusive gives way without an exception: the first factory stays
  // in place.
  t.RegisterEventClassFactory(gpsType, new EventTransceiver::LocalEventClassFactory, false);
  EXPECT_EQ(t.GetClassFactory(gpsType), first);

  // Another domain is another type: the default factory, which makes EventBase.
  const EventType elsewhere("GPSSample", "Elsewhere");
  auto fallback = t.GetClassFactory(elsewhere);
  EXPECT_NE(fallback, first);
  auto made =
      fallback->CreateCustomEvent(MakeEvent("E", "GPSSample", "Elsewhere"), TheWorld().broker);
  // typeid applied to a reference to a polymorphic class gives the class of the object itself, not
  // IEventBase.
  const IEventBase &madeHere = *made;
  EXPECT_EQ(typeid(madeHere), typeid(EventBase));
  const auto custom = first->CreateCustomEvent(MakeEvent("E", "GPSSample"), TheWorld().broker);
  const IEventBase &madeThere = *custom;
  EXPECT_EQ(typeid(madeThere), typeid(GPSSampleEvent));
  // elsewhere has no factory registered, so the refusal comes from the null pointer and not from a
  // duplicate, which throws the same exception class.
  EXPECT_THROW(t.RegisterEventClassFactory(
                   elsewhere, boost::shared_ptr<EventTransceiver::EventClassFactory>(), true),
               std::invalid_argument);
}

// Each event goes to the handlers of all events first, and then either to its name's signal or, if
// there is none, to its type's signal. Fix has both a name and a type handler and reaches just the
// former.
TEST_F(EventTransceiverTest, RoutesToAllThenNameElseType) {
  Program p;
  auto &t = p.transceiver;
  // Without this factory the events would be made as EventBase, and the upcast in the name handler
  // would throw.
  t.RegisterEventClassFactory(gpsType, new EventTransceiver::TEventClassFactory<GPSSampleEvent>,
                              true);
  HandlerTrace trace;
  trace.connections.push_back(t.SubscribeAllEvents(trace.Slot("all")));
  t.SignalForEventName("Fix").connect([&](EventTransceiver &, const IEventBase &e) {
    const auto &gps = EventTransceiver::UpcastEventRef<GPSSampleEvent>(e, gpsType);
    trace.Add("name " + e.GetEventName() + " " + std::to_string(gps.GetLatitude()));
  });
  t.SignalForEventType(gpsType).connect(trace.Slot("type"));
  t.SignalForEventName("Silent"); // a signal without handlers still claims its events

  t.push_structured_event(GPSEvent("Fix", 41.5));
  t.push_structured_event(GPSEvent("OtherFix", 42));
  t.push_structured_event(GPSEvent("Silent", 43));
  t.push_structured_event(MakeEvent("Plain", "Unknown"));
  t.push_structured_event(MakeEvent("Lookalike", "GPSSample", "Elsewhere"));
  // Silent reaches neither the type handler nor a name handler, as its empty signal claimed it.
  // Latitude 41.5 reads 41.500000 because std::to_string writes six decimals.
  EXPECT_EQ(trace.Seen(), (std::vector<std::string>{"all Fix", "name Fix 41.500000", "all OtherFix",
                                                    "type OtherFix", "all Silent", "all Plain",
                                                    "all Lookalike"}));

  EXPECT_TRUE(p.logger.Lines(Logger::LT_ERROR).empty()) << p.logger.Dump();
  const std::string gpsClass = EventTransceiver::ClassName(typeid(GPSSampleEvent));
  const std::string baseClass = EventTransceiver::ClassName(typeid(EventBase));
  const auto received = p.logger.Matching(Logger::LT_INFO, "Received " + gpsClass + " Fix:");
  ASSERT_EQ(received.size(), 1u) << p.logger.Dump();
  EXPECT_NE(received[0].find("latitude=41.5"), std::string::npos) << received[0];
  EXPECT_NE(received[0].find(" Raw: Fix:GPSSample/Brinewright-Pelm properties={"),
            std::string::npos)
      << received[0];
  EXPECT_EQ(
      p.logger
          .Matching(Logger::LT_INFO, "RouteEvent " + gpsClass + " Fix GPSSample/Brinewright-Pelm")
          .size(),
      1u);
  // The two are Plain and Lookalike. Handlers of all events do not count as having found a
  // handler, whereas Silent's empty signal does.
  EXPECT_EQ(p.logger.Matching(Logger::LT_INFO, "no handler found").size(), 2u) << p.logger.Dump();
  EXPECT_EQ(p.logger
                .Matching(Logger::LT_INFO, "EventTransceiver::RouteEvent: no handler found for " +
                                               baseClass + " Lookalike GPSSample/Elsewhere")
                .size(),
            1u);
}

TEST_F(EventTransceiverTest, HandlerFailuresAreLoggedAndDeliveryGoesOn) {
  Program p;
  auto &t = p.transceiver;
  HandlerTrace trace;
  trace.connections.push_back(t.SubscribeAllEvents(trace.Slot("all")));
  t.SignalForEventName("Bad").connect(
      [](EventTransceiver &, const IEventBase &) { throw std::runtime_error("boom"); });
  // Connected after the throwing handler on the same signal, so it is not reached: an exception
  // ends the delivery to the remaining handlers of that signal, though not the delivery of later
  // events.
  t.SignalForEventName("Bad").connect(trace.Slot("after the throw"));
  t.SignalForEventName("Good").connect(trace.Slot("name"));
  // No factory for the type, so the handler expecting a typed event finds out.
  t.SignalForEventType(gpsType).connect([](EventTransceiver &, const IEventBase &e) {
    // The third argument is a context that is put before the message, so that the log tells which
    // handler complained.
    EventTransceiver::UpcastEventRef<GPSSampleEvent>(e, gpsType, "handler");
  });

  t.push_structured_event(MakeEvent("Bad", "T"));
  t.push_structured_event(MakeEvent("Good", "T"));
  t.push_structured_event(MakeEvent("Untyped", "GPSSample"));
  EXPECT_EQ(trace.Seen(),
            (std::vector<std::string>{"all Bad", "all Good", "name Good", "all Untyped"}));
  // The errors name the signal that was being served: "signal alias" for the one chosen by name,
  // "signal event type" for the one chosen by type. Nothing else is logged as an error.
  EXPECT_EQ(p.logger.Lines(Logger::LT_ERROR),
            (std::vector<std::string>{
                "EventTransceiver::RouteEvent caught exception " +
                    EventTransceiver::ClassName(typeid(std::runtime_error)) +
                    " 'boom' while processing signal alias",
                "EventTransceiver::RouteEvent caught exception " +
                    EventTransceiver::ClassName(typeid(std::runtime_error)) +
                    " 'handler: received event name=Untyped type=GPSSample/Brinewright-Pelm "
                    "expecting it to be a " +
                    EventTransceiver::ClassName(typeid(GPSSampleEvent)) +
                    ", but it was actually a " + EventTransceiver::ClassName(typeid(EventBase)) +
                    "; event will be ignored' while processing signal event type"}));

  // Here the type itself is wrong, and the message names the two types and no classes. Without a
  // context it starts with a capital letter.
  EventBase other("Fix", EventType("Position", "Elsewhere"), TheWorld().broker);
  try {
    EventTransceiver::UpcastEventRef<GPSSampleEvent>(other, gpsType);
    ADD_FAILURE();
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ(e.what(), "Received event name=Fix with type=Position/Elsewhere, but a type of "
                           "GPSSample/Brinewright-Pelm was expected");
  }
}

// An event that cannot tell its type: the check itself fails.
class TypelessEvent : public EventBase {
public:
  using EventBase::EventBase;
  // std::length_error is not a std::runtime_error, so a test that catches the latter proves that
  // the upcast turned this exception into one of its own.
  const EventType &GetEventType() const override { throw std::length_error("no type"); }
};

TEST_F(EventTransceiverTest, AFailingUpcastCheckNamesTheCauseAndTheWantedClass) {
  // The context changes the start of the message: "handler: caught" with one, "Caught" without.
  const struct {
    const char *context;
    std::string expected;
  } cases[] = {
      {"handler", "handler: caught "},
      {"", "Caught "},
  };
  const TypelessEvent event("Fix", gpsType, TheWorld().broker);
  for (const auto &c : cases) {
    try {
      EventTransceiver::UpcastEventRef<GPSSampleEvent>(event, gpsType, c.context);
      ADD_FAILURE() << c.context;
    } catch (const std::runtime_error &e) {
      EXPECT_EQ(e.what(), c.expected + EventTransceiver::ClassName(typeid(std::length_error)) +
                              " 'no type' while upcasting received event to " +
                              EventTransceiver::ClassName(typeid(GPSSampleEvent)))
          << c.context;
    }
  }
}

// An event passes the filter if its name or its type is listed. The filter looks at the name as
// received, and the alias replaces it afterwards, so ByName passes under its old name and is then
// routed as Nick.
TEST_F(EventTransceiverTest, FilterAndAliases) {
  Program p;
  auto &s = p.settings;
  s.SetEventFilterEnabled(true);
  s.SetEventNameFilter({"ByName", "Quiet"});
  s.SetEventTypeFilter({EventType("Wanted", "D")});
  // Clears the aliases that the settings start with, so that Nick is the only one in play.
  s.RemoveAllAliasesForEvents();
  s.SetAliasForEvent("Nick", "ByName");
  // Leaves properties and raw contents out of the Received lines, which can then be compared
  // whole.
  s.FullyDescribeReceivedEvents(false);
  s.DoNotDisplayList({"Quiet"});
  auto &t = p.transceiver;
  HandlerTrace trace;
  trace.connections.push_back(t.SubscribeAllEvents(trace.Slot("all")));
  t.SignalForEventName("Nick").connect(trace.Slot("name"));
  // Must stay silent: by the time ByName is routed it is called Nick.
  t.SignalForEventName("ByName").connect(trace.Slot("old name"));
  t.SignalForEventType(EventType("Wanted", "D")).connect(trace.Slot("type"));

  struct Case {
    const char *name;
    const char *type;
    const char *domain;
    std::vector<std::string> handled;
    std::vector<std::string> info;
    std::vector<std::string> debug;
  };
  const std::string base = EventTransceiver::ClassName(typeid(EventBase));
  // ByName passes by name and ByType by type. Neither has the wanted type name but domain E
  // instead of D, so it is dropped with a debug line. Quiet passes by name and is handled, but
  // being on the do-not-display list it leaves no line at all, not even about the missing handler.
  const Case cases[] = {
      {"ByName",
       "Other",
       "D",
       {"all Nick", "name Nick"},
       {"Received " + base + " ByName Other/D", "  event name 'ByName' changed to alias 'Nick'",
        "RouteEvent " + base + " Nick Other/D"},
       {}},
      {"ByType",
       "Wanted",
       "D",
       {"all ByType", "type ByType"},
       {"Received " + base + " ByType Wanted/D", "RouteEvent " + base + " ByType Wanted/D"},
       {}},
      {"Neither", "Wanted", "E", {}, {}, {"Received " + base + " Neither Wanted/E (filtered)"}},
      {"Quiet", "T", "D", {"all Quiet"}, {}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    RecordingLogger &log = p.logger;
    // Trace and log keep growing over the cases, so the sizes before the push mark where this
    // case's entries begin.
    const std::size_t seenBefore = trace.Seen().size();
    const std::size_t infoBefore = log.Lines(Logger::LT_INFO).size();
    const std::size_t debugBefore = log.Lines(Logger::LT_DEBUG).size();
    t.push_structured_event(MakeEvent(c.name, c.type, c.domain));
    const auto seen = trace.Seen();
    const auto info = log.Lines(Logger::LT_INFO);
    const auto debug = log.Lines(Logger::LT_DEBUG);
    EXPECT_EQ(std::vector<std::string>(seen.begin() + seenBefore, seen.end()), c.handled);
    EXPECT_EQ(std::vector<std::string>(info.begin() + infoBefore, info.end()), c.info);
    EXPECT_EQ(std::vector<std::string>(debug.begin() + debugBefore, debug.end()), c.debug);
  }
  EXPECT_TRUE(p.logger.Lines(Logger::LT_ERROR).empty()) << p.logger.Dump();
}

namespace {

// An event class whose description needs an item that may be missing.
class FussyEvent : public EventBase {
public:
  using EventBase::Describe;
  using EventBase::EventBase;
  // GetProperty throws PropertyNotFound when the event has no such item, so describing the event
  // pushed below fails although the event itself is valid.
  std::ostream &Describe(std::ostream &stream) const override {
    return EventBase::Describe(stream) << " needed=" << GetProperty("Needed").GetDoubleFloat();
  }
};

} // namespace

TEST_F(EventTransceiverTest, EventThatCannotDescribeItselfIsStillHandled) {
  Program p;
  auto &t = p.transceiver;
  const EventType fussy("Fussy", "D");
  t.RegisterEventClassFactory(fussy, new EventTransceiver::TEventClassFactory<FussyEvent>, true);
  HandlerTrace trace;
  t.SignalForEventType(fussy).connect(trace.Slot("type"));
  t.push_structured_event(MakeEvent("Picky", "Fussy", "D"));
  EXPECT_EQ(trace.Seen(), std::vector<std::string>{"type Picky"});
  const auto received = p.logger.Matching(Logger::LT_INFO, "Received ");
  // The Received line is still written, with the failure in place of the description, and it stays
  // at information level: a class that cannot describe itself is not a delivery error.
  ASSERT_EQ(received.size(), 1u) << p.logger.Dump();
  const std::string expected = "Received " + EventTransceiver::ClassName(typeid(FussyEvent)) +
                               " Picky Fussy/D (could not describe: " +
                               EventTransceiver::ClassName(typeid(EventBase::PropertyNotFound));
  EXPECT_EQ(received[0].substr(0, expected.size()), expected);
  EXPECT_TRUE(p.logger.Lines(Logger::LT_ERROR).empty()) << p.logger.Dump();
}

namespace {

// An event class that counts its descriptions.
class CountedEvent : public EventBase {
public:
  using EventBase::Describe;
  using EventBase::EventBase;
  // Static because the transceiver makes the event object itself, and the test has no instance to
  // ask.
  static std::atomic<int> descriptions;
  std::ostream &Describe(std::ostream &stream) const override {
    ++descriptions;
    return EventBase::Describe(stream);
  }
};
std::atomic<int> CountedEvent::descriptions{0};

} // namespace

// The display of received events costs nothing while the program's log level hides it.
TEST_F(EventTransceiverTest, ReceivedEventsAreDescribedOnlyWhenTheLogWritesThem) {
  const std::string file = TheWorld().tmp.File("display.log");
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_NE(fd, -1);
  {
    EventTransceiverSettings settings;
    settings.SetEventFilterEnabled(false);
    // Uses a logger that has a level and writes to the opened file. LT_NOTICE keeps the LT_INFO
    // lines out. The surrounding block ends the logger and the transceiver before the descriptor
    // is closed and the file read.
    TarvoFramework::StdOutLogger logger("display", fd, Logger::LT_NOTICE);
    EventTransceiver t(settings, TheWorld().broker, logger);
    const EventType counted("Counted", "D");
    t.RegisterEventClassFactory(counted, new EventTransceiver::TEventClassFactory<CountedEvent>,
                                true);
    HandlerTrace trace;
    t.SignalForEventType(counted).connect(trace.Slot("type"));
    // The counter outlives a test run within the process, so it starts from zero here.
    CountedEvent::descriptions = 0;
    t.push_structured_event(MakeEvent("Hidden", "Counted", "D"));
    EXPECT_EQ(CountedEvent::descriptions, 0);
    logger.SetLevel(Logger::LT_INFO);
    t.push_structured_event(MakeEvent("Shown", "Counted", "D"));
    // One description, although both a Received and a RouteEvent line name the event. The level is
    // looked at anew for each event, so raising it works at once.
    EXPECT_EQ(CountedEvent::descriptions, 1);
    EXPECT_EQ(trace.Seen(), (std::vector<std::string>{"type Hidden", "type Shown"}));
  }
  ::close(fd);
  const std::string log = ReadFile(file);
  EXPECT_EQ(log.find("Hidden"), std::string::npos) << log;
  EXPECT_NE(log.find("Received " + EventTransceiver::ClassName(typeid(CountedEvent)) + " Shown"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("RouteEvent " + EventTransceiver::ClassName(typeid(CountedEvent)) + " Shown"),
            std::string::npos)
      << log;
}

// Compares the whole log, levels included. The first push is reported as an error; the second,
// after the display of received events is turned off, is dropped in silence, and offer_change
// leaves no line either.
TEST_F(EventTransceiverTest, ReceivingOffDropsPushesAndDisconnectIsOnlyLogged) {
  Program p;
  p.settings.receiveEnable = false;
  HandlerTrace trace;
  trace.connections.push_back(p.transceiver.SubscribeAllEvents(trace.Slot("all")));
  p.transceiver.push_structured_event(MakeEvent("E", "T"));
  p.settings.DisplayReceivedEvents(false);
  p.transceiver.push_structured_event(MakeEvent("E", "T"));
  p.transceiver.offer_change(CosNotification::EventTypeSeq(), CosNotification::EventTypeSeq());
  p.transceiver.disconnect_structured_push_consumer();
  EXPECT_TRUE(trace.Seen().empty());
  EXPECT_EQ(
      p.logger.Lines(),
      (std::vector<RecordingLogger::Line>{
          {Logger::LT_ERROR,
           "EventTransceiver::push_structured_event received event with receiver disabled!"},
          {Logger::LT_ERROR, "EventTransceiver::disconnect_structured_push_consumer was called"}}));
}

// An event that cannot be turned into an event object must be dropped on the receiving side, with
// one error, and must not disturb the events after it.
TEST_F(EventTransceiverTest, MalformedPushIsDroppedAndTheNextDelivered) {
  Receiver receiver("Careful", "");
  HandlerTrace trace;
  // Connected before Initialize, so that the handler is in place when the first event can arrive.
  trace.connections.push_back(receiver.Transceiver().SubscribeAllEvents(trace.Slot("all")));
  receiver.Initialize();
  Program publisher;
  publisher.transceiver.Initialize();

  auto bad = MakeEvent("Bad", "T", "D");
  // Replaces whatever filterable data MakeEvent put in by a single field of an unexpected name,
  // which EventBase rejects with InvalidField.
  bad.filterable_data.length(1);
  bad.filterable_data[0].name = "Bogus";
  bad.filterable_data[0].value <<= "x";
  publisher.transceiver.TransmitEvent(bad);
  publisher.transceiver.TransmitEvent(MakeEvent("Good", "T", "D"));
  // Bad was transmitted before Good by the same publisher, so once Good has arrived the trace
  // shows whether Bad was routed.
  ASSERT_TRUE(WaitUntil([&] { return !trace.Seen().empty(); }));
  EXPECT_EQ(trace.Seen(), std::vector<std::string>{"all Good"});
  EXPECT_EQ(receiver.Log().Lines(Logger::LT_ERROR),
            std::vector<std::string>{
                "Caught exception type " +
                EventTransceiver::ClassName(typeid(EventBase::InvalidField)) +
                " 'Unexpected field 'Bogus' found in event filterable header' while processing "
                "received event (name=Bad;type=T/D)"});
  receiver.Transceiver().Shutdown();
}

// Runs the receiver as a separate program, so that the event crosses the event manager and a
// process boundary and must be rebuilt there as a GPSSampleEvent with its latitude.
TEST_F(EventTransceiverTest, GPSSampleReachesAnotherProcessTyped) {
  auto &w = TheWorld();
  TempDir dir;
  // Made directly and not through Program, which would turn the filter off; the child is expected
  // to set a filter at the manager. The settings reach it through the saved file.
  EventTransceiverSettings settings;
  settings.eventServiceName = EventManagerProcess::Name();
  settings.eventServiceKind = EventManagerProcess::Kind();
  settings.RemoveAllAliasesForEvents();
  settings.SetEventNameFilter({"Fix"});
  settings.SetEventTypeFilter({gpsType});
  const std::string settingsFile = dir.File("settings.xml");
  settings.Save(settingsFile);

  const std::string log = dir.File("receiver.log");
  ChildProcess child(
      ServerCommand({TRANSCEIVER_PROGRAM, "trace", settingsFile, "Receiver", ""}, w.naming), log);
  // The label carries the child's process id, not this one's.
  const std::string label = "Receiver-" + std::to_string(child.Pid());
  // Events transmitted before the child is ready would not reach its handlers.
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(log).find("ready") != std::string::npos; }))
      << ReadFile(log);
  EXPECT_TRUE(w.EventManagerLogged("Subscriber added: " + label + "\n"));
  EXPECT_TRUE(w.EventManagerLogged("Custom filter set for " + label + ":"));

  Program publisher;
  publisher.transceiver.Initialize();
  GPSSampleEvent fix(EventSettings("Fix", gpsType), w.broker);
  fix.SetGPS(41.5, -70.5, 9);
  publisher.transceiver.TransmitEvent(fix);
  publisher.transceiver.TransmitEvent(MakeEvent("Unwanted", "T")); // filtered out
  GPSSampleEvent other(EventSettings("OtherFix", gpsType), w.broker);
  other.SetGPS(42.25, -70.5, 9);
  publisher.transceiver.TransmitEvent(other);
  // OtherFix goes out last, so when its handler has run, the fate of the events before it is
  // settled and absence can be checked on the log.
  ASSERT_TRUE(WaitUntil([&] {
    return ReadFile(log).find("handler type OtherFix") != std::string::npos;
  })) << ReadFile(log);

  const std::string text = ReadFile(log);
  const std::string gpsClass = EventTransceiver::ClassName(typeid(GPSSampleEvent));
  const std::vector<std::string> order{
      "handler all Fix " + gpsClass, "handler name Fix latitude=41.5",
      "handler all OtherFix " + gpsClass, "handler type OtherFix latitude=42.25"};
  // Each search starts where the previous line was found, so the lines must appear in this order,
  // with other output allowed between them.
  std::size_t at = 0;
  for (const auto &line : order) {
    const std::size_t found = text.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << " in order in\n" << text;
    at = found;
  }
  // A name handler excludes the type handler in the child as well, and OtherFix, which has no name
  // handler, falls to its type.
  EXPECT_EQ(text.find("handler type Fix"), std::string::npos);
  EXPECT_EQ(text.find("handler name OtherFix"), std::string::npos);
  EXPECT_EQ(text.find("Unwanted"), std::string::npos);

  // Its broker's shutdown unsubscribes it.
  child.Signal(SIGTERM);
  // The exit status is left open here; that the child ended in an orderly way is shown by the
  // "stopped" line and by its unsubscription.
  EXPECT_NE(child.Wait(20000), -1);
  EXPECT_NE(ReadFile(log).find("stopped"), std::string::npos) << ReadFile(log);
  EXPECT_TRUE(w.EventManagerLogged("Subscriber deleted: " + label + "\n"));
}

TEST_F(EventTransceiverTest, AnEventDeliveredAgainIsRoutedOnce) {
  auto &w = TheWorld();
  Receiver receiver;
  HandlerTrace trace;
  trace.connections.push_back(receiver.Transceiver().SubscribeAllEvents(trace.Slot("all")));
  receiver.Initialize();
  // The first event must not leave before the receiver is subscribed, or it would be missed.
  ASSERT_TRUE(receiver.Transceiver().WaitSubscribed(std::chrono::seconds(30)));
  // A second subscriber, used to get hold of the event exactly as the event manager hands it on,
  // which the transceiver under test does not show.
  Brinewright::Testing::EventRecorder recorder(w.broker.ORB().in());
  Program first;
  first.transceiver.Initialize();
  Program second;
  second.transceiver.Initialize();
  CORBA::Object_var object = Brinewright::Testing::ResolveName(
      w.broker.ORB().in(), w.naming, EventManagerProcess::Name(), EventManagerProcess::Kind());
  CosNotifyComm::StructuredPushConsumer_var manager =
      CosNotifyComm::StructuredPushConsumer::_narrow(object.in());
  // As the programs' events leave CreateStructuredEvent: with an empty body.
  const auto own = [](const std::string &name) {
    CosNotification::StructuredEvent event = MakeEvent(name, "T");
    event.remainder_of_body = CORBA::Any();
    return event;
  };
  const auto seen = [&](const std::string &entry) {
    return WaitUntil([&] {
      const auto all = trace.Seen();
      return std::find(all.begin(), all.end(), entry) != all.end();
    });
  };

  first.transceiver.TransmitEvent(own("Once"));
  ASSERT_TRUE(seen("all Once"));
  // The recorder is a subscriber of its own and may get the event later than the receiver did, so
  // it needs its own wait before front() can be used below.
  ASSERT_TRUE(recorder.WaitFor(
      [](const auto &events) { return Brinewright::Testing::HasEvent(events, "Once"); }));
  // As the event manager hands it on again after a push it took but did not answer in time.
  const CosNotification::StructuredEvent again =
      Brinewright::Testing::EventsNamed(recorder.Events(), "Once").front();
  manager->push_structured_event(again);
  // An outside publisher marks nothing: its events pass however often they come.
  manager->push_structured_event(MakeEvent("Outside", "T"));
  manager->push_structured_event(MakeEvent("Outside", "T"));
  // Three entries are Once and the two from outside. Had the repeated Once been routed, it would
  // show in the exact comparison at the end.
  ASSERT_TRUE(WaitUntil([&] { return trace.Seen().size() >= 3; }));
  // Another publisher's first event has the same number under another identity.
  second.transceiver.TransmitEvent(own("Other"));
  ASSERT_TRUE(seen("all Other"));
  // A later event of the first publisher must still pass after one of its events was ignored, and
  // its arrival shows that everything pushed before it has been dealt with.
  first.transceiver.TransmitEvent(own("Last"));
  ASSERT_TRUE(seen("all Last"));

  EXPECT_EQ(trace.Seen(), (std::vector<std::string>{"all Once", "all Outside", "all Outside",
                                                    "all Other", "all Last"}));
  EXPECT_EQ(receiver.Log()
                .Matching(Logger::LT_INFO, "Ignored event (name=Once;type=T/Brinewright-Pelm), "
                                           "delivered again by the event manager")
                .size(),
            1u)
      << receiver.Log().Dump();
  for (Program *p : {&first, &second})
    p->transceiver.Shutdown();
  receiver.Transceiver().Shutdown();
}

// When the queue is full the oldest events are dropped. Each outage is told once as it fills and
// once, with the number dropped, as it empties, and the count must start again from zero for the
// next outage.
TEST_F(EventTransceiverTest, EveryEpisodeOfAFullQueueIsToldWithItsExactCount) {
  auto &w = TheWorld();
  const unsigned limit = 4;
  for (const bool receiving : {false, true}) {
    SCOPED_TRACE(receiving ? "receiving" : "publish only");
    Receiver program;
    program.Settings().publishQueueLimit = limit;
    // Runs the same outages for both forms of Initialize. Either needs a running event manager, so
    // the first kill comes later, inside the loop.
    if (receiving)
      program.Initialize();
    else
      program.Transceiver().Initialize();
    EventTransceiver &t = program.Transceiver();
    RecordingLogger &log = program.Log();
    int published = 0;
    const auto publish = [&] {
      t.TransmitEvent(MakeEvent("E" + std::to_string(++published), "T"));
    };
    // The counts differ so that the closing message of each episode has a text of its own in the
    // log, which spans both. Episode one publishes 4 + 2 = 6 events and keeps E3 to E6; episode
    // two publishes 4 + 5 = 9 more, up to E15, and keeps E12 to E15.
    const std::size_t dropping[] = {2, 5};
    for (std::size_t episode = 1; episode <= 2; ++episode) {
      w.KillEventManager();
      publish();
      // Counts are cumulative over the episodes, so the second outage is recognised by the second
      // message. This event stays queued and takes one of the four places.
      ASSERT_TRUE(WaitUntil([&] { return log.Count("Lost the link") == episode; })) << log.Dump();
      // One already queued.
      for (std::size_t i = 1; i < limit + dropping[episode - 1]; ++i)
        publish();
      // Still one message per episode, however many events were dropped after the queue filled.
      EXPECT_EQ(log.Count("The event queue is full (4 events"), episode) << log.Dump();
      w.StartEventManager();
      // A new recorder per episode, because the subscription of the previous one went with the
      // killed event manager.
      Brinewright::Testing::EventRecorder recorder(w.broker.ORB().in());
      const std::string emptied = "The event queue emptied again after dropping " +
                                  std::to_string(dropping[episode - 1]) + " events";
      // The link has to be noticed as restored and the queue sent before this is logged, hence the
      // longer limit.
      ASSERT_TRUE(WaitUntil([&] { return log.Count(emptied) == 1; }, std::chrono::seconds(60)))
          << log.Dump();
      // The newest are the ones kept, and each reached the subscriber once.
      ASSERT_TRUE(recorder.WaitForCount(limit, 30000)) << log.Dump();
      std::vector<std::string> names;
      for (const auto &event : recorder.Events())
        names.push_back(event.header.fixed_header.event_name.in());
      std::vector<std::string> newest;
      // With published at 6 and a limit of 4 this runs from 3 to 6. The cast keeps the arithmetic
      // signed.
      for (int i = published - static_cast<int>(limit) + 1; i <= published; ++i)
        newest.push_back("E" + std::to_string(i));
      // Order counts as well: the kept events must arrive oldest first, without gaps or repeats.
      EXPECT_EQ(names, newest);
    }
    EXPECT_EQ(log.Count("The event queue is full"), 2u) << log.Dump();
    EXPECT_EQ(log.Count("The event queue emptied again"), 2u) << log.Dump();
    t.Shutdown();
  }
}
