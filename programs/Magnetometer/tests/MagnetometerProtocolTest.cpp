#include "MagnetometerProtocol.h"
#include "MagnetometerAlarms.h"
#include "MagnetometerData.h"

#include "MagnetometerSimulator.h"
#include "MagnetometerTesting.h"

#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/MemorySerialPort.h"
#include "TarvoTesting/ThrownText.h"
#include "TarvoTesting/Wait.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

using namespace Brinewright;
using namespace Brinewright::Magnetometer;
using Brinewright::Magnetometer::Testing::MakeRecord;
using Brinewright::Magnetometer::Testing::RecordingAlarmSink;
using Brinewright::Magnetometer::Testing::RecordingLogger;
using Brinewright::MagSim::MagnetometerSimulator;
using Brinewright::Testing::WaitUntil;
using TarvoFramework::Logger;
using TimeComponents = MagnetometerProtocol::TimeComponents;
using namespace std::chrono_literals;

namespace {

// Lines one signal of the protocol delivered.
class LineRecorder {
public:
  void operator()(MagnetometerProtocol &, const timeval &, const std::string &line) {
    std::lock_guard<std::mutex> guard(mutex);
    lines.push_back(line);
  }
  void operator()(MagnetometerProtocol &protocol, const timeval &received,
                  const MagnetometerProtocol::Record &record) {
    (*this)(protocol, received, record.text);
  }
  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> guard(mutex);
    return lines;
  }
  std::size_t Count() const { return Lines().size(); }

private:
  mutable std::mutex mutex;
  std::vector<std::string> lines;
};

void BreakingSubscriber(MagnetometerProtocol &, const timeval &,
                        const MagnetometerProtocol::Record &) {
  throw std::runtime_error("subscriber broke");
}

// What a publish raises when the event manager has gone.
void UnpublishingSubscriber(MagnetometerProtocol &, const timeval &,
                            const MagnetometerProtocol::Record &) {
  throw CORBA::TRANSIENT(omni::TRANSIENT_ConnectFailed, CORBA::COMPLETED_NO);
}

void OddSubscriber(MagnetometerProtocol &, const timeval &, const MagnetometerProtocol::Record &) {
  throw 7;
}

class MagnetometerProtocolTest : public Brinewright::Testing::TempDirTest {
protected:
  MagnetometerProtocolTest() : simulator(tmp.File("magnetometer")) {}

  // The instrument's line as the program configures it, with a quick wake-up
  // (the full one is tested once) and the answer time given.
  std::unique_ptr<MagnetometerProtocol> MakeProtocol(unsigned ackTimeoutMs = 3000,
                                                     unsigned maxTries = 5) {
    MagnetometerProtocolSettings settings;
    TarvoFramework::SerialPortSettings port;
    port.SetPortName(simulator.LinkPath().c_str());
    settings.SetSerialPortSettings(port);
    settings.SetSerialListenerSettings(
        TarvoFramework::SerialListenerSettings(1024, boost::posix_time::milliseconds(20)));
    settings.SetAckTimeoutMS(ackTimeoutMs);
    settings.SetMaxTries(maxTries);
    MagnetometerProtocol::WakeUpTiming quick;
    quick.writes = 2;
    quick.pause = boost::posix_time::milliseconds(10);
    quick.settle = boost::posix_time::milliseconds(200);
    return std::make_unique<MagnetometerProtocol>(logger, settings, alarms, quick);
  }

  // An initialised protocol with both signals recorded.
  void Start(unsigned ackTimeoutMs = 3000, unsigned maxTries = 5) {
    protocol = MakeProtocol(ackTimeoutMs, maxTries);
    records = protocol->SubscribeAsynchronousMessages(std::ref(asynchronous));
    answers = protocol->SubscribeSynchronousMessages(std::ref(synchronous));
    protocol->Initialize();
  }

  void TearDown() override {
    if (protocol)
      protocol->Shutdown();
  }

