// The controller against the simulated instrument on a pseudo-terminal: the
// start-up dialogue, settings polls, samples and their files, power, the
// two timers and shutdown.
#include "LaserdiffControllerFixture.h"

#include "Tidings/events/GPSSampleEvent.h"

#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"

#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/MemorySerialPort.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/Wait.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <thread>

using namespace Brinewright;
using namespace Brinewright::Laserdiff;
using Brinewright::LaserdiffSim::LaserdiffSimulator;
using Brinewright::Testing::ReadFile;
using Brinewright::Testing::RecordingLogger;
using Brinewright::Testing::WaitUntil;
using TarvoFramework::Logger;
typedef std::chrono::milliseconds Millis;

namespace {

using LaserdiffTesting::LaserdiffControllerTest;

// The settings of a default object as the command lines that push them. The order counts, since
// the tests compare whole sequences.
const std::vector<std::string> defaultLines = {"OM=0", "ST=0", "TD=0", "SP=0", "PD=0",
                                               "SI=0", "MA=0", "BI=0", "SB=0", "SM=1",
                                               "AS=0", "BB=0", "XR=1"};

// Counts overlapping matches too, because the search goes on one character after the last hit:
// "aa" is found twice in "aaa".
std::size_t Count(const std::string &text, const std::string &part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

// The last line gets its line end as well, so that several samples can be joined into one stream.
std::string Joined(const std::vector<std::string> &lines) {
  std::string text;
  for (const std::string &line : lines)
    text += line + "\r\n";
  return text;
}

TEST_F(LaserdiffControllerTest, AnInstrumentAtItsPromptGetsItsSettingsAndIsPolled) {
  Start(true);
  Initialize();
  EXPECT_EQ(LASERDIFF_ON, controller->GetInstrumentStatus());
  // A break is the byte 0x03, and the start-up opens with five of them, before the first command.
  EXPECT_EQ(std::string(5, '\x03'), simulator->Received().substr(0, 5));
  std::vector<std::string> expected = defaultLines;
  // After the thirteen pushed settings the controller asks back: SM and AS without a value, then
  // "DS 1 ", whose trailing space belongs to the command.
  expected.insert(expected.end(), {"SM", "AS", "DS 1 "});
  EXPECT_EQ(expected, PushedAndPolled());
  // Auto start is off in the default settings, so the instrument is left at its prompt.
  EXPECT_EQ(0u, simulator->CountCommands("GO"));
  EXPECT_EQ("1234", controller->GetSerialNumber());
  // The configured settings became the user settings.
  EXPECT_TRUE(std::filesystem::exists(tmp.File("Laserdiff-user.xml")));
  EXPECT_TRUE(logger.Contains(Logger::LT_DEBUG, "Initialize() DONE"));
}

TEST_F(LaserdiffControllerTest, AutoStartSendsGoUntilTheInstrumentSamples) {
  LaserdiffSettings instrument;
  instrument.SetAutoStart(true);
  settings.SetInstrumentSettings(instrument);
  Start(true);
  Initialize();
  EXPECT_EQ("1", simulator->GetSetting("AS"));
  // One GO is enough here: the simulator starts to sample on it, and the controller stops
  // repeating the command.
  EXPECT_EQ(1u, simulator->CountCommands("GO"));
  EXPECT_EQ(LASERDIFF_SAMPLING, controller->GetInstrumentStatus());
}

// The line hangs up while the instrument samples, and the instrument comes back at the same path
// from a power cycle, at its prompt: while the line is away the status names it; once it is back
// the instrument is started again.
TEST_F(LaserdiffControllerTest, APowerCycledInstrumentBehindAReturnedLineSamplesAgain) {
  LaserdiffSettings instrument;
  instrument.SetAutoStart(true);
  settings.SetInstrumentSettings(instrument);
  Start(true);
  Initialize();
  ASSERT_EQ(LASERDIFF_SAMPLING, controller->GetInstrumentStatus());

  // Destroying the simulator closes its end of the pseudo-terminal, which the controller sees as a
  // hang-up.
  simulator.reset();
  ASSERT_TRUE(Testing::WaitUntil(
      [&] { return logger.Count("reopening it until the device is back") == 1; }));
  EXPECT_EQ(LASERDIFF_OFF, controller->GetInstrumentStatus());
  // The status is asked for as a command, because the answer's text gives the reason for OFF,
  // which the status value alone cannot.
  LaserdiffController::ParsingContext context(*controller, "Laserdiff --status",
                                              LaserdiffCommandID());
  const std::string away = controller->SendCommand(context);
  EXPECT_NE(away.find("OFF: the line " + tmp.File("ttyLISST") + " has hung up"), std::string::npos)
      << away;

  Start(true);
  // Pins the new instrument at its prompt, so that the sampling awaited below is a real change and
  // not the state it began in.
  ASSERT_EQ(LaserdiffSimulator::State::On, simulator->GetState());
  EXPECT_TRUE(Testing::WaitUntil(
      [&] { return simulator->GetState() == LaserdiffSimulator::State::Sampling; }));
  EXPECT_TRUE(
      Testing::WaitUntil([&] { return controller->GetInstrumentStatus() == LASERDIFF_SAMPLING; }));
  // The fault reported while the line was away must not outlive its return.
  EXPECT_TRUE(controller->GetLineFault().empty());
}

TEST_F(LaserdiffControllerTest, ASilentInstrumentEndsOff) {
  // Without power the simulator answers nothing. The controller sends commands only after an
  // answer to its breaks, so the five breaks are everything that goes out.
  Start(false);
  Initialize();
  EXPECT_EQ(LASERDIFF_OFF, controller->GetInstrumentStatus());
  EXPECT_TRUE(simulator->Commands().empty());
  EXPECT_EQ(5u, simulator->CountBreaks());
  EXPECT_TRUE(logger.Contains(Logger::LT_DEBUG,
                              "LaserdiffController::Initialize() end instrument sleep check"));
}

// On an in-memory line: the wake-up breaks go out, and a silent instrument that then starts
// sampling has its samples written, whatever the pieces the bytes come in.
TEST_F(LaserdiffControllerTest, AnInMemoryLineCarriesBreaksOutAndSamplesIn) {
  const auto line = boost::make_shared<Brinewright::Testing::MemorySerialPort>();
  // The factory ignores the port settings and hands out the test's own port. Both sides hold the
  // same object, so the test can feed bytes in and read what was written. Start() is not called,
  // and simulator stays null.
  openPort = [line](const TarvoFramework::SerialPortSettings &, Logger &) { return line; };
  Initialize();
  EXPECT_EQ(LASERDIFF_OFF, controller->GetInstrumentStatus());
  EXPECT_EQ(std::string(5, '\x03'), line->Written());

  // The announcement is cut in the middle: the controller has to collect bytes up to the line end
  // before it compares the text.
  line->Feed("Checking Start ");
  line->Feed("Conditions...\r\n");
  ASSERT_TRUE(WaitUntil([&] { return controller->GetInstrumentStatus() == LASERDIFF_SAMPLING; }));
  const std::string samples = Joined(LaserdiffSimulator::SampleLines(0, 40, false)) +
                              Joined(LaserdiffSimulator::SampleLines(1, 40, false));
  // Pieces of 97 bytes take no account of line ends, so numbers and even "\r\n" can be split
  // between two of them. The last piece is shorter, as substr() stops at the end.
  for (std::size_t at = 0; at < samples.size(); at += 97)
    line->Feed(samples.substr(at, 97));
  // A sample in the file closes with an empty line, so counting "\n\r\n" counts the samples
  // written.
  ASSERT_TRUE(WaitUntil([&] { return Count(SampleFile(), "\n\r\n") == 2u; }));
  EXPECT_EQ(2u, Count(ReadFile(tmp.File("raw.log")), "\n"));
  EXPECT_EQ(40u, controller->GetLastSample().size());
}

// The start-up tells sleeping from switched off, and does so without waking the instrument: after
// its breaks the simulator still sleeps and has received no command.
TEST_F(LaserdiffControllerTest, ASleepingInstrumentStaysAsleep) {
  Start(false);
  simulator->Sleep();
  Initialize();
  EXPECT_EQ(LASERDIFF_SLEEPING, controller->GetInstrumentStatus());
  EXPECT_TRUE(simulator->Commands().empty());
  EXPECT_EQ(LaserdiffSimulator::State::Sleeping, simulator->GetState());
}

TEST_F(LaserdiffControllerTest, WakeUpBreaksUntilThePromptAndPolls) {
  Start(false);
  simulator->Sleep();
  // Eight breaks are more than the five of the start-up, so the instrument is still asleep when
  // WakeUp() is called.
  simulator->SetBreaksToWake(8);
  Initialize();
  ASSERT_EQ(LASERDIFF_SLEEPING, controller->GetInstrumentStatus());
  EXPECT_TRUE(controller->WakeUp());
  EXPECT_EQ(LASERDIFF_ON, controller->GetInstrumentStatus());
  // The start-up found a sleeping instrument and polled nothing, so this one poll belongs to
  // WakeUp().
  EXPECT_EQ(1u, simulator->CountCommands("DS 1 "));
}

TEST_F(LaserdiffControllerTest, WithoutPollRoundsTheStartFails) {
  // The number of tries bounds the poll rounds: with zero there is no round, the settings stay
  // unknown, and Initialize() must throw instead of reporting success.
  settings.SetNoResponseTries(0);
  Start(true);
  Make();
  try {
    controller->Initialize();
    FAIL() << "Initialize succeeded without a settings poll";
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ("Unable to get current instrument settings", e.what());
  }
  EXPECT_FALSE(controller->Initialized());
  // Nothing is left open: a second controller can have the line.
  controller.reset();
  settings.SetNoResponseTries(3);
  Initialize();
  EXPECT_EQ(LASERDIFF_ON, controller->GetInstrumentStatus());
}

TEST_F(LaserdiffControllerTest, ABadSettingsValueIsLoggedAndTheNextLineHandled) {
  Start(true);
  simulator->SetBadNumbers(true);
  Initialize();
  EXPECT_EQ(LASERDIFF_ON, controller->GetInstrumentStatus());
  EXPECT_TRUE(logger.Contains(Logger::LT_WARNING,
                              " OnLineMachineFeed() settings value 'SI = ten' does not convert"));
  // The free memory still arrives, so one value that does not convert costs only its own line and
  // not the rest of the answer.
  EXPECT_EQ(120, controller->GetInstrumentSettings(true).GetFreeMemory());
}

TEST_F(LaserdiffControllerTest, SamplesAreReportedInBurstsAndAllWritten) {
  // The twelve samples below are 60 s apart and span 11 * 60 = 660 s. The first five are reported
  // and the other seven only written.
  settings.SetSummaryDataReportIntervalSeconds(600);
  Start(true);
  Initialize();
  std::mutex mutex;
  std::vector<unsigned> reported;
  std::vector<std::size_t> sizes;
  const auto connection = controller->SubscribeProcessedSampleSignal(
      [&](LaserdiffControllerBase0 &, std::vector<std::string> &sample, const std::string &serial,
          double, double, unsigned number) {
        // The slot may run on the controller's thread while the test waits, so both vectors are
        // guarded.
        std::lock_guard<std::mutex> lock(mutex);
        reported.push_back(number);
        sizes.push_back(sample.size());
        EXPECT_EQ("1234", serial);
      });
  simulator->Send("Checking Start Conditions...\r\n");
  ASSERT_TRUE(WaitUntil([&] { return controller->GetInstrumentStatus() == LASERDIFF_SAMPLING; }));
  for (int minute = 0; minute < 12; ++minute) {
    // The clock is set before the sample goes out, and the wait below keeps it there until the
    // sample is written; otherwise a sample could be handled at a later minute's time.
    now = 1000000 + 60 * minute;
    simulator->Send(Joined(LaserdiffSimulator::SampleLines(minute, 40, false)));
    ASSERT_TRUE(WaitUntil([&] { return Count(SampleFile(), "\n\r\n") == minute + 1u; })) << minute;
  }
  {
    // Not held while calling the controller: its slots take this lock under the controller's.
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(std::vector<unsigned>({1, 2, 3, 4, 5}), reported);
    EXPECT_EQ(std::vector<std::size_t>(5, 40), sizes);
  }
  const std::string samples = SampleFile();
  EXPECT_EQ("\n\r\n", samples.substr(samples.size() - 3));
  // The instrument ends its lines with "\r\n", the file ends value lines with a bare "\n". The
  // "\r\n" that remain are those of the closing empty lines, so both counts are equal.
  EXPECT_EQ(0u, Count(samples, "\r\n") - Count(samples, "\n\r\n"));
  EXPECT_EQ(12u, Count(ReadFile(tmp.File("raw.log")), "\n"));
  EXPECT_EQ(40u, controller->GetLastSample().size());
}

// A sample subscriber that waits for a telemetry-rate change (slow storage
// while "--telemetry rate=N" arrives): the change takes the user-settings
// lock and then the line lock, so the sample must not be handled under the
// line lock. Before one lock order this hung for good.
TEST_F(LaserdiffControllerTest, ASampleSubscriberAndATelemetryRateChangeDoNotDeadlock) {
  Start(true);
  Initialize();
  std::atomic<int> handled{0};
  const auto connection = controller->SubscribeProcessedSampleSignal(
      [&](LaserdiffControllerBase0 &c, std::vector<std::string> &, const std::string &, double,
          double, unsigned) {
        // The change runs on a second thread and is joined inside the slot. If the slot were
        // called with a lock that SetTelemetryRate() needs, join() would not return, and handled
        // would stay 0. A call on the slot's own thread would not show this with a recursive lock.
        std::thread command([this] { controller->SetTelemetryRate(5); });
        command.join();
        // A subscriber may also call back into the controller from its own thread.
        c.GetBackgroundFileNameAndPath();
        ++handled;
      });
  simulator->Send("Checking Start Conditions...\r\n");
  simulator->Send(Joined(LaserdiffSimulator::SampleLines(0, 40, false)));
  ASSERT_TRUE(WaitUntil([&] { return handled == 1; }));
  EXPECT_TRUE(WaitUntil([&] { return Count(SampleFile(), "\n\r\n") == 1; }));
}

TEST_F(LaserdiffControllerTest, ASampleWhoseReportCannotBePublishedIsWrittenAllTheSame) {
  Start(true);
  Initialize();
  // What the program's publish raises once the event manager is gone.
  std::atomic<int> reports{0};
  const auto connection = controller->SubscribeProcessedSampleSignal(
      [&reports](LaserdiffControllerBase0 &, std::vector<std::string> &, const std::string &,
                 double, double, unsigned) {
        ++reports;
        // The exception leaves the slot and has to be stopped by the controller, sample by sample:
        // it must neither end the reading thread nor drop the rest of the burst.
        throw CORBA::TRANSIENT(0, CORBA::COMPLETED_NO);
      });
  simulator->Send("Checking Start Conditions...\r\n");
  ASSERT_TRUE(WaitUntil([&] { return controller->GetInstrumentStatus() == LASERDIFF_SAMPLING; }));
  std::string burst; // one burst: the samples after a failed report are handled too
  for (int n = 0; n < 4; ++n)
    burst += Joined(LaserdiffSimulator::SampleLines(n, 40, false));
  simulator->Send(burst);
  ASSERT_TRUE(WaitUntil([&] { return Count(SampleFile(), "\n\r\n") == 4u; })) << logger.Dump();
  EXPECT_EQ(4u, Count(ReadFile(tmp.File("raw.log")), "\n"));
  // The files are written before the report: the last report may still be on its way.
  EXPECT_TRUE(WaitUntil([&] {
    return reports.load() == 4 &&
           logger.Matching(Logger::LT_ERROR, "sample subscriber caught CORBA::TRANSIENT").size() ==
               4u;
  })) << reports.load()
      << "\n"
      << logger.Dump();
}

TEST_F(LaserdiffControllerTest, ASampleThatCannotBeProcessedIsLoggedNotLost) {
  Start(true);
  Initialize();
  simulator->Send("Checking Start Conditions...\r\n");
  // Three samples: one with 30 values instead of 40, one of full length holding a value that is no
  // number, and a good one. They arrive in order, so once the third is in the file the first two
  // have been dealt with.
  simulator->Send(Joined(LaserdiffSimulator::SampleLines(0, 30, false)));
  simulator->Send(Joined(LaserdiffSimulator::SampleLines(1, 40, true)));
  simulator->Send(Joined(LaserdiffSimulator::SampleLines(2, 40, false)));
  ASSERT_TRUE(WaitUntil([&] { return Count(SampleFile(), "\n\r\n") == 1; }));
  const std::vector<std::string> errors =
      logger.Matching(Logger::LT_ERROR, " ParseLaserdiffSample(): sample ");
  ASSERT_EQ(2u, errors.size());
  // The log entry carries the values themselves, so the data of a rejected sample can still be
  // recovered from it.
  EXPECT_NE(std::string::npos,
            errors[0].find("sample 1 not written (ProcessSample error), 30 values: 400 390"));
  EXPECT_NE(std::string::npos, errors[1].find(" 351abc "));
}

TEST_F(LaserdiffControllerTest, GpsPositionsStampTheRawRecords) {
  Start(true);
  Initialize();
  Tidings::GPSSampleEvent sample(broker);
  sample.SetGPS(59.25, -10.5, 7);
  controller->OnGPSSampleEvent(sample);
  // An event without a position must not clear the one received before; the record below still
  // shows 59.25 and -10.5, with five decimals each.
  controller->OnGPSSampleEvent(Tidings::GPSSampleEvent(broker)); // no position: kept
  simulator->Send("Checking Start Conditions...\r\n");
  simulator->Send(Joined(LaserdiffSimulator::SampleLines(0, 40, false)));
  // The raw record is written after the sample file's: wait for it on its own.
  const auto raw = [&] {
    return std::filesystem::exists(tmp.File("raw.log")) ? ReadFile(tmp.File("raw.log")) : "";
  };
  EXPECT_TRUE(WaitUntil([&] {
    return raw().find(" 59.25000 -10.50000 1234 40.0 ") != std::string::npos;
  })) << raw();
}

TEST_F(LaserdiffControllerTest, PowerFollowsTheBoardsSupply) {
  Start(false);
  Initialize();
  ASSERT_EQ(LASERDIFF_OFF, controller->GetInstrumentStatus());
  std::vector<bool> switched;
  const auto connection =
      controller->SubscribePowerSignal([&](LaserdiffControllerBase0 &, bool on) {
        switched.push_back(on);
        if (on)
          simulator->PowerOn();
        else
          simulator->PowerOff();
      });
  controller->PowerOn();
  EXPECT_EQ(LASERDIFF_ON, controller->GetInstrumentStatus());
  const std::size_t breaks = simulator->CountBreaks();
  controller->PowerOff();
  EXPECT_EQ(LASERDIFF_OFF, controller->GetInstrumentStatus());
  // PowerOff() checks its result with a break. The instrument is dead by then, so the first
  // unanswered break settles it.
  EXPECT_EQ(breaks + 1, simulator->CountBreaks());
  EXPECT_EQ(std::vector<bool>({true, false}), switched);
}

// Nobody subscribes to the power signal here, so asking for power changes nothing and both calls
// have to give up with an exception.
TEST_F(LaserdiffControllerTest, PowerThatDoesNotSwitchFails) {
  timing.second = Millis(50); // eight rounds of waits
  Start(false);
  Initialize();
  try {
    controller->PowerOn();
    FAIL() << "PowerOn succeeded with no instrument";
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ("Power On to Sub Payload Failed", e.what());
  }
  simulator->PowerOn(); // on, and the board's switch does nothing
  // The controller finds the instrument by itself, without a new Initialize(). PowerOff() needs it
  // on and answering to have something to fail at.
  ASSERT_TRUE(WaitUntil([&] { return controller->GetInstrumentStatus() == LASERDIFF_ON; }));
  const std::size_t breaks = simulator->CountBreaks();
  try {
    controller->PowerOff();
    FAIL() << "PowerOff succeeded with an answering instrument";
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ("Power Off to Sub Payload Failed", e.what());
  }
  // An instrument that keeps answering gets one break in each of the eight rounds, against the
  // single one that suffices when the supply really goes off.
  EXPECT_EQ(breaks + 8, simulator->CountBreaks());
}

TEST_F(LaserdiffControllerTest, AnIdleInstrumentIsPutToSleepOnlyWhenOn) {
  // Long enough that the start-up dialogue, slow on a loaded machine, is never idle that long.
  timing.second = Millis(1000);
  settings.SetTimeToSleepSeconds(1);
  // The sleep handler waits this long after "ZZ"; one second keeps the later timer rounds close
  // together.
  settings.SetResponseTimeoutSeconds(1);
  Start(true);
  Initialize();
  ASSERT_TRUE(WaitUntil([&] { return controller->GetInstrumentStatus() == LASERDIFF_SLEEPING; }));
  EXPECT_EQ(1u, simulator->CountCommands("ZZ"));
  // Asleep, the timer only re-arms.
  ASSERT_TRUE(WaitUntil([&] { return logger.Count(" OnSleepTimer") >= 3; }));
  EXPECT_EQ(1u, simulator->CountCommands("ZZ"));
}

TEST_F(LaserdiffControllerTest, ASilentInstrumentIsMarkedOff) {
  timing.second = Millis(10); // the watchdog runs 300 s at least
  // With a second of 10 ms the watchdog's period is at least 300 * 10 ms = 3 s, and this timeout
  // is 100 * 10 ms = 1 s. The limit of 20 s below leaves room for both.
  settings.SetResponseTimeoutSeconds(100);
  Start(true);
  Initialize();
  ASSERT_EQ(LASERDIFF_ON, controller->GetInstrumentStatus());
  // The instrument keeps its power but stops answering, so only the watchdog can notice.
  simulator->SetSilent(true);
  ASSERT_TRUE(WaitUntil([&] { return controller->GetInstrumentStatus() == LASERDIFF_OFF; },
                        std::chrono::seconds(20)));
  EXPECT_TRUE(logger.Contains(Logger::LT_DEBUG, " OnCommunicationsTimer"));
}

TEST_F(LaserdiffControllerTest, AnIdleInstrumentThatAnswersStaysOn) {
  timing.second = Millis(10); // the watchdog runs 300 s at least
  settings.SetResponseTimeoutSeconds(100);
  Start(true);
  Initialize();
  const std::size_t breaks = simulator->CountBreaks();
  ASSERT_TRUE(WaitUntil([&] { return logger.Count(" OnCommunicationsTimer") >= 2; },
                        std::chrono::seconds(20)));
  // Silence alone does not mark the instrument off: the watchdog sends breaks first, and an answer
  // keeps the status on. Two rounds are awaited to see that the timer is armed again.
  EXPECT_LT(breaks, simulator->CountBreaks());
  EXPECT_EQ(LASERDIFF_ON, controller->GetInstrumentStatus());
}

TEST_F(LaserdiffControllerTest, ShutdownWithPendingTimersIsClean) {
  settings.SetTimeToSleepSeconds(1);
  Start(true);
  Initialize();
  controller->Shutdown();
  // Shutdown() has to bear repetition, since the fixture's destructor calls it once more on a
  // controller a test has already shut down.
  controller->Shutdown();
  controller->Send("ZZ\n"); // no port: nothing sent, nothing broken
  controller->SendBreak();
  const std::size_t breaks = simulator->CountBreaks();
  controller.reset();
  // Destroying a controller that is already shut down sends nothing more to the instrument.
  EXPECT_EQ(breaks, simulator->CountBreaks());
}

TEST_F(LaserdiffControllerTest, ShutdownWhileATimerWaits) {
  settings.SetTimeToSleepSeconds(1);
  settings.SetResponseTimeoutSeconds(100); // the sleep handler waits 20 s after "ZZ"
  Start(true);
  Initialize();
  // Once "ZZ" has arrived the sleep handler has begun its 20 s wait, which is the moment the
  // shutdown has to interrupt.
  ASSERT_TRUE(WaitUntil([&] { return simulator->CountCommands("ZZ") >= 1; }));
  const auto started = std::chrono::steady_clock::now();
  controller->Shutdown();
  controller.reset();
  // Ten seconds is half the handler's wait: staying below it shows that Shutdown() cuts the wait
  // short and does not sit it out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST_F(LaserdiffControllerTest, PersistingSettersKeepTheUserSettingsFile) {
  Start(true);
  Initialize();
  // Two threads change different fields of the same file. A setter that saved an outdated copy
  // would undo the other's change, so both last values must be in the file: "other29.txt" and 900
  // + 29 = 929.
  std::thread other([this] {
    for (int i = 0; i < 30; ++i)
      controller->SetTelemetryRate(900 + i);
  });
  for (int i = 0; i < 30; ++i)
    controller->SetSampleFilename("other" + std::to_string(i) + ".txt");
  other.join();
  controller->SetTimeToSleep(1200);
  controller->SetBackgroundFileName("background_SN-1234_2024-03-05-14-07-09.asc");
  controller->SetFactoryFileName("factory.asc");

  // Read back from the file and not from the controller, to see what a restart would find.
  LaserdiffControllerSettings stored;
  stored.Load(tmp.File("Laserdiff-user.xml"), false);
  EXPECT_EQ("other29.txt", stored.GetOutputFileName());
  EXPECT_EQ(929u, stored.GetSummaryDataReportIntervalSeconds());
  EXPECT_EQ(1200u, stored.GetTimeToSleepSeconds());
  EXPECT_EQ("other29.txt", controller->GetSampleFilename());
  EXPECT_EQ(tmp.Path() + "/factory.asc", controller->GetFactoryFileNameAndPath());
  EXPECT_EQ("2024-03-05-14-07-09", controller->GetBackgroundFileTimeStamp());
}

TEST(LaserdiffControllerPartsTest, CommunicationsPeriod) {
  const struct {
    std::int32_t interval;
    std::uint32_t period;
  } cases[] = {{0, 300}, {60, 300}, {-5, 300}, {300, 300}, {301, 301}, {600, 600}};
  // The period is the interval with a floor of 300 s: 300 stays, 301 is the first to pass through.
  // The interval is signed, and -5 must give 300 and not wrap round to a huge unsigned period.
  for (const auto &c : cases)
    EXPECT_EQ(c.period, LaserdiffController::CommunicationsPeriodSeconds(c.interval)) << c.interval;
}

TEST(LaserdiffControllerPartsTest, BackgroundFileTimeStamp) {
  const struct {
    const char *name;
    const char *stamp;
  } cases[] = {{"background_SN-1234_2024-03-05-14-07-09.asc", "2024-03-05-14-07-09"},
               {"", "noBgFileSpecified"},
               {"background.asc", "noTimeStampOnBgFile"},
               {"SN.a", ""},
               {"bg_SN_x", ""}};
  for (const auto &c : cases)
    EXPECT_EQ(c.stamp, LaserdiffController::BackgroundFileTimeStamp(c.name)) << c.name;
}

} // namespace
