// The Tagreceiver program as the vehicle runs it: beside omniNames, the event
// manager stand-in and a registry, against the simulated tag receiver.
#include "TRX4ProgramSettings.h"
#include "TagSimulator.h"

#include "Tidings/events/GPSSampleEvent.h"
#include "Tidings/events/StringEvent.h"

#include "TarvoTesting/ProgramSystemTest.h"
#include "TarvoTesting/StoppedProcess.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>

using namespace Brinewright;
using namespace Brinewright::Testing;
using Brinewright::Tagreceiver::TRX4ProgramSettings;
using Brinewright::TagSim::TagSimulator;

namespace {

const unsigned registryBoardID = 7;

TEST(TagreceiverStartTest, AMissingConfigExitsWithOneAndNamesTheFile) {
  TempDir tmp;
  ChildProcess program({BuiltProgram("Tagreceiver")}, tmp.File("Tagreceiver.log"), tmp.Path());
  EXPECT_EQ(program.WaitExitCode(20000), 1);
  const std::string log = ReadFile(tmp.File("Tagreceiver.log"));
  EXPECT_EQ(log.rfind("Tagreceiver compiled at ", 0), 0u) << log;
  const std::size_t caught = log.find("\nCaught ");
  ASSERT_NE(caught, std::string::npos) << log;
  EXPECT_NE(log.find("Tagreceiver-config.xml", caught), std::string::npos) << log;
}

class TagreceiverProgramTest : public ProgramSystemTest {
protected:
  TagreceiverProgramTest() : ProgramSystemTest("Tagreceiver") {}

  void SetUp() override {
    ProgramSystemTest::SetUp();
    StartPeers(registryBoardID);
  }

  void Start(const std::string &tagPrefix, const std::vector<std::string> &words = {},
             std::int32_t chokeMethod = 0, std::uint32_t delaySeconds = 10) {
    TRX4ProgramSettings settings;
    Tidings::SensorProgramSettings &server = settings.GetSensorProgramSettings();
    UseEventManager(server.GetEventTransceiverSettings(), {"GPSSample", "Shutdown"});
    server.SetRegistrarClientSettings(AtAddress(server.GetRegistrarClientSettings(), 255, 5));
    Tagreceiver::TRX4ControllerSettings &controller = settings.GetControllerSettings();
    TarvoFramework::SerialPortSettings port;
    port.SetPortName(simulator.LinkPath().c_str());
    controller.SetSerialPortSettings(port);
    controller.TagPrefix = tagPrefix;
    controller.TRX4responseDelay = 500;
    controller.ReportChokeMethod = chokeMethod;
    controller.ReportDelaySeconds = delaySeconds;
    settings.Save(dir + "/Tagreceiver-config.xml");
    StartProgram(words);
    sensor = Resolve<Tarvo::ISensorWithEvents>("TRX4");
    ASSERT_FALSE(CORBA::is_nil(sensor.in())) << Log();
    // Registered only after it subscribed at the event manager.
    ASSERT_TRUE(LogShows("RegistrarClient::Register")) << Log();
  }

  std::string Call(const CORBA::Any &command) { return CallOn(sensor, command); }
  std::string Call(const std::string &text) { return CallOn(sensor, text); }

  // The parameter name and message of the BadParameter the command raises.
  std::pair<std::string, std::string> Refusal(const CORBA::Any &command) {
    try {
      Call(command);
    } catch (const Tarvo::BadParameter &e) {
      return {e.parameterName.in(), e.message.in()};
    }
    return {"", "no BadParameter"};
  }
  std::pair<std::string, std::string> Refusal(const std::string &text) {
    return Refusal(TextCommand(text));
  }

  std::vector<Tidings::StringEvent> Reports() {
    return Decoded<Tidings::StringEvent>("TRX4TagReport");
  }

