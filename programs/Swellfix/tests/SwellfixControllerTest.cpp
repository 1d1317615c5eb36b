// The controller against the simulated sensor on a pseudo-terminal: commands, the
// run-time state file, the cutting of sample periods through the sensor callbacks, and the
// wave computation of a period through the wave library.
#include "SwellfixController.h"

#include "InertialSimulator.h"

#include "SwellfixLib/UnifiedWaveProcessing.h"

#include "Tidings/events/GPSSampleEvent.h"
#include "Tidings/server/SensorControllerExceptions.h"

#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"
#include "TarvoFramework/serial/SerialPort.h"

#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/PowerFile.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/ThrownText.h"
#include "TarvoTesting/Wait.h"

#include <boost/lexical_cast.hpp>
#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <future>
#include <iostream>
#include <memory>

using namespace Brinewright;
using namespace Brinewright::Swellfix;
using Brinewright::InertialSim::InertialSimulator;
using Brinewright::Testing::ReadFile;
using Brinewright::Testing::RecordingLogger;
using Brinewright::Testing::WaitUntil;
using TarvoFramework::Logger;
using Protocol = Inertial3DXGXXLib::Inertial3DMGXXProtocol;
using Messages = Inertial3DXGXXLib::Inertial3DMGXXCustomMessages;

namespace {

const std::chrono::milliseconds patience(20000);
// The simulator's own GPS reports carry no time, so only the reports a test hands to the
// callbacks cut periods.
const char *const quickSpecification =
    "AHRS:20ms,beaconedTimestamp,eulerAngles|GPS:4hz,llhPosition";
const double pi = 3.14159265358979323846;
// This is a multiple of 1800 seconds (761353 * 1800), so a period may start exactly here. Adding
// 1800 gives 13:00:00.
const time_t halfPast12 = 1370435400; // 2013-06-05 12:30:00 UTC

// A sensor GPS report at a UTC time, valid unless told otherwise.
SwellfixController::GPSReport Report(double utcSeconds, double east = 0, double north = 0,
                                     bool valid = true) {
  SwellfixController::GPSReport report;
  report.time = boost::make_shared<Protocol::GPSUTCTime>();
  // Floor splits the time into a whole second and a fraction that is never negative: halfPast12 -
  // 0.25 becomes 12:29:59 and 750 ms. gmtime_r keeps the fields in UTC, whatever the time zone of
  // the machine.
  const time_t seconds = static_cast<time_t>(std::floor(utcSeconds));
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  report.time->year = utc.tm_year + 1900;
  report.time->month = utc.tm_mon + 1;
  report.time->day = utc.tm_mday;
  report.time->hour = utc.tm_hour;
  report.time->minute = utc.tm_min;
  report.time->second = utc.tm_sec;
  // Rounding could give 1000 ms for a fraction of 0.9995 or more. The tests here use quarter
  // seconds, which a double holds exactly, so the values are 0, 250, 500 or 750.
  report.time->milliseconds = static_cast<unsigned>(std::lround((utcSeconds - seconds) * 1000));
  report.time->utcValid = valid;
  report.position = boost::make_shared<Protocol::GPSLLHPosition>();
  report.position->latitude = 59.5;
  report.position->longitude = 10.25;
  report.position->latLonValid = true;
  report.velocity = boost::make_shared<Protocol::GPSNEDVelocity>();
  report.velocity->east = static_cast<float>(east);
  report.velocity->north = static_cast<float>(north);
  report.velocity->velocityValid = true;
  return report;
}

// The acceleration is in units of standard gravity; SensorPeriod divides by 9.80665 before it
// calls this. The Euler angles object is present, but its values are left as constructed.
SwellfixController::AHRSReport AHRS(double zAcceleration) {
  SwellfixController::AHRSReport report;
  report.accel = boost::make_shared<Protocol::AHRSScaledAccelerometerVector>();
  report.accel->z = static_cast<float>(zAcceleration);
  report.eulerAngles = boost::make_shared<Protocol::AHRSEulerAngles>();
  return report;
}

// The system GPS counterpart of Report, at the same position. The cast cuts the microseconds off
// instead of rounding them, which loses nothing for whole and quarter seconds.
GPSSample Fix(double utcSeconds) {
  GPSSample sample;
  const double whole = std::floor(utcSeconds);
  sample.UpdateGPS(
      timeval{static_cast<time_t>(whole), static_cast<suseconds_t>((utcSeconds - whole) * 1e6)},
      59.5, 10.25);
  return sample;
}

// What the most recent telemetry callback delivered. The count grows with each callback, while the
// other values are overwritten.
struct Telemetry {
  int count = 0;
  SwellfixController::WavesData waves;
  std::uint32_t samples = 0, gaps = 0;
  double rate = 0;
};

// The constructor only fills in the settings, and the controller is built later by Initialize. A
// test can therefore change settings or add the simulator first, and must do so before it calls
// Initialize.
class SwellfixControllerTest : public Brinewright::Testing::TempDirTest {
protected:
  SwellfixControllerTest() {
    settings.outputFileName = tmp.File("raw.txt");
    settings.processedDataFileName = tmp.File("processed.txt");
    settings.spectrumFileName = tmp.File("spectrum.txt");
    settings.powerOnVerb = power.OnVerb();
    settings.powerOffVerb = power.OffVerb();
  }

