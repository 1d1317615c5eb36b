// The fluorometer's commands on a pseudo-terminal or against the simulator:
// the verb table, the request-and-reply exchange, power-on, and the export
// selection.
#include "TricolorCommands.h"
#include "TricolorCodec.h"
#include "TricolorController.h"
#include "TricolorSimulator.h"

#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"
#include "TarvoFramework/concurrency/SystemClocks.h"

#include "TarvoTesting/FakeCommand.h"
#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/FramerFeeds.h"
#include "TarvoTesting/NamedBroker.h"
#include "TarvoTesting/PtyInstrument.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <iostream>
#include <mutex>

using namespace Brinewright;
using namespace Brinewright::Tricolor;
using Brinewright::Testing::FakeCommand;
using Brinewright::Testing::PtyInstrument;
using Brinewright::Testing::RecordingLogger;
using Brinewright::Testing::WaitUntil;
using Brinewright::TricolorSim::TricolorSimulator;
using TarvoFramework::ByteArray;
using TarvoFramework::Logger;
using Tidings::SensorControllerExceptions;
using Tricolor::TricolorFrame::Bytes;

namespace {

// The byte range is copied by its iterators, so zero bytes inside a frame survive. Building from a
// C string would cut a frame at its first zero, and the frames here contain many.
std::string Text(const std::vector<std::uint8_t> &bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// A test first creates its instrument, either a pseudo-terminal with canned answers or the
// simulator, then changes the settings and calls Initialize. It then drives the controller through
// Send or Outcome. SetState forces the controller's belief about the instrument without any
// exchange: -1 is off, 0 is on and idle, and 1 is sampling. Tests use it to skip the power-on, so
// that the requests they count are those of the command alone.
class TricolorCommandsTest : public Brinewright::Testing::TempDirTest {
protected:
  // The lists and their mutex are declared after the controller and the subscriptions, so they are
  // destroyed before them. The shutdown happens here, while every member still exists, because the
  // callbacks write to those lists. The instrument is a local of the test body and is already gone
  // by now.
  void TearDown() override {
    // Null when a test ended before it reached Initialize.
    if (controller)
      controller->Shutdown();
    if (HasFailure())
      std::cerr << logger.Dump();
  }

  // The template parameter lets a test put in a subclass of the controller whose setters
  // misbehave. Settings that must differ from the start are changed before this call, but the
  // power-on delay is overwritten here and has to be set afterwards.
  template <class Controller = TricolorController> void Initialize(const std::string &device) {
    TarvoFramework::SerialPortSettings port;
    port.SetPortName(device.c_str());
    settings.SetSerialPortSettings(port);
    settings.SetDefaultOutfile(tmp.File("raw.csv"));
    settings.SetDefaultExportFile(tmp.File("export.csv"));
    // No pause after switching on, so a test that powers the instrument on does not have to sit
    // through it.
    settings.SetPowerOnDelaySeconds(0);
    controller = std::make_unique<Controller>(settings, broker, logger, nullptr, nullptr, clock);
    // Both subscriptions are made before the controller's Initialize, so nothing published from
    // then on is missed.
    events = controller->SubscribeReportedEvent(
        [this](TricolorEvent &event, const timeval &, double, double) {
          std::lock_guard<std::mutex> guard(mutex);
          // An event with compressed data is a sample. The others carry a header, which in these
          // tests is the configuration text.
          if (event.HasCompressedData()) {
            pressures.push_back(event.GetPressure());
            // Stamped when the event is heard, not when the sample was taken. Entry i belongs to
            // pressures[i], because both are pushed under the same lock.
            upTimes.push_back(TarvoFramework::GetSystemUpTimeSecondsDouble());
          } else {
            headers.push_back(event.GetHeader());
          }
        });
    // Counts blocks as they are received, whether or not the selection later exports them.
    // SendSample relies on that, since a sample that is skipped produces no event to wait for.
    blocks = controller->SubscribeReceivedDataSignal(
        [this](TricolorControllerBase0 &, const ByteArray &) { ++blocksSeen; });
    controller->Initialize();
  }

  // The output text of the command's result document.
  std::string Send(const std::string &text) {
    // Runs the line as a client's command would run. Failures leave as exceptions, and Outcome
    // turns them into text.
    TricolorController::ParsingContext context(*controller, text, TricolorCommandID());
    const std::string result = controller->SendCommand(context);
    // The value is cut out between the marker and the next quote. With <output value="OK" at the
    // start of the result, from is 15, the quote is found at 17, and two characters are taken.
    const std::size_t start = result.find("<output value=\"");
    // A result without the marker is returned whole, so a failed comparison shows what came back.
    if (start == std::string::npos)
      return result;
    const std::size_t from = start + std::string("<output value=\"").size();
    return result.substr(from, result.find('"', from) - from);
  }

  // One sample frame whose pressure count tells it apart, handled before the next.
  void SendSample(PtyInstrument &pty, std::uint16_t pressure) {
    TricolorSimulator::Readings readings;
    readings.pressure = pressure;
    // Read before sending. Read afterwards, the count might already include this block, and the
    // wait would then run until it timed out.
    const int before = blocksSeen;
    pty.Send(Text(TricolorSimulator::SampleFrame(readings, 1481245200)));
    // Waiting here keeps two frames from arriving in one read, so the order and the count of
    // samples are exact. A failed ASSERT returns from this helper but does not end the calling
    // test.
    ASSERT_TRUE(WaitUntil([&] { return blocksSeen > before; }));
  }

  // Returns a copy taken under the lock, so the caller can compare it while the listener's thread
  // goes on adding.
  std::vector<double> Pressures() {
    std::lock_guard<std::mutex> guard(mutex);
    return pressures;
  }

  // Events are published on the listener's thread: waits for them, and then
  // the list must be exactly this.
  void ExpectPressures(const std::vector<double> &expected) {
    // The result of the wait is ignored on purpose: after a timeout the comparison below fails and
    // prints both lists. The list is never cleared during a test, so later calls must name the
    // earlier pressures too.
    WaitUntil([&] { return Pressures().size() >= expected.size(); });
    EXPECT_EQ(Pressures(), expected);
  }

  // The result of a command that fails: its message.
  std::string Outcome(const std::string &text) {
    // A command that unexpectedly succeeds returns its output, which then shows up in the failed
    // comparison. Something thrown that is no std::exception passes through.
    try {
      return Send(text);
    } catch (const std::exception &e) {
      return e.what();
    }
  }

  // The controller works from this object and not from a snapshot: the shutdown test sets the
  // delay after Initialize and expects the new value to be used.
  TricolorControllerSettings settings;
  TricolorController::Clock clock = [] { return std::time(nullptr); };
  Brinewright::Testing::NamedBroker named; // events carry their values in CORBA Anys
  // Refers into named, so it has to be declared after it.
  TarvoFramework::ObjectBroker &broker = named.Get();
  RecordingLogger logger;
  std::unique_ptr<TricolorController> controller;
  boost::shared_ptr<boost::signals2::scoped_connection> events;
  TarvoFramework::SignalConnection blocks;
  // Atomic because the received-data callback adds to it while the test's thread reads it.
  std::atomic<int> blocksSeen{0};
  // Guards the three lists below, which the event callback fills.
  std::mutex mutex;
  std::vector<double> pressures;
  std::vector<double> upTimes;
  std::vector<std::string> headers;
};

// No state is set, so the controller believes the instrument is off, and no line here needs an
// exchange. The verbs and options match in any case. An accepted EXPORT or SELECT is echoed as it
// was typed.
TEST_F(TricolorCommandsTest, ParseTable) {
  PtyInstrument pty;
  Initialize(pty.DevicePath());
  const struct {
    const char *line;
    const char *result; // the result, or the start of the parse error
  } cases[] = {
      {"tricolor --STATUS", "Tricolor OFF"},
      {"TRICOLOR --Status", "Tricolor OFF"},
      {"Tricolor --status now", "Too many arguments"},
      {"Tricolor --start x", "Too many arguments"},
      {"Tricolor --bogus", "Unrecognized command 'Tricolor --bogus'"},
      {"Tricolor", "Unrecognized command 'Tricolor'"},
      {"Tricolor --run", "Missing file name parameter in 'Tricolor --run'"},
      {"SELECT --time", "Missing arguments"},
      {"SELECT --time 5 6", "Too many arguments"},
      {"SELECT --speed 5", "Unrecognized command 'SELECT --speed 5'"},
      {"EXPORT", "Missing arguments"},
      {"export -C 5", "export -C 5"},
      {"select -N 2", "select -N 2"},
  };
  for (const auto &c : cases) {
    std::string outcome;
    try {
      // Only invalid_argument counts as a parse error. Any other exception escapes and fails the
      // test.
      outcome = Send(c.line);
    } catch (const std::invalid_argument &e) {
      outcome = e.what();
    }
    // rfind with position 0 can match only at the start, so this is a prefix test. It lets the
    // table leave out the rest of a longer error message.
    EXPECT_EQ(outcome.rfind(c.result, 0), 0u) << c.line << " gave " << outcome;
  }
}

TEST_F(TricolorCommandsTest, ASilentInstrumentFailsAfterEveryTry) {
  PtyInstrument pty;
  settings.SetNoResponseTries(3);
  settings.SetResponseTimeoutSeconds(1);
  Initialize(pty.DevicePath());
  // On and idle, so the command goes straight to its own request. From the off state a power-on
  // would come first and its requests would fill the transcript.
  controller->SetState(0);
  const auto start = std::chrono::steady_clock::now();
  try {
    Send("Tricolor --gettime");
    ADD_FAILURE() << "no failure";
  } catch (const SensorControllerExceptions::CommFailure &e) {
    EXPECT_STREQ(e.what(), "Timed out without any response.");
  }
  // Three tries of one second each should take 3 s. The bound is 100 ms lower to allow for timers
  // that end slightly early.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2900));
  // The same four bytes are sent once per try. Requests spelled out in these tests add up to a
  // multiple of 256, here 2 + 0 + 0 + 254 = 256.
  EXPECT_EQ(pty.Transcript(), std::string({2, 0, 0, '\xFE', 2, 0, 0, '\xFE', 2, 0, 0, '\xFE'}));
  EXPECT_TRUE(logger.Contains(Logger::LT_ERROR, "Timed out without any response."));
}

TEST_F(TricolorCommandsTest, AnUnrecognisedBlockFailsWithItsDecimalText) {
  PtyInstrument pty;
  settings.SetNoResponseTries(1);
  settings.SetResponseTimeoutSeconds(1);
  // The reply is no frame the start knows. Its bytes are written in decimal without separators, so
  // 4, 10, 1 to 8 becomes "4", "10", "12345678", which is the message expected below.
  pty.Answer(std::string({4, 1, 1, 0, '\xFA'}), std::string({4, 10, 1, 2, 3, 4, 5, 6, 7, 8}));
  Initialize(pty.DevicePath());
  controller->SetState(0);
  try {
    Send("Tricolor --start");
    ADD_FAILURE() << "no failure";
  } catch (const SensorControllerExceptions::CommFailure &e) {
    EXPECT_STREQ(e.what(), "41012345678");
  }
  // The failed start must not leave the controller believing that the instrument samples.
  EXPECT_EQ(controller->GetState(), 0);
}

TEST_F(TricolorCommandsTest, StopAcceptsASampleFrameFollowedByItsReply) {
  PtyInstrument pty;
  // A sample may already be on its way when the stop is sent. The stop has to find its reply
  // behind that frame instead of failing on it as an unknown block.
  const std::string frame = Text(TricolorSimulator::SampleFrame({}, 1481245200));
  pty.Answer(std::string({4, 1, 0, 0, '\xFB'}), frame + Text(TricolorSimulator::Frame(4, {0})));
  Initialize(pty.DevicePath());
  controller->SetState(1);
  EXPECT_EQ(Send("Tricolor --stop"), "OK");
  EXPECT_EQ(controller->GetState(), 0);
  // Stopping ends the sampling but leaves the power on.
  EXPECT_EQ(Send("Tricolor --status"), "Tricolor ON");
}

TEST_F(TricolorCommandsTest, RefusalsWhileSamplingOrOff) {
  PtyInstrument pty;
  Initialize(pty.DevicePath());
  // Nothing has been switched on yet, so there is nothing to stop, and the command says so instead
  // of powering the instrument on.
  EXPECT_EQ(Send("Tricolor --stop"), "Tricolor currently OFF");
  controller->SetState(1);
  EXPECT_EQ(Send("Tricolor --getconfig"), "Tricolor running! Please STOP first.");
  EXPECT_EQ(Send("Tricolor --start"), "Already running");
  EXPECT_EQ(Send("Tricolor --off"), "Tricolor running! Please STOP first.");
  // The refusals are decided from the state alone. A request sent while the instrument samples
  // would show here.
  EXPECT_EQ(pty.Transcript(), "");
}

TEST_F(TricolorCommandsTest, PowerOnCyclesTheInstrumentThenReadsStartsAndStops) {
  TricolorSimulator simulator(tmp.File("ttyTRICOLOR"), std::chrono::milliseconds(200));
  FakeCommand power(tmp.Path(), "power");
  settings.SetPowerOnVerb(power.Path() + " on");
  settings.SetPowerOffVerb(power.Path() + " off");
  Initialize(simulator.LinkPath());
  EXPECT_EQ(Send("Tricolor --on"), "Tricolor ON");
  // Off comes before on although the controller already believes the instrument is off, so it
  // starts from a known condition.
  EXPECT_EQ(power.Calls(), (std::vector<std::string>{"off", "on"}));
  const auto requests = simulator.Requests();
  // The power-on reads the configuration, starts sampling and stops it again. The size is asserted
  // first because the lines below index into the list.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0], TricolorSimulator::Frame(3, {}));
  EXPECT_EQ(requests[1], TricolorSimulator::Frame(4, {1}));
  EXPECT_EQ(requests[2], TricolorSimulator::Frame(4, {0}));
  EXPECT_FALSE(simulator.IsSampling());
  EXPECT_EQ(controller->GetState(), 0);
  // The order of the power steps and the DTR line.
  std::vector<std::string> steps;
  // Keeps the log lines that begin with one of the four steps, in the order they were logged. The
  // DTR line must be set before power returns and cleared after it.
  for (const auto &line : logger.Lines())
    for (const char *step : {"Power OFF returned", "Set DTR", "Power ON returned", "Clear DTR"})
      if (line.second.find(step) == 0)
        steps.push_back(step);
  EXPECT_EQ(steps, (std::vector<std::string>{"Power OFF returned", "Set DTR", "Power ON returned",
                                             "Clear DTR"}));
  {
    std::lock_guard<std::mutex> guard(mutex);
    // The configuration read during the power-on is published once as a header.
    ASSERT_EQ(headers.size(), 1u);
    EXPECT_EQ(headers[0], "nsamples=0 period=1 pwrondelay=3500 chanmask=455 gains=33333333 "
                          "nreadings=1 idlepwr=1 nwiper=0");
  }
  EXPECT_EQ(Send("Tricolor --on"), "Already on");
  // Still the two calls from the first power-on: the repeated command did not run the power verbs.
  EXPECT_EQ(power.Calls().size(), 2u);
}

// A start against a silent instrument that is off: the start's power-on switches it on, the
// start fails naming the instrument and what it left unanswered, and it is switched off
// again. Against one that is on, the start fails the same way and leaves the power alone.
TEST_F(TricolorCommandsTest, AStartAgainstASilentInstrumentFailsNamingIt) {
  TricolorSimulator simulator(tmp.File("ttyTRICOLOR"), std::chrono::milliseconds(200));
  simulator.SetSilent(true);
  FakeCommand power(tmp.Path(), "power");
  settings.SetPowerOnVerb(power.Path() + " on");
  settings.SetPowerOffVerb(power.Path() + " off");
  // One try of one second keeps the test short. Both numbers reappear in the expected message as
  // "1 x 1 s".
  settings.SetNoResponseTries(1);
  settings.SetResponseTimeoutSeconds(1);
  Initialize(simulator.LinkPath());
  const std::string named = "The three-channel fluorometer on " + simulator.LinkPath() +
                            " did not answer its start (no sample frame within 1 x 1 s)";
  // The suffix appears because this start did the switching on itself, and so it also undoes it.
  EXPECT_EQ(Outcome("Tricolor --start"), named + "; it is switched off again");
  std::vector<std::string> calls = power.Calls();
  // Checked before back(), which has no meaning on an empty list.
  ASSERT_FALSE(calls.empty());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "on"), calls.end());
  EXPECT_EQ(calls.back(), "off");
  controller->SetState(0); // believed on
  // Compared after the second start: the instrument was on before the command, so neither power
  // verb may run.
  const std::size_t before = power.Calls().size();
  EXPECT_EQ(Outcome("Tricolor --start"), named);
  EXPECT_EQ(power.Calls().size(), before);
}

