/*
 * Exercises a running event manager through CORBA calls: what filters admit, the order events
 * arrive in, how blocked, departed or killed subscribers affect the rest, and which calls raise
 * errors. The fixture resolves one object by name and narrows it twice, to publish through one
 * reference and manage subscriptions through the other. Recorders have to subscribe before an
 * event is published to receive it. Delivery runs on the manager's own threads, so tests wait for
 * a count or a log text before they compare anything.
 */
#include "TarvoTesting/EventManagerFixture.h"
#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/Wait.h"

#include <atomic>
#include <condition_variable>
#include <csignal>

using namespace Brinewright;
using namespace Brinewright::Testing;

namespace {

class EventManagerTest : public NamingServiceTest {
protected:
  void SetUp() override {
    NamingServiceTest::SetUp();
    manager = std::make_unique<EventManagerProcess>(*naming, tmp.File("em"));
    args = std::make_unique<ArgV>(naming->OrbArgs());
    orb = CORBA::ORB_init(args->argc(), args->argv());
    CORBA::Object_var object = ResolveName(orb.in(), "EventManager", "");
    consumer = CosNotifyComm::StructuredPushConsumer::_narrow(object.in());
    events = Tarvo::IEventManager::_narrow(object.in());
  }
  void TearDown() override {
    manager.reset();
    // The references go before the ORB they came from is destroyed, and the base class, set up
    // first, is torn down last.
    consumer = CosNotifyComm::StructuredPushConsumer::_nil();
    events = Tarvo::IEventManager::_nil();
    orb = CORBA::ORB::_nil();
    DestroyProcessOrb();
    NamingServiceTest::TearDown();
  }
  void Publish(const CosNotification::StructuredEvent &event) {
    consumer->push_structured_event(event);
  }
  static std::vector<std::string> Names(const std::vector<CosNotification::StructuredEvent> &v) {
    std::vector<std::string> names;
    for (const auto &e : v)
      names.push_back(e.header.fixed_header.event_name.in());
    return names;
  }

  std::unique_ptr<EventManagerProcess> manager;
  std::unique_ptr<ArgV> args;
  CORBA::ORB_var orb;
  CosNotifyComm::StructuredPushConsumer_var consumer;
  Tarvo::IEventManager_var events;
};

// Holds every push to a recorder until it is opened.
class Gate {
public:
  // The callback keeps a pointer to this gate, so the gate must outlive the recorder: tests
  // declare it first. A push held beyond the manager's pushTimeoutMs counts as failed.
  void HoldPushes(EventRecorder &recorder) {
    recorder.OnPush([this](const CosNotification::StructuredEvent &) {
      std::unique_lock<std::mutex> lock(mutex);
      opened.wait(lock, [this] { return open; });
    });
  }
  void Open() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      open = true;
    }
    opened.notify_all();
  }

private:
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
};

} // namespace

TEST_F(EventManagerTest, DeliversUnchangedAndFiltered) {
  EventRecorder all(orb.in(), "all");
  EventRecorder some(orb.in(), "some");
  Tarvo::EventManagerCustomFilter filter;
  filter.enabled = true;
  filter.nameList.length(1);
  filter.nameList[0] = "Wanted";
  // The four entries make two pairs, (GPSSampleEvent, Brinewright-Pelm) and (Other, Elsewhere); an
  // odd length would raise BadParameter.
  filter.typeAndDomainList.length(4);
  filter.typeAndDomainList[0] = "GPSSampleEvent";
  filter.typeAndDomainList[1] = "Brinewright-Pelm";
  filter.typeAndDomainList[2] = "Other";
  filter.typeAndDomainList[3] = "Elsewhere";
  some.SetFilter(filter);

  auto wanted = MakeEvent("Wanted", "X");
  wanted.header.variable_header.length(1);
  wanted.header.variable_header[0].name = "Prop";
  wanted.header.variable_header[0].value <<= CORBA::ULong(7);
  Publish(wanted);
  Publish(MakeEvent("ByType", "GPSSampleEvent"));
  // The type is listed, but its set of domains holds only Brinewright-Pelm, so the filter refuses
  // this one.
  Publish(MakeEvent("ByTypeOtherDomain", "GPSSampleEvent", "Elsewhere"));
  Publish(MakeEvent("Nope", "Y"));
  // A type and a domain pass only as one of the pairs.
  Publish(MakeEvent("SecondPair", "Other", "Elsewhere"));
  Publish(MakeEvent("CrossedPair", "Other"));

  ASSERT_TRUE(all.WaitForCount(6));
  ASSERT_TRUE(some.WaitForCount(3));
  EXPECT_EQ(Names(all.Events()), (std::vector<std::string>{"Wanted", "ByType", "ByTypeOtherDomain",
                                                           "Nope", "SecondPair", "CrossedPair"}));
  EXPECT_EQ(Names(some.Events()), (std::vector<std::string>{"Wanted", "ByType", "SecondPair"}));
  const auto first = all.Events()[0];
  EXPECT_STREQ(first.header.fixed_header.event_type.type_name.in(), "X");
  EXPECT_STREQ(first.header.fixed_header.event_type.domain_name.in(), "Brinewright-Pelm");
  ASSERT_EQ(first.header.variable_header.length(), 1u);
  CORBA::ULong value = 0;
  // Extraction succeeds only if the Any still holds a ULong, so this checks the type as well as
  // the 7.
  EXPECT_TRUE(first.header.variable_header[0].value >>= value);
  EXPECT_EQ(value, 7u);
}

