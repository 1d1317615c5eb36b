// The tag receiver controller against the simulated receiver on a
// pseudo-terminal: the start dialogue, power verbs, report throttling and the
// dialogue thread's end.
#include "TRX4Controller.h"
#include "TagSimulator.h"

#include "Tidings/events/GPSSampleEvent.h"

#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"

#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/FramerFeeds.h"
#include "TarvoTesting/NamedBroker.h"
#include "TarvoTesting/PowerFile.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/Wait.h"

#include <chrono>
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

using namespace Brinewright;
using namespace Brinewright::Tagreceiver;
using Brinewright::TagSim::TagSimulator;
using Brinewright::Testing::RecordingLogger;
using Brinewright::Testing::WaitUntil;
using std::chrono::milliseconds;
using TarvoFramework::Logger;

namespace {

const milliseconds patience(15000);

struct Report {
  std::string line;
  double latitude = 0, longitude = 0;
  std::chrono::steady_clock::time_point delivered;
};

class TRX4ControllerTest : public Testing::TempDirTest {
protected:
  void SetUp() override {
    TarvoFramework::SerialPortSettings port;
    port.SetPortName(simulator.LinkPath().c_str());
    settings.SetSerialPortSettings(port);
    settings.TRX4responseDelay = 2000;
    pauses.beforePowerOn = milliseconds(0);
    pauses.beforeStartStudy = milliseconds(0);
    // afterWakeup keeps its second: the wake-up's answer must come before the queue is cleared.
  }

  void TearDown() override {
    if (controller)
      controller->Shutdown();
    if (HasFailure())
      std::cerr << logger.Dump();
  }

  void Start() {
    controller =
        std::make_unique<TRX4Controller>(settings, broker, logger, nullptr, nullptr, pauses);
    connection = controller->SubscribeReportedTag(
        [this](const std::string &line, const timeval &, double lat, double lon) {
          std::lock_guard<std::mutex> guard(mutex);
          if (failNextReport) {
            failNextReport = false;
            throw std::runtime_error("event manager unreachable");
          }
          reports.push_back({line, lat, lon, std::chrono::steady_clock::now()});
        });
    controller->Initialize();
  }

  // The start sequence has ended when QUIT went out and its answer came back.
  bool StudyDone() { return logger.Count("Sending QUIT to TRX4") > 0 && Sent().size() >= 7; }
  std::vector<std::string> Sent() { return simulator.Commands(); }

  std::vector<Report> Reports() {
    std::lock_guard<std::mutex> guard(mutex);
    return reports;
  }

