// A receiving program and the event manager stand-in as separate processes, through
// the event manager's comings and goings: a start-up that outlasts the stand-in's
// patience with pushes, and a stand-in killed and started again under its name.

#include "RecordingLogger.h"

#include "Tidings/transport/EventTransceiver.h"

#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"
#include "TarvoFramework/concurrency/SystemClocks.h"

#include "TarvoTesting/ChildProcess.h"
#include "TarvoTesting/EventManagerFixture.h"
#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/ServerBroker.h"
#include "TarvoTesting/Wait.h"

#include <csignal>
#include <gtest/gtest.h>
#include <memory>

using namespace Brinewright;
using namespace Brinewright::Tidings;
using Brinewright::Testing::ArgV;
using Brinewright::Testing::ChildProcess;
using Brinewright::Testing::EventManagerProcess;
using Brinewright::Testing::MakeEvent;
using Brinewright::Testing::ReadFile;
using Brinewright::Testing::WaitUntil;

namespace {

const auto patience = std::chrono::seconds(60);

class EventLinkSystemTest : public Brinewright::Testing::NamingServiceTest {
protected:
  void SetUp() override {
    NamingServiceTest::SetUp();
    std::vector<std::string> args = naming->OrbArgs();
    args.insert(args.end(), {"-ORBendPoint", "giop:tcp:127.0.0.1:"});
    ArgV argv(args);
    Brinewright::Testing::InitializeServing(broker, argv);
  }
  void TearDown() override {
    program.reset();
    recorder.reset();
    events.reset();
    broker.Shutdown(true);
    NamingServiceTest::TearDown();
  }

  void StartEventManager(unsigned pushTimeoutMs = 0) {
    events = std::make_unique<EventManagerProcess>(*naming, tmp.File("em" + std::to_string(++runs)),
                                                   pushTimeoutMs);
    managerLogs.push_back(events->LogFile());
    recorder = std::make_unique<Brinewright::Testing::EventRecorder>(
        broker.ORB().in(), "recorder", EventManagerProcess::Name(), EventManagerProcess::Kind());
  }
  // The program in bench mode: it answers an event whose name ends in "End" with
  // "Ack:<name>", and stops on "Shutdown".
  void StartProgram(const std::vector<std::string> &extra = {}, unsigned linkCheckSeconds = 3) {
    EventTransceiverSettings settings;
    settings.linkCheckSeconds = linkCheckSeconds;
    settings.eventServiceName = EventManagerProcess::Name();
    settings.eventServiceKind = EventManagerProcess::Kind();
    // Not its own answers, which end in "End" as well.
    settings.SetEventFilterEnabled(true);
    settings.RemoveAllAliasesForEvents();
    settings.SetEventNameFilter({"Shutdown"});
    settings.SetEventTypeFilter({EventType("EventBase", "Brinewright-Pelm")});
    const std::string file = tmp.File("receiver.xml");
    settings.Save(file);
    std::vector<std::string> command = Brinewright::Testing::ServerCommand(
        {TRANSCEIVER_PROGRAM, "bench", file, "Receiver", ""}, *naming);
    command.insert(command.end(), extra.begin(), extra.end());
    program = std::make_unique<ChildProcess>(command, ProgramLog());
  }
  std::string ProgramLog() const { return tmp.File("receiver.log"); }
  bool ProgramLogged(const std::string &text) const {
    return ReadFile(ProgramLog()).find(text) != std::string::npos;
  }
  // Straight to the event manager now bound, as another program would.
  void Publish(const std::string &name) {
    CORBA::Object_var object = Brinewright::Testing::ResolveName(
        broker.ORB().in(), EventManagerProcess::Name(), EventManagerProcess::Kind());
    CosNotifyComm::StructuredPushConsumer_var consumer =
        CosNotifyComm::StructuredPushConsumer::_narrow(object.in());
    consumer->push_structured_event(MakeEvent(name, "EventBase"));
  }
  // Kills the stand-in outright and removes its stale name, so that the next one is not
  // mistaken for it; the program is told nothing.
  void KillEventManager() {
    recorder.reset();
    ASSERT_TRUE(events->Process().Signal(SIGKILL));
    events->Process().Wait(10000);
    auto root = broker.GetRootInstance<CosNaming::NamingContext_var, CosNaming::NamingContext>(
        "NameService");
    CosNaming::Name name;
    name.length(1);
    name[0].id = EventManagerProcess::Name();
    name[0].kind = EventManagerProcess::Kind();
    root->unbind(name);
  }
  // Publishes name straight to the event manager until the program answers it.
  bool Answered(const std::string &name) {
    return WaitUntil(
        [&] {
          Publish(name);
          return Acknowledged(name);
        },
        patience, std::chrono::milliseconds(200));
  }
  bool Acknowledged(const std::string &prefix) {
    for (const auto &event : recorder->Events())
      if (std::string(event.header.fixed_header.event_name.in()).rfind("Ack:" + prefix, 0) == 0)
        return true;
    return false;
  }
  std::string ManagerLogs() const {
    std::string all;
    for (const auto &file : managerLogs)
      all += ReadFile(file);
    return all;
  }
  static double Now() { return TarvoFramework::GetSystemUpTimeSecondsDouble(); }