// A power-on whose start is not answered fails as the start does, naming the instrument, and
// switches it off again, whatever the command that ran it and whether it would stay sampling.
TEST_F(TricolorCommandsTest, APowerOnAgainstASilentInstrumentFailsAndSwitchesItOff) {
  PtyInstrument pty;
  FakeCommand power(tmp.Path(), "power");
  settings.SetPowerOnVerb(power.Path() + " on");
  settings.SetPowerOffVerb(power.Path() + " off");
  settings.SetNoResponseTries(1);
  settings.SetResponseTimeoutSeconds(1);
  // With auto start the instrument would stay sampling after a power-on. The failure has to switch
  // it off all the same.
  settings.SetAutoStart("1");
  Initialize(pty.DevicePath());
  const std::string named = "The three-channel fluorometer on " + pty.DevicePath() +
                            " did not answer its start (no sample frame within 1 x 1 s)" +
                            "; it is switched off again";
  // --on asks for power directly, while --getconfig needs it and runs the power-on first. The
  // first failure leaves the state at -1, so the second command begins from off again.
  for (const char *command : {"Tricolor --on", "Tricolor --getconfig"}) {
    try {
      Send(command);
      ADD_FAILURE() << command << " succeeded";
    } catch (const std::exception &e) {
      EXPECT_EQ(e.what(), named) << command;
    }
    EXPECT_EQ(power.Calls().back(), "off") << command;
    EXPECT_EQ(controller->GetState(), -1) << command;
  }
  EXPECT_EQ(Send("Tricolor --status"), "Tricolor OFF");
}

