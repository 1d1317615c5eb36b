// A stopped event manager never holds a publisher: a publish returns at once
// and what is published during a stall far longer than the ORB's client call
// time-out arrives, in order, once the event manager runs again; a driver's
// worker goes on with the next command meanwhile.

#include "RecordingLogger.h"
#include "TSTProgram.h"

#include "Tidings/events/EventBase.h"
#include "Tidings/transport/EventTransceiver.h"

#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"
#include "TarvoFramework/concurrency/SystemClocks.h"

#include "TarvoTesting/EventManagerFixture.h"
#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/ServerBroker.h"
#include "TarvoTesting/Wait.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <memory>

using namespace Brinewright;
using namespace Brinewright::Tidings;
using namespace Brinewright::Tidings::Testing;
using Brinewright::Testing::ArgV;
using Brinewright::Testing::EventManagerProcess;
using Brinewright::Testing::WaitUntil;

namespace {

const char *const timeOutMs = "500";

class PublishDeadlineTest : public Brinewright::Testing::NamingServiceTest {
protected:
  void SetUp() override {
    NamingServiceTest::SetUp();
    std::vector<std::string> args = naming->OrbArgs();
    args.insert(args.end(),
                {"-ORBendPoint", "giop:tcp:127.0.0.1:", "-ORBclientCallTimeOutPeriod", timeOutMs});
    ArgV argv(args);
    Brinewright::Testing::InitializeServing(broker, argv);
    events = std::make_unique<EventManagerProcess>(*naming, tmp.File("events"));
    for (EventTransceiverSettings *s : {&settings.GetEventTransceiverSettings(), &plain}) {
      s->eventServiceName = EventManagerProcess::Name();
      s->eventServiceKind = EventManagerProcess::Kind();
      s->SetEventFilterEnabled(false);
    }
  }

  void TearDown() override {
    Resume();
    events.reset();
    broker.Shutdown(true);
    NamingServiceTest::TearDown();
  }

  void Stop() {
    ASSERT_TRUE(events->Process().Signal(SIGSTOP));
    stopped = true;
    // The signal is sent at once but takes hold as each thread next runs: until then a
    // request may still be answered.
    const std::string tasks = "/proc/" + std::to_string(events->Process().Pid()) + "/task";
    ASSERT_TRUE(WaitUntil([&] {
      for (const auto &task : std::filesystem::directory_iterator(tasks)) {
        std::ifstream file(task.path() / "stat");
        std::string stat;
        std::getline(file, stat);
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos || stat.compare(close + 2, 1, "T") != 0)
          return false;
      }
      return true;
    }));
  }
  void Resume() {
    if (stopped)
      events->Process().Signal(SIGCONT);
    stopped = false;
  }

  static double Now() { return TarvoFramework::GetSystemUpTimeSecondsDouble(); }

  TarvoFramework::ObjectBroker broker{true};
  std::unique_ptr<EventManagerProcess> events;
  bool stopped = false;
  SensorProgramSettings settings;
  EventTransceiverSettings plain;
  RecordingLogger logger;
};

TEST_F(PublishDeadlineTest, EventsPublishedDuringAStallArriveAfterItInOrder) {
  Brinewright::Testing::EventRecorder recorder(
      broker.ORB().in(), "recorder", EventManagerProcess::Name(), EventManagerProcess::Kind());
  EventTransceiver publisher(plain, broker, logger);
  publisher.Initialize();
  EventBase event(broker);
  event.SetEventName("Before");
  publisher.TransmitEvent(event); // the connection is up before the peer stops
  ASSERT_TRUE(recorder.WaitForCount(1, 20000));
  Stop();
  const double start = Now();
  for (const char *name : {"During1", "During2", "During3"}) {
    event.SetEventName(name);
    publisher.TransmitEvent(event);
  }
  EXPECT_LT(Now() - start, 1.0) << "a publish waited on the stopped event manager";
  // Six of the ORB's call time-outs: a delivery that gave up would have done so by now.
  const double stalled = Now() + 6 * std::stod(timeOutMs) / 1000;
  ASSERT_TRUE(WaitUntil([&] { return Now() >= stalled; }, std::chrono::seconds(30)));
  EXPECT_EQ(recorder.Count(), 1u);
  Resume();
  ASSERT_TRUE(recorder.WaitForCount(4, 30000)) << logger.Dump();
  const auto events = recorder.Events();
  std::vector<std::string> names;
  for (const auto &e : events)
    names.push_back(e.header.fixed_header.event_name.in());
  EXPECT_EQ(names, (std::vector<std::string>{"Before", "During1", "During2", "During3"}));
  EXPECT_TRUE(WaitUntil([&] { return publisher.PendingEvents() == 0; }));
  publisher.Shutdown();
}