  TagSimulator simulator{tmp.File("ttyTRX4")};
  Tarvo::ISensorWithEvents_var sensor;
};

TEST_F(TagreceiverProgramTest, TestEventPublishesTheWordWithTheLastPosition) {
  Start("A");
  EXPECT_EQ(Call("testevent abc"), "OK");
  ASSERT_TRUE(WaitUntil([&] { return Reports().size() == 1; }, patience)) << Log();
  Tidings::StringEvent first = Reports()[0];
  EXPECT_EQ(first.GetString(), "abc");
  EXPECT_EQ(first.GetEventType().GetTypeName(), "StringEvent");
  double latitude = 1, longitude = 1;
  first.GetGenerationLocation(latitude, longitude);
  EXPECT_EQ(latitude, 0.0); // no sample yet
  EXPECT_EQ(longitude, 0.0);

  Tidings::GPSSampleEvent gps("GPSSample", Tidings::EventType("GPSSample", "Brinewright-Pelm"),
                              *broker);
  gps.SetTime(timeval{1481245200, 0});
  gps.SetGPS(47.5, -122.25, 9);
  Publish(gps);
  // The sample travels through the event manager: ask until a report carries it.
  ASSERT_TRUE(WaitUntil(
      [&] {
        EXPECT_EQ(Call("TestEvent 'two words'"), "OK");
        if (!WaitUntil([&] { return Reports().size() >= 2; }, patience))
          return false;
        Tidings::StringEvent last = Reports().back();
        last.GetGenerationLocation(latitude, longitude);
        return latitude == 47.5;
      },
      patience, std::chrono::milliseconds(200)))
      << Log();
  Tidings::StringEvent last = Reports().back();
  EXPECT_EQ(last.GetString(), "two words");
  EXPECT_DOUBLE_EQ(longitude, -122.25);
}

TEST_F(TagreceiverProgramTest, OtherCommandsAreRefusedAsBadParameters) {
  Start("A");
  const std::pair<std::string, std::string> notRecognized = {"command",
                                                             "Command was not recognized"};
  for (const char *text : {"TestEvent", "TestEvent a b", "", "Other abc"})
    EXPECT_EQ(Refusal(text), notRecognized) << text;
  EXPECT_EQ(Refusal("TestEvent \"open"),
            std::make_pair(std::string("command"),
                           std::string("Unexpected end of string while in quoted string")));
  CORBA::Any number;
  number <<= static_cast<CORBA::Long>(5);
  EXPECT_EQ(Refusal(number), std::make_pair(std::string("command"),
                                            std::string("Incoming command type is not a string")));
  EXPECT_TRUE(Reports().empty());
}

TEST_F(TagreceiverProgramTest, DetectionsBecomeReportsAndTheShutdownEventEndsTheProgram) {
  Start("A69");
  simulator.Detect("A69-1601-7");
  simulator.Detect("B1-2"); // another prefix: no report
  ASSERT_TRUE(WaitUntil([&] { return Reports().size() == 1; }, patience)) << Log();
  Tidings::StringEvent report = Reports()[0];
  // The whole line, as the receiver sent it.
  EXPECT_EQ(report.GetString().rfind("450012,0001,", 0), 0u) << report.GetString();
  EXPECT_NE(report.GetString().find(",A69-1601-7,0,"), std::string::npos);
  EXPECT_EQ(report.GetGeneratorAddress(), (registryBoardID << 8) | 5);
  EXPECT_TRUE(WaitUntil(
      [&] { return Log().find("TRX4rx," + report.GetString()) != std::string::npos; }, patience));

  Publish(MakeEvent("Shutdown", "EventBase"));
  EXPECT_EQ(program->WaitExitCode(30000), 0) << Log();
}

// Detections far faster than a receiver hears them (50 a second, each of which wrote its line
// and the report's description, and within what the event queue holds) cost the log at most
// its budget, and each still becomes a report. A flood of 10 s shows the bound per time that
// 20 s would.
TEST_F(TagreceiverProgramTest, AFloodOfDetectionsCostsTheLogItsBudget) {
  Start("A69");
  const LogMark mark = MarkLog();
  unsigned sent = 0;
  FloodFrom(mark, [&] {
    std::string lines;
    for (int i = 0; i < 5; ++i) {
      ++sent;
      lines += TagSimulator::FormatDetection(sent, "A69-1601-" + std::to_string(sent)) + "\r\n";
    }
    simulator.Send(lines);
  });
  ASSERT_TRUE(recorder->WaitFor(
      [&](const std::vector<CosNotification::StructuredEvent> &events) {
        return EventsNamed(events, "TRX4TagReport").size() >= sent;
      },
      60000))
      << Reports().size() << " of " << sent;
  EXPECT_EQ(Reports().size(), sent);
  ExpectLogWithinBudget(mark);
  EXPECT_GT(LogCount(" Log budget: leaving out "), 0u) << "the flood was not above the budget";
}

// Detections that still wait for the report throttle when the program stops all reach the event
// manager, by the Shutdown event and by SIGTERM alike, in the order they were received.
TEST_F(TagreceiverProgramTest, QueuedDetectionsAllReachTheEventManagerAcrossAStop) {
  for (const bool bySignal : {false, true}) {
    SCOPED_TRACE(bySignal ? "SIGTERM" : "Shutdown event");
    // The program's log goes on from the first run.
    const std::size_t registered = LogCount("RegistrarClient::Register");
    const std::size_t received = LogCount("TRX4rx,");
    const std::size_t before = Reports().size();
    // One report an hour: every detection is still queued at the stop.
    Start("A69", {}, 1, 3600);
    ASSERT_TRUE(
        WaitUntil([&] { return LogCount("RegistrarClient::Register") > registered; }, patience))
        << Log();
    const std::vector<std::string> tags = {"A69-1601-1", "A69-1601-2", "A69-1601-3",
                                           "A69-1601-4", "A69-1601-5", "A69-1601-6"};
    for (const std::string &tag : tags)
      simulator.Detect(tag);
    ASSERT_TRUE(WaitUntil([&] { return LogCount("TRX4rx,") >= received + tags.size(); }, patience))
        << Log();
    EXPECT_EQ(Reports().size(), before);
    if (bySignal)
      program->Signal(SIGTERM);
    else
      Publish(MakeEvent("Shutdown", "EventBase"));
    EXPECT_EQ(program->WaitExitCode(30000), 0) << Log();
    ASSERT_TRUE(WaitUntil([&] { return Reports().size() == before + tags.size(); }, patience))
        << Log();
    const std::vector<Tidings::StringEvent> all = Reports();
    const std::vector<Tidings::StringEvent> reports(all.begin() + before, all.end());
    for (std::size_t i = 0; i < tags.size(); ++i)
      EXPECT_NE(reports[i].GetString().find("," + tags[i] + ",0,"), std::string::npos)
          << reports[i].GetString();
    EXPECT_EQ(LogCount("undelivered"), 0u) << Log();
  }
}

TEST_F(TagreceiverProgramTest, ADetectionDuringAStallOfTheEventManagerArrivesAfterIt) {
  // A stall of four of the program's call time-outs.
  const auto callTimeOut = std::chrono::seconds(1);
  Start("A69", {"-ORBclientCallTimeOutPeriod", "1000"});
  {
    ProcessStall stall(eventManager->Process());
    ASSERT_TRUE(stall.Stalled());
    const auto until = std::chrono::steady_clock::now() + 4 * callTimeOut;
    simulator.Detect("A69-1601-7");
    ASSERT_TRUE(LogShows("TRX4rx,")) << Log();
    ASSERT_TRUE(WaitUntil([&] { return std::chrono::steady_clock::now() >= until; }, patience));
    EXPECT_TRUE(Reports().empty());
  }
  ASSERT_TRUE(WaitUntil([&] { return Reports().size() == 1; }, patience)) << Log();
  EXPECT_NE(Reports()[0].GetString().find(",A69-1601-7,0,"), std::string::npos);
  EXPECT_EQ(LogCount("tag report dropped"), 0u) << Log();
}

// The once-mark of a published event: "<publisher> <sequence>"; empty for none.
std::string OnceMark(const CosNotification::StructuredEvent &event) {
  const char *body = nullptr;
  if (!(event.remainder_of_body >>= body) || !body)
    return "";
  const std::string text = body;
  return text.rfind("Tarvo-once ", 0) == 0 ? text.substr(11) : "";
}

// Detections made while the event manager is stalled are kept when the program stops and
// published after its restart, in order, each once as a receiver routes them (the one whose
// delivery the stop cut may reach the event manager twice: its mark gives it away).
TEST_F(TagreceiverProgramTest, DetectionsHeldAtAStopWithTheEventManagerAwayArriveAfterTheRestart) {
  Start("A69");
  const std::string spool = dir + "/Tagreceiver-unsent-events.spool";
  const std::vector<std::string> tags = {"A69-1601-1", "A69-1601-2", "A69-1601-3", "A69-1601-4",
                                         "A69-1601-5"};
  {
    ProcessStall stall(eventManager->Process());
    ASSERT_TRUE(stall.Stalled());
    for (const std::string &tag : tags)
      simulator.Detect(tag);
    ASSERT_TRUE(WaitUntil([&] { return LogCount("TRX4rx,") >= tags.size(); }, patience)) << Log();
    const auto begun = std::chrono::steady_clock::now();
    ASSERT_TRUE(program->Signal(SIGTERM));
    EXPECT_EQ(program->WaitExitCode(30000), 0) << Log();
    EXPECT_LT(std::chrono::steady_clock::now() - begun, stopBound) << Log();
    EXPECT_TRUE(LogShows("kept in \"Tagreceiver-unsent-events.spool\" for the next start"))
        << Log();
    EXPECT_TRUE(std::filesystem::exists(spool));
  }
  Start("A69");
  ASSERT_TRUE(WaitUntil(
      [&] {
        std::set<std::string> marks;
        for (const auto &event : Named("TRX4TagReport"))
          marks.insert(OnceMark(event));
        return marks.size() >= tags.size();
      },
      patience))
      << Log();
  EXPECT_TRUE(LogShows("the last stop kept in \"Tagreceiver-unsent-events.spool\"")) << Log();
  EXPECT_FALSE(std::filesystem::exists(spool));
  std::set<std::string> seen;
  std::vector<std::string> routed;
  for (const auto &event : Named("TRX4TagReport")) {
    const std::string mark = OnceMark(event);
    EXPECT_FALSE(mark.empty());
    if (!seen.insert(mark).second)
      continue;
    Tidings::StringEvent report(*broker);
    report.InitFromStructuredEvent(event);
    routed.push_back(report.GetString());
  }
  ASSERT_EQ(routed.size(), tags.size());
  for (std::size_t i = 0; i < tags.size(); ++i)
    EXPECT_NE(routed[i].find("," + tags[i] + ",0,"), std::string::npos) << routed[i];
}

// A spool that does not parse is told with its name and set aside; the program starts all the
// same and publishes as usual.
TEST_F(TagreceiverProgramTest, ATornSpoolIsToldAndSetAsideAndTheStartGoesOn) {
  const std::string spool = dir + "/Tagreceiver-unsent-events.spool";
  WriteFile(spool, "Tarvo unsent events 1\n0100");
  Start("A69");
  EXPECT_TRUE(LogShows("The unsent events file \"Tagreceiver-unsent-events.spool\"")) << Log();
  EXPECT_TRUE(LogShows("set aside as \"Tagreceiver-unsent-events.spool.torn\"")) << Log();
  EXPECT_FALSE(std::filesystem::exists(spool));
  EXPECT_EQ(ReadFile(spool + ".torn"), "Tarvo unsent events 1\n0100");
  simulator.Detect("A69-1601-7");
  ASSERT_TRUE(WaitUntil([&] { return Reports().size() == 1; }, patience)) << Log();
}

// Whichever peer stands still, the stop ends within the process monitor's kill time with
// status 0.
class TagreceiverStopTest : public TagreceiverProgramTest,
                            public ::testing::WithParamInterface<ProgramSystemTest::StalledPeer> {};

TEST_P(TagreceiverStopTest, AStopEndsWithinItsBoundWhateverThePeersDo) {
  Start("A");
  const StopOutcome outcome = StopWithPeerStalled(GetParam());
  EXPECT_EQ(outcome.status, 0) << Log();
  EXPECT_LT(outcome.took, stopBound) << Log();
}

INSTANTIATE_TEST_SUITE_P(Peers, TagreceiverStopTest,
                         ::testing::ValuesIn(ProgramSystemTest::StalledPeers()),
                         ProgramSystemTest::StalledPeerName);

TEST_F(TagreceiverProgramTest, TheShutdownEventEndsTheProgramDuringItsStartDelay) {
  Start("A");
  Publish(MakeEvent("Shutdown", "EventBase"));
  EXPECT_EQ(program->WaitExitCode(30000), 0) << Log();
  EXPECT_EQ(Log().find("Sending Wakeup"), std::string::npos);
}

} // namespace
