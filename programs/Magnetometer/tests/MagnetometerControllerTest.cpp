// The controller against the simulated instrument on a pseudo-terminal:
// commands, power verbs, raw files, the per-minute signal, clock checks and
// the remembered auto-start flag.
#include "MagnetometerController.h"
#include "MagnetometerSimulator.h"
#include "MagnetometerTesting.h"

#include "Tidings/events/GPSSampleEvent.h"
#include "Tidings/server/SensorControllerExceptions.h"

#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"

#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/MemorySerialPort.h"
#include "TarvoTesting/PowerFile.h"
#include "TarvoTesting/ProgramSettings.h"
#include "TarvoTesting/Wait.h"

#include <atomic>
#include <boost/make_shared.hpp>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <mutex>
#include <vector>

using namespace Brinewright;
using namespace Brinewright::Magnetometer;
using namespace Brinewright::Magnetometer::Testing;
using Brinewright::MagSim::MagnetometerSimulator;
using Brinewright::Testing::WaitUntil;
typedef Tidings::SensorControllerExceptions Exceptions;

namespace {

const std::chrono::milliseconds patience(20000);

// What the per-minute signal delivered.
struct Minute {
  timeval time;
  double latitude;
  double longitude;
  double field;
};

class MagnetometerControllerTest : public Brinewright::Testing::TempDirTest {
protected:
  MagnetometerControllerTest() : simulator(tmp.File("ttyMAG")) {
    MagnetometerProtocolSettings protocol;
    protocol.SetSerialPortSettings(Brinewright::Testing::PortOn(simulator.LinkPath()));
    protocol.SetSerialListenerSettings(
        TarvoFramework::SerialListenerSettings(1024, boost::posix_time::milliseconds(20)));
    protocol.SetAckTimeoutMS(3000); // setting the clock takes over a second
    protocol.SetMaxTries(2);
    settings.SetMagnetometerProtocolSettings(protocol);
    settings.SetFileSetSettings(
        Brinewright::Testing::FilesIn(settings.GetFileSetSettings(), tmp.Path()));
    settings.SetPowerOnVerb(power.OnVerb());
    settings.SetPowerOffVerb(power.OffVerb());
  }

  ~MagnetometerControllerTest() override {
    if (controller)
      controller->Shutdown();
    if (::testing::Test::HasFailure())
      std::cerr << logger.Dump();
  }

  // A controller whose first minute is complete one second after it starts.
  void Make(bool shortFirstMinute = false) {
    auto first = std::make_shared<std::atomic<bool>>(shortFirstMinute);
    controller = std::make_unique<MagnetometerController>(
        settings, broker, logger, nullptr, nullptr, persistentFile, alarms,
        [this] {
          timeval now = MagnetometerController::SystemClock();
          now.tv_sec -= clockStepBack;
          return now;
        },
        [this, first] {
          auto now = std::chrono::steady_clock::now() + std::chrono::seconds(monotonicAhead);
          if (first->exchange(false))
            now -= std::chrono::seconds(59);
          return now;
        },
        openPort);
    MagnetometerProtocol::WakeUpTiming quick;
    quick.writes = 2;
    quick.pause = boost::posix_time::milliseconds(10);
    quick.settle = boost::posix_time::milliseconds(200);
    controller->SetWakeUpTiming(quick);
    completions = controller->SubscribeCommandComplete2(
        [this](const MagnetometerCommandID &id, const std::string &result, bool success) {
          std::lock_guard<std::mutex> guard(mutex);
          completed.push_back(id.GetRequester() + "|" + id.GetTransactionID() + "|" +
                              (success ? "ok" : "failed") + "|" + result);
        });
    minutes = controller->SubscribeRawDataCollection(
        [this](MagnetometerController &, const timeval &time, double lat, double lon, double field,
               const MagnetometerData &) {
          std::lock_guard<std::mutex> guard(mutex);
          delivered.push_back(Minute{time, lat, lon, field});
        });
  }

  void Initialize(bool shortFirstMinute = false) {
    Make(shortFirstMinute);
    controller->Initialize();
  }

  std::string Send(const std::string &text, const std::string &requester = "",
                   const std::string &transactionID = "") {
    MagnetometerController::ParsingContext context(*controller, text,
                                                   MagnetometerCommandID(requester, transactionID));
    return controller->SendCommand(context);
  }

  std::string Power() const { return power.Switched(); }

  std::size_t CountAlarms(int number) const {
    std::size_t count = 0;
    for (const auto &alarm : alarms->Alarms())
      count += alarm.number == number;
    return count;
  }