  // What asking a silent instrument for its time throws, and how often it was asked.
  std::pair<std::string, std::size_t> AskSilentInstrument() {
    simulator.SetSilent(true);
    const std::size_t before = simulator.CountReceived('t');
    const std::string error =
        Brinewright::Testing::ThrownText<std::runtime_error>([&] { protocol->GetTime(); });
    return {error, simulator.CountReceived('t') - before};
  }

  RecordingLogger logger;
  boost::shared_ptr<RecordingAlarmSink> alarms = boost::make_shared<RecordingAlarmSink>();
  MagnetometerSimulator simulator;
  std::unique_ptr<MagnetometerProtocol> protocol;
  LineRecorder asynchronous;
  LineRecorder synchronous;
  boost::shared_ptr<boost::signals2::scoped_connection> records;
  boost::shared_ptr<boost::signals2::scoped_connection> answers;
};

TEST_F(MagnetometerProtocolTest, WakesTheInstrumentWithFourteenCycleOffs) {
  MagnetometerProtocolSettings settings;
  TarvoFramework::SerialPortSettings port;
  port.SetPortName(simulator.LinkPath().c_str());
  settings.SetSerialPortSettings(port);
  protocol = std::make_unique<MagnetometerProtocol>(logger, settings, alarms);
  const auto start = std::chrono::steady_clock::now();
  protocol->Initialize();
  EXPECT_GE(std::chrono::steady_clock::now() - start, 14500ms);
  EXPECT_EQ(simulator.Received(), std::string(14, '0'));
  EXPECT_TRUE(logger.Contains(Logger::LT_INFO, "Flushing port"));
  // The answers to the wake-up were flushed, not taken for answers to come.
  EXPECT_EQ(synchronous.Count(), 0u);
  protocol->StopCycle();
}

TEST_F(MagnetometerProtocolTest, EveryExchangeWorks) {
  Start();
  for (const auto rate : {MagnetometerProtocol::CYCLE_4HZ, MagnetometerProtocol::CYCLE_2HZ,
                          MagnetometerProtocol::CYCLE_1HZ, MagnetometerProtocol::CYCLE_0_3HZ,
                          MagnetometerProtocol::CYCLE_0_2HZ, MagnetometerProtocol::CYCLE_0_1HZ}) {
    SCOPED_TRACE(std::string(1, rate));
    protocol->StartCycle(rate);
    EXPECT_TRUE(simulator.IsCycling());
    protocol->StopCycle();
    EXPECT_FALSE(simulator.IsCycling());
  }

  simulator.SetZeroPressure(7);
  EXPECT_EQ(protocol->ZeroPressureSensor(), 7);
  EXPECT_NE(simulator.Received().find("py"), std::string::npos);

  simulator.SetClockOffset(-3600.0);
  const TimeComponents instrument = protocol->GetTime();
  const auto expected =
      boost::posix_time::microsec_clock::universal_time() - boost::posix_time::hours(1);
  EXPECT_LT(std::abs((instrument.GetPTime() - expected).total_milliseconds()), 1500);

  EXPECT_TRUE(
      logger.Contains(Logger::LT_DEBUG, "MagnetometerProtocol::SendMessage: sending message 't'"));
  EXPECT_TRUE(logger.Contains(Logger::LT_DEBUG,
                              "MagnetometerProtocol::SendMessage: received synchronous message "
                              "'Cycling off' -- MATCHED"));
}

TEST_F(MagnetometerProtocolTest, ClockIsSetOnAWholeSecond) {
  Start();
  simulator.SetClockOffset(1234.5);
  const TimeComponents reported = protocol->SetTime(TimeComponents(TimeComponents::FromClock));

  MagnetometerSimulator::ClockSetting setting;
  ASSERT_TRUE(simulator.LastClockSetting(setting));
  // The digits name the moment they start plus the instrument's latency, and
  // that moment lies on a whole second.
  const auto target = setting.firstDigit + 1150ms;
  const long millisecond =
      std::chrono::duration_cast<std::chrono::milliseconds>(target.time_since_epoch()).count() %
      1000;
  EXPECT_TRUE(millisecond < 100 || millisecond > 900) << millisecond;
  const std::time_t whole = std::chrono::system_clock::to_time_t(target + 500ms);
  EXPECT_EQ(setting.digits, TimeComponents(boost::posix_time::from_time_t(whole)).ToString());
  EXPECT_GE(setting.lastDigit - setting.firstDigit, 950ms); // 100 ms between digits

  // The instrument now keeps the system's time, and says so.
  EXPECT_LT(std::abs(simulator.GetClockOffset()), 0.5);
  const auto now = boost::posix_time::microsec_clock::universal_time();
  EXPECT_LT(std::abs((reported.GetPTime() - now).total_milliseconds()), 1000);
  EXPECT_FALSE(simulator.IsCycling()); // the cycle stays off
}

