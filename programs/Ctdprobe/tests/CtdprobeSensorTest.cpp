// The CTD sensor's dialogue against the simulated instrument on a pseudo-terminal.
#include "CtdprobeSensor.h"

#include "CtdSimulator.h"

#include "TarvoFramework/stop/StopWait.h"

#include "TarvoTesting/MemorySerialPort.h"
#include "TarvoTesting/PtyInstrument.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/TalkingReopenings.h"
#include "TarvoTesting/TempDir.h"
#include "TarvoTesting/Wait.h"

#include <gtest/gtest.h>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/make_shared.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace Brinewright;
using Brinewright::Ctdprobe::CtdprobeSensor;
using Brinewright::CtdSim::CtdSimulator;
using Brinewright::CtdSim::PacedLink;
using Brinewright::CtdSim::pacedLinks;
using TarvoFramework::Logger;

namespace {

// Short budgets: the simulator answers at once or not at all.
CtdprobeSensor::Timing FastTiming() {
  // Fields not set here, awakeSec among them, keep their defaults. The paced-link tests pass a
  // plain Timing() instead, because their answers take longer than some of these budgets.
  CtdprobeSensor::Timing timing;
  timing.wakeTryMs = 300;
  timing.commandTryMs = 1000;
  timing.statusTryMs = 1000;
  timing.attemptWakeMs = 300;
  timing.baudChangeMs = 1000;
  return timing;
}

// Gives each test its own simulator behind a link in a temporary directory. The settings name that
// link at 9600 baud whatever rate the simulator is given, so a derived fixture can set up a
// mismatch by passing another rate.
class CtdprobeSensorTest : public ::testing::Test {
protected:
  explicit CtdprobeSensorTest(unsigned instrumentBaud = 9600)
      : simulator(temp.File("ctd"), instrumentBaud) {
    TarvoFramework::SerialPortSettings port;
    port.SetPortName(simulator.LinkPath().c_str());
    port.SetBaudRate(TarvoFramework::ISerialPort::BR_9600);
    settings.SetSerialPortSettings(port);
  }

  ~CtdprobeSensorTest() override {
    // Destroyed before the dump, so that whatever the sensor logs while closing is printed too.
    sensor.reset();
    if (::testing::Test::HasFailure())
      std::cerr << logger.Dump();
  }

  // A sensor without communication.
  CtdprobeSensor &Sensor(const CtdprobeSensor::Timing &timing = FastTiming()) {
    sensor = std::make_unique<CtdprobeSensor>(settings, logger, timing);
    sensor->Initialize();
    return *sensor;
  }

  // Throws instead of using ASSERT_TRUE, which works only in functions returning void. The
  // exception fails the calling test and carries the log as its message.
  CtdprobeSensor &Connected(const CtdprobeSensor::Timing &timing = FastTiming()) {
    Sensor(timing);
    if (!sensor->EstablishComms(true))
      throw std::runtime_error("no communication:\n" + logger.Dump());
    return *sensor;
  }

  // Waits for the entry, since data that arrives asynchronously may be logged after the call that
  // caused it has returned.
  bool Logged(Logger::LogType type, const std::string &text) {
    return Brinewright::Testing::WaitUntil([&] { return logger.Contains(type, text); });
  }

  // The handler keeps a reference to the counter, so the counter has to outlive the subscription;
  // the tests declare it first. It is atomic because the handler can run on a thread other than
  // the one that reads it.
  static TarvoFramework::SignalConnection CountSamplesWithReading(CtdprobeSensor &ctd,
                                                                  std::atomic<int> &samples) {
    return ctd.asynchronousSampleSubscriber.Subscribe(
        [&samples](CtdprobeSensor &, const CtdprobeSensor::Sample &sample) {
          if (sample.HaveReading())
            ++samples;
        });
  }