  std::vector<std::string> Completed() {
    std::lock_guard<std::mutex> guard(mutex);
    return completed;
  }
  std::vector<Minute> Delivered() {
    std::lock_guard<std::mutex> guard(mutex);
    return delivered;
  }

  // The RAW records stored for the last few minutes.
  std::string RecentData() {
    const long now = MagnetometerController::SystemClock().tv_sec;
    return controller->GetData("RAW", TarvoFramework::TimeRange(now - 300, now + 300, true));
  }

  MagnetometerSimulator simulator;
  const Brinewright::Testing::PowerFile power{tmp.File("power")};
  MagnetometerControllerSettings settings;
  // How the controller opens its line: the real port (the simulator's) unless a test hands it
  // an in-memory one.
  TarvoFramework::SerialPortFactory openPort = TarvoFramework::OpenSerialPort;
  TarvoFramework::ObjectBroker broker{false};
  // With the budget, as the program's log has it.
  const std::chrono::steady_clock::time_point created = std::chrono::steady_clock::now();
  RecordingLogger logger{RecordingLogger::Budget::Applied};
  boost::shared_ptr<RecordingAlarmSink> alarms = boost::make_shared<RecordingAlarmSink>();
  std::string persistentFile = tmp.File("Magnetometer-persistent-config.xml");
  std::unique_ptr<MagnetometerController> controller;
  TarvoFramework::SignalConnection completions;
  boost::shared_ptr<boost::signals2::scoped_connection> minutes;
  std::mutex mutex;
  std::vector<std::string> completed;
  std::vector<Minute> delivered;
  std::atomic<long> clockStepBack{0};  // seconds the time of day has been set back
  std::atomic<long> monotonicAhead{0}; // seconds the monotonic clock is ahead of the real one
};

TEST_F(MagnetometerControllerTest, StartsRecordsAndStops) {
  Initialize();
  // A first start: no state file yet, which is no error.
  EXPECT_TRUE(logger.Contains(TarvoFramework::Logger::LT_INFO,
                              "No '" + persistentFile + "' yet (a first start)"));
  EXPECT_FALSE(logger.Contains(TarvoFramework::Logger::LT_ERROR, "persistent configuration"));
  EXPECT_FALSE(std::filesystem::exists(persistentFile));
  EXPECT_EQ(Power(), "off ");

  Send("mag --START");
  EXPECT_TRUE(controller->IsStarted());
  EXPECT_TRUE(simulator.IsCycling());
  EXPECT_EQ(Power(), "off on ");
  ASSERT_TRUE(WaitUntil([&] { return RecentData().find("\nRAW,") != std::string::npos; }, patience))
      << RecentData();
  // No position yet: the records carry 0.0 and 0.0.
  EXPECT_NE(RecentData().find(",0,0,"), std::string::npos) << RecentData();

  // The basic rendering of a command without output is one blank.
  EXPECT_EQ(Send("MAG --stop"), " ");
  EXPECT_FALSE(controller->IsStarted());
  EXPECT_FALSE(simulator.IsCycling());
  EXPECT_EQ(Power(), "off on off ");
  // Stopping again only says so.
  Send("MAG --stop");
  EXPECT_EQ(Power(), "off on off ");
}

// On an in-memory line that answers the commands as the instrument does: the start's cycle
// off, clock setting and cycle at 1 Hz, then records in pieces reach the RAW data.
TEST_F(MagnetometerControllerTest, AnInMemoryLineStartsTheInstrumentAndCarriesItsRecords) {
  const auto line = boost::make_shared<Brinewright::Testing::MemorySerialPort>();
  // The digits of a clock setting under way; kept by the line, which answers on the driver's
  // thread until the controller shuts down.
  auto digits = std::make_shared<std::string>();
  line->Respond([digits](const std::string &written) {
    std::string answer;
    for (char byte : written) {
      if (!digits->empty() && byte >= '0' && byte <= '9') {
        *digits += byte;
        if (digits->size() == 12) {
          digits->clear();
          answer +=
              "Time: " + MagnetometerSimulator::FormatTime(MagnetometerSimulator::Clock::now()) +
              "\r\n";
        }
      } else if (byte == '0') {
        answer += "Cycling off\r\n";
      } else if (byte == 'T') {
        *digits = "T";
        answer += "Enter Julian date and time (jjjyyHHMMSS)\r\n";
      } else if (byte == '3') {
        answer += "Cycle at 1Hz\r\n";
      }
    }
    return answer;
  });
  openPort = [line](const TarvoFramework::SerialPortSettings &, TarvoFramework::Logger &) {
    return line;
  };
  Initialize();
  Send("mag --START");
  EXPECT_TRUE(controller->IsStarted());
  const std::string written = line->Written();
  EXPECT_NE(written.find('T'), std::string::npos) << written;
  EXPECT_EQ(written.back(), '3') << written;

  const std::string record =
      MagnetometerSimulator::FormatRecord(MagnetometerSimulator::Clock::now(), 52123.4567, "") +
      "\r\n";
  line->Feed(record.substr(0, 30));
  line->Feed(record.substr(30) + record);
  ASSERT_TRUE(WaitUntil(
      [&] {
        const std::string data = RecentData();
        std::size_t count = 0;
        for (std::size_t at = data.find("\nRAW,"); at != std::string::npos;
             at = data.find("\nRAW,", at + 1))
          ++count;
        return count == 2;
      },
      patience))
      << RecentData();
  EXPECT_NE(RecentData().find(",52123.4567,"), std::string::npos) << RecentData();
}

TEST_F(MagnetometerControllerTest, RawRecordsThatCannotBeStoredAreLoggedAsErrors) {
  // A working directory below a regular file cannot be made, not even by root.
  tmp.Write("blocked", "");
  TarvoFramework::FileSetSettings files = settings.GetFileSetSettings();
  files.SetWorkingDirectory(tmp.File("blocked/data"));
  settings.SetFileSetSettings(files);
  Initialize();
  Send("mag --START");
  ASSERT_TRUE(WaitUntil(
      [&] {
        return logger.Contains(TarvoFramework::Logger::LT_ERROR,
                               "FileSet " + tmp.File("blocked/data/") + files.GetPrefix() +
                                   files.GetExtension() + ": a block could not be written");
      },
      patience));
  EXPECT_EQ(RecentData().find("\nRAW,"), std::string::npos);
}

TEST_F(MagnetometerControllerTest, BadCommandsFailWhileParsingAndQueueNothing) {
  Initialize();
  const struct {
    const char *text;
    const char *error;
  } cases[] = {
      {"MAG", "Unrecognized command 'MAG'"},
      {"FOO --start", "Unrecognized command 'FOO --start'"},
      {"MAG --bogus", "Unrecognized command 'MAG --bogus'"},
      {"MAG --start x", "Too many arguments"},
      {"MAG --stop x", "Too many arguments"},
      {"MAG --syncclock x", "Too many arguments"},
      {"MAG --zeropressure x", "Too many arguments"},
      {"MAG --autostart yes no", "Too many arguments"},
      {"MAG --run", "Missing file name parameter in 'MAG --run'"},
  };
  for (const auto &c : cases) {
    try {
      Send(c.text, "shore", "tx");
      ADD_FAILURE() << c.text;
    } catch (const std::invalid_argument &e) {
      EXPECT_EQ(std::string(e.what()), c.error) << c.text;
    }
  }
  EXPECT_THROW(Send("MAG --autostart maybe"), std::invalid_argument);
  EXPECT_EQ(simulator.Received(), "");
  EXPECT_TRUE(Completed().empty());
}

TEST_F(MagnetometerControllerTest, AutoStartIsRememberedOnlyWhenItChanges) {
  Initialize();
  EXPECT_EQ(Send("MAG --autostart"), "false");
  EXPECT_FALSE(std::filesystem::exists(persistentFile));
  EXPECT_EQ(Send("mag --AutoStart yes"), "true");
  ASSERT_TRUE(std::filesystem::exists(persistentFile));
  ASSERT_TRUE(std::filesystem::exists(persistentFile + ".md5"));
  std::filesystem::remove(persistentFile);
  EXPECT_EQ(Send("MAG --autostart on"), "true");
  EXPECT_FALSE(std::filesystem::exists(persistentFile)) << "the same value is not saved again";
  EXPECT_EQ(logger.Count("SetAutoStart(true)"), 2u);
}

TEST_F(MagnetometerControllerTest, RememberedAutoStartStartsTheInstrument) {
  MagnetometerControllerPersistentSettings remembered;
  remembered.SetAutoStart(true);
  remembered.Save(persistentFile, true);
  Initialize();
  EXPECT_TRUE(controller->IsStarted());
  EXPECT_TRUE(logger.Contains(TarvoFramework::Logger::LT_INFO,
                              "Automatically starting sensor due to configuration"));
}

TEST_F(MagnetometerControllerTest, FailedAutoStartLeavesTheInstrumentOff) {
  settings.SetAutoStart(true); // no persistent file: the settings decide
  simulator.SetSilent(true);
  Initialize();
  EXPECT_FALSE(controller->IsStarted());
  EXPECT_TRUE(
      logger.Contains(TarvoFramework::Logger::LT_ERROR, "While attempting auto-start, caught "));
  EXPECT_EQ(Power(), "off on off ");
}

// A start against an instrument that does not answer its set-up fails, naming it and what it
// left unanswered, for a waiting caller and for one answered by the completion; the instrument
// is switched off again each time.
TEST_F(MagnetometerControllerTest, AStartAgainstASilentInstrumentFailsNamingIt) {
  Initialize();
  simulator.SetSilent(true);
  const std::string named = "The magnetometer on " + simulator.LinkPath() +
                            " did not answer its set-up (MagnetometerProtocol::";
  try {
    Send("MAG --start");
    ADD_FAILURE() << "a start that did not start succeeded";
  } catch (const Exceptions::NotReady &e) {
    EXPECT_NE(std::string(e.what()).find(named), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("expected response was not received"), std::string::npos)
        << e.what();
  }
  EXPECT_FALSE(controller->IsStarted());
  EXPECT_EQ(Power(), "off on off ");
  EXPECT_THROW(Send("MAG --start", "shore", "tx-start"), Exceptions::ReturnsAsynchronously);
  std::string completion;
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (const std::string &entry : Completed())
          if (entry.rfind("shore|tx-start|", 0) == 0)
            completion = entry;
        return !completion.empty();
      },
      patience));
  EXPECT_EQ(completion.rfind("shore|tx-start|failed|", 0), 0u) << completion;
  EXPECT_NE(completion.find(named), std::string::npos) << completion;
  EXPECT_EQ(Power(), "off on off on off ");
}

