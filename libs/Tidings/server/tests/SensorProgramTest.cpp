/*
 * Runs a sensor program inside the test process and checks its initialisation, event handling,
 * remote answers, publishing and shutdown. Events are handed straight to push_structured_event, so
 * a handler's effect can be checked as soon as the call returns, while the shutdown is only queued
 * by the event and has to be waited for. Calls to the event manager and registry are noted in one
 * journal, whose positions show their order. Tests that need other settings change them before the
 * program is built.
 */
#include "ProgramFixture.h"

#include "Tidings/events/SendCommandCompleteEvent.h"

#include "TarvoTesting/EventManagerFixture.h"
#include "TarvoTesting/Wait.h"

#include <atomic>
#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

using namespace Brinewright;
using namespace Brinewright::Tidings;
using namespace Brinewright::Tidings::Testing;
using Brinewright::Testing::MakeEvent;
using Brinewright::Testing::WaitUntil;

namespace {

class SensorProgramTest : public ProgramTest {};

} // namespace

TEST_F(SensorProgramTest, InitializeSubscribesWithTheAdvertisedNameAfterBothHandlers) {
  StartProgram();
  // Compares the whole journal: initialising subscribes once and does not register, which is left
  // to the separate Register call.
  EXPECT_EQ(journal.Entries(), std::vector<std::string>{"AddSubscriber2"});
  // The label joins the advertised name and the process ID, for example "TestProgram-4711" in
  // process 4711.
  EXPECT_EQ(eventManager.LastLabel(), "TestProgram-" + std::to_string(getpid()));
  EXPECT_TRUE(program->gpsSampleSubscriber);
  EXPECT_TRUE(program->shutdownSubscriber);
}

TEST_F(SensorProgramTest, TwoShutdownEventsQueueOneShutdownThenUnregisterAndUnsubscribe) {
  // Registration happens with the temporary directory as working directory, so it does not meet
  // files from wherever the tests were started.
  ScopedWorkingDirectory here(tmp.Path());
  StartProgram();
  client->Register(object.in(), true);
  std::atomic<int> shutdownDeliveries{0};
  auto subscription = program->shutdownSubscriber->Subscribe([&] { ++shutdownDeliveries; });
  std::atomic<int> brokerShutdowns{0};
  auto brokerHook = TarvoFramework::GenericSubscribe(
      broker->shutdownSignal, [&](TarvoFramework::IObjectBroker &) { ++brokerShutdowns; });

  const CosNotification::StructuredEvent shutdown = MakeEvent("Shutdown", "EventBase");
  // Both events reach the subscriber, giving two deliveries, but the broker must shut down, the
  // program unregister and the subscription end only once.
  program->push_structured_event(shutdown);
  program->push_structured_event(shutdown);
  ASSERT_TRUE(WaitUntil([&] { return broker->IsShutDown(); }));
  // The join comes before the counters and journal are read, so the listener thread can add
  // nothing more to them. The assertion above keeps the test from blocking here when no shutdown
  // happened.
  listener.join();

  EXPECT_EQ(shutdownDeliveries, 2);
  EXPECT_EQ(brokerShutdowns, 1);
  EXPECT_EQ(journal.Count("DeleteSubscriber"), 1u);
  EXPECT_EQ(journal.Count("Unregister"), 1u);
  const int registered = journal.IndexOf("Register overwrite");
  const int unsubscribed = journal.IndexOf("DeleteSubscriber");
  const int unregistered = journal.IndexOf("Unregister");
  // The registry first: ending the subscription may wait on an event manager that is gone.
  EXPECT_LT(registered, unregistered);
  EXPECT_LT(unregistered, unsubscribed);
  Tarvo::PayloadDescriptionList_var left = registry.registry.payloadDescriptions();
  EXPECT_EQ(left->length(), 0u);
}