  // Members are built in this order and destroyed in reverse. The directory must exist before the
  // simulator's initializer asks for a file in it, and the sensor comes last because it uses the
  // logger.
  Brinewright::Testing::TempDir temp;
  Brinewright::Testing::RecordingLogger logger;
  CtdSimulator simulator;
  Ctdprobe::CtdprobeSensorSettings settings;
  std::unique_ptr<CtdprobeSensor> sensor;
};

TEST_F(CtdprobeSensorTest, EstablishesAtTheConfiguredRateAndForcesSettings) {
  CtdprobeSensor &ctd = Connected();
  EXPECT_TRUE(ctd.IsPortOpen());
  EXPECT_TRUE(ctd.IsPowered());
  // The status request is the probe that proves the rate, and the five settings follow it in a
  // fixed order. An exact comparison also catches an additional or repeated command.
  const std::vector<std::string> expected = {
      "ds", "autorun=n", "outputexecutedtag=n", "outputformat=1", "rs232forceon=n", "txrealtime=y"};
  EXPECT_EQ(expected, simulator.Commands()) << "no other rate tried, no rate change";
}

TEST_F(CtdprobeSensorTest, LoggingInstrumentIsStoppedBeforeTheSettings) {
  // Set before connecting, so that the first status answer already reports logging and the stop
  // has to come between the probe and the settings.
  simulator.SetLogging(true);
  Connected();
  const std::vector<std::string> commands = simulator.Commands();
  // Has to end the test when it fails, since the three elements are read by index next.
  ASSERT_GE(commands.size(), 3u);
  EXPECT_EQ("ds", commands[0]);
  EXPECT_EQ("stop", commands[1]);
  EXPECT_EQ("autorun=n", commands[2]);
  EXPECT_FALSE(simulator.IsLogging());
}

TEST_F(CtdprobeSensorTest, ReplyInOneBlock) {
  CtdprobeSensor &ctd = Connected();
  const std::string reply = ctd.SendCommand("ds", true);
  // The echo of the command, its line end and the closing prompt are cut off, while the line end
  // of the last status line stays in the reply.
  EXPECT_TRUE(boost::algorithm::starts_with(reply, "CtdProbe V 2.5.2")) << reply;
  EXPECT_TRUE(boost::algorithm::ends_with(reply, " seconds\r\n")) << reply;
}

// The instrument pauses longer than the listener's gap twice inside its answer: the answer is
// still the one from the echo to the prompt, and none of it goes the asynchronous way.
TEST_F(CtdprobeSensorTest, ReplyInThreeBlocksIsOneReply) {
  CtdprobeSensor &ctd = Connected();
  simulator.SetReplyDelivery(CtdSimulator::ReplyDelivery::ThreeBlocks);
  // In this delivery the line end after the echo stays at the front of the reply, which is not so
  // when it comes in one block.
  EXPECT_EQ("\r\nCtdProbe V 2.5.2  SERIAL NO. 01906001\r\nvbatt = 12.4, vlith = 8.6\r\nstatus = "
            "not logging\r\nsample interval = 10 seconds\r\n",
            ctd.SendCommand("ds", true));
  // The log writes line ends as escapes, so a block that went astray could begin in either of
  // these two ways.
  EXPECT_FALSE(logger.Contains(Logger::LT_DEBUG, "OnAsynchronousData: 'CtdProbe"));
  EXPECT_FALSE(logger.Contains(Logger::LT_DEBUG, "OnAsynchronousData: '\\r\\nCtdProbe"));
}

TEST_F(CtdprobeSensorTest, SampleBeforeTheEchoBecomesAnAsynchronousSample) {
  CtdprobeSensor &ctd = Connected();
  std::atomic<int> samples{0};
  TarvoFramework::SignalConnection connection = CountSamplesWithReading(ctd, samples);
  simulator.SetReplyDelivery(CtdSimulator::ReplyDelivery::SampleFirst);
  const std::string reply = ctd.SendCommand("ds", true);
  // The sample sent ahead of the echo must not show up in the reply; it has to reach the
  // subscriber instead.
  EXPECT_TRUE(boost::algorithm::starts_with(reply, "CtdProbe")) << reply;
  EXPECT_TRUE(Brinewright::Testing::WaitUntil([&] { return samples == 1; }));
}

// However the sample lines arrive (one burst for all, one each, noise between them), each
// gives one sample, with its own readings.
TEST_F(CtdprobeSensorTest, EverySampleLineOfABurstIsASample) {
  CtdprobeSensor &ctd = Connected();
  // The handler appends on another thread while the wait below reads the vector, so both take this
  // lock.
  std::mutex mutex;
  std::vector<float> pressures;
  TarvoFramework::SignalConnection connection = ctd.asynchronousSampleSubscriber.Subscribe(
      [&](CtdprobeSensor &, const CtdprobeSensor::Sample &sample) {
        std::lock_guard<std::mutex> guard(mutex);
        pressures.push_back(sample.pressure);
      });
  const std::vector<std::string> lines{CtdSimulator::FormatSample(1, false) + "\r\n",
                                       CtdSimulator::FormatSample(2, true) + "\r\n",
                                       CtdSimulator::FormatSample(3, false) + "\r\n"};
  simulator.Send(lines[0] + "\x01~noise\r\n" + lines[1] + lines[2]);
  EXPECT_TRUE(Brinewright::Testing::WaitUntil([&] {
    std::lock_guard<std::mutex> guard(mutex);
    // The pressure of simulated sample n is 10 + n / 4, so 1, 2 and 3 give 10.25, 10.5 and 10.75.
    // These are exact in a float, which makes plain equality usable. The noise line must add
    // nothing, since a fourth element would break the match.
    return pressures == std::vector<float>{10.25f, 10.5f, 10.75f};
  }));
}

TEST_F(CtdprobeSensorTest, WithoutWaitingForThePromptTheReplyIsEmpty) {
  CtdprobeSensor &ctd = Connected();
  // With false the call returns without collecting the answer, which arrives later and is treated
  // like unrequested data.
  EXPECT_EQ("", ctd.SendCommand("ds", false));
  EXPECT_TRUE(Logged(Logger::LT_DEBUG, "OnAsynchronousData: 'CtdProbe V 2.5.2"))
      << "the reply goes the asynchronous way";
}

TEST_F(CtdprobeSensorTest, ErrorElementsRaiseByType) {
  CtdprobeSensor &ctd = Connected();
  // The type given by the instrument selects the exception: "invalid argument" becomes
  // std::invalid_argument and FAILED becomes std::runtime_error. The two standard classes are not
  // derived from each other, so a caller that handles one does not catch the other.
  simulator.SetErrorReply("getcd", "invalid argument", "no such thing");
  simulator.SetErrorReply("ds", "FAILED", "busy");
  try {
    ctd.GetConfigurationData();
    FAIL() << "no exception";
  } catch (const std::invalid_argument &e) {
    EXPECT_STREQ("Sensor returned invalid argument: no such thing", e.what());
  }
  try {
    ctd.GetDisplayStatus();
    FAIL() << "no exception";
  } catch (const std::invalid_argument &) {
    FAIL() << "another type is no invalid argument";
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ("Sensor returned FAILED: busy", e.what());
  }
  EXPECT_TRUE(logger.Contains(Logger::LT_ERROR, "Sensor returned FAILED: busy"));
  // Connecting has already sent one ds, which is subtracted here.
  EXPECT_EQ(1u, simulator.CountCommand("ds") - 1) << "an error reply is not retried";
}

TEST_F(CtdprobeSensorTest, MissingEndTagIsTriedFiveTimes) {
  CtdprobeSensor &ctd = Connected();
  EXPECT_NE(std::string::npos, ctd.GetStatusData().find("</StatusData>"));
  simulator.SetOmitStatusEndTag(true);
  try {
    ctd.GetStatusData();
    FAIL() << "no exception";
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ("SendCommand: no response to 'getsd' after 5 attempts", e.what());
  }
  // One successful request before the end tag was switched off, and five attempts after it.
  EXPECT_EQ(6u, simulator.CountCommand("getsd"));
  EXPECT_TRUE(logger.Contains(Logger::LT_ERROR,
                              "Throwing SendCommand: no response to 'getsd' after 5 attempts"));
}

TEST_F(CtdprobeSensorTest, StatusDataIsCutAtTheLineEndAfterTheEndTag) {
  CtdprobeSensor &ctd = Connected();
  const std::string status = ctd.GetStatusData();
  EXPECT_TRUE(boost::algorithm::starts_with(status, "<StatusData")) << status;
  // The reply ends with the tag itself, unlike the display status, which keeps its last line end.
  EXPECT_TRUE(boost::algorithm::ends_with(status, "</StatusData>")) << status;
}

TEST_F(CtdprobeSensorTest, WakesOnlyAfterSilenceOrQuiescence) {
  CtdprobeSensor &ctd = Connected();
  // Connecting wakes the instrument too, so the checks compare with the count reached here.
  const std::size_t afterConnecting = simulator.WakeUps();
  ctd.GetDisplayStatus();
  EXPECT_EQ(afterConnecting, simulator.WakeUps()) << "heard from moments ago";
  // The capitals show that the quiescence command is recognised in any letter case. Its reply is
  // empty, and from then on the sensor has to take the instrument for asleep, however recently it
  // was heard.
  EXPECT_EQ("", ctd.SendLowLevelCommand("QS"));
  EXPECT_EQ(afterConnecting, simulator.WakeUps());
  ctd.GetDisplayStatus();
  EXPECT_EQ(afterConnecting + 1, simulator.WakeUps()) << "asleep after qs";
}

TEST_F(CtdprobeSensorTest, WakesAfterTheAwakeTimeHasPassed) {
  CtdprobeSensor::Timing timing = FastTiming();
  // Shortened to 0.3 seconds so that the pause of 0.4 seconds or more below outlasts it.
  timing.awakeSec = 0.3;
  CtdprobeSensor &ctd = Connected(timing);
  const std::size_t before = simulator.WakeUps();
  const auto quiet = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
  // Serves as a pause and a check in one. The condition can only become true after 400 ms, and
  // only if a wake-up was seen, so a false result after 500 ms means that the sensor did not wake
  // the instrument without being asked.
  ASSERT_FALSE(Brinewright::Testing::WaitUntil(
      [&] { return std::chrono::steady_clock::now() > quiet && simulator.WakeUps() != before; },
      std::chrono::milliseconds(500)));
  ctd.GetDisplayStatus();
  EXPECT_EQ(before + 1, simulator.WakeUps());
}

TEST_F(CtdprobeSensorTest, SilentInstrumentIsNotReacting) {
  CtdprobeSensor &ctd = Connected();
  // Puts the instrument to sleep as far as the sensor knows, so the next command has to begin with
  // a wake-up. It is this wake-up that stays unanswered, hence a message about the sensor and not
  // about the command.
  ctd.SendLowLevelCommand("qs");
  simulator.SetSilent(true);
  try {
    ctd.GetDisplayStatus();
    FAIL() << "no exception";
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ("Sensor is not reacting", e.what());
  }
}

// The stop wakes an exchange's wait for a silent instrument: it ends at once, long before its
// minute, told as the stop's, and the waiting thread did not wake meanwhile to look at it.
TEST_F(CtdprobeSensorTest, TheStopEndsTheWaitForASilentInstrumentAtOnce) {
  TarvoFramework::StopWait stop;
  // The sensor is not handed a stop object. Making this one the process's stop is what lets Begin
  // reach the wait inside the exchange.
  const TarvoFramework::StopWait::Keeper process = TarvoFramework::StopWait::MakeProcessStop(stop);
  CtdprobeSensor::Timing timing = FastTiming();
  // One minute, against the three seconds allowed below, so an early end cannot come from the
  // exchange's own time limit.
  timing.commandTryMs = 60000;
  timing.statusTryMs = 60000;
  CtdprobeSensor &ctd = Connected(timing);
  simulator.SetSilent(true);
  // Connecting has already logged this text, so only an entry beyond this count proves that the
  // new command went out.
  const std::size_t before = logger.Count("Sending ds\\r");
  // Stays at -1 unless the exchange ends with an exception, which the lower bound at the end
  // relies on.
  std::atomic<long> woken{-1};
  auto exchange = std::async(std::launch::async, [&] {
    // Read inside the task, because the count belongs to the calling thread and this is the one
    // that waits.
    const long wakeUps = Brinewright::Testing::ThreadWakeUps();
    try {
      ctd.SendLowLevelCommand("ds");
    } catch (const std::runtime_error &e) {
      woken = Brinewright::Testing::ThreadWakeUps() - wakeUps;
      return std::string(e.what());
    }
    return std::string("answered");
  });
  // The result is kept and asserted only after the stop has begun. Returning from the test here
  // would destroy the future, and the destructor of a future from std::async blocks until the task
  // ends, which could take the full minute.
  const bool sent =
      Brinewright::Testing::WaitUntil([&] { return logger.Count("Sending ds\\r") > before; });
  // Long enough for a wait that looks at the stop on a timer to wake several times.
  TarvoFramework::StopWait().SleepFor(std::chrono::milliseconds(600));
  const auto begun = std::chrono::steady_clock::now();
  stop.Begin(begun + std::chrono::seconds(10));
  ASSERT_TRUE(sent);
  ASSERT_EQ(exchange.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(3));
  EXPECT_NE(exchange.get().find("the program is stopping"), std::string::npos);
  // The write of the command and the stop's wake; a few more at most for the log's lock.
  EXPECT_GE(woken.load(), 0);
  EXPECT_LE(woken.load(), 6);
}

TEST_F(CtdprobeSensorTest, ClosedPortCannotBeWritten) {
  // Initialised but without communication, so no port is open and the write has to be refused with
  // an exception.
  CtdprobeSensor &ctd = Sensor();
  try {
    ctd.DoWrite("ds\r");
    FAIL() << "no exception";
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ("DoWrite: no serial port", e.what());
  }
}

// The instrument talks at 115200 baud while the inherited settings still ask for 9600.
class CtdprobeFastInstrumentTest : public CtdprobeSensorTest {
protected:
  CtdprobeFastInstrumentTest() : CtdprobeSensorTest(115200) {}
};

TEST_F(CtdprobeFastInstrumentTest, IsFoundAndSwitchedToTheConfiguredRate) {
  CtdprobeSensor &ctd = Connected();
  EXPECT_EQ(9600u, simulator.GetBaud());
  // The rate command goes out first at 115200, where the instrument was heard, and again once both
  // sides are at 9600.
  EXPECT_EQ(2u, simulator.CountCommand("baudrate=9600")) << "once at each rate";
  EXPECT_EQ(1u, simulator.CountCommand("ds")) << "heard only at 115200";
  simulator.SetReplyDelivery(CtdSimulator::ReplyDelivery::Whole);
  EXPECT_NE(std::string::npos, ctd.GetDisplayStatus().find("status = not logging"))
      << "the link now works at 9600";
  EXPECT_TRUE(logger.Contains(Logger::LT_DEBUG, "TryComms(38400): false"));
}

TEST_F(CtdprobeSensorTest, InvalidConfiguredRateFallsBackTo9600) {
  // Changed before Connected builds the sensor from these settings. The instrument is at 9600 from
  // the start, so falling back to that rate needs no command to change it.
  TarvoFramework::SerialPortSettings port = settings.GetSerialPortSettings();
  port.SetBaudRate(TarvoFramework::ISerialPort::BR_19200);
  settings.SetSerialPortSettings(port);
  Connected();
  EXPECT_TRUE(logger.Contains(Logger::LT_WARNING,
                              "Desired baud rate (19200) is invalid: selecting 9600 baud instead"));
  EXPECT_EQ(0u, simulator.CountCommand("baudrate=9600"));
}

TEST_F(CtdprobeSensorTest, SilentInstrumentIsNotEstablished) {
  simulator.SetSilent(true);
  // A failed search is reported by the return value, not by an exception. The log entry shows that
  // the search got as far as 115200 before giving up.
  EXPECT_FALSE(Sensor().EstablishComms(true));
  EXPECT_TRUE(logger.Contains(Logger::LT_DEBUG, "TryComms(115200): false"));
}

TEST_F(CtdprobeSensorTest, RawCommandsOnlyFromTheAllowedList) {
  CtdprobeSensor &ctd = Connected();
  const std::string config = ctd.SendLowLevelCommand("GETCD");
  EXPECT_NE(std::string::npos, config.find("<ConfigurationData")) << config;
  EXPECT_EQ(1u, simulator.CountCommand("GETCD")) << "sent in its own letter case";
  struct Case {
    std::string command;
    std::string text;
  };
  // Apart from letter case the match is exact: a blank after ds is enough for a refusal. The
  // command start is refused here although StartAutonomousSampling sends it. The refusal repeats
  // the text with quotes and tabs escaped.
  const Case refused[] = {
      {"start", "SendLowLevelCommand: 'start' is not a supported command"},
      {"say \"hi\"\t", "SendLowLevelCommand: 'say \\\"hi\\\"\\t' is not a supported command"},
      {"ds ", "SendLowLevelCommand: 'ds ' is not a supported command"},
  };
  // Taken after the accepted GETCD, so an equal count at the end means that the refusals came
  // before anything was written.
  const std::size_t sent = simulator.Commands().size();
  for (const Case &c : refused) {
    try {
      ctd.SendLowLevelCommand(c.command);
      ADD_FAILURE() << "accepted " << c.command;
    } catch (const std::invalid_argument &e) {
      EXPECT_EQ(c.text, e.what());
    }
  }
  EXPECT_EQ(sent, simulator.Commands().size()) << "nothing written";
}

TEST_F(CtdprobeSensorTest, PumpStatusOutsideTheThreeIsRefused) {
  CtdprobeSensor &ctd = Connected();
  ctd.SetPump(CtdprobeSensor::PUMP_FAST);
  EXPECT_EQ("pumpfast", simulator.PumpState());
  const std::size_t sent = simulator.Commands().size();
  try {
    // The cast makes a value beyond the three named ones. It must be refused before anything is
    // sent, and the log shows it as "3?" where a known value appears by name.
    ctd.SetPump(static_cast<CtdprobeSensor::PumpStatus>(3));
    FAIL() << "no exception";
  } catch (const std::invalid_argument &e) {
    EXPECT_STREQ("SetPump: no such pump status (3)", e.what());
  }
  EXPECT_EQ(sent, simulator.Commands().size());
  EXPECT_TRUE(logger.Contains(Logger::LT_DEBUG, "SetPump(3?)"));
  EXPECT_TRUE(logger.Contains(Logger::LT_DEBUG, "SetPump(PUMP_FAST)"));
}

TEST_F(CtdprobeSensorTest, SetTimeWritesMonthDayYearAndTime) {
  CtdprobeSensor &ctd = Connected();
  ctd.SetTime(2024, 3, 5, 7, 8, 9);
  // The digits run month, day, year, hour, minute, second, padded with zeros: 03 05 2024 07 08 09.
  EXPECT_EQ("03052024070809", simulator.LastDateTime());
  ctd.SetTime();
  // Without arguments the time comes from the clock, so only the length can be checked: 2 + 2 + 4
  // + 2 + 2 + 2 = 14 digits.
  EXPECT_EQ(14u, simulator.LastDateTime().size());
}

TEST_F(CtdprobeSensorTest, TolerantStartAndStop) {
  CtdprobeSensor &ctd = Connected();
  // The instrument refuses a stop while idle and a start while logging. The flag set to true
  // accepts that refusal, and false turns it into a runtime_error. The calls below go through both
  // refusals and both successes, each depending on the state left by the one before.
  EXPECT_NO_THROW(ctd.StopAutonomousSampling(true)) << "refused in capitals: not logging";
  EXPECT_THROW(ctd.StopAutonomousSampling(false), std::runtime_error);
  ctd.StartAutonomousSampling(false);
  EXPECT_TRUE(simulator.IsLogging());
  EXPECT_TRUE(logger.Contains(Logger::LT_INFO, "Note: sampling STARTED"));
  EXPECT_NO_THROW(ctd.StartAutonomousSampling(true));
  EXPECT_THROW(ctd.StartAutonomousSampling(false), std::runtime_error);
  ctd.StopAutonomousSampling(false);
  EXPECT_TRUE(logger.Contains(Logger::LT_INFO, "Note: sampling STOPPED"));
}

// On an in-memory line that echoes each command and ends its reply with the prompt, as the
// instrument does: the sensor wakes it, forces its settings, gets replies and samples.
TEST_F(CtdprobeSensorTest, AnInMemoryLineCarriesTheDialogueAndTheSamples) {
  const auto line = boost::make_shared<Brinewright::Testing::MemorySerialPort>();
  // Shared with the responder because a command may be spread over several writes, and the part
  // received so far has to last from one call to the next.
  const auto pending = std::make_shared<std::string>(); // a command line still being written
  line->Respond([pending](const std::string &written) {
    std::string answer;
    for (char byte : written) {
      // Backspaces and line feeds are dropped, so they cannot become part of a command; only the
      // carriage return completes one.
      if (byte == '\x08' || byte == '\n')
        continue;
      if (byte != '\r') {
        *pending += byte;
        continue;
      }
      const std::string command = *pending;
      pending->clear();
      // A carriage return with nothing before it is a wake-up and is answered by the prompt alone.
      // Other lines are echoed first, and the ds answer says "not logging", so connecting has
      // nothing to stop.
      if (command.empty())
        answer += "\r\nS>";
      else if (command == "ds")
        answer += "ds\r\nCtdProbe V 2.5.2  SERIAL NO. 01906001\r\nstatus = not logging\r\n"
                  "sample interval = 10 seconds\r\nS>";
      else
        answer += command + "\r\n\r\nS>";
    }
    return answer;
  });
  // The last argument supplies the port in place of a real device. It returns the same line on
  // each call, and its check fails the test if a rate other than 9600 is asked for.
  sensor = std::make_unique<CtdprobeSensor>(
      settings, logger, FastTiming(),
      [line](const TarvoFramework::SerialPortSettings &port, Logger &) {
        EXPECT_EQ(TarvoFramework::ISerialPort::BR_9600, port.GetBaudRate());
        return line;
      });
  sensor->Initialize();
  ASSERT_TRUE(sensor->EstablishComms(true)) << line->Written();
  EXPECT_NE(line->Written().find("autorun=n\r"), std::string::npos) << line->Written();
  const std::string reply = sensor->SendCommand("ds", true);
  EXPECT_TRUE(boost::algorithm::starts_with(reply, "CtdProbe V 2.5.2")) << reply;
  EXPECT_TRUE(boost::algorithm::ends_with(
      reply, "status = not logging\r\nsample interval = 10 seconds\r\n"))
      << reply;

  std::atomic<int> samples{0};
  TarvoFramework::SignalConnection connection = CountSamplesWithReading(*sensor, samples);
  const std::string lines =
      CtdSimulator::FormatSample(1, true) + "\r\n" + CtdSimulator::FormatSample(2, true) + "\r\n";
  // The cut after ten characters falls inside the first sample line. Both parts have to be joined
  // again, and the second part also completes the next line, so the count must reach two.
  line->Feed(lines.substr(0, 10));
  line->Feed(lines.substr(10));
  EXPECT_TRUE(Brinewright::Testing::WaitUntil([&] { return samples == 2; })) << samples;
}

TEST_F(CtdprobeSensorTest, LoggedSamplesArriveAsynchronously) {
  CtdprobeSensor &ctd = Connected();
  std::atomic<int> samples{0};
  TarvoFramework::SignalConnection connection = ctd.asynchronousSampleSubscriber.Subscribe(
      [&](CtdprobeSensor &, const CtdprobeSensor::Sample &sample) {
        // Counts only samples with an oxygen value, which a line of three numbers would not give.
        if (CtdprobeSensor::Sample::HaveReading(sample.disOxyHz))
          ++samples;
      });
  simulator.SetSamplePeriod(CtdSimulator::Millis(400));
  ctd.StartAutonomousSampling(true);
  EXPECT_TRUE(Brinewright::Testing::WaitUntil([&] { return samples >= 3; }));
  ctd.StopAutonomousSampling(true);
}

// An instrument that streams its samples with no pause at all never lets the line go quiet:
// each sample still arrives as its line completes, and replies still end at their prompt.
TEST_F(CtdprobeSensorTest, SamplesStreamedWithoutPauseArriveAsTheyComplete) {
  TarvoFramework::SerialListenerSettings listener = settings.GetSerialListenerSettings();
  // With a sample each millisecond, a quiet of 100 ms does not occur while the instrument logs.
  // Samples can then only arrive if the end of a line is enough to pass them on.
  listener.SetIntercharacterGapTimeout(boost::posix_time::milliseconds(100));
  settings.SetSerialListenerSettings(listener);
  CtdprobeSensor &ctd = Connected();
  std::atomic<int> samples{0};
  TarvoFramework::SignalConnection connection = CountSamplesWithReading(ctd, samples);
  simulator.SetSamplePeriod(CtdSimulator::Millis(1));
  ctd.StartAutonomousSampling(false);
  EXPECT_TRUE(Brinewright::Testing::WaitUntil([&] { return samples >= 50; })) << samples;
  // With false an unrecognised answer would throw, so this also checks that the reply is found
  // within the stream.
  ctd.StopAutonomousSampling(false);
  EXPECT_FALSE(simulator.IsLogging());
}

TEST_F(CtdprobeSensorTest, UploadsAndRecords) {
  CtdprobeSensor &ctd = Connected();
  const auto samples = ctd.UploadSamples(3);
  // Three sample lines, each with its line end, split into four parts, the last of them empty.
  ASSERT_EQ(4u, samples->size()) << "the reply's last line end gives a last empty sample";
  EXPECT_TRUE((*samples)[0].HaveReading());
  EXPECT_FALSE((*samples)[3].HaveReading());
  const auto headers = ctd.UploadHeaders();
  ASSERT_EQ(2u, headers->size());
  EXPECT_EQ(121u, (*headers)[1].firstSample);
  EXPECT_EQ("low battery", (*headers)[1].stopState);
  const CtdprobeSensor::HardwareData hardware = ctd.GetHarwareData();
  EXPECT_EQ("01906001", hardware.mainSensor.serialNumber);
  EXPECT_EQ(1u, hardware.externalSensors.size());
  EXPECT_TRUE(ctd.SampleNow(true).HaveReading());
}

// Each test runs once for each entry of pacedLinks. The pacing is set in the constructor, before a
// sensor exists, so even the first probe is answered at that pace.
class CtdprobePacedLinkTest : public CtdprobeSensorTest,
                              public ::testing::WithParamInterface<PacedLink> {
protected:
  CtdprobePacedLinkTest() { simulator.SetPacing(GetParam().pacing); }

  // Every published sample's line, in order, and how many an exchange passed on.
  struct Published {
    std::mutex mutex;
    std::vector<std::string> lines;
    std::size_t fromExchanges = 0;
  };

  // Must be called on the thread that later runs the exchanges, because its id is noted here. A
  // sample published on that same thread was found inside an answer; the others came from the
  // listening thread.
  TarvoFramework::SignalConnection Record(CtdprobeSensor &ctd, Published &published) {
    const std::thread::id exchanges = std::this_thread::get_id();
    return ctd.asynchronousSampleSubscriber.Subscribe(
        [&published, exchanges](CtdprobeSensor &, const CtdprobeSensor::Sample &sample) {
          std::lock_guard<std::mutex> guard(published.mutex);
          published.lines.push_back(sample.line);
          if (std::this_thread::get_id() == exchanges)
            ++published.fromExchanges;
        });
  }

  // The lines of the samples the simulator has sent, as a sample's line holds them.
  std::vector<std::string> SentSamples(bool withOxygen) {
    std::vector<std::string> lines;
    // The text depends only on the sample's number, so the lines sent can be built again from the
    // count. Numbering starts at 1.
    for (std::size_t n = 1; n <= simulator.SamplesSent(); ++n)
      lines.push_back(
          boost::algorithm::trim_copy(CtdSimulator::FormatSample(unsigned(n), withOxygen)));
    return lines;
  }

  static bool HoldsASampleLine(const std::string &reply) {
    std::vector<std::string> lines;
    boost::algorithm::split(lines, reply, boost::is_any_of("\r\n"), boost::token_compress_on);
    for (const std::string &line : lines)
      if (Ctdprobe::CtdprobeSampleLine(line).IsSampleLine())
        return true;
    return false;
  }
};

// The instrument is found at its rate and set up, and its answers are whole: a status, an
// XML document and the hardware data the controller reads its identity from.
TEST_P(CtdprobePacedLinkTest, AnswersAreWholeAtEveryQuiet) {
  // The default budgets are used, so the test also shows that they are long enough for these
  // links.
  CtdprobeSensor &ctd = Connected(CtdprobeSensor::Timing());
  const std::vector<std::string> expected = {
      "ds", "autorun=n", "outputexecutedtag=n", "outputformat=1", "rs232forceon=n", "txrealtime=y"};
  EXPECT_EQ(expected, simulator.Commands()) << "answered at the first rate, at the first try";
  EXPECT_EQ("CtdProbe V 2.5.2  SERIAL NO. 01906001\r\nvbatt = 12.4, vlith = 8.6\r\nstatus = "
            "not logging\r\nsample interval = 10 seconds\r\n",
            ctd.GetDisplayStatus());
  const std::string status = ctd.GetStatusData();
  EXPECT_TRUE(boost::algorithm::starts_with(status, "<StatusData")) << status;
  EXPECT_TRUE(boost::algorithm::ends_with(status, "</StatusData>")) << status;
  const CtdprobeSensor::HardwareData hardware = ctd.GetHarwareData();
  EXPECT_EQ("01906001", hardware.mainSensor.serialNumber);
  EXPECT_EQ(3u, hardware.internalSensors.size());
  // A reply cut short would have been asked for again, so a single request means that the first
  // one was read whole.
  EXPECT_EQ(1u, simulator.CountCommand("gethd")) << "no try failed";
}

// A logging instrument sends its samples in the middle of every answer, from the logging check
// on: each is a sample, once and in order, and no answer holds one.
TEST_P(CtdprobePacedLinkTest, SamplesInsideAnswersArePublishedOnceAndLeftOut) {
  // Not yet connected, so that the subscription is in place before the first exchange. Samples
  // that arrive during the logging check would otherwise go uncounted.
  CtdprobeSensor &ctd = Sensor(CtdprobeSensor::Timing());
  Published published;
  TarvoFramework::SignalConnection connection = Record(ctd, published);
  // A sample every 100 ms: several inside each answer, which takes half a second and more.
  simulator.SetSamplePeriod(CtdSimulator::Millis(100));
  simulator.SetLogging(true);
  ASSERT_TRUE(ctd.EstablishComms(true)) << logger.Dump();
  EXPECT_EQ("stop", simulator.Commands().at(1)) << "the logging check found it logging";
  // Connecting has stopped the instrument, so logging is started again for the exchanges below.
  ctd.StartAutonomousSampling(false);
  for (int i = 0; i < 4; ++i) {
    const std::string reply = ctd.GetDisplayStatus();
    EXPECT_TRUE(boost::algorithm::starts_with(reply, "CtdProbe V 2.5.2")) << reply;
    EXPECT_NE(std::string::npos, reply.find("status = logging\r\n")) << reply;
    EXPECT_TRUE(boost::algorithm::ends_with(reply, " seconds\r\n")) << reply;
    EXPECT_FALSE(HoldsASampleLine(reply)) << reply;
    const std::string status = ctd.GetStatusData();
    EXPECT_TRUE(boost::algorithm::ends_with(status, "</StatusData>")) << status;
    EXPECT_FALSE(HoldsASampleLine(status)) << status;
  }
  ctd.StopAutonomousSampling(false);
  EXPECT_EQ(1u, simulator.CountCommand("start")) << "every answer at its first try";
  // Read after the stop, when the number of samples sent no longer grows.
  const std::vector<std::string> sent = SentSamples(true);
  EXPECT_GT(sent.size(), 10u);
  // What the instrument wrote before the driver opened its line (a loaded machine) may go with
  // the opening, whole or in part, and so may the first line after the opening, which may be a
  // tail; every sample after it is published once, in order.
  const std::size_t early = std::min(simulator.SamplesSentBeforeTheFirstByte() + 1, sent.size());
  const std::vector<std::string> after(sent.begin() + static_cast<std::ptrdiff_t>(early),
                                       sent.end());
  EXPECT_TRUE(Brinewright::Testing::WaitUntil(
      [&] {
        std::lock_guard<std::mutex> guard(published.mutex);
        // Finished either when as many lines have arrived as were sent, or when the end of the
        // list already matches the samples that must not be missing. The size check comes first
        // because the iterator arithmetic needs that many elements.
        return published.lines.size() >= sent.size() ||
               (published.lines.size() >= after.size() &&
                std::equal(after.begin(), after.end(), published.lines.end() - after.size()));
      },
      std::chrono::seconds(30)));
  std::lock_guard<std::mutex> guard(published.mutex);
  // More lines than were sent would mean a duplicate or a made-up sample. The second assertion
  // protects the subtraction from the end that follows.
  ASSERT_LE(published.lines.size(), sent.size());
  ASSERT_GE(published.lines.size(), after.size());
  EXPECT_EQ(after, std::vector<std::string>(published.lines.end() -
                                                static_cast<std::ptrdiff_t>(after.size()),
                                            published.lines.end()));
  // Shows that the run did exercise the case: at least one sample was taken out of an answer by
  // the exchange itself.
  EXPECT_GT(published.fromExchanges, 0u) << "no sample came inside an answer";
}

INSTANTIATE_TEST_SUITE_P(Links, CtdprobePacedLinkTest, ::testing::ValuesIn(pacedLinks),
                         [](const ::testing::TestParamInfo<PacedLink> &info) {
                           // Becomes part of the test name, for which gtest accepts only unique
                           // names of letters, digits and underscores.
                           return std::string(info.param.name);
                         });

} // namespace