TEST_F(MagnetometerControllerTest, FailingPowerVerbIsLoggedAndTheStartGoesOn) {
  settings.SetPowerOnVerb("exit 3");
  settings.SetPowerOffVerb("");
  Initialize();
  EXPECT_TRUE(
      logger.Contains(TarvoFramework::Logger::LT_INFO, "SetPower(false): no power verb defined"));
  Send("MAG --start");
  EXPECT_TRUE(controller->IsStarted());
  EXPECT_TRUE(logger.Contains(TarvoFramework::Logger::LT_ERROR,
                              "SetPower(true): verb returned exit status 3"));
}

TEST_F(MagnetometerControllerTest, StopWithASilentInstrumentStillShutsDown) {
  Initialize();
  Send("MAG --start");
  simulator.SetSilent(true);
  try {
    Send("MAG --stop");
    ADD_FAILURE() << "the cycle-off command cannot succeed";
  } catch (const Exceptions::NotReady &e) {
    EXPECT_EQ(std::string(e.what()).rfind("Caught exception while stopping: ", 0), 0u) << e.what();
  }
  EXPECT_FALSE(controller->IsStarted());
  EXPECT_EQ(Power(), "off on off ");
  // The port was released: the instrument can be started again.
  simulator.SetSilent(false);
  Send("MAG --start");
  EXPECT_TRUE(controller->IsStarted());
}