TEST_F(MagnetometerProtocolTest, BadRatesAreRefusedWithoutAWord) {
  Start();
  const std::size_t before = simulator.Received().size();
  for (const char rate : {'0', '7'}) {
    try {
      protocol->StartCycle(static_cast<MagnetometerProtocol::CommandMessages>(rate));
      FAIL() << "rate " << rate << " accepted";
    } catch (const std::invalid_argument &e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("MagnetometerProtocol::StartCycle: unexpected start command 0x3") +
                    rate);
    }
  }
  protocol->GetTime();
  EXPECT_EQ(simulator.Received().substr(before), "t");
}

TEST_F(MagnetometerProtocolTest, LateAnswerCompletesTheSecondTry) {
  Start(500);
  simulator.SetAnswerDelay(700ms);
  const std::size_t zeros = simulator.CountReceived('0');
  protocol->StopCycle();
  EXPECT_EQ(simulator.CountReceived('0'), zeros + 2);
  EXPECT_EQ(logger.Count("MagnetometerProtocol::SendMessage: read timeout"), 1u);
}

TEST_F(MagnetometerProtocolTest, SilenceFailsAfterEveryTry) {
  Start(100);
  EXPECT_EQ(AskSilentInstrument(), std::make_pair(std::string("MagnetometerProtocol::SendMessage: "
                                                              "for command 't', expected response "
                                                              "was not received after 5 tries"),
                                                  std::size_t(5)));
  EXPECT_TRUE(logger.Contains(Logger::LT_ERROR, "expected response was not received after 5"));
}

TEST_F(MagnetometerProtocolTest, NoTriesStillSendsOnce) {
  Start(100, 0);
  EXPECT_EQ(AskSilentInstrument(), std::make_pair(std::string("MagnetometerProtocol::SendMessage: "
                                                              "for command 't', expected response "
                                                              "was not received after 1 tries"),
                                                  std::size_t(1)));
}

TEST_F(MagnetometerProtocolTest, ExchangesNeedAnOpenLine) {
  protocol = MakeProtocol();
  EXPECT_THROW(protocol->StopCycle(), std::runtime_error);
  protocol->Shutdown(); // harmless before Initialize
  EXPECT_TRUE(logger.Contains(Logger::LT_INFO, "MagnetometerProtocol::Shutdown already shut down"));

  protocol->Initialize();
  try {
    protocol->Initialize();
    FAIL() << "initialised twice";
  } catch (const std::runtime_error &e) {
    EXPECT_EQ(std::string(e.what()), "MagnetometerProtocol::Initialize: : already initialized");
  }
  protocol->Shutdown();
  try {
    protocol->GetTime();
    FAIL() << "exchange after shutdown";
  } catch (const std::runtime_error &e) {
    EXPECT_EQ(std::string(e.what()),
              "MagnetometerProtocol::SendMessage: instance is not initialized");
  }
  // A shut-down protocol opens the line anew.
  protocol->Initialize();
  protocol->GetTime();
}

TEST_F(MagnetometerProtocolTest, MissingPortLeavesNothingOpen) {
  MagnetometerProtocolSettings settings;
  TarvoFramework::SerialPortSettings port;
  port.SetPortName(tmp.File("no-such-device").c_str());
  settings.SetSerialPortSettings(port);
  MagnetometerProtocol missing(logger, settings, alarms);
  EXPECT_THROW(missing.Initialize(), std::exception);
  EXPECT_FALSE(missing.IsInitialized());
  EXPECT_TRUE(
      logger.Contains(Logger::LT_ERROR, "During MagnetometerProtocol::Initialize, caught "));
}