namespace {

// A sensor listening on a scripted instrument at a link that may hang up and come back, with
// every sample it publishes kept as the line it was read from.
class CtdprobeCutLineTest : public ::testing::Test {
protected:
  CtdprobeCutLineTest() {
    TarvoFramework::SerialPortSettings port;
    port.SetPortName(instrument.DevicePath().c_str());
    port.SetBaudRate(TarvoFramework::ISerialPort::BR_9600);
    settings.SetSerialPortSettings(port);
  }
  ~CtdprobeCutLineTest() override {
    // The subscription's handler uses the mutex and the list, which are declared after the sensor
    // and would be destroyed before it. Resetting here ends the sensor while both still exist.
    sensor.reset();
    if (::testing::Test::HasFailure())
      std::cerr << logger.Dump();
  }

  // Opens the port without EstablishComms, since these tests only listen. The subscription is made
  // before the port opens, so no early sample is missed.
  void Open() {
    sensor = std::make_unique<CtdprobeSensor>(settings, logger, FastTiming());
    sensor->Initialize();
    connection = sensor->asynchronousSampleSubscriber.Subscribe(
        [this](CtdprobeSensor &, const CtdprobeSensor::Sample &sample) {
          std::lock_guard<std::mutex> guard(mutex);
          samples.push_back(sample.pressureStr + "|" + sample.tempCStr + "|" + sample.condSmStr +
                            "|" + sample.disOxyHzStr);
        });
    sensor->OpenPort(9600);
  }
  // Returns a copy made under the lock, so callers can compare it while samples keep arriving.
  std::vector<std::string> Samples() {
    std::lock_guard<std::mutex> guard(mutex);
    return samples;
  }
  // The fields of a sample line as a published sample holds them.
  static std::string Fields(unsigned number) {
    return FieldsOf(CtdSimulator::FormatSample(number, true));
  }
  // Uses the first four fields and ignores more. A line with fewer makes at() throw, which fails
  // the test instead of comparing wrong values.
  static std::string FieldsOf(const std::string &sampleLine) {
    std::vector<std::string> tokens;
    const std::string line = boost::algorithm::trim_copy(sampleLine);
    boost::algorithm::split(tokens, line, boost::is_any_of(" ,"), boost::token_compress_on);
    return tokens.at(0) + "|" + tokens.at(1) + "|" + tokens.at(2) + "|" + tokens.at(3);
  }
  bool WaitForSamples(const std::vector<std::string> &expected) {
    // Waits for at least the expected number and then compares the whole list, so a surplus or
    // wrong sample fails the comparison at once instead of waiting for the time limit.
    return Brinewright::Testing::WaitUntil([&] { return Samples().size() >= expected.size(); }) &&
           Samples() == expected;
  }

