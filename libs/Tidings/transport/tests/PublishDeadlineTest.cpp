// A stopped event manager never holds a publisher: a publish returns at once
// and what is published during a stall far longer than the ORB's client call
// time-out arrives, in order, once the event manager runs again; a driver's
// worker goes on with the next command meanwhile.

#include "RecordingLogger.h"
#include "TSTProgram.h"

#include "Tidings/events/ChannelRequestEvent.h"
#include "Tidings/events/EventBase.h"
#include "Tidings/transport/EventSpool.h"
#include "Tidings/transport/EventTransceiver.h"

#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"
#include "TarvoFramework/concurrency/SystemClocks.h"

#include "TarvoTesting/EventManagerFixture.h"
#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/LastVersionSpool.h"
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
// manager: its once-mark gives it away); a kind not declared kept is dropped at the stop with
// one line. The file stays until the event manager has taken its events.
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
      for (const char *name : {"Kept1", "Kept2", "Kept3"})
        publisher.KeepAfterRestart(name, event.GetEventType());
      publisher.Initialize();
      event.SetEventName("Before");
      publisher.TransmitEvent(event);
      ASSERT_TRUE(recorder.WaitForCount(1, 20000));
      Stop();
      for (const char *name : {"Kept1", "Order", "Kept2", "Order", "Kept3", "Announcement"}) {
        event.SetEventName(name);
        publisher.TransmitEvent(event);
      }
      if (shutDown)
        publisher.Shutdown();
    }
    EXPECT_TRUE(log.Contains(TarvoFramework::Logger::LT_WARNING,
                             "6 events were never taken by the event manager"))
        << log.Dump();
    EXPECT_TRUE(log.Contains(TarvoFramework::Logger::LT_WARNING,
                             "3 of them kept in \"" + spool +
                                 "\" for the next start; the rest not kept, since a restart "
                                 "makes them untrue: 1 Announcement, 2 Order"))
        << log.Dump();
    EXPECT_TRUE(std::filesystem::exists(spool));
    Resume();
    EventTransceiver next(plain, broker, log);
    next.KeepUnsentIn(spool);
    next.Initialize();
    EXPECT_TRUE(std::filesystem::exists(spool)) << "until the event manager has taken them";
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
    EXPECT_TRUE(WaitUntil([&] { return !std::filesystem::exists(spool); })) << log.Dump();
    next.Shutdown();
  }
}