  TarvoFramework::ObjectBroker broker{true};
  std::unique_ptr<EventManagerProcess> events;
  std::unique_ptr<ChildProcess> program;
  std::unique_ptr<Brinewright::Testing::EventRecorder> recorder;
  std::vector<std::string> managerLogs;
  int runs = 0;
};

TEST_F(EventLinkSystemTest, AStartUpLongerThanThreePushTimeOutsStaysSubscribed) {
  const unsigned pushTimeoutMs = 300;
  StartEventManager(pushTimeoutMs);
  // Ten push time-outs: the stand-in drops a subscriber after three failed pushes.
  StartProgram({"--start-up-pause-ms=" + std::to_string(10 * pushTimeoutMs)});
  ASSERT_TRUE(WaitUntil([&] { return ProgramLogged("starting up"); }, patience))
      << ReadFile(ProgramLog());
  // Events for the program throughout its start-up.
  int sent = 0;
  ASSERT_TRUE(WaitUntil(
      [&] {
        Publish("Noise" + std::to_string(++sent));
        return ProgramLogged("ready");
      },
      patience, std::chrono::milliseconds(50)))
      << ReadFile(ProgramLog());
  ASSERT_TRUE(WaitUntil(
      [&] {
        Publish("FirstEnd");
        return Acknowledged("FirstEnd");
      },
      patience, std::chrono::milliseconds(200)))
      << ReadFile(ProgramLog()) << ManagerLogs();
  Publish("Shutdown");
  EXPECT_EQ(program->WaitExitCode(60000), 0) << ReadFile(ProgramLog());
  EXPECT_EQ(ManagerLogs().find("Dropping subscriber"), std::string::npos) << ManagerLogs();
}

TEST_F(EventLinkSystemTest, ARestartedEventManagerIsFoundAgainByName) {
  StartEventManager();
  StartProgram();
  ASSERT_TRUE(WaitUntil(
      [&] {
        Publish("FirstEnd");
        return Acknowledged("FirstEnd");
      },
      patience, std::chrono::milliseconds(200)))
      << ReadFile(ProgramLog());

  KillEventManager();
  StartEventManager();
  const double started = Now();
  int sent = 0;
  // Published until the program has subscribed to the new one again.
  ASSERT_TRUE(WaitUntil(
      [&] {
        Publish("Second" + std::to_string(++sent) + "End");
        return Acknowledged("Second");
      },
      patience, std::chrono::milliseconds(200)))
      << ReadFile(ProgramLog()) << ManagerLogs();
  std::cout << "received and published again " << Now() - started
            << " s after the new event manager was bound" << std::endl;

  const std::string log = ReadFile(ProgramLog());
  const auto count = [&](const std::string &text) {
    std::size_t n = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(count("Lost the link to the event manager"), 1u) << log;
  EXPECT_EQ(count("is back, subscribed again"), 1u) << log;
  Publish("Shutdown");
  EXPECT_EQ(program->WaitExitCode(60000), 0) << log;
}

// What a publisher kept while the event manager was away reaches a program subscribed before
// the outage once a new one is bound, whichever of the two finds the new one first.
TEST_F(EventLinkSystemTest, EventsKeptThroughARestartReachAProgramSubscribedBeforeIt) {
  const unsigned linkCheckSeconds = 3; // the default
  StartEventManager();
  StartProgram({}, linkCheckSeconds);
  ASSERT_TRUE(Answered("FirstEnd")) << ReadFile(ProgramLog());
  EventTransceiverSettings settings;
  settings.eventServiceName = EventManagerProcess::Name();
  settings.eventServiceKind = EventManagerProcess::Kind();
  settings.linkCheckSeconds = linkCheckSeconds;
  Brinewright::Testing::RecordingLogger log;
  EventTransceiver publisher(settings, broker, log);
  publisher.Initialize();

  const int trials = 10;
  const int kept = 3;
  int reached = 0;
  std::string missed;
  for (int trial = 1; trial <= trials; ++trial) {
    KillEventManager();
    const std::string prefix = "T" + std::to_string(trial) + "K";
    EventBase event(broker);
    event.SetEventType(EventType("EventBase", "Brinewright-Pelm"));
    for (int i = 1; i <= kept; ++i) {
      event.SetEventName(prefix + std::to_string(i) + "End");
      publisher.TransmitEvent(event);
    }
    StartEventManager();
    ASSERT_TRUE(WaitUntil([&] { return publisher.PendingEvents() == 0; }, patience)) << log.Dump();
    // Taken by the event manager before this probe, so answered before it if at all.
    ASSERT_TRUE(Answered("T" + std::to_string(trial) + "ProbeEnd")) << ReadFile(ProgramLog());
    int answered = 0;
    for (int i = 1; i <= kept; ++i)
      answered += Acknowledged(prefix + std::to_string(i) + "End") ? 1 : 0;
    if (answered == kept)
      ++reached;
    else
      missed += " trial " + std::to_string(trial) + ": " + std::to_string(answered) + "/" +
                std::to_string(kept);
  }
  std::cout << "kept events answered in " << reached << " of " << trials << " trials" << std::endl;
  EXPECT_EQ(reached, trials) << missed << "\n" << ReadFile(ProgramLog()) << log.Dump();
  publisher.Shutdown();
  Publish("Shutdown");
  EXPECT_EQ(program->WaitExitCode(60000), 0) << ReadFile(ProgramLog());
}

} // namespace