  Testing::NamedBroker named; // events carry their values in CORBA Anys
  TarvoFramework::ObjectBroker &broker = named.Get();
  TagSimulator simulator{tmp.File("ttyTRX4")};
  // With the budget, as the program's log has it.
  const std::chrono::steady_clock::time_point created = std::chrono::steady_clock::now();
  RecordingLogger logger{RecordingLogger::Budget::Applied};
  TRX4ControllerSettings settings;
  TRX4Controller::DialoguePauses pauses;
  std::unique_ptr<TRX4Controller> controller;
  boost::shared_ptr<boost::signals2::scoped_connection> connection;
  std::mutex mutex;
  std::vector<Report> reports;
  bool failNextReport = false;
};

TEST_F(TRX4ControllerTest, AfterTheStartDelayThePrefixedSequenceGoesOutInOrder) {
  settings.TRX4cmdPrefix = "X";
  pauses.beforeStartStudy = milliseconds(500);
  Start();
  EXPECT_TRUE(Sent().empty()); // nothing before the receiver's start-up time
  ASSERT_TRUE(WaitUntil([&] { return Sent().size() >= 7; }, patience));
  const std::vector<std::string> expected = {
      "", "XSTOP", "XSTART", "XRTMPROFILE=0,SI=600", "XRTMAUTOERASE=10", "XRTM232", "XQUIT"};
  EXPECT_EQ(Sent(), expected);
  ASSERT_TRUE(WaitUntil([&] { return logger.Count("Sending QUIT to TRX4") == 1; }, patience));
  EXPECT_EQ(logger.Count("Error sending"), 0u);
  EXPECT_EQ(logger.Count("TRX4rx,OK XSTOP"), 1u); // every line received is logged
}

TEST_F(TRX4ControllerTest, AnUnansweredStopIsLoggedAndStartStillGoesOut) {
  settings.TRX4responseDelay = 300;
  simulator.SetUnanswered("STOP");
  Start();
  ASSERT_TRUE(WaitUntil([&] { return Sent().size() >= 7; }, patience));
  EXPECT_EQ(Sent()[1], "STOP");
  EXPECT_EQ(Sent()[2], "START");
  ASSERT_TRUE(WaitUntil([&] { return logger.Count("Sending QUIT to TRX4") == 1; }, patience));
  EXPECT_TRUE(logger.Contains(Logger::LT_INFO, "Error sending STOP to TRX4"));
  EXPECT_EQ(logger.Count("Error sending START"), 0u);
}

TEST_F(TRX4ControllerTest, ThePowerVerbsRunAtStartAndAtShutdownAndEmptyOnesDoNothing) {
  Start();
  ASSERT_TRUE(WaitUntil([&] { return Sent().size() >= 7; }, patience));
  controller->Shutdown();
  EXPECT_EQ(logger.Count("Power ON"), 0u);
  EXPECT_EQ(logger.Count("Power OFF"), 0u);
  controller.reset();

  settings.powerOnVerb = "touch '" + tmp.File("on") + "'";
  settings.powerOffVerb = "exit 3";
  Start();
  ASSERT_TRUE(WaitUntil([&] { return logger.Count("Power ON returned status 0") == 1; }, patience));
  EXPECT_TRUE(std::filesystem::exists(tmp.File("on")));
  controller->Shutdown();
  EXPECT_EQ(logger.Count("Power OFF returned status " + std::to_string(3 << 8)), 1u);
  controller->Shutdown(); // a second call does nothing
  EXPECT_EQ(logger.Count("Power OFF"), 1u);
}

TEST_F(TRX4ControllerTest, UnthrottledDetectionsGoOutAtOnceWithTheLastPosition) {
  settings.TagPrefix = "A69";
  settings.ReportChokeMethod = 0;
  Start();
  ASSERT_TRUE(WaitUntil([&] { return StudyDone(); }, patience));
  simulator.Detect("A69-1601-1");
  simulator.Send("not,a,detection\r\n");
  ASSERT_TRUE(WaitUntil([&] { return Reports().size() == 1; }, patience));
  EXPECT_EQ(Reports()[0].latitude, 0.0); // no sample yet
  EXPECT_EQ(Reports()[0].longitude, 0.0);
  EXPECT_NE(Reports()[0].line.find(",A69-1601-1,"), std::string::npos);

  Tidings::GPSSampleEvent fix(broker);
  fix.SetGPS(47.5, -122.25, 9);
  controller->OnGPSSampleEvent(fix);
  Tidings::GPSSampleEvent noFix(broker);
  controller->OnGPSSampleEvent(noFix); // no position: the last one stays
  simulator.Detect("A69-1601-2");
  simulator.Detect("B12-1");
  simulator.Detect("A69-1601-3");
  ASSERT_TRUE(WaitUntil([&] { return Reports().size() == 3; }, patience));
  const std::vector<Report> got = Reports();
  EXPECT_NE(got[1].line.find(",A69-1601-2,"), std::string::npos);
  EXPECT_NE(got[2].line.find(",A69-1601-3,"), std::string::npos);
  EXPECT_DOUBLE_EQ(got[2].latitude, 47.5);
  EXPECT_DOUBLE_EQ(got[2].longitude, -122.25);
}

// The receiver's lines give the same detections however the line delivers them: a byte at a
// time, many in one read, without a pause, with line noise between them, or with the line
// going quiet inside each line (longer than the listener's gap, counted in tenths of a second).
TEST_F(TRX4ControllerTest, DetectionsAreTheSameWhateverTheReads) {
  settings.TagPrefix = "A69";
  settings.ReportChokeMethod = 0;
  Start();
  ASSERT_TRUE(WaitUntil([&] { return StudyDone(); }, patience));
  std::vector<std::string> messages, expected;
  for (unsigned i = 1; i <= 3; ++i) {
    const std::string line = TagSimulator::FormatDetection(i, "A69-1601-" + std::to_string(i));
    expected.push_back(line);
    messages.push_back(line + (i == 2 ? "\n" : "\r\n"));
  }
  const std::chrono::milliseconds quiet(250);
  std::vector<Testing::FramerFeed> feeds =
      Testing::FramerFeedsWithPauses(messages, "\x7F~\x11noise,1,2\r\n", 7, 20);
  // A line per transfer, and 15 bytes per transfer, with the line quiet after each.
  feeds.push_back(Testing::RecordPerTransferFeed(messages, "\n"));
  feeds.push_back(Testing::AdapterTransferFeed(messages));
  for (const auto &feed : feeds) {
    const std::size_t before = Reports().size();
    for (const std::string &read : feed.reads) {
      if (read.empty())
        std::this_thread::sleep_for(quiet); // the pause itself, as PtyInstrument::SendSplit makes
      else
        simulator.Send(read);
    }
    ASSERT_TRUE(WaitUntil([&] { return Reports().size() >= before + 3; }, patience)) << feed.name;
    const std::vector<Report> got = Reports();
    ASSERT_EQ(got.size(), before + 3) << feed.name;
    for (std::size_t i = 0; i < 3; ++i)
      EXPECT_EQ(got[before + i].line, expected[i]) << feed.name;
  }
}

// A detection the line cuts short (gone and back, or opened in its middle) is reported by no
// report, and the next is whole, however the reads fall: the controller's lines through a line
// machine cut where the line is. A line has no start mark: one that begins again before the last
// ended joins it, which no framer can see.
TEST_F(TRX4ControllerTest, ACutDetectionIsDroppedNeverJoined) {
  settings.TagPrefix = "A69";
  settings.ReportChokeMethod = 0;
  Start();
  ASSERT_TRUE(WaitUntil([&] { return StudyDone(); }, patience));
  std::vector<std::string> messages, whole;
  for (unsigned i = 1; i <= 3; ++i) {
    whole.push_back(TagSimulator::FormatDetection(i, "A69-1601-" + std::to_string(i)));
    messages.push_back(whole.back() + (i == 2 ? "\n" : "\r\n"));
  }
  // Every report before the last line's has come once the last line's has.
  const std::string last = TagSimulator::FormatDetection(4, "A69-1601-4");
  messages.push_back(last + "\r\n");
  whole.push_back(last);
  for (std::size_t cutAt : {std::size_t(1), std::size_t(20), messages[1].size() - 3}) {
    for (const Testing::FramerFeed &feed : Testing::CutRecordFeedsInPieces(messages, 1, cutAt)) {
      SCOPED_TRACE(feed.name + " at " + std::to_string(cutAt));
      const std::size_t before = Reports().size();
      TarvoFramework::LineMachine lines;
      Testing::PlayFeed(
          feed,
          [&](const std::string &read) {
            std::vector<std::string> out;
            lines.Feed(TarvoFramework::ByteArray(read.data(), read.size()), out);
            for (const std::string &line : out)
              controller->OnLineReceive(line);
          },
          [&](bool midRecord) { lines.Cut(midRecord); });
      ASSERT_TRUE(WaitUntil(
          [&] { return Reports().size() > before && Reports().back().line == last; }, patience));
      std::vector<std::string> got;
      for (std::size_t i = before; i < Reports().size(); ++i)
        got.push_back(Reports()[i].line);
      if (feed.name.rfind("CutNextRecordBegins", 0) != 0) {
        EXPECT_EQ(got, Testing::AllBut(whole, 1));
        continue;
      }
      // The cut line and the next are one line: a detection when it reads as one.
      const std::string joined = messages[1].substr(0, cutAt) + whole[2];
      if (controller->IsTagDetection(joined))
        EXPECT_EQ(got, (std::vector<std::string>{whole[0], joined, last}));
      else
        EXPECT_EQ(got, (std::vector<std::string>{whole[0], last}));
    }
  }
}

// A receiver left talking sends status lines without end: they wait in a bounded queue, the
// oldest go first, the loss is told once, and the lines themselves only reach the debug level.
TEST_F(TRX4ControllerTest, AFloodOfStatusLinesKeepsMemoryAndTheLogBounded) {
  settings.ReportChokeMethod = 0;
  Start();
  ASSERT_TRUE(WaitUntil([&] { return StudyDone(); }, patience));
  auto loggedAboveDebug = [&] {
    return logger.Lines().size() - logger.Lines(Logger::LT_DEBUG).size();
  };
  const std::size_t loggedBefore = loggedAboveDebug();
  const unsigned lines = 20000;
  std::string burst;
  for (unsigned i = 1; i <= lines; ++i) {
    burst += "STS,TRX4,temperature=21.5,battery=3.61,sequence=" + std::to_string(i) + "\r\n";
    if (i % 500 == 0) {
      simulator.Send(burst);
      burst.clear();
    }
  }
  simulator.Detect("T-after-the-flood");
  ASSERT_TRUE(WaitUntil([&] { return Reports().size() == 1; }, patience));
  EXPECT_NE(Reports()[0].line.find(",T-after-the-flood,"), std::string::npos);
  ASSERT_TRUE(WaitUntil([&] { return logger.Count("queue dropped") > 0; }, patience));

  EXPECT_LE(controller->QueuedLines(), 64u);
  EXPECT_GT(controller->DroppedLines(), lines / 2); // the rest were read or cleared
  EXPECT_LE(loggedAboveDebug() - loggedBefore, 6u); // the detection and the loss, not each line
  EXPECT_LE(logger.Count("queue is full"), 2u);
  // Every status line is logged or counted (here at the stop, which writes what is due), and
  // the log takes at most its budget.
  const auto elapsed = std::chrono::steady_clock::now() - created + std::chrono::seconds(1);
  logger.EndEpisodes();
  const std::size_t logged = logger.Count(",battery=3.61,sequence=");
  EXPECT_LT(logged, lines);
  EXPECT_GE(logged + logger.LeftOut().first, lines) << logger.Dump();
  EXPECT_LE(logger.LoggedBytes(), TarvoFramework::LogBudget::MostBytes(elapsed));
}

TEST_F(TRX4ControllerTest, ThrottledDetectionsLeaveOnePerPeriodOldestFirst) {
  settings.ReportChokeMethod = 1;
  settings.ReportDelaySeconds = 2;
  Start();
  ASSERT_TRUE(WaitUntil([&] { return StudyDone(); }, patience));
  for (const char *tag : {"T-1", "T-2", "T-3"})
    simulator.Detect(tag);
  ASSERT_TRUE(WaitUntil([&] { return Reports().size() == 3; }, patience));
  const std::vector<Report> got = Reports();
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_NE(got[i].line.find(",T-" + std::to_string(i + 1) + ","), std::string::npos);
  for (std::size_t i = 1; i < got.size(); ++i)
    EXPECT_GE(got[i].delivered - got[i - 1].delivered, milliseconds(1900)) << i;
}

TEST_F(TRX4ControllerTest, AReportThatFailsIsLoggedAndDroppedAndTheNextStillGoes) {
  Start();
  ASSERT_TRUE(WaitUntil([&] { return StudyDone(); }, patience));
  {
    std::lock_guard<std::mutex> guard(mutex);
    failNextReport = true;
  }
  simulator.Detect("T-1");
  ASSERT_TRUE(WaitUntil([&] { return logger.Count("TRX4 tag report dropped") == 1; }, patience));
  EXPECT_TRUE(logger.Contains(Logger::LT_ERROR, "event manager unreachable"));
  simulator.Detect("T-2");
  ASSERT_TRUE(WaitUntil([&] { return Reports().size() == 1; }, patience));
  EXPECT_NE(Reports()[0].line.find(",T-2,"), std::string::npos);
}

TEST_F(TRX4ControllerTest, ShutdownEndsTheDialogueThreadWhereverItWaits) {
  struct Case {
    const char *name;
    milliseconds beforePowerOn;
    std::int32_t choke;
  };
  for (const Case &c : {Case{"in the start delay", std::chrono::hours(1), 0},
                        Case{"awaiting a report", milliseconds(0), 0},
                        Case{"in a throttle period", milliseconds(0), 1}}) {
    pauses.beforePowerOn = c.beforePowerOn;
    settings.ReportChokeMethod = c.choke;
    settings.ReportDelaySeconds = 3600;
    Start();
    if (c.beforePowerOn.count() == 0) {
      ASSERT_TRUE(WaitUntil([&] { return StudyDone(); }, patience)) << c.name;
    }
    auto stopped = std::async(std::launch::async, [&] { controller->Shutdown(); });
    EXPECT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready) << c.name;
    stopped.wait();
    controller.reset();
  }
}