// The orderly stop while the instrument no longer answers (its simulator ending on the
// same signal, say): the stop still ends promptly, the instrument switched off.
TEST_F(MagnetometerControllerTest, ShutdownWithASilentInstrumentEndsPromptly) {
  MagnetometerProtocolSettings protocol = settings.GetMagnetometerProtocolSettings();
  protocol.SetAckTimeoutMS(5000);
  protocol.SetMaxTries(5);
  settings.SetMagnetometerProtocolSettings(protocol);
  Initialize();
  Send("MAG --start");
  simulator.SetSilent(true);
  auto stop = std::async(std::launch::async, [&] { controller->OnShutdownEvent(); });
  // Generous, and still far short of the 25 s a command's exchange may take.
  EXPECT_EQ(stop.wait_for(std::chrono::seconds(12)), std::future_status::ready);
  stop.get();
  EXPECT_FALSE(controller->IsStarted());
  EXPECT_EQ(Power(), "off on off ");
}

// A stop while the instrument wakes (its own pacing: 14 writes a second apart), whether the
// program's stop begins or the shutdown event arrives, and whether the wake is a start
// command's or the auto-start's: the start ends at once, the instrument left as the orderly
// stop leaves it (switched off, not cycling), and an auto-start ends Initialize.
struct WakeStopCase {
  const char *name;
  bool autoStart;   // the wake of Initialize's auto-start, else that of "MAG --start"
  bool programStop; // the broker's stop begins, else the shutdown event arrives
  bool silent;      // an instrument that never answers
};

class MagnetometerControllerWakeStopTest : public MagnetometerControllerTest,
                                           public ::testing::WithParamInterface<WakeStopCase> {};