TEST_F(MagnetometerProtocolTest, RecordsArriveWhateverTheBursts) {
  // The listener ends a burst after a gap of at least 100 ms (its reads count
  // in tenths of a second), so split parts go 300 ms apart, within a period.
  struct Case {
    const char *name;
    MagnetometerSimulator::RecordDelivery delivery;
    MagnetometerProtocol::CommandMessages rate;
  };
  const Case cases[] = {
      {"whole", MagnetometerSimulator::RecordDelivery::Whole, MagnetometerProtocol::CYCLE_4HZ},
      {"split", MagnetometerSimulator::RecordDelivery::Split, MagnetometerProtocol::CYCLE_2HZ},
      {"joined", MagnetometerSimulator::RecordDelivery::Joined, MagnetometerProtocol::CYCLE_4HZ},
  };
  Start();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    simulator.SetRecordDelivery(c.delivery, 300ms);
    const std::size_t before = asynchronous.Count();
    const std::size_t sentBefore = simulator.RecordsSent();
    protocol->StartCycle(c.rate);
    ASSERT_TRUE(WaitUntil([&] { return asynchronous.Count() >= before + 4; }));
    protocol->StopCycle();
    // Every record published is whole, and none was published twice.
    const auto lines = asynchronous.Lines();
    for (std::size_t i = before; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].size(), 69u) << lines[i];
      EXPECT_NO_THROW(MagnetometerData data(lines[i]));
      if (i > before) {
        EXPECT_NE(lines[i], lines[i - 1]);
      }
    }
    EXPECT_LE(lines.size() - before, simulator.RecordsSent() - sentBefore);
  }
  EXPECT_EQ(logger.Count("incorrect length"), 0u);
  EXPECT_TRUE(logger.Contains(Logger::LT_INFO, "(Mag) Received asynch message '*"));
  EXPECT_TRUE(logger.Contains(Logger::LT_INFO, "(Mag) Received response message 'Cycling off'"));
}

TEST_F(MagnetometerProtocolTest, NulLineIsDroppedWithAnAlarm) {
  Start();
  protocol->setLatAndLong(60.5, 25.25);
  simulator.CorruptNextRecords(1);
  protocol->StartCycle(MagnetometerProtocol::CYCLE_4HZ);
  ASSERT_TRUE(WaitUntil([&] { return asynchronous.Count() >= 2; }));
  protocol->StopCycle();

  ASSERT_EQ(alarms->Alarms().size(), 1u);
  const auto alarm = alarms->Alarms()[0];
  EXPECT_EQ(alarm.number, GARBLED_MESSAGE);
  EXPECT_EQ(alarm.text, "Garbled message received from Magnetometer");
  EXPECT_EQ(alarm.type, AT_REPORT_EVENT);
  EXPECT_EQ(alarm.latitude, 60.5);
  EXPECT_EQ(alarm.longitude, 25.25);
  EXPECT_EQ(logger.Count("(Mag) Ignoring a message because it found a null character in the "
                         "line '*"),
            1u);
  for (const std::string &line : asynchronous.Lines())
    EXPECT_EQ(line.size(), 69u);
}

TEST_F(MagnetometerProtocolTest, RecordOfSeventyCharactersIsNeverPublished) {
  Start();
  const std::string record = MakeRecord();
  simulator.Send(record + "x\r\n");
  simulator.Send(record + "\r\n");
  ASSERT_TRUE(WaitUntil([&] { return asynchronous.Count() == 1; }));
  EXPECT_EQ(asynchronous.Lines()[0], record);
  EXPECT_TRUE(
      logger.Contains(Logger::LT_WARNING,
                      "(Mag) Ignoring asynch message of incorrect length (70): '" + record + "x'"));
}

