/*
 * Takes the controller through construction, start-up, the sea-state cycle, recording and
 * shutdown, and judges it by its log lines, data files, events and power verb calls. Settings are
 * changed before Make, which builds the controller from them; Initialize then starts it and
 * Shutdown ends it. Where a test has to act while Initialize is still waiting, Initialize runs
 * through std::async. Tests wait for a log line or file content before their next step, so that
 * the order does not rest on timing. Handlers that may run beside the test share their results
 * under a mutex.
 */
#include "NereonControllerFixture.h"

#include "TarvoTesting/FakeCommand.h"
#include "TarvoTesting/TalkingReopenings.h"
#include "TarvoTesting/Wait.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>

using namespace Brinewright::Nereon;
using namespace Brinewright::Testing;
using Brinewright::NereonSim::NereonSimulator;
using Brinewright::TarvoFramework::ISerialPort;
using Brinewright::TarvoFramework::Logger;
using Brinewright::TarvoFramework::Semaphore;
using Brinewright::TarvoFramework::SerialPortSettings;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

using namespace NereonTesting;

namespace {

// The arguments of one telemetry event, with the minute of the hour at which it came; the minute
// is left at 0 by the test that does not look at it.
struct Telemetry {
  double hs, tz, tp, dirp;
  unsigned spectra, samples, gaps;
  long minute;
};

} // namespace

TEST_F(NereonControllerTest, TheIntervalAndCollectingTimeMustHoldTheSamples) {
  struct Case {
    int interval, collecting;
    const char *error; // empty: accepted
  };
  // Eight spectra of 256 samples make 2048. At 2 Hz, 17 minutes give 2040, just too few, and 18
  // give 2160. In the first case only the interval is too short, in the last only the collecting
  // time, so each message can be tied to its own setting.
  const Case cases[] = {
      {17, 20, "Telemetry report interval of 17 is not long enough for 2048 samples at 2Hz\n"},
      {18, 18, ""},
      {30, 17, "Sampling duration of 17 is not long enough for 2048 samples at 2Hz\n"},
  };
  for (const Case &c : cases) {
    settings.numSpectra = 8;
    settings.samplesPerSpectrum = 256;
    settings.seaStateInterval = c.interval;
    settings.collectingDuration = c.collecting;
    if (*c.error == '\0') {
      EXPECT_NO_THROW(Make()) << c.interval;
      continue;
    }
    try {
      Make();
      ADD_FAILURE() << "no error for interval " << c.interval;
    } catch (const Exceptions::ConfigError &e) {
      EXPECT_EQ(e.what(), std::string(c.error));
    }
  }
}

TEST_F(NereonControllerTest, TheRecordFileNamesTheRawDataFile) {
  // With the record file absent or empty the configured name holds; a name stored in the file
  // takes its place. The controller made in each statement is gone at the statement's end, so the
  // next Make starts from the file as it then is.
  EXPECT_EQ(Make()->GetOutputFileName(), settings.outFileName);
  temp.Write("record.txt", "");
  EXPECT_EQ(Make()->GetOutputFileName(), settings.outFileName);
  temp.Write("record.txt", temp.File("kept.txt"));
  EXPECT_EQ(Make()->GetOutputFileName(), temp.File("kept.txt"));
}

TEST_F(NereonControllerTest, InitializeSwitchesOnThroughTheVerbAndShutdownOff) {
  FakeCommand power(temp.Path(), "power");
  // The tests that expect calls of the power verbs set pelmTarget together with the verbs.
  settings.pelmTarget = true;
  settings.powerOnVerb = power.Path() + " on";
  settings.powerOffVerb = power.Path() + " off";
  auto controller = Make();
  controller->Initialize();
  EXPECT_TRUE(controller->GetPowerStatus());
  EXPECT_THAT(power.Calls(), ElementsAre("on"));
  // Headers go into the data files that are not there yet.
  EXPECT_EQ(ReadFile(settings.processedDataFileName),
            "#Date, Time, Latitude, Longitude\nhs(m), tz(s), tp(s), dir (deg 0=north, 90=east)\n");
  controller->Shutdown();
  EXPECT_FALSE(controller->GetPowerStatus());
  EXPECT_THAT(power.Calls(), ElementsAre("on", "off"));
}

