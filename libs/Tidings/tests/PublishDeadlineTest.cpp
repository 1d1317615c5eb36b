// Calls to another process end at the ORB's client call time-out: a stopped
// event manager makes a publish fail within it instead of holding the
// publisher, and a driver's worker that fails to publish a completion logs the
// failure and goes on with the next command.

#include "RecordingLogger.h"
#include "TSTProgram.h"

#include "Tidings/EventBase.h"
#include "Tidings/EventTransceiver.h"

#include "TarvoFramework/BwtTarvoObjectBroker.h"
#include "TarvoFramework/SystemClocks.h"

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

TEST_F(PublishDeadlineTest, PublishToAStoppedEventManagerEndsAtTheDeadline) {
  EventTransceiver publisher(plain, broker, logger);
  publisher.Initialize();
  EventBase event(broker);
  event.SetEventName("Probe");
  publisher.TransmitEvent(event); // the connection is up before the peer stops
  Stop();
  // Seconds the publish took to fail; -1 when it went through.
  auto publish = std::async(std::launch::async, [&] {
    const double start = Now();
    try {
      publisher.TransmitEvent(event);
    } catch (const CORBA::SystemException &) {
      return Now() - start;
    }
    return -1.0;
  });
  const bool ended = publish.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  Resume(); // lets a publish without a deadline finish, so that the test fails, not hangs
  ASSERT_TRUE(ended) << "a publish to a stopped event manager has no deadline";
  const double took = publish.get();
  EXPECT_GE(took, 0.4);
  EXPECT_LT(took, 5.0);
}

TEST_F(PublishDeadlineTest, DriverWorkerSurvivesACompletionItCannotPublish) {
  TSTProgram program(broker, settings, logger);
  auto *servant = new TSTServant(program);
  CORBA::Object_var reference = broker.ActivateInstance(servant);
  servant->_remove_ref(); // the POA holds it now
  program.Initialize(reference.in(), {});

  Stop();
  EXPECT_THROW(program.controller->Send("TST --echo unheard", "shore", "tx-1"),
               SensorControllerExceptions::ReturnsAsynchronously);
  // Logged while the event manager is still stopped: the publish had a deadline.
  EXPECT_TRUE(Brinewright::Testing::WaitUntil(
      [&] {
        return logger.Contains(TarvoFramework::Logger::LT_ERROR,
                               "failure while firing the command completion");
      },
      std::chrono::seconds(5)))
      << logger.Dump();
  Resume();
  // The worker goes on: the next command runs and answers.
  auto next =
      std::async(std::launch::async, [&] { return program.controller->Send("TST --echo b"); });
  ASSERT_EQ(next.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_NE(next.get().find("value=\"b\""), std::string::npos);
  program.Shutdown();
  broker.DeactivateInstance(servant);
}

} // namespace