  // The controller is shut down here, while all members still exist. The telemetry and its lock
  // are declared after the controller and so are destroyed before it; a callback that ran during
  // the controller's own destruction would use dead members.
  ~SwellfixControllerTest() override {
    if (controller)
      controller->Shutdown();
    if (::testing::Test::HasFailure())
      std::cerr << logger.Dump();
  }

  // Points the settings at the simulator's link, so it has to run before Initialize hands the
  // settings to the controller.
  void UseSimulator() {
    simulator = std::make_unique<InertialSimulator>(tmp.File("ttyAHRS"));
    TarvoFramework::SerialPortSettings port;
    port.SetPortName(simulator->LinkPath().c_str());
    settings.SetSerialPortSettings(port);
  }

  void Initialize() {
    controller = std::make_unique<SwellfixController>(settings, stateFile, broker, logger,
                                                      quickSpecification, nullptr, nullptr);
    // Subscribed between construction and Initialize, so that telemetry from the very start is
    // seen.
    telemConnection = controller->SubscribeSwellfixTelem(
        [this](SwellfixController &, const SwellfixController::SamplePeriodGPS &,
               const SwellfixController::WavesData &waves, std::uint32_t samples, double rate,
               std::uint32_t gaps) {
          // The callback may run on a computation thread while the test reads, hence the lock that
          // LastTelemetry shares.
          std::lock_guard<std::mutex> guard(telemetryLock);
          ++telemetry.count;
          telemetry.waves = waves;
          telemetry.samples = samples;
          telemetry.rate = rate;
          telemetry.gaps = gaps;
        });
    controller->Initialize();
  }

  // Returns a copy made under the lock, so the caller can examine it while further telemetry
  // arrives.
  Telemetry LastTelemetry() {
    std::lock_guard<std::mutex> guard(telemetryLock);
    return telemetry;
  }

  std::string Send(const std::string &text) {
    SwellfixController::ParsingContext context(*controller, text, SwellfixCommandID("", ""));
    return controller->SendCommand(context);
  }

  // Gives the text of the expected exception type, so tests can compare how a refusal is worded.
  template <class Exception> std::string Failure(const std::string &text) {
    return Brinewright::Testing::ThrownText<Exception>([&] { Send(text); });
  }

  // Starts sampling against the simulator, then silences it so that only the reports the
  // test hands to the callbacks count.
  void StartSilenced(int inputType) {
    // The simulator is silenced only after the start, because starting needs its answers. A failed
    // assertion returns from this helper alone: the calling test goes on, with the failure
    // recorded.
    UseSimulator();
    Initialize();
    Send("SWFIX --start " + std::to_string(inputType));
    ASSERT_TRUE(controller->IsStarted());
    simulator->SetSilent(true);
  }