TEST_P(MagnetometerControllerWakeStopTest, TheStartEndsAtOnceWithTheInstrumentOff) {
  const WakeStopCase &c = GetParam();
  settings.SetAutoStart(c.autoStart); // no persistent file: the settings decide
  simulator.SetSilent(c.silent);
  Make();
  controller->SetWakeUpTiming(MagnetometerProtocol::WakeUpTiming());
  std::future<void> start;
  if (c.autoStart) {
    start = std::async(std::launch::async, [&] { controller->Initialize(); });
  } else {
    controller->Initialize();
    start = std::async(std::launch::async, [&] { Send("MAG --start"); });
  }
  ASSERT_TRUE(WaitUntil([&] { return simulator.CountReceived('0') >= 2; }, patience))
      << simulator.Received();
  const auto begun = std::chrono::steady_clock::now();
  std::future<void> shutdown;
  if (c.programStop)
    broker.BeginStop(begun + std::chrono::seconds(10));
  else
    shutdown = std::async(std::launch::async, [&] { controller->OnShutdownEvent(); });
  ASSERT_EQ(start.wait_for(std::chrono::seconds(14)), std::future_status::ready);
  const auto took = std::chrono::steady_clock::now() - begun;
  std::cerr << c.name << ": the start ended "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
            << " ms after the stop began\n";
  // At once, far short of the 13 s the wake still had; loose for a loaded machine.
  EXPECT_LT(took, std::chrono::seconds(3));
  EXPECT_ANY_THROW(start.get());
  if (shutdown.valid()) {
    ASSERT_EQ(shutdown.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    shutdown.get();
  }
  EXPECT_LT(simulator.CountReceived('0'), 14u);
  EXPECT_FALSE(controller->IsStarted());
  EXPECT_FALSE(simulator.IsCycling());
  EXPECT_EQ(Power(), "off on off ");
  EXPECT_TRUE(logger.Contains(TarvoFramework::Logger::LT_NOTICE, "the wake was cut short after "));
  if (c.autoStart) {
    EXPECT_TRUE(logger.Contains(TarvoFramework::Logger::LT_NOTICE,
                                "The stop cut the auto-start short: the instrument is off"));
  }
  // Nothing starts the instrument again once the stop has begun.
  if (c.programStop && !c.autoStart) {
    EXPECT_ANY_THROW(Send("MAG --start"));
    EXPECT_EQ(Power(), "off on off ");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MagnetometerControllerWakeStopTest,
    ::testing::Values(WakeStopCase{"TheProgramsStopDuringAStartCommand", false, true, false},
                      WakeStopCase{"TheShutdownEventDuringAStartCommand", false, false, false},
                      WakeStopCase{"TheProgramsStopDuringTheAutoStart", true, true, false},
                      WakeStopCase{"TheShutdownEventDuringTheAutoStart", true, false, false},
                      WakeStopCase{"TheProgramsStopDuringTheAutoStartOfASilentInstrument", true,
                                   true, true}),
    [](const ::testing::TestParamInfo<WakeStopCase> &info) {
      return std::string(info.param.name);
    });

TEST_F(MagnetometerControllerTest, AsynchronousRequestsCompleteThroughTheSignal) {
  Initialize();
  EXPECT_THROW(Send("MAG --autostart", "shore", "tx-1"), Exceptions::ReturnsAsynchronously);
  ASSERT_TRUE(WaitUntil([&] { return !Completed().empty(); }, patience));
  EXPECT_EQ(Completed()[0], "shore|tx-1|ok|false");
}

TEST_F(MagnetometerControllerTest, ZeroPressureStartsTheInstrumentAndReportsTheOutcome) {
  Initialize();
  Send("MAG --zeropressure");
  EXPECT_TRUE(controller->IsStarted());
  EXPECT_TRUE(simulator.IsCycling());
  EXPECT_EQ(CountAlarms(ZERO_PRESSURE_SUCCEEDED), 1u);

  simulator.SetSilent(true);
  EXPECT_THROW(Send("MAG --zeropressure"), Exceptions::NotReady);
  EXPECT_EQ(CountAlarms(ZERO_PRESSURE_FAILED), 1u);
}

TEST_F(MagnetometerControllerTest, ClockOutOfStepIsSetAgain) {
  Initialize();
  Send("MAG --start");
  // Within three seconds nothing happens.
  simulator.SetClockOffset(2.5);
  const std::size_t sent = simulator.RecordsSent();
  ASSERT_TRUE(WaitUntil([&] { return simulator.RecordsSent() >= sent + 3; }, patience));
  EXPECT_EQ(CountAlarms(CLOCK_AUTOMATICALLY_RESET), 0u);

  simulator.SetClockOffset(4.5);
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (const auto &c : Completed())
          if (c.rfind("MagnetometerController|---|ok", 0) == 0)
            return true;
        return false;
      },
      patience));
  EXPECT_GE(CountAlarms(CLOCK_AUTOMATICALLY_RESET), 1u);
  EXPECT_LT(std::abs(simulator.GetClockOffset()), 1.0);
}