  Brinewright::Testing::TempDir temp;
  Brinewright::Testing::PtyInstrument instrument{
      Brinewright::Testing::PtyInstrument::AtLink{temp.File("ttyCTD")}};
  Brinewright::Testing::RecordingLogger logger;
  Ctdprobe::CtdprobeSensorSettings settings;
  std::unique_ptr<CtdprobeSensor> sensor;
  std::mutex mutex;
  std::vector<std::string> samples;
  TarvoFramework::SignalConnection connection;
};

} // namespace

// Three hang-ups, each inside a sample line: the cut line is lost, never joined to the first
// line after the line is back, its tail after the reopening is no sample, and every whole line
// is a sample of exactly its own values.
TEST_F(CtdprobeCutLineTest, ALineCutByAHangUpIsLostAndSamplingGoesOn) {
  Open();
  // The first line after an opening may be a tail and is dropped, so this partial line is spent on
  // that and sample 1 is the first to count.
  instrument.Send(CtdSimulator::FormatSample(0, true).substr(20) + "\r\n"); // under way
  instrument.Send(CtdSimulator::FormatSample(1, true) + "\r\n");
  std::vector<std::string> expected = {Fields(1)};
  ASSERT_TRUE(WaitForSamples(expected)) << ::testing::PrintToString(Samples());
  // Samples 2, 4 and 6 are cut and the ones after them are whole, so the list grows from sample 1
  // to samples 1, 3, 5 and 7.
  for (unsigned cut = 2; cut <= 6; cut += 2) {
    const std::string line = CtdSimulator::FormatSample(cut, true);
    // Noted before sending, so that the wait below sees this very piece arrive. Hanging up earlier
    // could lose it on the way, and the sensor would have no half line to drop.
    const std::size_t received = logger.Count("OnSerialReceive: ");
    instrument.Send(line.substr(0, 20)); // "   10.5000,  12.5246," and no more
    ASSERT_TRUE(Brinewright::Testing::WaitUntil(
        [&] { return logger.Count("OnSerialReceive: ") > received; }));
    instrument.HangUp();
    // The loss has to be noticed before the link comes back, and the fault has to clear before
    // more is sent; otherwise the rest of the line could go out while nobody listens.
    ASSERT_TRUE(Brinewright::Testing::WaitUntil([&] { return !sensor->LineFault().empty(); }));
    instrument.ComeBack();
    ASSERT_TRUE(Brinewright::Testing::WaitUntil([&] { return sensor->LineFault().empty(); },
                                                std::chrono::seconds(30)));
    instrument.Send(line.substr(20) + "\r\n"); // the instrument goes on with the cut line
    instrument.Send(CtdSimulator::FormatSample(cut + 1, true) + "\r\n");
    expected.push_back(Fields(cut + 1));
    ASSERT_TRUE(WaitForSamples(expected)) << cut << ::testing::PrintToString(Samples());
  }
}