// The receiver's line hangs up and a receiver that lost its set-up (a power cycle) comes back
// at the same path: it is sent the start-up sequence again, throttled or not, and its
// detections are reported again.
TEST_F(TRX4ControllerTest, AReceiverBehindAReturnedLineIsSetUpAgain) {
  const std::vector<std::string> sequence = {
      "", "STOP", "START", "RTMPROFILE=0,SI=600", "RTMAUTOERASE=10", "RTM232", "QUIT"};
  for (const std::int32_t choke : {0, 1}) {
    SCOPED_TRACE("ReportChokeMethod " + std::to_string(choke));
    const std::string path = tmp.File("ttyUSB" + std::to_string(choke));
    auto usb = std::make_unique<TagSimulator>(path);
    TarvoFramework::SerialPortSettings port;
    port.SetPortName(path.c_str());
    settings.SetSerialPortSettings(port);
    settings.ReportChokeMethod = choke;
    settings.ReportDelaySeconds = 1;
    Start();
    ASSERT_TRUE(WaitUntil([&] { return usb->Commands() == sequence; }, patience));

    usb.reset();
    ASSERT_TRUE(WaitUntil(
        [&] { return logger.Count("reopening it until the device is back") == 1u + choke; },
        patience));
    usb = std::make_unique<TagSimulator>(path);
    ASSERT_TRUE(WaitUntil([&] { return usb->Commands().size() >= sequence.size(); }, patience));
    EXPECT_EQ(usb->Commands(), sequence);
    const std::size_t before = Reports().size();
    usb->Detect("T-9");
    ASSERT_TRUE(WaitUntil([&] { return Reports().size() == before + 1; }, patience));
    EXPECT_NE(Reports().back().line.find(",T-9,"), std::string::npos);
    controller->Shutdown();
    controller.reset();
  }
}