// An instrument whose clock does not take the setting, an hour off: every record is stored, with
// its reception time, and the clock is set again only at a bounded rate, one line for the run.
TEST_F(MagnetometerControllerTest, AClockThatWillNotSetLosesNoRecord) {
  Initialize();
  Send("MAG --start");
  const auto stored = [&] {
    const std::string data = RecentData();
    std::size_t count = 0;
    for (std::size_t at = 0; (at = data.find("\nRAW,", at)) != std::string::npos; ++at)
      ++count;
    return count;
  };
  const auto clockSettings = [&] {
    std::size_t count = 0;
    for (const auto &c : Completed())
      count += c.rfind("MagnetometerController|---|ok", 0) == 0;
    return count;
  };
  ASSERT_TRUE(WaitUntil([&] { return stored() > 0; }, patience)) << RecentData();

  simulator.SetClockStuck(true);
  simulator.SetClockOffset(3600.0);
  const std::size_t sentBefore = simulator.RecordsSent();
  const std::size_t storedBefore = stored();
  ASSERT_TRUE(WaitUntil([&] { return clockSettings() == 1; }, patience));
  ASSERT_TRUE(WaitUntil([&] { return simulator.RecordsSent() >= sentBefore + 8; }, patience));
  const std::size_t sent = simulator.RecordsSent() - sentBefore;
  // Stored within minutes of now, so with their reception time, not the instrument's.
  ASSERT_TRUE(WaitUntil([&] { return stored() >= storedBefore + sent; }, patience))
      << sent << " sent, " << stored() - storedBefore << " stored";
  EXPECT_EQ(clockSettings(), 1u);
  EXPECT_EQ(CountAlarms(CLOCK_AUTOMATICALLY_RESET), 1u);
  EXPECT_EQ(logger.Count("found a clock desync"), 1u);

  // Ten minutes later the clock is set again, and then it takes the setting.
  simulator.SetClockStuck(false);
  monotonicAhead = 11 * 60;
  ASSERT_TRUE(WaitUntil([&] { return clockSettings() == 2; }, patience));
  ASSERT_TRUE(
      WaitUntil([&] { return logger.Count("clock is in step again after") == 1; }, patience));
  EXPECT_LT(std::abs(simulator.GetClockOffset()), 1.0);
  EXPECT_EQ(CountAlarms(CLOCK_AUTOMATICALLY_RESET), 2u);
  EXPECT_EQ(logger.Count("found a clock desync"), 1u);
  EXPECT_EQ(logger.Count(" records stored with their reception time and 2 clock settings"), 1u);
}

TEST_F(MagnetometerControllerTest, RestartBannerRaisesAnAlarmAndQueuesAStart) {
  Initialize();
  Send("MAG --start");
  simulator.SendBanner();
  ASSERT_TRUE(WaitUntil([&] { return !Completed().empty(); }, patience));
  EXPECT_EQ(Completed()[0].rfind("MagnetometerController|---|ok", 0), 0u) << Completed()[0];
  EXPECT_EQ(CountAlarms(MAGNETOMETER_RESTARTED), 1u);
}

TEST_F(MagnetometerControllerTest, PerMinuteSignalCarriesTheMinuteAndThePosition) {
  Initialize(true);
  Send("MAG --start");
  ASSERT_TRUE(WaitUntil([&] { return !Delivered().empty(); }, patience));
  const Minute minute = Delivered()[0];
  EXPECT_EQ(minute.time.tv_sec % 60, 0);
  EXPECT_EQ(minute.time.tv_usec, 0);
  EXPECT_EQ(minute.latitude, 0.0);
  EXPECT_EQ(minute.longitude, 0.0);
  EXPECT_NEAR(minute.field, 52123.4567, 0.001);
  // Right after it, the warning report: nothing to report, so a clear.
  ASSERT_TRUE(WaitUntil([&] { return CountAlarms(MAGNETOMETER_WARNING) > 0; }, patience));
  EXPECT_EQ(alarms->Alarms().back().type, AT_CLEAR_ALARM);

  // A position received goes into the records from then on.
  Tidings::GPSSampleEvent sample(broker);
  sample.SetGPS(12.5, -45.25, 7);
  controller->OnGPSSampleEvent(sample);
  ASSERT_TRUE(
      WaitUntil([&] { return RecentData().find(",12.5,-45.25,") != std::string::npos; }, patience))
      << RecentData();
}