// What a stop could not hand to a stalled event manager, by a Shutdown or by a transceiver
// destroyed without one, is kept in the spool and published first at the next start, in order,
// each once as a receiver routes it (the delivery the stop cut may still reach the event
// manager: its once-mark gives it away).
TEST_F(PublishDeadlineTest, WhatAStopCouldNotDeliverIsPublishedFirstAtTheNextStart) {
  const std::string spool = tmp.File("Program-unsent-events.spool");
  plain.stopDrainSeconds = 1;
  for (const bool shutDown : {true, false}) {
    SCOPED_TRACE(shutDown ? "shut down" : "destroyed without a stop");
    Brinewright::Testing::EventRecorder recorder(
        broker.ORB().in(), shutDown ? "recorder-1" : "recorder-2", EventManagerProcess::Name(),
        EventManagerProcess::Kind());
    RecordingLogger log;
    EventBase event(broker);
    {
      EventTransceiver publisher(plain, broker, log);
      publisher.KeepUnsentIn(spool);
      publisher.Initialize();
      event.SetEventName("Before");
      publisher.TransmitEvent(event);
      ASSERT_TRUE(recorder.WaitForCount(1, 20000));
      Stop();
      for (const char *name : {"Kept1", "Kept2", "Kept3"}) {
        event.SetEventName(name);
        publisher.TransmitEvent(event);
      }
      if (shutDown)
        publisher.Shutdown();
    }
    EXPECT_TRUE(log.Contains(TarvoFramework::Logger::LT_WARNING,
                             "3 events were never taken by the event manager"))
        << log.Dump();
    EXPECT_TRUE(std::filesystem::exists(spool));
    Resume();
    EventTransceiver next(plain, broker, log);
    next.KeepUnsentIn(spool);
    next.Initialize();
    EXPECT_FALSE(std::filesystem::exists(spool)) << "taken into the queue";
    event.SetEventName("After");
    next.TransmitEvent(event);
    std::vector<std::string> names;
    ASSERT_TRUE(recorder.WaitFor(
        [&](const std::vector<CosNotification::StructuredEvent> &events) {
          names.clear();
          OnceMarks once("receiver");
          for (const auto &e : events)
            if (!once.Redelivered(e))
              names.push_back(e.header.fixed_header.event_name.in());
          return names.size() >= 5;
        },
        30000))
        << log.Dump();
    EXPECT_EQ(names, (std::vector<std::string>{"Before", "Kept1", "Kept2", "Kept3", "After"}));
    next.Shutdown();
  }
}

TEST_F(PublishDeadlineTest, DriverWorkerGoesOnWhileItsCompletionWaitsForAStall) {
  Brinewright::Testing::EventRecorder recorder(
      broker.ORB().in(), "recorder", EventManagerProcess::Name(), EventManagerProcess::Kind());
  TSTProgram program(broker, settings, logger);
  auto *servant = new TSTServant(program);
  CORBA::Object_var reference = broker.ActivateInstance(servant);
  servant->_remove_ref(); // the POA holds it now
  program.Initialize(reference.in(), {});

  Stop();
  EXPECT_THROW(program.controller->Send("TST --echo unheard", "shore", "tx-1"),
               SensorControllerExceptions::ReturnsAsynchronously);
  // The worker goes on while the event manager is still stopped.
  auto next =
      std::async(std::launch::async, [&] { return program.controller->Send("TST --echo b"); });
  ASSERT_EQ(next.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_NE(next.get().find("value=\"b\""), std::string::npos);
  Resume();
  // The completion the stall held back arrives.
  EXPECT_TRUE(recorder.WaitFor(
      [](const std::vector<CosNotification::StructuredEvent> &events) {
        return Brinewright::Testing::HasEvent(events, "CommandComplete");
      },
      30000))
      << logger.Dump();
  EXPECT_FALSE(logger.Contains(TarvoFramework::Logger::LT_ERROR,
                               "failure while firing the command completion"));
  program.Shutdown();
  broker.DeactivateInstance(servant);
}

} // namespace
