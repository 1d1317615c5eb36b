// The Tagreceiver program as the vehicle runs it: beside omniNames, the event
// manager stand-in and a registry, against the simulated tag receiver.
#include "TRX4ProgramSettings.h"
#include "TagSimulator.h"

#include "Tidings/events/GPSSampleEvent.h"
#include "Tidings/events/StringEvent.h"
#include "Tidings/transport/EventSpool.h"

#include "TarvoTesting/PowerFile.h"
#include "TarvoTesting/ProgramSystemTest.h"
#include "TarvoTesting/StoppedProcess.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <tuple>

using namespace Brinewright;
using namespace Brinewright::Testing;
using Brinewright::Tagreceiver::TRX4ProgramSettings;
using Brinewright::TagSim::TagSimulator;
using namespace std::chrono_literals;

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

  // The settings of a program serving as serverName on the line (the simulator's when empty).
  void WriteSettings(const std::string &tagPrefix, std::int32_t chokeMethod = 0,
                     std::uint32_t delaySeconds = 10, const std::string &serverName = "TRX4",
                     const std::string &line = "") {
    TRX4ProgramSettings settings;
    Tidings::SensorProgramSettings &server = settings.GetSensorProgramSettings();
    server.SetServerName(serverName);
    UseEventManager(server.GetEventTransceiverSettings(), {"GPSSample", "Shutdown"});
    server.SetRegistrarClientSettings(AtAddress(server.GetRegistrarClientSettings(), 255, 5));
    Tagreceiver::TRX4ControllerSettings &controller = settings.GetControllerSettings();
    TarvoFramework::SerialPortSettings port;
    port.SetPortName((line.empty() ? simulator.LinkPath() : line).c_str());
    controller.SetSerialPortSettings(port);
    controller.TagPrefix = tagPrefix;
    controller.TRX4responseDelay = 500;
    controller.ReportChokeMethod = chokeMethod;
    controller.ReportDelaySeconds = delaySeconds;
    controller.powerOnVerb = powerOnVerb;
    controller.powerOffVerb = powerOffVerb;
    settings.Save(dir + "/Tagreceiver-config.xml");
  }

  void Start(const std::string &tagPrefix, const std::vector<std::string> &words = {},
             std::int32_t chokeMethod = 0, std::uint32_t delaySeconds = 10) {
    WriteSettings(tagPrefix, chokeMethod, delaySeconds);
    // A test may start the program again on the same log: only this run's lines count.
    const char *const registered = "RegistrarClient::Register";
    const char *const dropped = "The first line after the opening may be a detection's tail";
    const std::size_t registrations = LogCount(registered);
    const std::size_t drops = LogCount(dropped);
    StartProgram(words);
    sensor = Resolve<Tarvo::ISensorWithEvents>("TRX4");
    ASSERT_FALSE(CORBA::is_nil(sensor.in())) << Log();
    // Registered only after it subscribed at the event manager and opened its line.
    ASSERT_TRUE(WaitUntil([&] { return LogCount(registered) > registrations; }, patience)) << Log();
    // The first line after the opening may be the tail of one under way: it is never a report.
    simulator.Detect(tagPrefix + "-opening");
    ASSERT_TRUE(WaitUntil([&] { return LogCount(dropped) > drops; }, patience)) << Log();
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

  // Detections made while the event manager is stalled, kept by a SIGTERM stop; with twice,
  // a second SIGTERM comes once the first's same-request window has passed, while the stop
  // still waits on the stalled event manager.
  void KeepAtAStop(const std::vector<std::string> &tags, bool twice = false) {
    ProcessStall stall(eventManager->Process());
    ASSERT_TRUE(stall.Stalled());
    const std::size_t received = LogCount("TRX4rx,");
    for (const std::string &tag : tags)
      simulator.Detect(tag);
    ASSERT_TRUE(WaitUntil([&] { return LogCount("TRX4rx,") >= received + tags.size(); }, patience))
        << Log();
    const auto begun = std::chrono::steady_clock::now();
    ASSERT_TRUE(program->Signal(SIGTERM));
    if (twice) {
      ASSERT_TRUE(LogShows("Received SIGTERM, shutting down")) << Log();
      WaitUntil([&] { return std::chrono::steady_clock::now() - begun > 1500ms; }, 5s);
      ASSERT_TRUE(program->Running()) << Log();
      ASSERT_TRUE(program->Signal(SIGTERM));
    }
    EXPECT_EQ(program->WaitExitCode(30000), 0) << Log();
    EXPECT_LT(std::chrono::steady_clock::now() - begun, stopBound) << Log();
  }

  // The reports as a receiver routes them: each once-mark once, in order of arrival.
  std::vector<std::string> RoutedReports();

  const std::string spool = dir + "/TRX4-unsent-events.spool";

  TagSimulator simulator{tmp.File("ttyTRX4")};
  Tarvo::ISensorWithEvents_var sensor;
  // The receiver's power verbs; empty: none.
  std::string powerOnVerb, powerOffVerb;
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
  EXPECT_EQ(report.GetString().rfind("450012,0002,", 0), 0u) << report.GetString();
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

std::vector<std::string> TagreceiverProgramTest::RoutedReports() {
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
  return routed;
}

// Each report holds its tag, in order.
void ExpectTags(const std::vector<std::string> &reports, const std::vector<std::string> &tags) {
  ASSERT_EQ(reports.size(), tags.size());
  for (std::size_t i = 0; i < tags.size(); ++i)
    EXPECT_NE(reports[i].find("," + tags[i] + ",0,"), std::string::npos) << reports[i];
}

// Detections made while the event manager is stalled are kept when the program stops and
// published after its restart, in order, each once as a receiver routes them (the one whose
// delivery the stop cut may reach the event manager twice: its mark gives it away). The file
// goes once the event manager has taken them all.
TEST_F(TagreceiverProgramTest, DetectionsHeldAtAStopWithTheEventManagerAwayArriveAfterTheRestart) {
  Start("A69");
  const std::vector<std::string> tags = {"A69-1601-1", "A69-1601-2", "A69-1601-3", "A69-1601-4",
                                         "A69-1601-5"};
  KeepAtAStop(tags);
  EXPECT_TRUE(LogShows("5 events were never taken by the event manager")) << Log();
  EXPECT_TRUE(LogShows("kept in \"TRX4-unsent-events.spool\" for the next start")) << Log();
  EXPECT_TRUE(std::filesystem::exists(spool));
  Start("A69");
  ASSERT_TRUE(WaitUntil([&] { return RoutedReports().size() >= tags.size(); }, patience)) << Log();
  EXPECT_TRUE(LogShows("the last stop kept in \"TRX4-unsent-events.spool\"")) << Log();
  EXPECT_TRUE(WaitUntil([&] { return !std::filesystem::exists(spool); }, patience)) << Log();
  EXPECT_TRUE(LogShows("has taken every event the last stop kept")) << Log();
  ExpectTags(RoutedReports(), tags);
}

// A second signal while the stop waits on the stalled event manager ends the program at once,
// and still keeps what the stop held: the detections arrive after the restart all the same.
TEST_F(TagreceiverProgramTest, ASecondStopSignalStillKeepsTheHeldDetections) {
  Start("A69");
  const std::vector<std::string> tags = {"A69-1601-1", "A69-1601-2", "A69-1601-3"};
  KeepAtAStop(tags, true);
  EXPECT_TRUE(LogShows("Second stop signal: keeping what the program holds and ending now"))
      << Log();
  EXPECT_TRUE(std::filesystem::exists(spool)) << Log();
  Start("A69");
  ASSERT_TRUE(WaitUntil([&] { return RoutedReports().size() >= tags.size(); }, patience)) << Log();
  ExpectTags(RoutedReports(), tags);
}

// A start that dies (kill -9) before the event manager has taken what the last stop kept
// leaves the file for the next: killed once it has read it, once it has registered with the
// event manager stalled, and once the first kept detection has reached the event manager, the
// start after publishes every kept detection.
TEST_F(TagreceiverProgramTest, AStartKilledAtAnyInstantLosesNoKeptDetection) {
  Start("A69");
  const std::vector<std::string> tags = {"A69-1601-1", "A69-1601-2", "A69-1601-3", "A69-1601-4",
                                         "A69-1601-5"};
  KeepAtAStop(tags);
  ASSERT_TRUE(std::filesystem::exists(spool));
  const struct {
    const char *name;
    bool stallEventManager;
    std::function<bool(std::size_t read, std::size_t registered)> due;
    bool fileStays;
  } cases[] = {
      {"once it has read the spool", false,
       [&](std::size_t read, std::size_t) { return LogCount("the last stop kept in") > read; },
       true},
      {"registered with the event manager stalled", true,
       [&](std::size_t, std::size_t registered) {
         return LogCount("RegistrarClient::Register") > registered;
       },
       true},
      {"once the first kept detection reached the event manager", false,
       [&](std::size_t, std::size_t) { return !RoutedReports().empty(); }, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t read = LogCount("the last stop kept in");
    const std::size_t registered = LogCount("RegistrarClient::Register");
    std::unique_ptr<ProcessStall> stall;
    if (c.stallEventManager) {
      stall = std::make_unique<ProcessStall>(eventManager->Process());
      ASSERT_TRUE(stall->Stalled());
    }
    WriteSettings("A69");
    StartProgram();
    ASSERT_TRUE(WaitUntil([&] { return c.due(read, registered); }, patience)) << Log();
    ASSERT_TRUE(program->Signal(SIGKILL));
    EXPECT_NE(program->Wait(30000), -1);
    stall.reset();
    if (c.fileStays) {
      EXPECT_TRUE(std::filesystem::exists(spool)) << Log();
    }
  }
  Start("A69");
  ASSERT_TRUE(WaitUntil([&] { return RoutedReports().size() >= tags.size(); }, patience)) << Log();
  EXPECT_TRUE(WaitUntil([&] { return !std::filesystem::exists(spool); }, patience)) << Log();
  ExpectTags(RoutedReports(), tags);
}

// What the last stop kept longer ago than keptEventMaxAgeSeconds (six hours) is dropped at the
// start with one line; the rest is published.
TEST_F(TagreceiverProgramTest, KeptDetectionsPastTheAgeBoundAreDroppedWithOneLine) {
  Start("A69");
  KeepAtAStop({"A69-1601-1", "A69-1601-2", "A69-1601-3"});
  // Aged as though the stop had been seven hours ago, all but the last.
  const Tidings::EventSpool file(spool, "TRX4");
  std::vector<Tidings::QueuedEvent> events = file.Read(10).events;
  ASSERT_EQ(events.size(), 3u);
  const auto then = Tidings::OutgoingEvent::WallClock::now() - std::chrono::hours(7);
  for (std::size_t i = 0; i + 1 < events.size(); ++i)
    events[i] = Tidings::MakeQueuedEvent(events[i]->event, then, true);
  file.Write(events);
  Start("A69");
  EXPECT_TRUE(LogShows("Dropping 2 events the last stop kept in \"TRX4-unsent-events.spool\", "
                       "queued 7 h 0 min ago, past the bound of 21600 s "
                       "(keptEventMaxAgeSeconds): 2 TRX4TagReport"))
      << Log();
  ASSERT_TRUE(WaitUntil([&] { return !RoutedReports().empty(); }, patience)) << Log();
  simulator.Detect("A69-1601-4");
  ASSERT_TRUE(WaitUntil([&] { return RoutedReports().size() >= 2; }, patience)) << Log();
  ExpectTags(RoutedReports(), {"A69-1601-3", "A69-1601-4"});
}

// Copies started from one directory under two server names keep a file each, and each start
// publishes its own.
TEST_F(TagreceiverProgramTest, CopiesUnderTwoNamesFromOneDirectoryKeepTheirOwnDetections) {
  TagSimulator other{tmp.File("ttyTRX4b")};
  const std::string otherLog = tmp.File("TRX4b.log");
  const std::string otherSpool = dir + "/TRX4b-unsent-events.spool";
  const auto otherCount = [&](const std::string &text) {
    const std::string log = std::filesystem::exists(otherLog) ? ReadFile(otherLog) : "";
    std::size_t count = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
      ++count;
    return count;
  };
  // The settings are read at the start: the file is rewritten for the second name.
  const auto startOther = [&] {
    WriteSettings("A69", 0, 10, "TRX4b", other.LinkPath());
    const std::size_t registered = otherCount("RegistrarClient::Register");
    auto started = std::make_unique<ChildProcess>(
        ServerCommand({BuiltProgram("Tagreceiver")}, *naming), otherLog, dir);
    EXPECT_TRUE(
        WaitUntil([&] { return otherCount("RegistrarClient::Register") > registered; }, patience))
        << ReadFile(otherLog);
    other.Detect("A69-opening");
    EXPECT_TRUE(
        WaitUntil([&] { return otherCount("The first line after the opening") > 0; }, patience))
        << ReadFile(otherLog);
    return started;
  };
  Start("A69");
  std::unique_ptr<ChildProcess> second = startOther();
  {
    ProcessStall stall(eventManager->Process());
    ASSERT_TRUE(stall.Stalled());
    simulator.Detect("A69-1601-1");
    other.Detect("A69-1601-2");
    ASSERT_TRUE(LogShows("TRX4rx,")) << Log();
    ASSERT_TRUE(WaitUntil([&] { return otherCount("TRX4rx,") > 0; }, patience))
        << ReadFile(otherLog);
    ASSERT_TRUE(program->Signal(SIGTERM));
    ASSERT_TRUE(second->Signal(SIGTERM));
    EXPECT_EQ(program->WaitExitCode(30000), 0) << Log();
    EXPECT_EQ(second->WaitExitCode(30000), 0) << ReadFile(otherLog);
  }
  for (const auto &[file, name, tag] : {std::make_tuple(spool, "TRX4", "A69-1601-1"),
                                        std::make_tuple(otherSpool, "TRX4b", "A69-1601-2")}) {
    SCOPED_TRACE(name);
    const std::vector<Tidings::QueuedEvent> kept = Tidings::EventSpool(file, name).Read(10).events;
    ASSERT_EQ(kept.size(), 1u);
    Tidings::StringEvent report(*broker);
    report.InitFromStructuredEvent(*kept[0]->event);
    EXPECT_NE(report.GetString().find(std::string(",") + tag + ",0,"), std::string::npos);
  }
  Start("A69");
  second = startOther();
  ASSERT_TRUE(WaitUntil([&] { return RoutedReports().size() >= 2; }, patience)) << Log();
  EXPECT_TRUE(WaitUntil(
      [&] { return !std::filesystem::exists(spool) && !std::filesystem::exists(otherSpool); },
      patience));
  EXPECT_EQ(RoutedReports().size(), 2u);
}

// A spool that does not parse is told with its name and set aside under a name of its own;
// the program starts all the same and publishes as usual. The last version's file, named after
// the program, is taken as the server's own first.
TEST_F(TagreceiverProgramTest, ATornSpoolIsToldAndSetAsideAndTheStartGoesOn) {
  const std::string lastVersion = dir + "/Tagreceiver-unsent-events.spool";
  WriteFile(lastVersion, "Tarvo unsent events 1\n0100");
  Start("A69");
  EXPECT_TRUE(LogShows("The unsent events file \"TRX4-unsent-events.spool\"")) << Log();
  EXPECT_TRUE(LogShows("set aside as \"TRX4-unsent-events.spool.torn\"")) << Log();
  EXPECT_FALSE(std::filesystem::exists(lastVersion));
  EXPECT_FALSE(std::filesystem::exists(spool));
  EXPECT_EQ(ReadFile(spool + ".torn"), "Tarvo unsent events 1\n0100");
  simulator.Detect("A69-1601-7");
  ASSERT_TRUE(WaitUntil([&] { return Reports().size() == 1; }, patience)) << Log();
  // A second torn file keeps the first.
  ASSERT_TRUE(program->Signal(SIGTERM));
  EXPECT_EQ(program->WaitExitCode(30000), 0) << Log();
  WriteFile(spool, "torn again");
  Start("A69");
  EXPECT_TRUE(LogShows("set aside as \"TRX4-unsent-events.spool.torn.2\"")) << Log();
  EXPECT_EQ(ReadFile(spool + ".torn"), "Tarvo unsent events 1\n0100");
  EXPECT_EQ(ReadFile(spool + ".torn.2"), "torn again");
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

// A second signal while the receiver is being switched on, every peer frozen: the program
// ends at once with status 0, and the power-off verb that the stop kept has run.
TEST_F(TagreceiverProgramTest, ASecondSignalDuringThePowerOnLeavesTheReceiverSwitchedOff) {
  const PowerFile power(tmp.File("power"));
  powerOnVerb = power.HeldOnVerb();
  powerOffVerb = power.OffVerb();
  Start("A");
  // The dialogue thread switches the receiver on after its first pause.
  ASSERT_TRUE(WaitUntil([&] { return power.Switched() == "on "; }, patience)) << Log();
  const StopOutcome outcome = StopWithPeerStalled(StalledPeer::EverythingSignalledTwice);
  EXPECT_EQ(outcome.status, 0) << Log();
  EXPECT_LT(outcome.took, stopBound) << Log();
  EXPECT_EQ(power.Switched(), "on off ") << Log();
}

TEST_F(TagreceiverProgramTest, TheShutdownEventEndsTheProgramDuringItsStartDelay) {
  Start("A");
  Publish(MakeEvent("Shutdown", "EventBase"));
  EXPECT_EQ(program->WaitExitCode(30000), 0) << Log();
  EXPECT_EQ(Log().find("Sending Wakeup"), std::string::npos);
}

} // namespace