// The interval between minutes is timed by a monotonic clock: a time of day set back an hour
// neither silences the signal for that hour nor changes what a minute stamp is.
TEST_F(MagnetometerControllerTest, PerMinuteSignalGoesOnWhenTheClockStepsBack) {
  Initialize(true);
  Send("MAG --start");
  ASSERT_TRUE(WaitUntil([&] { return Delivered().size() == 1; }, patience));
  simulator.SetClockOffset(-3600.0); // the instrument follows the clock it is set from
  clockStepBack = 3600;
  monotonicAhead = 60; // a minute later
  ASSERT_TRUE(WaitUntil([&] { return Delivered().size() == 2; }, patience));
  const Minute minute = Delivered()[1];
  EXPECT_EQ(minute.time.tv_sec % 60, 0);
  EXPECT_LT(minute.time.tv_sec, Delivered()[0].time.tv_sec); // stamped by the time of day
}

TEST_F(MagnetometerControllerTest, RecordsCarryTheInstrumentStamp) {
  Initialize();
  Send("MAG --start");
  // Records with a warning are not checked against the clock, so an
  // instrument in 2013 still has its records stored with its own time.
  simulator.SetFlags("W");
  const auto instant = std::chrono::system_clock::from_time_t(1356998410); // 2013-01-01 00:00:10
  simulator.SetClockOffset(
      std::chrono::duration<double>(instant - std::chrono::system_clock::now()).count());
  const TarvoFramework::TimeRange day(1356998400, 1357084799, true);
  ASSERT_TRUE(WaitUntil(
      [&] { return controller->GetData("RAW", day).find("RAW,2013/01/01,") != std::string::npos; },
      patience))
      << controller->GetData("RAW", day);
}

// A record whose own time is impossible is stored with its reception time; it sets no clock,
// which would restart the instrument's cycle for every such record.
TEST_F(MagnetometerControllerTest, RecordsWithAnImpossibleTimeAreStoredWithTheReceptionTime) {
  Initialize();
  Send("MAG --start");
  const std::size_t sent = simulator.RecordsSent();
  ASSERT_TRUE(WaitUntil([&] { return simulator.RecordsSent() >= sent + 2; }, patience));
  const struct {
    const char *date, *time, *field;
  } cases[] = {{"14.400", "01:02:03.4", "11111.5"},
               {"14.123", "27:00:00.0", "22222.5"},
               {"14.123", "25:00:00.0", "33333.5"},
               {"14.000", "12:00:00.0", "44444.5"}};
  for (const auto &c : cases)
    simulator.Send(MakeRecord(c.date, c.time, c.field + std::string("000")) + "\r\n");
  ASSERT_TRUE(WaitUntil(
      [&] {
        const std::string data = RecentData();
        for (const auto &c : cases)
          if (data.find(std::string(",") + c.date + "," + c.time + "," + c.field) ==
              std::string::npos)
            return false;
        return true;
      },
      patience))
      << RecentData();
  EXPECT_EQ(CountAlarms(CLOCK_AUTOMATICALLY_RESET), 0u);
  EXPECT_EQ(logger.Count("found a clock desync"), 0u);
  EXPECT_EQ(logger.Count("impossible instrument time"), 4u);
  EXPECT_EQ(
      logger.Matching(TarvoFramework::Logger::LT_WARNING, "impossible instrument time").size(), 1u);
}

// A record whose columns do not parse fails with the parser's cause and is stored nowhere;
// the records after it are taken as before.
TEST_F(MagnetometerControllerTest, ARecordWhoseColumnsDoNotParseIsRefusedWithItsCause) {
  Initialize();
  Send("MAG --start");
  // Impossible times, so that neither record sets the clock.
  simulator.Send(MakeRecord("14.400", "01:02:03.4", " 11111.5  ") + "\r\n");
  simulator.Send(MakeRecord("14.400", "01:02:04.4", "22222.5000") + "\r\n");
  ASSERT_TRUE(WaitUntil(
      [&] { return RecentData().find(",14.400,01:02:04.4,22222.5") != std::string::npos; },
      patience))
      << RecentData();
  EXPECT_EQ(RecentData().find(",14.400,01:02:03.4,"), std::string::npos);
  EXPECT_TRUE(logger.Contains(TarvoFramework::Logger::LT_ERROR,
                              "(Mag) Exception occurred bad lexical cast"))
      << logger.Dump();
}