  // Both ends are included: half an hour in steps of 0.25 s gives 1800 / 0.25 + 1 = 7201 reports.
  // Each time is computed from the index, so no rounding error builds up over the loop.
  void FeedReports(double from, double to, double step = 0.25) {
    for (int i = 0; from + i * step <= to + 1e-9; ++i)
      controller->OnGPSReport(messages(), Report(from + i * step));
  }

  // The callbacks are handed the message layer but do not use it: one that never runs.
  Messages &messages() { return messageLayer; }

  std::unique_ptr<InertialSimulator> simulator;
  const Brinewright::Testing::PowerFile power{tmp.File("power")};
  // The next four members are declared in the order they depend on each other: the protocol takes
  // the logger and the port, and the message layer takes the protocol. Changing the order would
  // bind references to members not yet constructed.
  RecordingLogger idleLogger;
  TarvoFramework::SerialPort unopenedPort{"unopened"};
  Protocol idleProtocol{idleLogger, unopenedPort, 100};
  Messages messageLayer{idleProtocol, idleLogger};
  SwellfixControllerSettings settings;
  // Tests load this file into a fresh settings object to see what really reached the disk.
  const std::string stateFile = tmp.File("Swellfix-persist-config.xml");
  // The logger and the broker are declared ahead of the controller that uses them, so they are
  // destroyed after it.
  RecordingLogger logger;
  TarvoFramework::ObjectBroker broker{false};
  std::unique_ptr<SwellfixController> controller;
  TarvoFramework::SignalConnection telemConnection;
  std::mutex telemetryLock;
  Telemetry telemetry;
};

} // namespace

TEST_F(SwellfixControllerTest, APeriodStartsOnTheHalfHourAndEndsThirtyMinutesLater) {
  StartSilenced(2);
  FeedReports(halfPast12 - 2, halfPast12 - 0.25); // 12:29: no period yet
  EXPECT_EQ(logger.Count("Started SWELLFIX data collection period."), 0u);
  // The report at 12:30:00 starts the period and is also its first sample, and the one at 13:00:00
  // is its last. That gives 7201 samples over 1800 s, a rate of 4.000556.
  FeedReports(halfPast12, halfPast12 + 1800); // the last report ends it
  EXPECT_EQ(logger.Count("Stopped SWELLFIX data collection period."), 1u);
  // The report that ended the period did not open another one; the next period begins with the
  // report a quarter of a second later.
  controller->OnGPSReport(messages(), Report(halfPast12 + 1800.25)); // starts the next one
  EXPECT_EQ(logger.Count("Started SWELLFIX data collection period."), 2u);

  // The period is computed apart from the callbacks, so its output file is complete only after
  // this wait.
  controller->WaitForComputations();
  const std::string processed = ReadFile(settings.processedDataFileName);
  EXPECT_NE(processed.find("PERIOD,2013/06/05,12:30:00,000000,59.5,10.25,"
                           "2013/06/05,13:00:00,000000,59.5,10.25,7201,4.000556"),
            std::string::npos)
      << processed;
  EXPECT_EQ(LastTelemetry().samples, 7201u);
}