// A receiver that answers none of its start-up sequence: the log names it and what it left
// unanswered, and it is switched off again; once its line comes back with a receiver that
// answers, it is switched on and set up again.
TEST_F(TRX4ControllerTest, ASilentReceiverIsToldAndSwitchedOffUntilItsLineReturns) {
  const std::vector<std::string> sequence = {
      "", "STOP", "START", "RTMPROFILE=0,SI=600", "RTMAUTOERASE=10", "RTM232", "QUIT"};
  const std::string path = tmp.File("ttyUSB9");
  auto usb = std::make_unique<TagSimulator>(path);
  for (std::size_t step = 1; step < sequence.size(); ++step)
    usb->SetUnanswered(sequence[step]);
  TarvoFramework::SerialPortSettings port;
  port.SetPortName(path.c_str());
  settings.SetSerialPortSettings(port);
  settings.TRX4responseDelay = 200;
  Testing::PowerFile power(tmp.File("power"));
  settings.powerOnVerb = power.OnVerb();
  settings.powerOffVerb = power.OffVerb();
  Start();
  const std::string told = "The tag receiver on " + path +
                           " did not answer its set-up: no answer to STOP, START, "
                           "RTMPROFILE=0,SI=600, RTMAUTOERASE=10, RTM232 or QUIT within 200 ms "
                           "each; it is switched off again";
  ASSERT_TRUE(WaitUntil([&] { return logger.Contains(Logger::LT_ERROR, told); }, patience)) << told;
  EXPECT_EQ(usb->Commands(), sequence);
  // Told first, then switched off.
  EXPECT_TRUE(WaitUntil([&] { return power.Switched() == "on off "; }, patience))
      << power.Switched();

  usb.reset();
  ASSERT_TRUE(WaitUntil([&] { return logger.Count("reopening it until the device is back") == 1u; },
                        patience));
  usb = std::make_unique<TagSimulator>(path);
  ASSERT_TRUE(WaitUntil([&] { return usb->Commands().size() >= sequence.size(); }, patience));
  EXPECT_EQ(usb->Commands(), sequence);
  EXPECT_EQ(power.Switched(), "on off on "); // switched on before the sequence went out
  ASSERT_TRUE(WaitUntil([&] { return logger.Count("Sending QUIT to TRX4") == 2; }, patience));
  EXPECT_EQ(logger.Count(told), 1u);
}

TEST_F(TRX4ControllerTest, AnUnopenablePortFailsInitialize) {
  TarvoFramework::SerialPortSettings port;
  port.SetPortName(tmp.File("no-such-tty").c_str());
  settings.SetSerialPortSettings(port);
  controller = std::make_unique<TRX4Controller>(settings, broker, logger, nullptr, nullptr, pauses);
  EXPECT_ANY_THROW(controller->Initialize());
  EXPECT_FALSE(controller->Initialized());
}

} // namespace