TEST_F(NereonControllerTest, AFailingPowerVerbFailsInitialize) {
  FakeCommand power(temp.Path(), "power");
  // The command prints nothing and exits with 1. That status is expected in the log, while the
  // exception carries only the general text.
  power.Answer("", 1);
  settings.pelmTarget = true;
  settings.powerOnVerb = power.Path() + " on";
  auto controller = Make();
  try {
    controller->Initialize();
    FAIL() << "Initialize passed";
  } catch (const Exceptions::NotReady &e) {
    EXPECT_STREQ(e.what(), "Power on failed");
  }
  EXPECT_TRUE(logger.Contains(Logger::LT_ERROR, "Power on verb returned 1"));
  EXPECT_FALSE(controller->GetPowerStatus());
}

TEST_F(NereonControllerTest, TheConfigurationAnnouncedAfterPowerOnIsRead) {
  settings.poweronConfigSeconds = 10;
  simulator.SetConfiguration({2, 3, 1, 0});
  auto controller = Make();
  // Initialize waits for the announcement, so it needs a thread of its own while the test switches
  // the simulator on. The future is declared after the controller: if an assertion leaves the test
  // early, the future's destructor first waits for that thread, while the controller still exists.
  auto initialized = std::async(std::launch::async, [&] { controller->Initialize(); });
  ASSERT_TRUE(WaitUntil([&] { return logger.Count("PowerOn()") > 0; }));
  simulator.PowerOn();
  ASSERT_EQ(initialized.wait_for(std::chrono::seconds(15)), std::future_status::ready);
  initialized.get();
  EXPECT_EQ(controller->GetLFSP(), 2);
  EXPECT_EQ(controller->GetLFLP(), 3);
  EXPECT_EQ(controller->GetHFLP(), 1);
  EXPECT_EQ(controller->GetSAResist(), 0);
  EXPECT_TRUE(logger.Contains(Logger::LT_INFO, "lfsp = 2\tlflp = 3\thflp = 1\tsaresist = 0"));
}

TEST_F(NereonControllerTest, AnUnreadableConfigurationFailsInitialize) {
  settings.poweronConfigSeconds = 10;
  auto controller = Make();
  auto initialized = std::async(std::launch::async, [&] { controller->Initialize(); });
  ASSERT_TRUE(WaitUntil([&] { return logger.Count("PowerOn()") > 0; }));
  simulator.Send("$PDTWL,CFG,12,3,1,0*00\r\n");
  ASSERT_EQ(initialized.wait_for(std::chrono::seconds(15)), std::future_status::ready);
  // The exception is logged by Initialize and passed on; get() throws it again on the test's
  // thread.
  EXPECT_THROW(initialized.get(), std::invalid_argument);
  EXPECT_TRUE(logger.Contains(Logger::LT_ERROR, "NereonController::Initialize: caught exception"));
}