// GPS lost while a period collects: the sensor's AHRS reports (here 100 a second) end the
// period by its monotonic length, so it holds at most 30 min 10 s of them and the reports
// after it are not kept until a fix starts the next period.
TEST_F(SwellfixControllerTest, APeriodThatNoFixEndsEndsByItsMonotonicLength) {
  UseSimulator();
  Initialize();
  // The clock function keeps its own share of the counter, because the controller holding it lives
  // until the fixture is destroyed, after this test body has ended. The counter is atomic since
  // controller threads may read the clock while the loop advances it.
  auto ms = std::make_shared<std::atomic<long long>>(0);
  // Set before the start, so that the period's beginning and its age are both measured on the
  // test's clock.
  controller->SetMonotonicClock([ms] {
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms->load()));
  });
  Send("SWFIX --start 2");
  ASSERT_TRUE(controller->IsStarted());
  simulator->SetSilent(true);
  // Five reports, all taken while the test clock stands at 0. The period's monotonic length is
  // therefore counted from 0.
  FeedReports(halfPast12, halfPast12 + 1); // the period starts, then the fixes stop
  // 1,810,000 ms: the thirty minutes of the period and ten seconds of grace.
  const long long boundMs = (30 * 60 + 10) * 1000;
  // One report for each 10 ms, carrying on for a minute past the bound. About 6000 reports come
  // too late, far more than the 100 strays allowed below, so keeping them would fail the test.
  for (; *ms <= boundMs + 60000; *ms += 10)
    controller->OnAHRSReport(messages(), AHRS(0.0));
  EXPECT_EQ(logger.Count("Ended SWELLFIX data collection period by its length"), 1u);
  // The sample count is logged by the computation, so the log is searched only after the
  // computation has finished.
  controller->WaitForComputations();
  const auto counts = logger.Matching(Logger::LT_DEBUG, "ahrs_samples = ");
  ASSERT_EQ(counts.size(), 1u);
  // The number is taken from behind the last space of the log line. With reports at both 0 and
  // 1,810,000 ms, 181,001 are expected.
  const std::size_t kept = std::stoul(counts[0].substr(counts[0].rfind(' ') + 1));
  EXPECT_GE(kept, static_cast<std::size_t>(boundMs / 10 + 1));
  EXPECT_LE(kept, static_cast<std::size_t>(boundMs / 10 + 1) + 100); // strays of the sensor
  // Too few fixes for the period: it is rejected, not computed.
  EXPECT_NE(ReadFile(settings.processedDataFileName).find("ERROR, too few samples"),
            std::string::npos);
}

TEST_F(SwellfixControllerTest, SensorTypesIgnoreTheSystemGPSForPeriods) {
  // Input type 2 takes its periods from the sensor's GPS. The system fix below falls exactly on
  // the half hour, so its time alone would allow a start.
  StartSilenced(2);
  Tidings::GPSSampleEvent event(broker);
  event.SetTime(timeval{halfPast12, 0});
  event.SetGPS(59.5, 10.25, 8);
  // The event is still logged and written to the raw file as a SYSGPS line; it just has no effect
  // on periods.
  controller->OnGPSSampleEvent(event);
  EXPECT_TRUE(logger.Contains(Logger::LT_WARNING, "OnGPSSampleEvent: valid GPS"));
  EXPECT_EQ(logger.Count("Started SWELLFIX data collection period."), 0u);
  controller->Stop(); // the raw data stream is written out when it closes
  EXPECT_NE(ReadFile(settings.outputFileName).find("SYSGPS,2013/06/05,12:30:00,000000,59.5,"),
            std::string::npos);
}

TEST_F(SwellfixControllerTest, AnUnknownInputTypeNeverStartsAPeriod) {
  // Type 7 is accepted and logged under a descriptive name, yet even valid reports on the half
  // hour open no period for it.
  StartSilenced(7);
  FeedReports(halfPast12, halfPast12 + 10);
  EXPECT_EQ(logger.Count("Started SWELLFIX data collection period."), 0u);
  EXPECT_TRUE(logger.Contains(Logger::LT_INFO, "Start() with input type usGPS + usNED + AHRS"));
  SwellfixControllerPersistSettings saved;
  ASSERT_TRUE(saved.Load(stateFile, true));
  EXPECT_EQ(saved.GetInputType(), 7); // saved without a range test
}

TEST_F(SwellfixControllerTest, InvalidReportsNeitherStartNorExtendAPeriod) {
  StartSilenced(2);
  // Only the time is marked invalid; position and velocity remain valid. The report is on the half
  // hour, so the validity flag is the only thing that keeps a period from starting.
  controller->OnGPSReport(messages(), Report(halfPast12, 0, 0, false));
  EXPECT_EQ(logger.Count("Started SWELLFIX data collection period."), 0u);
}