// An instrument that hangs up in the middle of a line and comes back under the same name still
// talking, its bytes handed over 16 per 16 ms as behind a USB adapter: whatever the timing of
// each reopening, the tail it goes on with is never a sample, and every sample published is
// one line sent, whole.
TEST_F(CtdprobeCutLineTest, ReopeningsIntoATalkingInstrumentFileNoWrongSample) {
  Open();
  const unsigned reopenings = 30;
  // The helper gets the text of line n and two conditions telling when the sensor has noticed the
  // loss and the return. It gives back the lines that were sent whole.
  const Brinewright::Testing::TalkingReopenings sent = Brinewright::Testing::TalkThroughReopenings(
      instrument, [](unsigned n) { return CtdSimulator::FormatSample(n + 1, true) + "\r\n"; },
      reopenings, [&] { return !sensor->LineFault().empty(); },
      [&] { return sensor->LineFault().empty(); });
  ASSERT_TRUE(sent.gone && sent.back);
  std::set<std::string> whole;
  for (const std::string &line : sent.whole)
    whole.insert(FieldsOf(line));
  const std::string last = FieldsOf(sent.whole.back());
  // The last whole line is the end mark: once it is the newest sample, what was sent before it has
  // been dealt with.
  ASSERT_TRUE(Brinewright::Testing::WaitUntil([&] {
    const std::vector<std::string> got = Samples();
    return !got.empty() && got.back() == last;
  })) << ::testing::PrintToString(Samples());
  const std::vector<std::string> got = Samples();
  std::size_t wrong = 0;
  // Only samples that match no whole line count as wrong. Whole lines that were not published are
  // not counted, because a reopening may cost some.
  for (const std::string &sample : got)
    wrong += whole.count(sample) == 0 ? 1 : 0;
  EXPECT_EQ(wrong, 0u) << ::testing::PrintToString(got);
}