// A line that floods with records costs the log at most its budget and the window at most its
// bound: each record is logged or in the count of those left out.
TEST_F(MagnetometerControllerTest, AFloodOfRecordsCostsTheLogItsBudget) {
  Initialize();
  Send("MAG --start");
  // Records whose own time is impossible are kept with their reception time, and set no
  // clock however long the flood takes to arrive.
  const std::size_t flood = 5000;
  const std::string record = MakeRecord("14.400", "01:02:03.4", "11111.5000") + "\r\n";
  std::string bytes;
  for (std::size_t i = 0; i < flood; ++i)
    bytes += record;
  simulator.Send(bytes);
  // The episode's end follows the next line after a quiet while.
  ASSERT_TRUE(WaitUntil([&] { return logger.Count("Log budget: left out ") > 0; }, patience))
      << logger.Dump();
  const auto elapsed = std::chrono::steady_clock::now() - created + std::chrono::seconds(1);
  logger.EndEpisodes();
  const std::size_t logged = logger.Count("(Mag) Received asynch message '");
  EXPECT_LT(logged, flood);
  EXPECT_GE(logged + logger.LeftOut().first, flood);
  EXPECT_LE(logger.LoggedBytes(), TarvoFramework::LogBudget::MostBytes(elapsed));
  EXPECT_EQ(logger.Count("(Mag) The sample window is full (364 records)"), 1u);
}

TEST_F(MagnetometerControllerTest, ClockThreadSleepsUntilTheNextMidnight) {
  // A period that ends before the next midnight still waits for it, once.
  settings.SetClockUpdateInterval(boost::posix_time::seconds(30));
  Initialize();
  Send("MAG --start");
  const std::time_t midnight = std::time(nullptr) / 86400 * 86400 + 86400;
  std::tm utc{};
  gmtime_r(&midnight, &utc);
  char text[32] = {};
  asctime_r(&utc, text);
  const std::string expected = "BackgroundSetClock sleeping until UTC " + std::string(text, 24);
  ASSERT_TRUE(WaitUntil([&] { return logger.Count("BackgroundSetClock sleeping") > 0; }, patience));
  EXPECT_EQ(logger.Count(expected), 1u) << logger.Dump();
  EXPECT_EQ(logger.Count("BackgroundSetClock sleeping"), 1u);
  Send("MAG --stop");
  EXPECT_EQ(logger.Count("BackgroundSetClock thread exiting"), 1u);
}

TEST(MagnetometerLineTime, StampOrReceptionTime) {
  const timeval received{1700000000, 123};
  // A record's own stamp, with its marks changed where the case says.
  const auto stamped = [](const char *date, const char *time, char marker = '*',
                          char separator = '/') {
    std::string record = MakeRecord(date, time);
    record[0] = marker;
    record[7] = separator;
    return record;
  };
  const struct {
    std::string record;
    long seconds;
    long microseconds;
  } cases[] = {
      {stamped("13.001", "00:00:10.0"), 1356998410, 0},
      {stamped("13.001", "00:00:10.5"), 1356998410, 500000},
      {stamped("13.000", "00:00:10.0"), 1700000000, 123},           // no day 0
      {stamped("38.001", "00:00:00.0"), 1700000000, 123},           // 2038 and later
      {stamped("14.123", "25:00:00.0"), 1700000000, 123},           // no hour 25, not the next day
      {stamped("14.400", "01:02:03.4"), 1700000000, 123},           // no day 400
      {stamped("13.001", "00:00:10.0", '#'), 1700000000, 123},      // no asterisk
      {stamped("13.001", "00:00:10.0", '*', ' '), 1700000000, 123}, // no "/" after the date
      {stamped("13.366", "00:00:10.0"), 1700000000, 123},           // no day 366 in 2013
      {stamped("13.0x1", "00:00:10.0"), 1700000000, 123},           // not a digit
  };
  for (const auto &c : cases) {
    const timeval t = MagnetometerController::LineTime(MagnetometerData(c.record), received);
    EXPECT_EQ(t.tv_sec, c.seconds) << c.record;
    EXPECT_EQ(t.tv_usec, c.microseconds) << c.record;
  }
  // No record read at all (a line too short to be one never becomes one).
  const timeval none = MagnetometerController::LineTime(MagnetometerData(), received);
  EXPECT_EQ(none.tv_sec, received.tv_sec);
  EXPECT_EQ(none.tv_usec, received.tv_usec);
}

TEST_F(MagnetometerControllerTest, LifecycleGuards) {
  Make();
  controller->Shutdown();
  EXPECT_TRUE(logger.Contains(TarvoFramework::Logger::LT_INFO, "(Mag) Shutdown()"));
  EXPECT_FALSE(logger.Contains(TarvoFramework::Logger::LT_INFO, "Stop()"));
  controller->Initialize();
  try {
    controller->Initialize();
    ADD_FAILURE();
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ(e.what(), "Already initialized");
  }
  controller->Shutdown();
  EXPECT_THROW(Send("MAG --autostart"), Exceptions::NotReady);
}

} // namespace