TEST_F(EventManagerTest, BlockedSubscriberDoesNotDelayTheOthers) {
  Gate gate;
  EventRecorder slow(orb.in(), "slow");
  gate.HoldPushes(slow);
  EventRecorder fast(orb.in(), "fast");
  for (int i = 0; i < 5; ++i)
    Publish(MakeEvent("E" + std::to_string(i), "T"));
  EXPECT_TRUE(fast.WaitForCount(5));
  // The first push is still inside the gate and the other four events wait in the manager.
  EXPECT_EQ(slow.Count(), 0u);
  gate.Open();
  EXPECT_TRUE(slow.WaitForCount(5));
}

// What queues up while a subscriber is busy arrives whole and in order once it answers.
TEST_F(EventManagerTest, EventsQueuedForABusySubscriberAllArriveInOrder) {
  Gate gate;
  EventRecorder busy(orb.in(), "busy");
  gate.HoldPushes(busy);
  const int count = 2000; // well below the stand-in's default queue limit
  std::vector<std::string> published;
  for (int i = 0; i < count; ++i) {
    published.push_back("E" + std::to_string(i));
    Publish(MakeEvent(published.back(), "T"));
  }
  // The delivery thread's first batch may be E0 alone; the up to 1999 events behind it gather in
  // the queue and are swapped out together once that batch is done.
  gate.Open();
  ASSERT_TRUE(busy.WaitForCount(count, 30000));
  EXPECT_EQ(Names(busy.Events()), published);
}

// Enough subscribers that most are woken by other delivery threads rather than by the
// publisher; one leaves midway, and what was handed to its thread must still reach the others.
TEST_F(EventManagerTest, ManySubscribersEachGetEveryEventInOrder) {
  // With all eight threads asleep, the publisher wakes one and hands it seven alarms. Spread
  // splits these into 4 and 3, so that thread wakes two more, leaving them three and two to wake.
  const int subscribers = 8;
  const int count = 300;
  std::vector<std::unique_ptr<EventRecorder>> recorders;
  for (int i = 0; i < subscribers; ++i)
    recorders.push_back(std::make_unique<EventRecorder>(orb.in(), "many" + std::to_string(i)));
  std::vector<std::string> published;
  for (int i = 0; i < count; ++i) {
    if (i == count / 2)
      recorders.front()->Unsubscribe();
    published.push_back("E" + std::to_string(i));
    Publish(MakeEvent(published.back(), "T"));
  }
  // Starts at 1 because recorder 0 left before E150 was published and cannot reach the full count.
  for (std::size_t i = 1; i < recorders.size(); ++i) {
    ASSERT_TRUE(recorders[i]->WaitForCount(count, 30000)) << "subscriber " << i;
    EXPECT_EQ(Names(recorders[i]->Events()), published) << "subscriber " << i;
  }
}

TEST_F(EventManagerTest, SubscriberInAnotherProcessAndItsDeath) {
  const std::string log = tmp.File("probe.log");
  ChildProcess probe(ServerCommand({PROBE_PROGRAM, "probe"}, *naming), log);
  // The manager keeps no events for later subscribers, so Hello must not be published before the
  // probe has subscribed.
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(log).find("subscribed") != std::string::npos; }));
  Publish(MakeEvent("Hello", "T"));
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(log).find("event Hello") != std::string::npos; }));

  // SIGKILL leaves the probe no chance to unsubscribe, so only failing pushes can remove it.
  probe.Signal(SIGKILL);
  probe.Wait(5000);
  // Pushes to the dead subscriber fail until the event manager drops it.
  EXPECT_TRUE(WaitUntil([&] {
    // Publishes on each poll, since one event gives one failed push and the drop takes
    // maxFailedPushes in a row.
    Publish(MakeEvent("Again", "T"));
    return ReadFile(manager->LogFile()).find("Dropping subscriber probe-") != std::string::npos;
  })) << ReadFile(manager->LogFile());
}

TEST_F(EventManagerTest, SubscriptionErrorsAndPing) {
  // Deleting and filtering only look the text up as a key, so an unknown one gives
  // UnknownSubscriber; adding must turn it into an object, hence BadParameter.
  EXPECT_THROW(events->DeleteSubscriber("IOR:unknown"), Tarvo::UnknownSubscriber);
  EXPECT_THROW(events->AddSubscriber2("not a reference", "x"), Tarvo::BadParameter);
  Tarvo::EventManagerCustomFilter filter;
  filter.enabled = false; // the generated struct leaves it unset
  EXPECT_THROW(events->SetCustomFilter("IOR:unknown", filter), Tarvo::UnknownSubscriber);
  Tarvo::IPingable_var pingable = Tarvo::IPingable::_narrow(events.in());
  ASSERT_FALSE(CORBA::is_nil(pingable));
  // Ping returns seconds since the epoch, or 0.0 if the clock cannot be read, which would fail
  // here.
  EXPECT_GT(pingable->Ping(), 1.0e9);

  EventRecorder recorder(orb.in(), "gone");
  recorder.Unsubscribe();
  Publish(MakeEvent("AfterDelete", "T"));
  // Absence cannot be waited for. Once the witness has its event, the manager has already chosen
  // the receivers of AfterDelete, so the zero count below means something.
  EventRecorder witness(orb.in(), "witness");
  Publish(MakeEvent("Witnessed", "T"));
  ASSERT_TRUE(witness.WaitForCount(1));
  EXPECT_EQ(recorder.Count(), 0u);
}