// Opened while the instrument is in the middle of a sample line: its tail is no sample, and the
// next line is one.
TEST_F(CtdprobeCutLineTest, AnOpeningInsideALineSkipsItsTail) {
  // The six more fields make the tail long enough to hold at least four numbers by itself, so it
  // could pass for a sample if the opening did not skip it.
  const std::string line = CtdSimulator::FormatSample(8, true) + ",  1,  2,  3,  4,  5,  6\r\n";
  std::atomic<bool> started{false};
  std::thread sender([&] {
    // Sent in small steps with pauses, so the line is still on its way when the port opens. The
    // flag is raised after the first four characters, which puts the opening behind the start of
    // the line.
    instrument.SendSplit(line.substr(0, 4), 1, std::chrono::milliseconds(2));
    started = true;
    instrument.SendSplit(line.substr(4), 1, std::chrono::milliseconds(2));
  });
  ASSERT_TRUE(Brinewright::Testing::WaitUntil([&] { return started.load(); }));
  Open();
  sender.join();
  // Sent after the join, so the long line is complete. If its tail were taken for a sample, the
  // list would hold more than the one expected here.
  instrument.Send(CtdSimulator::FormatSample(9, true) + "\r\n");
  EXPECT_TRUE(WaitForSamples({Fields(9)})) << ::testing::PrintToString(Samples());
}