// The program's stop during Initialize, while it waits the power-on delay (120 s by
// default) or the sensor's configuration report: Initialize ends at once, the sensor
// switched off again through its verb.
TEST_F(NereonControllerTest, AStopDuringTheStartUpEndsItWithTheSensorOff) {
  struct Case {
    const char *name;
    std::uint32_t powerOnDelaySeconds;
    std::int32_t poweronConfigSeconds;
    const char *waiting; // the log line that shows the wait has begun
  };
  // The same log line marks both waits. With a delay of 0 it is passed at once, and what
  // Initialize then waits for is the configuration, for up to 60 seconds.
  const Case cases[] = {
      {"during the power-on delay", 120, 10, "Sleep 120 seconds after power on"},
      {"during the wait for the configuration", 0, 60, "Sleep 0 seconds after power on"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has a command of its own, power-120 and power-0, so the calls of the first are not
    // counted in the second.
    FakeCommand power(temp.Path(), std::string("power-") + std::to_string(c.powerOnDelaySeconds));
    settings.pelmTarget = true;
    settings.powerOnVerb = power.Path() + " on";
    settings.powerOffVerb = power.Path() + " off";
    settings.powerOnDelaySeconds = c.powerOnDelaySeconds;
    settings.poweronConfigSeconds = c.poweronConfigSeconds;
    Brinewright::TarvoFramework::StopWait stop;
    auto controller = Make(std::make_shared<NereonClock>(), &stop);
    auto initialized = std::async(std::launch::async, [&] { controller->Initialize(); });
    // The logger keeps the lines of the earlier case; the differing number of seconds in the text
    // makes sure that this wait is met by the present one.
    ASSERT_TRUE(WaitUntil([&] { return logger.Count(c.waiting) > 0; }));
    const auto begun = std::chrono::steady_clock::now();
    stop.Begin(begun + std::chrono::seconds(10));
    ASSERT_EQ(initialized.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const auto took = std::chrono::steady_clock::now() - begun;
    std::cerr << c.name << ": Initialize ended "
              << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
              << " ms after the stop began\n";
    // At once, the pause after the switch-off included; loose for a loaded machine.
    EXPECT_LT(took, std::chrono::seconds(3));
    try {
      initialized.get();
      ADD_FAILURE() << "Initialize passed";
    } catch (const Exceptions::NotReady &e) {
      // Only the ending is compared, as the cases are stopped in different waits.
      EXPECT_THAT(e.what(), HasSubstr(": the start-up ends"));
    }
    EXPECT_FALSE(controller->GetPowerStatus());
    EXPECT_THAT(power.Calls(), ElementsAre("on", "off"));
    // A stop is a regular end and leaves no error in the log, unlike the unreadable configuration
    // above, though both leave Initialize by an exception.
    EXPECT_FALSE(logger.Contains(Logger::LT_ERROR, "NereonController::Initialize: caught"));
    // Nothing switches the sensor on once the stop has begun.
    EXPECT_EQ(controller->PowerOn(), -1);
    EXPECT_THAT(power.Calls(), ElementsAre("on", "off"));
    controller.reset();
  }
}

// A power-on verb that hangs, ended by the stop half-way, may have switched the sensor on:
// the start-up ends at once, and the off verb runs all the same.
TEST_F(NereonControllerTest, AStopDuringAHangingPowerOnVerbStillSwitchesTheSensorOff) {
  FakeCommand power(temp.Path(), "power");
  // Only "on" hangs; "off" falls through to exit 0. With exec the sleep takes over the shell's own
  // process, so ending the verb's process ends the sleep too and no child is left behind.
  power.Run("[ \"$1\" = on ] && exec sleep 60\nexit 0");
  settings.pelmTarget = true;
  settings.powerOnVerb = power.Path() + " on";
  settings.powerOffVerb = power.Path() + " off";
  Brinewright::TarvoFramework::StopWait stop;
  auto controller = Make(std::make_shared<NereonClock>(), &stop);
  auto initialized = std::async(std::launch::async, [&] { controller->Initialize(); });
  const bool hanging = WaitUntil([&] { return power.Calls().size() == 1; });
  const auto begun = std::chrono::steady_clock::now();
  stop.Begin(begun + std::chrono::seconds(10));
  // Checked only after the stop has begun. Returning before it would leave the future's destructor
  // waiting for an Initialize that nothing had told to end.
  ASSERT_TRUE(hanging) << logger.Dump();
  ASSERT_EQ(initialized.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(5));
  try {
    initialized.get();
    ADD_FAILURE() << "Initialize passed";
  } catch (const Exceptions::NotReady &e) {
    EXPECT_STREQ(e.what(), "The stop came during the power-on: the start-up ends");
  }
  EXPECT_THAT(power.Calls(), ElementsAre("on", "off"));
  EXPECT_FALSE(controller->GetPowerStatus());
}

// Once started, the stop ends the every-minute thread's wait for the next minute and the
// pause after the switch-off: the shutdown does not wait for either.
TEST_F(NereonControllerTest, TheEveryMinuteThreadAndTheSwitchOffPauseEndAtTheStop) {
  FakeCommand power(temp.Path(), "power");
  settings.pelmTarget = true;
  settings.powerOnVerb = power.Path() + " on";
  settings.powerOffVerb = power.Path() + " off";
  Brinewright::TarvoFramework::StopWait stop;
  auto controller = Make(std::make_shared<NereonClock>(), &stop);
  controller->Initialize();
  ASSERT_TRUE(WaitUntil([&] { return logger.Count("Starting every-minute thread") > 0; }));
  const auto begun = std::chrono::steady_clock::now();
  stop.Begin(begun + std::chrono::seconds(10));
  // The thread's exit is awaited before Shutdown is called, so it is the stop that must have ended
  // its wait. The clock is the real one here, and the next full minute may be almost 60 seconds
  // off.
  EXPECT_TRUE(WaitUntil([&] { return logger.Count("Exiting every-minute thread") > 0; },
                        std::chrono::seconds(3)));
  controller->Shutdown();
  // Measured from the start of the stop, so the thread's end and the shutdown with its switch-off
  // pause share the three seconds.
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(3));
  EXPECT_FALSE(controller->GetPowerStatus());
  EXPECT_THAT(power.Calls(), ElementsAre("on", "off"));
}

TEST_F(NereonControllerTest, WithoutSamplesEachCycleStillReportsAndRecords) {
  // From 10:00:30 through two hours of simulated time.
  auto clock = std::make_shared<FakeClock>(tenOClock + 30.0, tenOClock + 2 * 3600.0 + 30.0);
  auto controller = Make(clock);
  std::mutex mutex;
  std::vector<Telemetry> reports;
  auto connection = controller->SubscribeTelem([&](NereonController &, double hs, double tz,
                                                   double tp, double dirp, unsigned spectra,
                                                   unsigned samples, unsigned gaps) {
    std::lock_guard<std::mutex> guard(mutex);
    // The minute is read from the simulated clock: 10:30:00 is 1800 seconds after the hour, and
    // 1800 / 60 % 60 gives 30.
    reports.push_back(
        {hs, tz, tp, dirp, spectra, samples, gaps, static_cast<long>(clock->Get()) / 60 % 60});
  });
  controller->Initialize();
  ASSERT_TRUE(WaitUntil([&] { return clock->Get() >= tenOClock + 2 * 3600.0; }));
  controller->Shutdown();

  std::vector<long> minutes;
  for (const Telemetry &report : reports) {
    minutes.push_back(report.minute);
    EXPECT_EQ(report.hs, 0.0);
    EXPECT_EQ(report.spectra, 0u);
    EXPECT_EQ(report.samples, 0u);
    // With no samples there is no count of gaps, and the event carries the largest unsigned value
    // instead. In the processed data file the same field appears as -1, the last of the seven
    // values after the position.
    EXPECT_EQ(report.gaps, ~0u);
  }
  // At the default interval of 30 minutes the two hours hold the boundaries 10:30, 11:00, 11:30
  // and 12:00.
  EXPECT_THAT(minutes, ElementsAre(30, 0, 30, 0));
  EXPECT_EQ(logger.Count("Could not collect minimum number of consecutive samples."), 4u);
  const std::string processed = ReadFile(settings.processedDataFileName);
  EXPECT_THAT(processed, HasSubstr(" 100, 200, 0, 0, 0, 0, 0, 0, -1\n"));
  // The power schedule switched on at 10:05 and 10:35, off at 10:30 and 11:00.
  EXPECT_GE(logger.Count("PowerOn()"), 3u);
  EXPECT_TRUE(logger.Contains(Logger::LT_NOTICE, "Exiting every-minute thread"));
}

TEST_F(NereonControllerTest, ASimulatedSeaGivesItsSignificantWaveHeight) {
  // Two spectra of 128 need 256 samples; the wait for 300 logged ones below leaves some to spare.
  settings.numSpectra = 2;
  settings.samplesPerSpectrum = 128;
  // Between two boundaries, and no simulated waits: the test runs the cycle.
  auto clock = std::make_shared<FakeClock>(tenOClock + 7 * 60 + 30);
  auto controller = Make(clock);
  controller->Initialize();
  simulator.SetSea(2.0, 8.0, 45.0);
  // A line every 3 ms brings in seconds what a sensor at 2 Hz needs minutes for: 300 samples would
  // take 150 seconds.
  simulator.SetLinePeriod(NereonSimulator::Millis(3));
  simulator.SplitNextLine();
  simulator.PowerOn();
  ASSERT_TRUE(WaitUntil([&] { return logger.Count("Sample: ") >= 300; }, std::chrono::seconds(20)));

  std::vector<Telemetry> reports;
  auto connection = controller->SubscribeTelem([&](NereonController &, double hs, double tz,
                                                   double tp, double dirp, unsigned spectra,
                                                   unsigned samples, unsigned gaps) {
    reports.push_back({hs, tz, tp, dirp, spectra, samples, gaps, 0});
  });
  // The clock is moved to 10:30, the end of a default interval, and the cycle is then called
  // directly, so exactly one report is expected.
  clock->Set(tenOClock + 30 * 60);
  controller->ProcessSeaState();
  controller->Shutdown();

  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NEAR(reports[0].hs, 2.0, 0.1);
  // 128 samples at 2 Hz span 64 seconds, so the spectrum's lines lie 1/64 Hz apart. A period of 8
  // s falls on the eighth; its neighbours, at about 9.1 and 7.1 s, are both outside the tolerance.
  EXPECT_NEAR(reports[0].tp, 8.0, 0.8);
  EXPECT_EQ(reports[0].spectra, 2u);
  // The count reported is that of one spectrum, not the 256 of both together.
  EXPECT_EQ(reports[0].samples, 128u);
  // The split line was joined again.
  EXPECT_EQ(logger.Count("Encountered error when parsing"), 0u) << logger.Dump().substr(0, 2000);
}

TEST_F(NereonControllerTest, BadLinesAreDroppedAndLowRateLinesOnlyCounted) {
  auto clock = std::make_shared<FakeClock>(tenOClock + 7 * 60 + 30);
  auto controller = Make(clock);
  controller->Initialize();
  simulator.SetLinePeriod(NereonSimulator::Millis(5));
  simulator.CorruptNextLines(3);
  simulator.PowerOn();
  // Ten good samples after the three spoiled lines show that the controller reads on past them.
  ASSERT_TRUE(WaitUntil([&] { return logger.Count("Sample: ") >= 10; }));
  controller->Shutdown();
  EXPECT_EQ(logger.Count("Encountered error when parsing: $PDTWL,MOT,HF"), 3u);
  EXPECT_EQ(logger.Count("Encountered error when parsing: $PDTWL,MOT,LF"), 0u);
}

TEST_F(NereonControllerTest, RawDataIsRecordedWithTheTimeAndPositionPrefix) {
  auto controller = Make();
  controller->Initialize();
  controller->SetOutputStatus(true);
  simulator.Send("$PDTWL,VER,1.0*00\r\n");
  ASSERT_TRUE(WaitUntil(
      [&] { return ReadFile(settings.outFileName).find("$PDTWL,VER") != std::string::npos; }));
  controller->Shutdown();
  const std::string raw = ReadFile(settings.outFileName);
  // rfind with position 0 can match only at the start, so this tests that the file begins with its
  // header lines.
  EXPECT_EQ(raw.rfind("#Date, Time, Latitude, Longitude\n$PDTWL,MOT,HF/LF", 0), 0u) << raw;
  EXPECT_THAT(raw, ::testing::ContainsRegex(
                       "\n[0-9]{4}/[0-9]{2}/[0-9]{1,2} [0-9]{2}:[0-9]{2}:[0-9]{2} 100, 200\n"
                       "\\$PDTWL,VER,1.0\\*00\r\n"));
}

// The date, time and position put before a record. The day may have one digit or two, and 100, 200
// is the position expected throughout these tests.
const char *const prefixPattern =
    "[0-9]{4}/[0-9]{2}/[0-9]{1,2} [0-9]{2}:[0-9]{2}:[0-9]{2} 100, 200";

// Each record holds one whole line, however the reads cut the sentences; so does each piece
// of raw text handed on for the raw-data event.
TEST_F(NereonControllerTest, LinesCutByTheReadsAreRecordedWholeEachWithItsPrefix) {
  settings.gpsFileName = temp.File("gps.txt");
  auto controller = Make();
  controller->Initialize();
  controller->SetOutputStatus(true);
  controller->SetGPSOutputStatus(true);
  std::mutex rawMutex;
  std::vector<std::string> rawTexts;
  const auto rawCount = [&] {
    std::lock_guard<std::mutex> guard(rawMutex);
    return rawTexts.size();
  };
  auto raw = controller->SubscribeRawDataSignal([&](NereonController &, const std::string &text) {
    std::lock_guard<std::mutex> guard(rawMutex);
    rawTexts.push_back(text);
  });
  // The whole line first tells that the read with the cut sentence's start was taken.
  simulator.Send("$PDTWL,DBG,0*00\r\n$PDTWL,VER,1");
  ASSERT_TRUE(WaitUntil([&] { return rawCount() >= 1; }));
  simulator.Send(".0*00\r\n$PDTWL,WAR,2*00\r\n");
  gps.Send("$GPGGA,052020.00,4530.0000,N,");
  // The log line tells that the first part of the GPS sentence has been read. Only then is the
  // rest sent, so the two parts cannot arrive in one read.
  ASSERT_TRUE(WaitUntil([&] { return logger.Count("GPS Received") >= 1; }));
  gps.Send("00915.0000,E*XX\r\n$GPZDA*YY\r\n");
  // Either file may still be missing when it is first polled; a stream that did not open simply
  // gives an empty text.
  auto written = [](const std::string &file, const std::string &text) {
    std::ifstream in(file);
    const std::string contents{std::istreambuf_iterator<char>(in), {}};
    return contents.find(text) != std::string::npos;
  };
  ASSERT_TRUE(WaitUntil([&] {
    return written(settings.outFileName, "WAR,2*00\r\n") &&
           written(settings.gpsFileName, "ZDA*YY\r\n");
  }));
  controller->Shutdown();
  const std::string prefix = prefixPattern;
  // The prefix stands on a line of its own here, while in the GPS file it runs straight into the
  // sentence. The closing $ allows nothing after the last record.
  EXPECT_THAT(ReadFile(settings.outFileName),
              ::testing::ContainsRegex("\n" + prefix + "\n\\$PDTWL,VER,1.0\\*00\r\n" + prefix +
                                       "\n\\$PDTWL,WAR,2\\*00\r\n$"));
  // MatchesRegex covers the whole file, so there is neither a header nor a stray piece of a
  // sentence in it.
  EXPECT_THAT(ReadFile(settings.gpsFileName),
              ::testing::MatchesRegex(prefix +
                                      "\\$GPGGA,052020.00,4530.0000,N,00915.0000,E\\*XX\r\n" +
                                      prefix + "\\$GPZDA\\*YY\r\n"));
  std::lock_guard<std::mutex> guard(rawMutex);
  std::string rawJoined;
  for (const std::string &text : rawTexts) {
    EXPECT_EQ(text.back(), '\n') << text;
    rawJoined += text;
  }
  // One event may carry several sentences, and how they are shared out depends on the reads, so
  // the joined text is compared.
  EXPECT_THAT(rawJoined, HasSubstr("$PDTWL,DBG,0*00\r\n$PDTWL,VER,1.0*00\r\n$PDTWL,WAR,2*00\r\n"));
}

TEST_F(NereonControllerTest, AFileThatCannotBeOpenedIsLoggedOnce) {
  auto controller = Make();
  const std::string missing = temp.File("no/such/dir/file.txt");
  // Both calls report that nothing was written, but only the first may log an error for this path,
  // so that a missing directory does not fill the log at every record.
  EXPECT_EQ(controller->WriteFile(0, "x", missing), 0);
  EXPECT_EQ(controller->WriteFile(0, "x", missing), 0);
  EXPECT_EQ(logger.Matching(Logger::LT_ERROR, missing).size(), 1u);
}

// A sensor that hangs up inside a sentence and comes back under the same name still talking,
// 16 bytes per 16 ms, 30 times: every row of the raw-data file and every raw-data event is a
// sentence sent whole.
TEST_F(NereonControllerTest, ReopeningsIntoATalkingSensorFileNoWrongRow) {
  PtyInstrument sensor{PtyInstrument::AtLink{temp.File("ttyNereon")}};
  auto controller = MakeAt(sensor.DevicePath());
  controller->Initialize();
  controller->SetOutputStatus(true);
  std::mutex rawMutex;
  std::vector<std::string> rawTexts;
  auto raw = controller->SubscribeRawDataSignal([&](NereonController &, const std::string &text) {
    std::lock_guard<std::mutex> guard(rawMutex);
    rawTexts.push_back(text);
  });
  const auto hungUp = [&] { return logger.Count("has hung up"); };
  const auto back = [&] { return logger.Count("is back after"); };
  // The last two conditions tell the helper the line's state from the log: more losses than
  // returns means that the port is gone, equal counts mean that it is back.
  const TalkingReopenings sent = TalkThroughReopenings(
      sensor,
      [](unsigned n) {
        // The number goes into the minute, the second and the first value, so that a row joined
        // from two sentences is not mistaken for one that was sent. For n = 75 they read 01, 15.00
        // and -075.23.
        char line[80];
        std::snprintf(line, sizeof line,
                      "$PDTWL,MOT,HF,13,05,05,10,%02u,%02u.00, -%03u.23, +000.45, -000.67,0*4A\r\n",
                      n / 60 % 60, n % 60, n);
        return std::string(line);
      },
      30, [&] { return hungUp() > back(); }, [&] { return hungUp() == back(); });
  ASSERT_TRUE(sent.gone && sent.back);
  const std::set<std::string> whole(sent.whole.begin(), sent.whole.end());
  ASSERT_TRUE(WaitUntil(
      [&] { return ReadFile(settings.outFileName).find(sent.whole.back()) != std::string::npos; }));
  controller->Shutdown();
  // After the two header lines, each record is its prefix line and the sentence.
  std::istringstream rows(ReadFile(settings.outFileName));
  std::string prefix, row;
  std::getline(rows, row);
  std::getline(rows, row);
  std::size_t filed = 0;
  while (std::getline(rows, prefix) && std::getline(rows, row)) {
    ++filed;
    EXPECT_THAT(prefix, ::testing::MatchesRegex(prefixPattern));
    // getline takes off the newline but leaves the carriage return, so adding the newline gives
    // back the sentence exactly as sent.
    EXPECT_EQ(whole.count(row + "\n"), 1u) << "a row that was never sent: " << row;
  }
  // Without this, a file that holds only its headers would pass, as the loop would have compared
  // nothing.
  EXPECT_GT(filed, 0u);
  std::lock_guard<std::mutex> guard(rawMutex);
  for (const std::string &text : rawTexts)
    for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
      // Takes the event's text apart at each newline. For two sentences of 70 bytes, end is 69 and
      // then 139. A last piece without a newline runs to the end of the text and is found in no
      // sent sentence, so it fails the check.
      end = std::min(text.find('\n', at), text.size() - 1);
      EXPECT_EQ(whole.count(text.substr(at, end - at + 1)), 1u)
          << "a raw event never sent: " << text;
    }
}