// A stop's last resort writes what the queue holds while the link thread is still inside a
// delivery to the stalled event manager: it returns without waiting for that call, and a second
// write adds to the first. The next start publishes every kept event once.
TEST_F(PublishDeadlineTest, KeepingTheUnsentWaitsNotForADeliveryUnderWay) {
  const std::string spool = tmp.File("Program-unsent-events.spool");
  Brinewright::Testing::EventRecorder recorder(
      broker.ORB().in(), "recorder", EventManagerProcess::Name(), EventManagerProcess::Kind());
  RecordingLogger log;
  EventBase event(broker);
  {
    EventTransceiver publisher(plain, broker, log);
    publisher.KeepUnsentIn(spool);
    for (const char *name : {"Kept1", "Kept2", "Kept3"})
      publisher.KeepAfterRestart(name, event.GetEventType());
    publisher.Initialize();
    event.SetEventName("Before");
    publisher.TransmitEvent(event);
    ASSERT_TRUE(recorder.WaitForCount(1, 20000));
    Stop();
    for (const char *name : {"Kept1", "Kept2"}) {
      event.SetEventName(name);
      publisher.TransmitEvent(event);
    }
    const auto keep = [&publisher] {
      return std::async(std::launch::async, [&publisher] { publisher.KeepUnsent(); });
    };
    ASSERT_EQ(keep().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(EventSpool(spool).Read(10).events.size(), 2u);
    event.SetEventName("Kept3");
    publisher.TransmitEvent(event);
    ASSERT_EQ(keep().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(EventSpool(spool).Read(10).events.size(), 3u) << "added to the first";
  }
  EXPECT_EQ(EventSpool(spool).Read(10).events.size(), 3u) << log.Dump();
  Resume();
  EventTransceiver next(plain, broker, log);
  next.KeepUnsentIn(spool);
  next.Initialize();
  std::vector<std::string> names;
  ASSERT_TRUE(recorder.WaitFor(
      [&](const std::vector<CosNotification::StructuredEvent> &events) {
        names.clear();
        OnceMarks once("receiver");
        for (const auto &e : events)
          if (!once.Redelivered(e))
            names.push_back(e.header.fixed_header.event_name.in());
        return names.size() >= 4;
      },
      30000))
      << log.Dump();
  EXPECT_EQ(names, (std::vector<std::string>{"Before", "Kept1", "Kept2", "Kept3"}));
  EXPECT_TRUE(WaitUntil([&] { return !std::filesystem::exists(spool); })) << log.Dump();
  next.Shutdown();
}

// A spool of the last version kept every kind and no time: its events are taken as kept now,
// and those of kinds the program does not keep are dropped with one line.
TEST_F(PublishDeadlineTest, ASpoolOfTheLastVersionIsReadAndJudgedByKind) {
  const std::string spool = tmp.File("Program-unsent-events.spool");
  EventBase event(broker);
  OnceMarks marks("last-version");
  std::vector<QueuedEvent> kept;
  for (const char *name : {"Kept1", "Shutdown", "Kept2"}) {
    event.SetEventName(name);
    CosNotification::StructuredEvent_var structured = event.CreateStructuredEvent();
    marks.Mark(structured.inout());
    kept.push_back(
        MakeQueuedEvent(std::shared_ptr<const CosNotification::StructuredEvent>(structured._retn()),
                        OutgoingEvent::WallClock::now() - std::chrono::hours(100), true));
  }
  EventSpool(spool).Write(kept);
  Brinewright::Testing::WriteFile(
      spool, Brinewright::Testing::LastVersionSpool(Brinewright::Testing::ReadFile(spool)));
  Brinewright::Testing::EventRecorder recorder(
      broker.ORB().in(), "recorder", EventManagerProcess::Name(), EventManagerProcess::Kind());
  RecordingLogger log;
  EventTransceiver next(plain, broker, log);
  next.KeepUnsentIn(spool);
  for (const char *name : {"Kept1", "Kept2"})
    next.KeepAfterRestart(name, event.GetEventType());
  next.Initialize();
  EXPECT_TRUE(log.Contains(TarvoFramework::Logger::LT_NOTICE,
                           "Dropping 1 events of the last version's \"" + spool +
                               "\" that a restart makes untrue: 1 Shutdown"))
      << log.Dump();
  event.SetEventName("After");
  next.TransmitEvent(event);
  ASSERT_TRUE(recorder.WaitForCount(3, 30000)) << log.Dump();
  std::vector<std::string> names;
  for (const auto &e : recorder.Events())
    names.push_back(e.header.fixed_header.event_name.in());
  EXPECT_EQ(names, (std::vector<std::string>{"Kept1", "Kept2", "After"}));
  EXPECT_TRUE(WaitUntil([&] { return !std::filesystem::exists(spool); })) << log.Dump();
  next.Shutdown();
}

// A kind of which only some events stay true is judged event by event, as published (typed)
// and as a structured event (through the class factory of its type): a channel's cancel is
// kept, its request not.
TEST_F(PublishDeadlineTest, AKindWithATestKeepsOnlyTheEventsItPasses) {
  const std::string spool = tmp.File("Program-unsent-events.spool");
  const EventSettings kind("ChannelRequest", "ChannelRequestEvent", "Brinewright-Pelm");
  RecordingLogger log;
  {
    EventTransceiver publisher(plain, broker, log);
    publisher.KeepUnsentIn(spool);
    publisher.RegisterEventClassFactory(
        kind.GetType(),
        boost::make_shared<EventTransceiver::TEventClassFactory<ChannelRequestEvent>>(), true);
    publisher.KeepAfterRestart(kind, [](const IEventBase &event) {
      const auto *request = dynamic_cast<const ChannelRequestEvent *>(&event);
      return request && request->IsCancelRequest();
    });
    publisher.Initialize();
    Stop();
    ChannelRequestEvent request(kind, broker);
    request.SetProtocolRevision(2);
    request.SetActiveRequest();
    publisher.TransmitEvent(request);
    ChannelRequestEvent cancel(kind, broker);
    cancel.SetProtocolRevision(2);
    cancel.SetCancelRequest();
    publisher.TransmitEvent(cancel);
    CosNotification::StructuredEvent_var structured = cancel.CreateStructuredEvent();
    publisher.TransmitEvent(structured.in());
  }
  EXPECT_TRUE(log.Contains(TarvoFramework::Logger::LT_WARNING,
                           "2 of them kept in \"" + spool +
                               "\" for the next start; the rest not kept, since a restart makes "
                               "them untrue: 1 ChannelRequest"))
      << log.Dump();
  for (const QueuedEvent &kept : EventSpool(spool).Read(10).events) {
    ChannelRequestEvent read(broker);
    read.InitFromStructuredEvent(*kept->event);
    EXPECT_TRUE(read.IsCancelRequest());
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