TEST_F(SwellfixControllerTest, CommandsAnswerAndPersistAsTheTableSays) {
  Initialize();
  // Without an argument the command answers with the current value, here the default of 30
  // minutes.
  EXPECT_NE(Send("SWFIX --period").find("value=\"30\""), std::string::npos);
  // Command and option are matched without regard to case, and 5 is raised to the minimum of 20.
  EXPECT_NE(Send("swfix --PERIOD 5").find("value=\"20\""), std::string::npos);
  SwellfixControllerPersistSettings saved;
  // Loaded from disk, which shows that the adjusted value is what gets stored, not the 5 that was
  // typed.
  ASSERT_TRUE(saved.Load(stateFile, true));
  EXPECT_EQ(saved.GetPeriodMinutes(), 20);
  EXPECT_NE(Send("SWFIX --period 500").find("value=\"120\""), std::string::npos);
  EXPECT_NE(Send("SWFIX --autostart").find("false"), std::string::npos);
  EXPECT_NE(Send("SWFIX --autostart on").find("true"), std::string::npos);

  // Refused lines throw std::invalid_argument. A whole number outside the period range is
  // adjusted, as 500 was above, but 99999999999 is refused as if it were not a number. 2147483648
  // is one more than a 32-bit int can hold.
  struct Case {
    const char *line;
    const char *text; // the start of the failure text
  } cases[] = {
      {"SWFIX --autostart maybe", "boolean must be on of: "},
      {"SWFIX --stop x", "Too many arguments"},
      {"SWFIX --start 1 2", "Too many arguments"},
      {"SWFIX --period 1 2", "Too many arguments"},
      {"SWFIX --period abc", "SWFIX --period takes a whole number of minutes (20 to 120 are used, "
                             "others are taken as the nearest), not 'abc'"},
      {"SWFIX --period 2.5", "SWFIX --period takes a whole number of minutes (20 to 120 are used, "
                             "others are taken as the nearest), not '2.5'"},
      {"SWFIX --period 99999999999",
       "SWFIX --period takes a whole number of minutes (20 to 120 are used, others are taken as "
       "the nearest), not '99999999999'"},
      {"SWFIX --start abc",
       "SWFIX --start must be a number from -2147483648 to 2147483647, not 'abc'"},
      {"SWFIX --start 2147483648",
       "SWFIX --start must be a number from -2147483648 to 2147483647, not '2147483648'"},
      {"SWFIX", "Unrecognized command 'SWFIX'"},
      {"AHRU --start", "Unrecognized command 'AHRU --start'"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Failure<std::invalid_argument>(c.line).rfind(c.text, 0), 0u) << c.line;
  // The state file still holds the values set before the refused lines: autostart on and 120
  // minutes.
  ASSERT_TRUE(saved.Load(stateFile, true));
  EXPECT_TRUE(saved.GetAutoStart());
  EXPECT_EQ(saved.GetPeriodMinutes(), 120); // no refused period reached the file
}

// Every period is brought into 20 to 120 minutes, negative and zero ones included.
TEST_F(SwellfixControllerTest, EveryPeriodIsTakenIntoItsRange) {
  Initialize();
  // The cases cover both sides of the range, and 45 shows that a value inside it passes unchanged.
  const struct {
    const char *value;
    const char *period;
  } cases[] = {{"5", "value=\"20\""},      {"10", "value=\"20\""}, {"500", "value=\"120\""},
               {"-1", "value=\"20\""},     {"-2", "value=\"20\""}, {"0", "value=\"20\""},
               {"99999", "value=\"120\""}, {"45", "value=\"45\""}};
  for (const auto &c : cases)
    EXPECT_NE(Send(std::string("SWFIX --period ") + c.value).find(c.period), std::string::npos)
        << c.value;
}

TEST_F(SwellfixControllerTest, StartOnADeadPortFailsWithNotReadyAndAnErrorLine) {
  TarvoFramework::SerialPortSettings port;
  // A name inside the test's fresh temporary directory, where nothing has created such a port.
  port.SetPortName(tmp.File("no-such-port").c_str());
  settings.SetSerialPortSettings(port);
  Initialize();
  const std::string text =
      Failure<Tidings::SensorControllerExceptions::NotReady>("SWFIX --start 2");
  EXPECT_EQ(text.rfind("Caught exception while starting: ", 0), 0u) << text;
  EXPECT_TRUE(logger.Contains(Logger::LT_ERROR, "Start() failed: "));
  EXPECT_FALSE(controller->IsStarted());
  // A failed start must not leave the sensor powered, so the power-off command has to have run.
  EXPECT_NE(ReadFile(tmp.File("power")).find("off"), std::string::npos);
}

// The orderly stop while the sensor no longer answers (its simulator ending on the same
// signal, say): the idle request's wait, the settling pause and the last read are all
// bounded, and the stop ends with the sensor switched off.
TEST_F(SwellfixControllerTest, ShutdownWithASilentSensorEndsPromptly) {
  StartSilenced(2);
  // The stop runs on its own thread so that its duration can be checked against a limit.
  auto stop = std::async(std::launch::async, [&] { controller->OnShutdownEvent(); });
  // Generous: those waits take at most 4 s.
  EXPECT_EQ(stop.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // This joins the stop before the fixture is torn down, and passes on any exception it threw.
  stop.get();
  EXPECT_FALSE(controller->IsStarted());
  const std::string switched = power.Switched();
  // Comparing the last occurrences shows which switch came last, whatever switching the start did
  // before.
  EXPECT_GT(switched.rfind("off"), switched.rfind("on ")) << switched;
}

TEST_F(SwellfixControllerTest, StopThenStartInOneTextRunInOrder) {
  UseSimulator();
  Initialize();
  // One text may hold several commands, one to a line. The stop comes while nothing is running; it
  // is logged all the same and does not keep the start from following.
  Send("SWFIX --stop\nSWFIX --start 3");
  EXPECT_TRUE(controller->IsStarted());
  const auto lines = logger.Lines(Logger::LT_INFO);
  const auto stop = std::find(lines.begin(), lines.end(), "Stop()");
  const auto start = std::find(lines.begin(), lines.end(), "Start() with input type usGPS + usNED");
  ASSERT_NE(stop, lines.end());
  ASSERT_NE(start, lines.end());
  EXPECT_LT(stop - lines.begin(), start - lines.begin());
  // Data packets from the simulator show that the sensor really was set streaming, beyond the
  // controller's own started flag.
  EXPECT_TRUE(WaitUntil([&] { return simulator->DataPacketsSent() >= 5; }, patience));
  // A start while already running leaves the sampling alone and only changes the input type, here
  // from 3 to 5.
  Send("SWFIX --start 5");
  EXPECT_TRUE(logger.Contains(
      Logger::LT_INFO, "Already started, Start ignored, input type updated to usGPS + AHRS"));
  Send("SWFIX --stop"); // the raw data stream is written out when it closes
  EXPECT_NE(ReadFile(settings.outputFileName).find("\nPACKET,"), std::string::npos);
}

TEST_F(SwellfixControllerTest, ASeaStateIntervalBelowOneMinuteFromSettingsIsRefused) {
  // An interval of 0 is not raised to a minimum as the period command would do; it is reported and
  // the default of 30 minutes stays. The setter called below leaves the period alone too.
  settings.seaStateInterval = 0;
  Initialize();
  EXPECT_EQ(controller->GetPeriod(), 30);
  EXPECT_TRUE(logger.Contains(Logger::LT_ERROR, "Invalid seaStateInterval value 0"));
  controller->SetSeaStateInterval(0);
  EXPECT_EQ(controller->GetPeriod(), 30);
}

// The computation of one period --------------------------------------------------------------

namespace {

// System fixes (input type 1) over span seconds, the last exactly span after the first.
SwellfixController::Period SystemPeriod(int samples, int minutes, double fs, int span) {
  SwellfixController::Period period;
  period.inputType = 1;
  period.fs = fs;
  period.periodMinutes = minutes;
  // The samples are spread evenly, but the last is placed at exactly span seconds. The rate is
  // then samples / span, free of rounding in the spacing, which the case at exactly 1.05 fs
  // depends on.
  for (int i = 0; i < samples; ++i)
    period.systemGPS.push_back(
        {0.0, Fix(halfPast12 + (i == samples - 1 ? span : i * double(span) / (samples - 1)))});
  return period;
}

// A swell of 2 m and 8 s seen by the sensor at 4 Hz for half an hour.
SwellfixController::Period SensorPeriod(int type, int gpsReports, int ahrsReports) {
  SwellfixController::Period period;
  period.inputType = type;
  // The significant height of a sine wave is four times its standard deviation, or 2 * sqrt(2)
  // times its amplitude. A height of 2 m therefore needs an amplitude of about 0.707 m.
  const double amplitude = 2.0 / (2 * std::sqrt(2.0));
  const double omega = 2 * pi / 8.0;
  for (int i = 0; i < gpsReports; ++i) {
    const double t = i * 0.25;
    // The reports are a quarter second apart, and the swell's horizontal motion appears only in
    // the north velocity. Its peak is amplitude * omega, about 0.555 m/s.
    period.sensorGPS.push_back(
        {0.0, Report(halfPast12 + t, 0.0, -amplitude * omega * std::cos(omega * t))});
  }
  for (int i = 0; i < ahrsReports; ++i) {
    // The AHRS samples are lined up with the end of the GPS series. With 7000 GPS and 6900 AHRS
    // samples the first AHRS one falls at 25 s, and both series end together.
    const double t = (gpsReports - ahrsReports + i) * 0.25;
    // The acceleration of a vertical displacement amplitude * cos(omega * t) is that displacement
    // times -omega squared. The division turns m/s² into multiples of gravity.
    period.ahrs.push_back({0.0, AHRS(-amplitude * omega * omega * std::cos(omega * t) / 9.80665)});
  }
  return period;
}

} // namespace

TEST_F(SwellfixControllerTest, PeriodsAreRejectedByCountAndRate) {
  settings.enableSpectrumEvent = true;
  Initialize();
  // Each case fails one test only. 511 samples exceed the 300 expected but not the fixed minimum;
  // 1700 is below 1710, 95 % of 1800. 2100 samples in 1000 s give 2.1 Hz, just the limit for 2 Hz,
  // and 2101 pass it. The last case has all its 1200 samples, but over 1319 s, about 0.91 Hz.
  struct Case {
    const char *name;
    SwellfixController::Period period;
    const char *error; // empty: accepted
  } cases[] = {
      {"511 samples, fewer expected", SystemPeriod(511, 5, 1.0, 510), "ERROR, too few samples"},
      {"below 95 % of the expected", SystemPeriod(1700, 30, 1.0, 1699), "ERROR, too few samples"},
      {"rate exactly 1.05 fs", SystemPeriod(2100, 16, 2.0, 1000), ""},
      {"rate just above 1.05 fs", SystemPeriod(2101, 16, 2.0, 1000), "ERROR, fs above 5%"},
      {"rate below 0.95 fs", SystemPeriod(1200, 20, 1.0, 1319), "ERROR, fs below 5%"},
  };
  for (const Case &c : cases) {
    // The file is removed before each case so that a line left by the previous one cannot satisfy
    // the check.
    std::filesystem::remove(settings.spectrumFileName);
    // The computation is called directly and its output is read as soon as it returns, so no wait
    // is needed.
    controller->ProcessSwellfix(c.period);
    const std::string spectrum = ReadFile(settings.spectrumFileName);
    if (*c.error)
      EXPECT_NE(spectrum.find(std::string("\n") + c.error), std::string::npos) << c.name;
    else
      EXPECT_NE(spectrum.find("\nENERGYSPECTRA,"), std::string::npos) << c.name;
  }
  // The short period is run again to look at its telemetry. A rejected period still sends some,
  // with 9999 in place of wave values, the real sample count, and 1800 - 1700 = 100 gaps.
  controller->ProcessSwellfix(SystemPeriod(1700, 30, 1.0, 1699));
  const Telemetry rejected = LastTelemetry();
  EXPECT_EQ(rejected.waves.Hs, 9999.0);
  EXPECT_EQ(rejected.waves.Dp, 9999.0);
  EXPECT_EQ(rejected.samples, 1700u);
  EXPECT_EQ(rejected.gaps, 100u);
  EXPECT_NEAR(rejected.rate, 1700.0 / 1699, 1e-9);
}

TEST_F(SwellfixControllerTest, TheLibrarySeesTheArraysOfTheInputType) {
  settings.AHRSorientation = 2;
  Initialize();
  // The count of library arrays is taken before the first computation, as the baseline for the
  // leak check at the end.
  const int live = emxLiveArrayCount();
  // Type 5 uses position and vertical acceleration, so the velocity places in the logged list stay
  // empty. 7200 samples span 1799.75 s, which gives the rate 4.000555633.
  controller->ProcessSwellfix(SensorPeriod(5, 7200, 7200));
  EXPECT_TRUE(logger.Contains(Logger::LT_INFO,
                              "Using inputs: Latitude, Longitude, , , Zaccel, , , fs=4.000555633"))
      << logger.Dump();
  EXPECT_FALSE(logger.Contains(Logger::LT_INFO, "Insufficient NED samples"));

  // System fixes at one per second are combined with AHRS data at four per second. The
  // acceleration place in the logged inputs is empty, so only latitude and longitude reach the
  // library.
  SwellfixController::Period systemWithAHRS = SystemPeriod(1800, 30, 1.0, 1799);
  systemWithAHRS.inputType = 6;
  systemWithAHRS.ahrs = SensorPeriod(4, 0, 7200).ahrs;
  controller->ProcessSwellfix(systemWithAHRS);
  EXPECT_TRUE(
      logger.Contains(Logger::LT_INFO, "Using inputs: Latitude, Longitude, , , , , , fs=1"));

  controller->ProcessSwellfix(SensorPeriod(4, 7000, 6900));
  // With series of unequal length, the number of samples reported is that of the shorter one.
  EXPECT_EQ(LastTelemetry().samples, 6900u);
  EXPECT_EQ(emxLiveArrayCount(), live); // every array released after each computation
}

TEST_F(SwellfixControllerTest, ASyntheticSeaGivesItsHeight) {
  settings.AHRSorientation = 2;
  Initialize();
  // Type 4 with both series complete: the height and period found should be the 2 m and 8 s that
  // SensorPeriod was built from, each to within 5 %.
  controller->ProcessSwellfix(SensorPeriod(4, 7200, 7200));
  const Telemetry result = LastTelemetry();
  EXPECT_NEAR(result.waves.Hs, 2.0, 0.1) << logger.Dump();
  EXPECT_NEAR(result.waves.Tp, 8.0, 0.4);
  const std::string processed = ReadFile(settings.processedDataFileName);
  EXPECT_NE(processed.find("\nSWELLFIX,"), std::string::npos);
  const std::string spectrum = ReadFile(settings.spectrumFileName);
  // Looking for the tag behind a line break makes sure that it begins a line and is not matched
  // inside another.
  for (const char *tag :
       {"ENERGYSPECTRA,", "FREQUENCY,", "DIR,", "SPREAD,", "A1,", "B1,", "A2,", "B2,", "CHECK,"})
    EXPECT_NE(spectrum.find(std::string("\n") + tag), std::string::npos) << tag;
}