TEST_F(SensorProgramTest, GPSSamplesReachTheSubscribersAndAWrongTypeIsDropped) {
  StartProgram();
  std::atomic<int> samples{0};
  auto subscription =
      program->gpsSampleSubscriber->Subscribe([&](const GPSSampleEvent &) { ++samples; });

  program->push_structured_event(MakeEvent("GPSSample", "GPSSample"));
  EXPECT_EQ(samples, 1);
  // The name matches but the type does not: the event is dropped without an exception and the
  // count stays at 1.
  program->push_structured_event(MakeEvent("GPSSample", "EventBase"));
  EXPECT_EQ(samples, 1);
  EXPECT_TRUE(log->Contains("SensorProgram::GPSSampleHandler: received event name=GPSSample"));
}

TEST_F(SensorProgramTest, EmptyEventNamesSwitchTheHandlersOff) {
  // Only the names are emptied; the types stay set, so it is the empty name alone that switches a
  // handler off.
  settings.SetGPSEvent(EventSettings("", "GPSSample", "Brinewright-Pelm"));
  settings.SetShutdownEvent(EventSettings("", "EventBase", "Brinewright-Pelm"));
  StartProgram();
  EXPECT_FALSE(program->gpsSampleSubscriber);
  EXPECT_FALSE(program->shutdownSubscriber);
  program->push_structured_event(MakeEvent("Shutdown", "EventBase"));
  EXPECT_FALSE(broker->IsShutdownQueued());
  // Neither type has a factory of the program.
  EXPECT_NO_THROW(program->RegisterEventClassFactory(
      EventType("GPSSample", "Brinewright-Pelm"),
      boost::make_shared<EventTransceiver::TEventClassFactory<EventBase>>(), true));
}

// Class factories are kept by type and domain, one for each pair. The event names still differ
// here, but the second handler's registration meets the first one's factory and raises.
TEST_F(SensorProgramTest, GPSAndShutdownEventsOfOneTypeCannotBothBeHandled) {
  settings.SetShutdownEvent(EventSettings("Shutdown", "GPSSample", "Brinewright-Pelm"));
  program = std::make_unique<TestProgram>(*broker, settings, *logger);
  servant = std::make_unique<TestProgramServant>(*program);
  // The steps are written out so that the exception from Initialize can be caught; the object is
  // advertised first because Initialize takes its reference.
  object = broker->AdvertizeInstance(servant.get(), "TestProgram", "");
  try {
    program->Initialize(object.in(), client);
    FAIL() << "no exception";
  } catch (const std::invalid_argument &e) {
    EXPECT_STREQ(
        e.what(),
        "An event class factory has already been registered for GPSSample/Brinewright-Pelm");
  }
  EXPECT_TRUE(journal.Entries().empty()) << "no subscription after a failed initialisation";
}