TEST_F(MagnetometerProtocolTest, FailingSubscriberDoesNotStopTheLine) {
  Start();
  auto failing = protocol->SubscribeAsynchronousMessages(&BreakingSubscriber);
  simulator.Send(MakeRecord() + "\r\n");
  simulator.SendBanner();
  ASSERT_TRUE(WaitUntil([&] { return synchronous.Count() >= 1; }));
  EXPECT_TRUE(logger.Contains(Logger::LT_ERROR, "(Mag) Exception occurred subscriber broke"));
  EXPECT_NE(synchronous.Lines()[0].find("Serial Number"), std::string::npos);
  failing.reset();

  // A CORBA failure is logged with its cause; only what is no exception at all is unknown.
  const struct {
    MagnetometerProtocol::RecordSignal::slot_function_type subscriber;
    const char *line;
  } cases[] = {
      {&UnpublishingSubscriber, "(Mag) Exception occurred CORBA::TRANSIENT, minor code 0x"},
      {&OddSubscriber, "(Mag) Unknown Exception occurred."},
  };
  for (const auto &c : cases) {
    auto other = protocol->SubscribeAsynchronousMessages(c.subscriber);
    simulator.Send(MakeRecord() + "\r\n");
    EXPECT_TRUE(WaitUntil([&] { return logger.Contains(Logger::LT_ERROR, c.line); }))
        << logger.Dump();
  }
  // The line still works for exchanges.
  protocol->GetTime();
}