// The shutdown event during a power-on's long pause: the stop and the power-on
// end at once, the power-on as NotReady, with nothing sent and the instrument
// left off.
TEST_F(TricolorCommandsTest, AShutdownEndsAPowerOnInItsPause) {
  TricolorSimulator simulator(tmp.File("ttyTRICOLOR"));
  FakeCommand power(tmp.Path(), "power");
  settings.SetPowerOnVerb(power.Path() + " on");
  settings.SetPowerOffVerb(power.Path() + " off");
  Initialize(simulator.LinkPath());
  // Set after Initialize, which puts the delay at 0.
  settings.SetPowerOnDelaySeconds(60);
  // The command blocks for the length of the pause, so it runs on its own thread. The "Completed:
  // " prefix keeps a success from being mistaken for the expected message.
  auto powerOn = std::async(std::launch::async, [&] {
    try {
      return "Completed: " + Send("Tricolor --on");
    } catch (const SensorControllerExceptions::NotReady &e) {
      return std::string(e.what());
    }
  });
  // The log line shows that the power-on has reached its pause. A shutdown sent earlier would test
  // a different moment.
  ASSERT_TRUE(
      WaitUntil([&] { return logger.Count("Sleep 60 seconds") == 1; }, std::chrono::seconds(30)));
  // Also on a thread of its own, so the wait below can put a limit on how long it takes.
  auto stop = std::async(std::launch::async, [&] { controller->OnShutdownEvent(); });
  // Generous bounds, and still far short of the delay.
  ASSERT_EQ(stop.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  ASSERT_EQ(powerOn.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(powerOn.get(), "Tricolor command ended: the controller is shutting down");
  // The last "off" undoes the interrupted power-on. The simulator has seen no request because the
  // pause comes before the first exchange.
  EXPECT_EQ(power.Calls(), (std::vector<std::string>{"off", "on", "off"}));
  EXPECT_TRUE(simulator.Requests().empty());
  EXPECT_EQ(controller->GetState(), -1);
}

TEST_F(TricolorCommandsTest, ShortOffInAnyCaseSwitchesOff) {
  PtyInstrument pty;
  FakeCommand power(tmp.Path(), "power");
  settings.SetPowerOnVerb(power.Path() + " on");
  settings.SetPowerOffVerb(power.Path() + " off");
  Initialize(pty.DevicePath());
  for (const char *verb : {"-F", "-f", "--OFF"}) {
    // Set again for each verb, because the one before it left the state at -1.
    controller->SetState(0);
    EXPECT_EQ(Send(std::string("Tricolor ") + verb), "Tricolor OFF") << verb;
    EXPECT_EQ(controller->GetState(), -1) << verb;
  }
  EXPECT_EQ(power.Calls(), (std::vector<std::string>(3, "off")));
}

// The simulator's configuration as it stands before any --setconfig, in the text form the commands
// answer with.
const char *const defaultConfiguration =
    "nsamples=0 period=1 pwrondelay=3500 chanmask=455 gains=33333333 nreadings=1 idlepwr=1 "
    "nwiper=0";

TEST_F(TricolorCommandsTest, GetConfigAnswersWithTheTextAndPublishesIt) {
  TricolorSimulator simulator(tmp.File("ttyTRICOLOR"));
  Initialize(simulator.LinkPath());
  controller->SetState(0);
  EXPECT_EQ(Send("Tricolor --getconfig"), defaultConfiguration);
  std::lock_guard<std::mutex> guard(mutex);
  // Compared without waiting: the header must have been published by the time the command has
  // answered.
  EXPECT_EQ(headers, std::vector<std::string>{defaultConfiguration});
}

// From a fresh controller with the default settings (no power verbs): the
// first exchange powers the instrument on through the whole sequence once.
TEST_F(TricolorCommandsTest, AFreshControllerPowersOnOnceThenExchanges) {
  TricolorSimulator simulator(tmp.File("ttyTRICOLOR"), std::chrono::milliseconds(200));
  TarvoFramework::SerialPortSettings port;
  port.SetPortName(simulator.LinkPath().c_str());
  // Replaces the settings object as a whole, so what is not set here keeps its default. The
  // fixture's Initialize is not used because it would also force the power-on delay to 0.
  settings = TricolorControllerSettings();
  settings.SetSerialPortSettings(port);
  settings.SetDefaultOutfile(tmp.File("raw.csv"));
  settings.SetDefaultExportFile(tmp.File("export.csv"));
  controller =
      std::make_unique<TricolorController>(settings, broker, logger, nullptr, nullptr, clock);
  controller->Initialize();
  ASSERT_EQ(Send("Tricolor --status"), "Tricolor OFF");
  EXPECT_EQ(Send("Tricolor --getconfig"), defaultConfiguration);
  // The first three frames come from the power-on that --getconfig sets off: read configuration,
  // start, stop. The fourth is the read the command itself asked for.
  const std::vector<std::vector<std::uint8_t>> powerOn{
      TricolorSimulator::Frame(3, {}), TricolorSimulator::Frame(4, {1}),
      TricolorSimulator::Frame(4, {0}), TricolorSimulator::Frame(3, {})};
  EXPECT_EQ(simulator.Requests(), powerOn);
  // DTR is set once in a power-on, so this count stands for the number of power-ons.
  EXPECT_EQ(logger.Count("Set DTR"), 1u);
  EXPECT_EQ(Send("Tricolor --status"), "Tricolor ON");
  EXPECT_EQ(Send("Tricolor --getid"),
            "serial=TRI0001 fwmajor=2 fwminor=1 sensorbitmask=7 datalog=1 datalogsize=64 "
            "datalogFree=32 commMajor=1 commMinor=0");
  EXPECT_EQ(Send("Tricolor --on"), "Already on");
  EXPECT_EQ(logger.Count("Set DTR"), 1u);
  // The controller's own identity read runs on the caller's thread and leaves the text in the log.
  const std::size_t requests = simulator.Requests().size();
  controller->GetId();
  // Exactly one more request, so the identity is read afresh and no second power-on takes place.
  EXPECT_EQ(simulator.Requests().size(), requests + 1);
  EXPECT_EQ(simulator.Requests().back(), TricolorSimulator::Frame(1, {}));
}

TEST_F(TricolorCommandsTest, SetConfigSendsTheWholeBlockAndKeepsWhatItSet) {
  TricolorSimulator simulator(tmp.File("ttyTRICOLOR"));
  Initialize(simulator.LinkPath());
  controller->SetState(0);
  // Parameter names match only in lower case: NSAMPLES 5 has no effect and the value stays 10. If
  // case did not matter, the later 5 would win.
  EXPECT_EQ(Send("Tricolor --setconfig nsamples 10 NSAMPLES 5"),
            "nsamples=10 period=1 pwrondelay=3500 chanmask=455 gains=33333333 nreadings=1 "
            "idlepwr=1 nwiper=0");
  auto requests = simulator.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // The current configuration is read first, so the values the line does not name can be sent back
  // unchanged.
  EXPECT_EQ(requests[0], TricolorSimulator::Frame(3, {}));
  // The fields go in the order of the text, with 16-bit numbers high byte first: 0x00 0x0A is
  // nsamples 10, 0x0D 0xAC is 13 * 256 + 172 = 3500, and 0x01 0xC7 is 455. Each gain takes a byte
  // of its own.
  EXPECT_EQ(requests[1], TricolorSimulator::Frame(
                             3, {0x00, 0x0A, 0x00, 0x01, 0x0D, 0xAC, 0x01, 0xC7, 3,    3,   3, 3,
                                 3,    3,    3,    3,    0x00, 0x01, 0x01, 0x00, 0x00, 0x00}));
  EXPECT_EQ(controller->GetCfgNSamples(), 10);

  // Later lines start from the cache; a name given twice takes its last value.
  EXPECT_EQ(Send("Tricolor --setconfig idlepwr 1 idlepwr 0 nwiper 2 gains 12x"),
            "nsamples=10 period=1 pwrondelay=3500 chanmask=455 gains=12333333 nreadings=1 "
            "idlepwr=0 nwiper=2");
  EXPECT_TRUE(logger.Contains(Logger::LT_INFO, "gains = 12x"));
  EXPECT_EQ(controller->GetCfgGainCtrl(), Bytes({1, 2, 3, 3, 3, 3, 3, 3}));
  EXPECT_EQ(controller->GetCfgIdlePower(), 0);
  EXPECT_EQ(controller->GetCfgNWiperRev(), 2);
  // Eight gains are kept and the ninth digit is dropped. 3500 is the lowest pwrondelay that is
  // accepted, as 3499 is refused.
  Send("Tricolor --setconfig gains 123456789 pwrondelay 3500");
  EXPECT_EQ(controller->GetCfgGainCtrl(), Bytes({1, 2, 3, 4, 5, 6, 7, 8}));
  // Index 3 is the low byte of nsamples, behind the command byte, the length byte and the high
  // byte.
  EXPECT_EQ(simulator.Requests().back()[3], 10); // nsamples from the cache
}

TEST_F(TricolorCommandsTest, SetConfigRefusalsSendNothingAndKeepTheCache) {
  PtyInstrument pty;
  Initialize(pty.DevicePath());
  controller->SetState(0);
  const struct {
    const char *arguments;
    const char *message;
  } cases[] = {
      {"nsamples", "Missing command paramters"},
      {"nsamples 5 period", "Missing command paramters"},
      {"period 0", "period must be > 0"},
      {"pwrondelay 3499", "pwrondelay should be >= 3500 milliseconds"},
      {"chanmask 511", "chanmask should be > 0x1C7 (111000111b"},
      {"nreadings 0", "nreadings must be >= 1"},
      {"idlepwr 2", "idlepower must be 0(off) or 1(on)"},
      {"idlepwr 256", "command option error"},
      {"nwiper 256", "command option error"},
      {"period abc", "command option error"},
      {"period -1", "command option error"},
      {"nsamples 65536", "command option error"},
      {"5 period", "command option error"},
      {"period 5 period 0", "period must be > 0"},
      {"nsamples 7 gains 1 chanmask 0", "chanmask should be > 0x1C7 (111000111b"},
  };
  // A value that does not fit its field, such as 256 for idlepwr, is an option error, while 2 fits
  // and then fails the range check. The last value of a repeated name is the one checked, so
  // "period 5 period 0" is refused for the 0.
  for (const auto &c : cases) {
    EXPECT_EQ(Outcome(std::string("Tricolor --setconfig ") + c.arguments), c.message)
        << c.arguments;
  }
  EXPECT_EQ(pty.Transcript(), "");
  // The whole line is checked before any of it takes effect: "nsamples 7 gains 1 chanmask 0" fails
  // at chanmask, and neither the 7 nor the gain 1 is kept.
  EXPECT_EQ(controller->GetCfgNSamples(), 0);
  EXPECT_EQ(controller->GetCfgPeriod(), 1);
  EXPECT_EQ(controller->GetCfgGainCtrl(), Bytes({3, 3, 3, 3, 3, 3, 3, 3}));
  EXPECT_TRUE(logger.Contains(Logger::LT_ERROR, "idlepower must be 0(off) or 1(on)"));
  EXPECT_EQ(Outcome("Tricolor --setconfig"), "Missing arguments");
}

TEST_F(TricolorCommandsTest, SetTimeSendsTheMachinesClock) {
  PtyInstrument pty;
  // Replaced before Initialize, where the clock is handed to the controller.
  clock = [] { return std::time_t(1372914367); }; // 2013-07-04 05:06:07 UTC
  // The payload 0x268A47BF packs days since 2000-01-01 above the low 17 bits, which hold the
  // second of the day. 4933 days * 131072 = 646578176, and 5:06:07 is 18367 seconds, so the sum is
  // 646596543, the four bytes sent. A day has 86400 seconds and so fits in 17 bits.
  const std::string request({2, 4, 0x26, '\x8A', 0x47, '\xBF', 0x01, 0x43});
  pty.Answer(request, Text(TricolorSimulator::Frame(2, {0x26, 0x8A, 0x47, 0xBF})));
  pty.Answer(std::string({2, 0, 0, '\xFE'}), Text(TricolorSimulator::Frame(2, {0, 0, 0, 0})));
  Initialize(pty.DevicePath());
  controller->SetState(0);
  EXPECT_EQ(Send("Tricolor --settime"), "7/4/2013 5:6:7");
  EXPECT_EQ(pty.Transcript(), request);
  EXPECT_EQ(Send("Tricolor --gettime"), "1/1/2000 0:0:0");
  EXPECT_EQ(Outcome("Tricolor --settime now"), "Too many arguments");
  // Takes the whole frame, command and length bytes included. A payload of 1 is the first second
  // after 2000-01-01, whose Unix time is 946684800.
  EXPECT_EQ(TricolorSetDateTime::CovertToTick(Bytes({2, 4, 0, 0, 0, 1, 0, 0xF9})), 946684801);
  // A frame cut off inside its payload throws instead of giving a time from too few bytes.
  EXPECT_THROW(TricolorSetDateTime::CovertToTick(Bytes({2, 4, 0, 0, 0})), std::out_of_range);
}

TEST_F(TricolorCommandsTest, GetCalibrationChecksTheChannelFirst) {
  PtyInstrument pty;
  Initialize(pty.DevicePath());
  controller->SetState(0);
  // -65535 and 65537 would both become 1 if they were cut to 16 bits, so the range has to be
  // checked on the full number. "2.5" must not pass as 2.
  for (const char *channel : {"0", "7", "one", "-65535", "65537", "2.5"})
    EXPECT_EQ(Outcome(std::string("Tricolor --getcalib ") + channel), "chan must be 1-6")
        << channel;
  EXPECT_EQ(Outcome("Tricolor --getcalib"),
            "Missing argument! Command should be Tricolor --getcalib channelN");
  // A refused channel never reaches the instrument.
  EXPECT_EQ(pty.Transcript(), "");
  EXPECT_TRUE(logger.Contains(Logger::LT_ERROR, "chan must be 1-6"));
}

TEST_F(TricolorCommandsTest, CalibrationAndIdentityFromTheSimulator) {
  TricolorSimulator simulator(tmp.File("ttyTRICOLOR"));
  Initialize(simulator.LinkPath());
  controller->SetState(0);
  EXPECT_EQ(Send("Tricolor --getcalib 3"),
            "chan 3 name CHL serial 2100123 blanktime 1 blankgain1 100 blankgain10 1000 "
            "blankgain100 10000 caltime 0 stdvalue 500 stdreading 4321 tempcoef 3 temp 2150");
  // The channel number is the whole payload of the request.
  EXPECT_EQ(simulator.Requests().back(), TricolorSimulator::Frame(5, {3}));
  EXPECT_EQ(Send("Tricolor --getid"),
            "serial=TRI0001 fwmajor=2 fwminor=1 sensorbitmask=7 datalog=1 datalogsize=64 "
            "datalogFree=32 commMajor=1 commMinor=0");
  EXPECT_EQ(Outcome("Tricolor --getid x"), "Too many arguments");
}

TEST_F(TricolorCommandsTest, AnIdentityOfWrongShapeIsNotRecognised) {
  PtyInstrument pty;
  settings.SetNoResponseTries(1);
  settings.SetResponseTimeoutSeconds(1);
  Initialize(pty.DevicePath());
  controller->SetState(0);
  const std::string request({1, 0, 0, '\xFF'});
  // 22 bytes; then 23 bytes whose zero leaves too few for the fields after it.
  const std::string blocks[] = {std::string({1, 18, 'A', 0}) + std::string(18, 1),
                                std::string({1, 19}) + std::string(10, 'A') + std::string(1, 0) +
                                    std::string(10, 1)};
  for (const std::string &block : blocks) {
    pty.Answer(request, block);
    // A block that is not recognised makes the command fail with the block's bytes in decimal, as
    // for the start above.
    EXPECT_EQ(Outcome("Tricolor --getid"),
              TricolorCommand::DecimalText(ByteArray(block.begin(), block.end())));
  }
}

TEST_F(TricolorCommandsTest, AShortCalibrationRecordEndsTheWait) {
  PtyInstrument pty;
  pty.Answer(std::string({5, 1, 2, 0, '\xF8'}), Text(TricolorSimulator::Frame(5, {2, 0, 0})));
  Initialize(pty.DevicePath());
  controller->SetState(0);
  const auto start = std::chrono::steady_clock::now();
  // A record with too few fields gives an empty answer, not a failure.
  EXPECT_EQ(Send("Tricolor --getcalib 2"), "");
  // The short record counts as the reply. Had the command gone on waiting for the rest, it would
  // have used up the timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - start,
            std::chrono::seconds(settings.GetResponseTimeoutSeconds()));
}

// A USB adapter hands a reply over 15 bytes at a time with the line quiet in between: the
// quiet ends no reply, so the calibration record is read whole, not taken for a short one.
TEST_F(TricolorCommandsTest, ACalibrationRecordInAdapterTransfersIsReadWhole) {
  std::vector<std::uint8_t> payload{3};
  // Sixty letters behind the channel byte make a payload of 61 bytes and a frame of 65. In
  // transfers of 15 bytes that is four full ones and a last one of 5, hence the check for more
  // than four.
  for (std::uint8_t i = 1; i <= 60; ++i)
    payload.push_back(static_cast<std::uint8_t>('A' + i % 26));
  const std::string reply = Text(TricolorSimulator::Frame(5, payload));
  const std::string request({5, 1, 3, 0, '\xF7'});
  PtyInstrument pty;
  pty.Answer(request, reply);
  Initialize(pty.DevicePath());
  controller->SetState(0);
  // The first answer comes in one piece and serves as the reference for the one delivered in
  // parts.
  const std::string whole = Send("Tricolor --getcalib 3");
  ASSERT_NE(whole.find("chan 3 name "), std::string::npos) << whole;
  std::vector<std::string> transfers;
  for (const std::string &read : Testing::AdapterTransferFeed({reply}).reads)
    if (!read.empty())
      transfers.push_back(read);
  ASSERT_GT(transfers.size(), 4u);
  pty.Answer(request, transfers, std::chrono::milliseconds(60));
  EXPECT_EQ(Send("Tricolor --getcalib 3"), whole);
}

TEST_F(TricolorCommandsTest, EveryThirdSampleAndACountOfTwo) {
  PtyInstrument pty;
  Initialize(pty.DevicePath());
  controller->SetState(1);
  EXPECT_EQ(Send("SELECT --nsample 3"), "SELECT --nsample 3");
  // Of samples 1 to 7, the third and the sixth are exported. The seventh only begins the next
  // group of three.
  for (std::uint16_t i = 1; i <= 7; ++i)
    SendSample(pty, i);
  ExpectPressures({3, 6});

  Send("SELECT --nsample 1");
  // The new limit counts from this command, not from the samples exported earlier: 11 and 12 pass,
  // and 13 and 14 are held back.
  Send("EXPORT --count 2");
  for (std::uint16_t i = 11; i <= 14; ++i)
    SendSample(pty, i);
  ExpectPressures({3, 6, 11, 12});
}

TEST_F(TricolorCommandsTest, ARefusedCountKeepsTheOldLimit) {
  PtyInstrument pty;
  Initialize(pty.DevicePath());
  controller->SetState(1);
  Send("EXPORT --count 1");
  // The bad text is refused before the limit is touched, so the count of 1 still holds and only
  // the first sample below is exported.
  EXPECT_THROW(Send("EXPORT --count abc"), std::invalid_argument);
  EXPECT_TRUE(logger.Contains(Logger::LT_ERROR, "TricolorExportCommand caught "));
  for (std::uint16_t i = 1; i <= 3; ++i)
    SendSample(pty, i);
  ExpectPressures({1});
}

// A controller whose export file and sample-count setters fail with what is no standard
// exception.
class ControllerThatThrowsAnInt : public TricolorController {
public:
  using TricolorController::TricolorController;
  // An int is not a std::exception, so only a catch-all handler in the command can stop it.
  void SetExportOutput(const std::string &) override { throw 7; }
  void SetSelectSamples(std::int32_t) override { throw 7; }
};

TEST_F(TricolorCommandsTest, AnyOtherFailureOfTheSetterIsLoggedAndRefused) {
  PtyInstrument pty;
  Initialize<ControllerThatThrowsAnInt>(pty.DevicePath());
  const struct {
    const char *command;
    const char *line;
  } cases[] = {
      {"EXPORT --output other.csv", "TricolorExportCommand caught a generic exception"},
      {"SELECT --nsample 3", "TricolorSelectCommand caught a generic exception"},
  };
  for (const auto &c : cases) {
    // Outcome catches std::exception only, so a match also shows that the int was turned into an
    // ordinary exception carrying the logged text.
    EXPECT_EQ(Outcome(c.command), c.line) << c.command;
    EXPECT_EQ(logger.Matching(Logger::LT_ERROR, c.line).size(), 1u) << c.command;
  }
  // The command thread goes on.
  EXPECT_EQ(Send("EXPORT --count 2"), "EXPORT --count 2");
}

TEST_F(TricolorCommandsTest, ADistanceOutOfRangeIsRefused) {
  PtyInstrument pty;
  Initialize(pty.DevicePath());
  // nan compares false with every number, so a check that looks only for values below 0 or above
  // the limit would let it through. 20000001 lies just past the limit, which is itself accepted
  // below.
  for (const char *value : {"nan", "inf", "-inf", "1e300", "-1", "20000001"}) {
    const std::string outcome = Outcome(std::string("SELECT --distance ") + value);
    EXPECT_NE(outcome.find("outside 0 to 20000000 metres"), std::string::npos)
        << value << " gave " << outcome;
  }
  EXPECT_EQ(Send("SELECT --distance 20000000"), "SELECT --distance 20000000");
  EXPECT_EQ(Send("SELECT -d 150.9"), "SELECT -d 150.9");
}

TEST_F(TricolorCommandsTest, CountsAndPeriodsACallerCannotMeanAreRefused) {
  PtyInstrument pty;
  Initialize(pty.DevicePath());
  const struct {
    const char *command;
    const char *refusal;
  } refused[] = {
      {"SELECT --time -5", "SELECT --time -5 is outside 0 to 86400 periods"},
      {"SELECT -t 86401", "SELECT --time 86401 is outside 0 to 86400 periods"},
      {"SELECT --nsample -3", "SELECT --nsample -3 is outside 0 to 2147483647 samples"},
  };
  for (const auto &c : refused) {
    const std::string outcome = Outcome(c.command);
    EXPECT_NE(outcome.find(c.refusal), std::string::npos) << c.command << " gave " << outcome;
  }
  for (const char *accepted : {"SELECT --time 0", "SELECT --time 86400", "SELECT --nsample 0"})
    EXPECT_EQ(Send(accepted), accepted);
}

// Every count is taken: a negative one sets no limit, 0 exports nothing. Only a text that is
// no 32-bit number is refused, with what is taken.
TEST_F(TricolorCommandsTest, EveryCountIsTakenAsTheExportLimit) {
  PtyInstrument pty;
  Initialize(pty.DevicePath());
  for (const char *count : {"5", "10", "500", "-1", "-2", "0", "99999"}) {
    const std::string command = std::string("EXPORT --count ") + count;
    EXPECT_EQ(Send(command), command);
  }
  const std::string taken =
      "EXPORT --count takes a whole number of samples to export (a negative one sets no limit)";
  // 2147483648 is one more than a signed 32-bit number can hold. "1.5" begins with a valid number
  // and is refused for what follows it.
  for (const char *count : {"abc", "2147483648", "1.5"}) {
    const std::string outcome = Outcome(std::string("EXPORT --count ") + count);
    EXPECT_NE(outcome.find(taken + ", not '" + count + "'"), std::string::npos) << outcome;
  }

  // A negative count other than -1 lifts the limit as -1 does.
  controller->SetState(1);
  Send("EXPORT --count -2");
  for (std::uint16_t i = 1; i <= 3; ++i)
    SendSample(pty, i);
  ExpectPressures({1, 2, 3});
}

TEST_F(TricolorCommandsTest, TimeSelectionSpacesTheSamples) {
  TricolorSimulator simulator(tmp.File("ttyTRICOLOR"), std::chrono::milliseconds(100));
  Initialize(simulator.LinkPath());
  Send("SELECT --time 1"); // one sampling period of 1 s
  controller->SetState(1);
  // Switched on at the simulator itself, so no start command is sent. The state set above makes
  // the controller believe it is sampling.
  simulator.SetSampling(true);
  // Three samples give two gaps to measure.
  ASSERT_TRUE(WaitUntil(
      [&] {
        std::lock_guard<std::mutex> guard(mutex);
        return upTimes.size() >= 3;
      },
      std::chrono::seconds(20)));
  // Held to the end of the test, because the simulator goes on sampling and the callback would
  // otherwise add to the list while it is read.
  std::lock_guard<std::mutex> guard(mutex);
  // The rule keeps 0.8 s between samples; the test stamps them as it hears them, which a
  // loaded machine (or a sanitizer) delays by some tens of milliseconds.
  for (std::size_t i = 1; i < upTimes.size(); ++i)
    EXPECT_GE(upTimes[i] - upTimes[i - 1], 0.7) << i;
}

TEST_F(TricolorCommandsTest, OtherChannelCountsTakePressureAndTemperatureFromTheEnd) {
  PtyInstrument pty;
  Initialize(pty.DevicePath());
  // Called directly, without the serial line. After date and time come four channel values here
  // and one in the next line, so positions counted from the front would differ. Counted from the
  // end, the pressure is second to last: 291 and 292.
  controller->HandleSampleData("12/09/2016,01:00:00,4936,493.6,49.36,7,291,10.03");
  controller->HandleSampleData("12/09/2016,01:00:00,4936,292,10.03");
  ExpectPressures({291, 292});
  // Both lines are still exported, and each is reported in the log for its channel count.
  EXPECT_EQ(logger.Count("channels instead of 3"), 2u);
}

} // namespace