TEST_F(SensorProgramTest, RemoteCallsGetTheBaseAnswers) {
  ScopedWorkingDirectory here(tmp.Path());
  // Has to be set before Register, which is when the program gets its board; boardID below then
  // answers 2.
  registry.registry.SetDefaultBoardID(2);
  settings.SetSoftwareVersion(SensorProgramSettings::Version(2, 10, 3));
  StartProgram();
  client->Register(object.in(), true);
  Tarvo::ISensor_var sensor = SensorReference();

  timeval before{};
  gettimeofday(&before, nullptr);
  const double ping = sensor->Ping();
  // Ping answers in seconds since the epoch. The bound uses whole seconds: called at 1000.7, it
  // has to be at least 1000 and below 1060.
  EXPECT_GE(ping, before.tv_sec);
  EXPECT_LT(ping, before.tv_sec + 60);

  EXPECT_EQ(sensor->boardID(), 2);
  EXPECT_EQ(sensor->taskID(), 3);
  EXPECT_EQ(sensor->enableState(), Tarvo::EPES_ENABLED);
  EXPECT_EQ(sensor->requestOffTime(), 0);
  EXPECT_EQ(sensor->requestOnTime(), 0);
  EXPECT_EQ(sensor->sensorSampleInterval(), 0);
  // The base accepts a new interval but does not keep it, so the next read still gives 0.
  sensor->sensorSampleInterval(10);
  EXPECT_EQ(sensor->sensorSampleInterval(), 0);
  EXPECT_FALSE(sensor->samplePending());
  // These calls only have to return without raising; the base has no result to check.
  sensor->PowerOn();
  sensor->PowerOff(5);
  CORBA::Any request;
  sensor->SetSamplePending(request);

  Tarvo::ComponentVersion_var software = sensor->softwareVersion();
  EXPECT_STREQ(software->versionString.in(), "2.10.3");
  EXPECT_EQ(software->majorVersion, 2);
  EXPECT_EQ(software->minorVersion, 10);
  EXPECT_EQ(software->subminorVersion, 3);
  Tarvo::ComponentVersion_var hardware = sensor->hardwareVersion();
  EXPECT_STREQ(hardware->versionString.in(), "0.0.0");
  EXPECT_EQ(hardware->majorVersion + hardware->minorVersion + hardware->subminorVersion, 0);

  Tarvo::PayloadDescription_var description = sensor->description();
  EXPECT_EQ(TarvoFramework::PayloadDescription(description.in()),
            settings.GetRegistrarClientSettings().GetPayloadDescription());

  Tarvo::EnumerationData_var enumeration = sensor->GetEnumerationData();
  // The base answers with an empty event, as a CORBA call cannot return a null structure.
  EXPECT_STREQ(enumeration->header.fixed_header.event_name.in(), "");
  Tarvo::SensorSample_var sample = sensor->SampleNow(request);
  EXPECT_EQ(sample->filterable_data.length(), 0u);

  CORBA::Any command;
  command <<= "status";
  CORBA::Any_var result;
  try {
    sensor->SendCommand(command, "", "", result.out());
    FAIL() << "no exception";
  } catch (const Tarvo::BadParameter &e) {
    EXPECT_STREQ(e.parameterName.in(), "command");
    const std::string message = e.message.in();
    const std::string ending = " has no implementation for SendCommand";
    // Guards the subtraction below: the ending has 38 characters, and with a shorter message the
    // unsigned difference would wrap and substr would throw out_of_range.
    ASSERT_GT(message.size(), ending.size());
    EXPECT_EQ(message.substr(message.size() - ending.size()), ending);
    // Only the ending is compared exactly; of the text before it, the test asks just that the
    // class name occurs in it.
    EXPECT_NE(message.find("TestProgram"), std::string::npos) << message;
  }
}

TEST_F(SensorProgramTest, FireCommandCompleteEventPublishesTheConfiguredEvent) {
  StartProgram();
  // The two flags differ, so swapping complete and successful on the way would fail the checks
  // below.
  program->FireCommandCompleteEvent("", "Hostlink:ProxySC:515", "T-7", true, false);
  const auto published = Published();
  // Stops the test here if nothing was published, since the first element is read next.
  ASSERT_EQ(published.size(), 1u);
  SendCommandCompleteEvent event(*broker);
  // Reads the structured event back through the event class, so that writing and reading are
  // checked together.
  event.InitFromStructuredEvent(published[0]);
  EXPECT_EQ(event.GetEventSettings(),
            EventSettings("CommandComplete", "SendCommandCompleteEvent", "Brinewright-Pelm"));
  EXPECT_TRUE(event.Complete());
  EXPECT_FALSE(event.Successful());
  EXPECT_EQ(event.Requester(), "Hostlink:ProxySC:515");
  EXPECT_EQ(event.TransactionID(), "T-7");
  EXPECT_EQ(event.ResultVariantString(), "");
  EXPECT_TRUE(log->Contains("Firing CommandComplete event: "));

  // A completion the event manager refuses at first is kept until it takes it.
  eventManager.failPushes = true;
  EXPECT_NO_THROW(program->FireCommandCompleteEvent("x", "r", "t", true, true));
  eventManager.failPushes = false;
  // No further event is fired after pushes are accepted again, so the second one can only be the
  // completion that was refused and kept.
  EXPECT_EQ(Published().size(), 2u);
}