TEST(MagnetometerMatcherTest, ZeroPressureAnswers) {
  struct Case {
    const char *line;
    bool accepted;
    unsigned millivolts;
  };
  const Case cases[] = {
      {"Zero pressure is 012mV", true, 12},  {"Zero pressure is 999mV", true, 999},
      {"Zero pressure is 12 mV", false, 0}, // same length, digits elsewhere
      {"Zero pressure is 0012mV", false, 0}, {"Zero pressure is 012mv", false, 0},
      {"zero pressure is 012mV", false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    MagnetometerProtocol::PressureHelper matcher(nullptr);
    EXPECT_EQ(matcher.matches(c.line), c.accepted);
    EXPECT_EQ(matcher.GetZeroPressureMV(), c.millivolts);
  }

  MagnetometerProtocol::TimeHelper time;
  EXPECT_FALSE(time.matches("Time: 14.123/01:02:03"));
  EXPECT_FALSE(time.matches("Time: 14.123-01:02:03.4"));
  // The prompt of a clock setting means nothing to a reading.
  EXPECT_FALSE(time.matches("Enter Julian date and time (jjjyyHHMMSS)"));
  EXPECT_TRUE(time.matches("Time: 14.123/01:02:03.4"));
  EXPECT_EQ(time.GetReceivedTime().ToString(), "12314010203");
}

// Every wait of the protocol ends at the stop: the wake (its 14 pauses of a second), an
// exchange's wait for its answer, the clock setting's pauses. Each case starts an operation
// on a thread of its own, begins the stop (the program's, or the instrument's through
// Interrupt) once the operation waits, and measures how long the operation takes to unwind.
struct StopCase {
  const char *name;
  bool fullWake;         // the instrument's own wake-up pacing, else a quick one
  bool silent;           // an instrument that never answers
  bool programStop;      // the program's stop begins, else the protocol is interrupted
  char waitFor;          // the command the instrument must have received before the stop
  std::size_t waitCount; // how many of them
  const char *operation; // "wake" or "time"
  const char *cutText;   // what the exception names
};

class MagnetometerProtocolStopTest : public MagnetometerProtocolTest,
                                     public ::testing::WithParamInterface<StopCase> {
protected:
  std::unique_ptr<MagnetometerProtocol> MakeStoppable(bool fullWake) {
    MagnetometerProtocolSettings settings;
    TarvoFramework::SerialPortSettings port;
    port.SetPortName(simulator.LinkPath().c_str());
    settings.SetSerialPortSettings(port);
    settings.SetSerialListenerSettings(
        TarvoFramework::SerialListenerSettings(1024, boost::posix_time::milliseconds(20)));
    settings.SetAckTimeoutMS(3000);
    settings.SetMaxTries(5); // 15 s of tries with a silent instrument
    MagnetometerProtocol::WakeUpTiming timing;
    if (!fullWake) {
      timing.writes = 2;
      timing.pause = boost::posix_time::milliseconds(10);
      timing.settle = boost::posix_time::milliseconds(200);
    }
    return std::make_unique<MagnetometerProtocol>(logger, settings, alarms, timing,
                                                  TarvoFramework::OpenSerialPort, stop);
  }

  TarvoFramework::StopWait stop;
};

TEST_P(MagnetometerProtocolStopTest, TheOperationUnwindsAtOnce) {
  const StopCase &c = GetParam();
  protocol = MakeStoppable(c.fullWake);
  const bool wake = std::string(c.operation) == "wake";
  if (!wake)
    protocol->Initialize();
  simulator.SetSilent(c.silent);
  const std::size_t before = simulator.CountReceived(c.waitFor);
  std::atomic<long> woken{-1};
  auto operation = std::async(std::launch::async, [&] {
    const long before = Brinewright::Testing::ThreadWakeUps();
    try {
      if (wake)
        protocol->Initialize();
      else
        protocol->GetTime();
    } catch (...) {
      woken = Brinewright::Testing::ThreadWakeUps() - before;
      throw;
    }
  });
  ASSERT_TRUE(
      WaitUntil([&] { return simulator.CountReceived(c.waitFor) >= before + c.waitCount; }, 10s))
      << simulator.Received();
  const auto begun = std::chrono::steady_clock::now();
  if (c.programStop)
    stop.Begin(begun + 10s);
  else
    protocol->Interrupt();
  ASSERT_EQ(operation.wait_for(10s), std::future_status::ready);
  const auto took = std::chrono::steady_clock::now() - begun;
  std::cerr << c.name << ": unwound in "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
  // At once, far short of the wake's 14 s or the tries' 15 s; loose for a loaded machine.
  EXPECT_LT(took, 3s);
  try {
    operation.get();
    ADD_FAILURE() << "the operation ran to its end";
  } catch (const MagnetometerProtocol::Interrupted &e) {
    EXPECT_NE(std::string(e.what()).find(c.cutText), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(c.programStop ? ": the program is stopping"
                                                       : ": the instrument is being stopped"),
              std::string::npos)
        << e.what();
  }
  if (wake) {
    // The wake was abandoned: fewer than its writes, nothing left open or initialised.
    EXPECT_LT(simulator.CountReceived('0'), 14u);
    EXPECT_FALSE(protocol->IsInitialized());
    protocol.reset();
    MagnetometerProtocolTest::Start(); // the line is free again
    EXPECT_TRUE(protocol->IsInitialized());
    return;
  }
  EXPECT_LT(simulator.CountReceived('t') - before, 5u);
  // The wait for an answer is woken by the answer, the stop and Interrupt, never by a timer:
  // a few wake-ups per try at most, where one that looked every 50 ms would count dozens.
  EXPECT_GE(woken.load(), 0);
  EXPECT_LE(woken.load(), 12);
  // A later exchange is refused at once; only the stop's own cycle-off still goes out.
  EXPECT_THROW(protocol->StartCycle(MagnetometerProtocol::CYCLE_1HZ),
               MagnetometerProtocol::Interrupted);
  const std::size_t offs = simulator.CountReceived('0');
  simulator.SetSilent(false);
  protocol->StopCycleWithin(1500);
  EXPECT_EQ(simulator.CountReceived('0'), offs + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MagnetometerProtocolStopTest,
    ::testing::Values(StopCase{"TheProgramsStopDuringTheWake", true, false, true, '0', 2, "wake",
                               "MagnetometerProtocol::Initialize: the wake was cut short after "},
                      StopCase{"TheProgramsStopDuringTheWakeOfASilentInstrument", true, true, true,
                               '0', 3, "wake",
                               "MagnetometerProtocol::Initialize: the wake was cut short after "},
                      StopCase{"AnInterruptDuringTheWake", true, false, false, '0', 2, "wake",
                               "MagnetometerProtocol::Initialize: the wake was cut short after "},
                      StopCase{"TheProgramsStopDuringTheTriesOfASilentInstrument", false, true,
                               true, 't', 2, "time", "the exchange of command 't' was cut short"},
                      StopCase{"AnInterruptDuringTheTriesOfASilentInstrument", false, true, false,
                               't', 1, "time", "the exchange of command 't' was cut short"}),
    [](const ::testing::TestParamInfo<StopCase> &info) { return std::string(info.param.name); });

// A start that the stop overtook opens nothing: the instrument hears nothing.
TEST_F(MagnetometerProtocolTest, AStartAfterTheStopBeganOpensNothing) {
  TarvoFramework::StopWait stop;
  stop.Begin(std::chrono::steady_clock::now() + 10s);
  MagnetometerProtocolSettings settings;
  TarvoFramework::SerialPortSettings port;
  port.SetPortName(simulator.LinkPath().c_str());
  settings.SetSerialPortSettings(port);
  MagnetometerProtocol stopped(logger, settings, alarms, MagnetometerProtocol::WakeUpTiming(),
                               TarvoFramework::OpenSerialPort, stop);
  const auto begun = std::chrono::steady_clock::now();
  EXPECT_EQ(Brinewright::Testing::ThrownText<MagnetometerProtocol::Interrupted>(
                [&] { stopped.Initialize(); }),
            "MagnetometerProtocol::Initialize: not started: the program is stopping");
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 1s);
  EXPECT_FALSE(stopped.IsInitialized());
  EXPECT_EQ(simulator.Received(), "");
}

// The clock setting's pauses (the wait for the whole second, the gaps between digits) end
// at the stop: the setting is abandoned with what was sent so far.
TEST(MagnetometerTimeHelperTest, TheClockSettingEndsAtAPauseTheStopCuts) {
  struct Case {
    const char *name;
    unsigned pausesAllowed; // the pauses that run their time before the stop cuts one
    std::size_t digitsSent;
    const char *cutText;
  };
  const Case cases[] = {
      {"before the first digit", 0, 0, "cut short before its first digit"},
      {"after three digits", 3, 3, "cut short after 3 of its 11 digits"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const auto port = boost::make_shared<Brinewright::Testing::MemorySerialPort>();
    unsigned gaps = 0;
    // A pause before any digit went out is the wait for the whole second.
    MagnetometerProtocol::TimeHelper matcher(
        TimeComponents(boost::posix_time::time_from_string("2014-05-03 01:02:03.000")), port,
        [&](std::chrono::milliseconds) {
          if (port->Written().empty())
            return c.pausesAllowed > 0;
          return ++gaps < c.pausesAllowed;
        });
    const std::string error = Brinewright::Testing::ThrownText<MagnetometerProtocol::Interrupted>(
        [&] { matcher.matches("Enter Julian date and time (jjjyyHHMMSS)"); });
    EXPECT_NE(error.find(c.cutText), std::string::npos) << error;
    EXPECT_EQ(port->Written().size(), c.digitsSent) << port->Written();
  }
}

TEST(MagnetometerSimulatorTest, RecordsHaveTheInstrumentsLayout) {
  const auto time = std::chrono::system_clock::from_time_t(1399078923) + 450ms;
  const std::string record = MagnetometerSimulator::FormatRecord(time, 52123.4567, "W  G");
  ASSERT_EQ(record.size(), 69u);
  const MagnetometerData data(record);
  EXPECT_EQ(data.getRawDate(), "14.123");
  EXPECT_EQ(data.getRawTime(), "01:02:03.4");
  EXPECT_DOUBLE_EQ(data.getMagField(), 52123.4567);
  EXPECT_TRUE(data.weakSignalReceived());
  EXPECT_TRUE(data.gradientConditionsReceived());
  EXPECT_FALSE(data.poorReadingReceived());
}

} // namespace
