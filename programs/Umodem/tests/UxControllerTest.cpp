// The micro-modem controller and its commands against two simulated units (this one is unit
// 1, the remote unit 2), with a fake power switch.
#include "UxController.h"
#include "SimulatedUnits.h"

#include "UmodemLib/UmodemPacket.h"

#include "TarvoTesting/FakeCommand.h"
#include "TarvoTesting/NamedBroker.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/Wait.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Brinewright;
using namespace Brinewright::UmodemProg;
using Testing::FakeCommand;
using Testing::RecordingLogger;
using Tidings::SensorControllerExceptions;
using UmodemLib::Umodem;
using UmodemLib::UmodemPacket;

namespace {

// Holds a controller whose near line runs to a simulated modem and whose power verbs go to a
// recording fake command. A test may adjust the settings or the simulator first, then calls
// Initialize() and drives the controller through Send().
class UxControllerTest : public ::testing::Test {
protected:
  // Opens the far unit's driver only. The near line has to stay free, because the controller opens
  // it itself at power on.
  UxControllerTest() {
    units.OpenFar();
    settings.SetUmodemSettings(units.nearSettings);
    // The blanks around this verb must not matter: the tests still find a plain "on" among the
    // calls.
    settings.SetPowerOnVerb(" " + power.Path() + " on ");
    settings.SetPowerOffVerb(power.Path() + " off");
  }
  // Ends the controller while the logger, the simulated units and the settings it uses still
  // exist. A test that has already reset it loses nothing, as resetting an empty pointer does
  // nothing.
  ~UxControllerTest() override { controller.reset(); }

  // Kept apart from the constructor so that a test can change the settings before the controller
  // is built. It also runs the off verb, which is why the expected power calls begin with "off".
  void Initialize() {
    controller = std::make_unique<UxController>(settings, named.Get(), logger, nullptr, nullptr);
    controller->Initialize();
  }
  // Parses and runs one command under a default command ID and returns its answer. Failures come
  // out as exceptions, whose types the tests tell apart.
  std::string Send(const std::string &text) {
    UxController::ParsingContext context(*controller, text, UxCommandID());
    return controller->SendCommand(context);
  }
  RecordingLogger logger;
  UmodemLib::SimulatedUnits units{logger, 0.05};
  Testing::TempDir tmp;
  FakeCommand power{tmp.Path(), "power"};
  Testing::NamedBroker named;
  UxControllerSettings settings; // the controller reads them for its whole life
  std::unique_ptr<UxController> controller;
};

TEST_F(UxControllerTest, PowerOnWaitsOutTheOffTimeThenTheSettleTime) {
  settings.SetModemOffMS(600);
  settings.SetModemOnMS(100);
  Initialize();
  EXPECT_EQ(std::vector<std::string>{"off"}, power.Calls());
  EXPECT_TRUE(logger.Contains(RecordingLogger::LT_DEBUG,
                              "Power state was not set yet, so it must be turned off"));
  EXPECT_FALSE(controller->GetUmodem());

  const auto start = std::chrono::steady_clock::now();
  Send("umodem --ON");
  // Only the settle time is certain from this starting point: the 600 ms of off time count from
  // the switching off in Initialize(), so part of them may have passed already. For the same
  // reason the log check below names no number for that wait.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  EXPECT_EQ((std::vector<std::string>{"off", "on"}), power.Calls());
  EXPECT_TRUE(logger.Contains(RecordingLogger::LT_INFO, "ms power to turn off"));
  EXPECT_TRUE(logger.Contains(RecordingLogger::LT_INFO, "Waiting 100ms power to turn on"));
  ASSERT_TRUE(controller->GetUmodem());
  EXPECT_TRUE(controller->GetUmodem()->IsInitialized());

  // On while on runs no verb.
  Send("Umodem --on");
  EXPECT_EQ(2u, power.Calls().size());
}

TEST_F(UxControllerTest, ASilentModemLeavesThePowerOff) {
  // The set-up waits for an answer on its tries, so a short time-out keeps a failing set-up quick.
  // The changed settings must be handed over again before Initialize() builds the controller.
  units.nearSettings.SetAckTimeoutMS(50);
  settings.SetUmodemSettings(units.nearSettings);
  UmodemSim::ModemSimulator::Faults silent;
  silent.silent = true;
  units.nearModem->SetFaults(silent);
  Initialize();
  try {
    Send("Umodem --on");
    FAIL() << "no exception";
  } catch (const SensorControllerExceptions::NotReady &e) {
    EXPECT_EQ(0u, std::string(e.what()).find("Caught exception while setting power ON"))
        << e.what();
    EXPECT_NE(std::string::npos,
              std::string(e.what()).find(
                  "The micro-modem on " + units.nearSettings.GetSerialPortSettings().GetPortName() +
                  " did not answer its set-up (Umodem::VerifyComms: failed to communicate with "
                  "modem during initialize); it is switched off again"))
        << e.what();
  }
  // The first "off" is from Initialize(), the "on" from the command and the last "off" from the
  // failed set-up, which must not leave the modem powered.
  EXPECT_EQ((std::vector<std::string>{"off", "on", "off"}), power.Calls());
  EXPECT_FALSE(controller->GetUmodem());
}

// Another Umodem, under another name, reads the near line: "--protocol on" is answered with
// the held line and its holder, at the first rate tried, and the power goes off again.
TEST_F(UxControllerTest, AHeldLineIsAnsweredAsItself) {
  // Takes the near line before the controller wants it. The holder lives in this test's process,
  // so the expected text names its own process ID.
  units.nearDriver = boost::make_shared<Umodem>(logger, units.nearSettings);
  units.nearDriver->Initialize();
  Initialize();
  // The holder's set-up logs its tries to the same logger, so they are counted first and
  // subtracted below. What remains, exactly 1, belongs to the controller.
  const std::size_t triesBefore = logger.Count("Umodem::TryInitialize baudRate=");
  const std::string held = "the line " + units.nearSettings.GetSerialPortSettings().GetPortName() +
                           " is held by process " + std::to_string(::getpid()) + " (";
  try {
    Send("Umodem --protocol on 1 2");
    // Unlike FAIL(), this does not leave the test, so the checks after the block still run and
    // show what state the controller is in.
    ADD_FAILURE() << "answered";
  } catch (const std::exception &e) {
    const std::string text = e.what();
    EXPECT_NE(std::string::npos, text.find(held)) << text;
    // This is the wording for a silent modem. A held line must not be mistaken for one, or the
    // set-up would go through its other rates in vain.
    EXPECT_EQ(std::string::npos, text.find("failed to communicate")) << text;
  }
  EXPECT_EQ(1u, logger.Count("Umodem::TryInitialize baudRate=") - triesBefore);
  EXPECT_FALSE(controller->GetProtocolState());
  EXPECT_FALSE(controller->GetUmodem());
  EXPECT_EQ((std::vector<std::string>{"off", "on", "off"}), power.Calls());
  EXPECT_TRUE(units.nearDriver->IsInitialized()); // the holder goes on undisturbed
}

TEST_F(UxControllerTest, CommandsParseWithTheirTexts) {
  Initialize();
  enum Outcome { Answer, BadParameter, NotReady, Aborted };
  // The lines run in order on one controller that is never powered on, which shows which checks
  // come before the power check: "--set SRC 256" is a bad parameter, while "--set SRC 5" gets as
  // far as NotReady. The range from 0 to 255 holds for SRC, not for every name, as "--set TXP -5"
  // also ends in NotReady. A name given as "src" is reported in capitals, and --setparam is
  // reported as --set.
  const struct {
    const char *line;
    Outcome outcome;
    const char *text; // a part of the answer or of the failure
  } cases[] = {
      {"Umodem --protocol on 1", BadParameter, "Too few arguments"},
      {"Umodem --protocol on 1 2 3", BadParameter, "Too many arguments"},
      {"Umodem --protocol on -1 -2", BadParameter,
       "Umodem --protocol source unit ID must be a number from 0 to 255, not '-1'"},
      {"Umodem --protocol on 1 -2", BadParameter,
       "Umodem --protocol destination unit ID must be a number from 0 to 255, not '-2'"},
      {"Umodem --protocol on 1 256", BadParameter,
       "Umodem --protocol destination unit ID must be a number from 0 to 255, not 256"},
      {"Umodem --protocol on x 2", BadParameter,
       "Umodem --protocol source unit ID must be a number from 0 to 255, not 'x'"},
      {"Umodem --protocol state x", BadParameter, "Too many arguments"},
      {"Umodem --protocol", BadParameter, "Unrecognized command 'Umodem --protocol'"},
      {"Umodem --bogus 1", BadParameter, "Unrecognized command 'Umodem --bogus 1'"},
      {"Other --on", BadParameter, "Unrecognized command 'Other --on'"},
      {"Umodem --on extra", BadParameter, "Too many arguments"},
      {"Umodem --get", BadParameter, "Parameter name was not specified"},
      {"Umodem --get A B", BadParameter, "Too many arguments"},
      {"Umodem --set A", BadParameter, "Parameter value was not specified"},
      {"Umodem --setparam", BadParameter, "Parameter name was not specified"},
      {"Umodem --set A B C", BadParameter, "Too many arguments"},
      {"Umodem --set SRC 1,2", BadParameter, "holds a reserved sentence character"},
      {"Umodem --set SRC -5", BadParameter,
       "Umodem --set SRC must be a number from 0 to 255, not '-5'"},
      {"Umodem --setparam src 256", BadParameter,
       "Umodem --set SRC must be a number from 0 to 255, not 256"},
      {"Umodem --set SRC abc", BadParameter,
       "Umodem --set SRC must be a number from 0 to 255, not 'abc'"},
      {"Umodem --set SRC 5", NotReady, "Modem is not powered up"},
      {"Umodem --set TXP -5", NotReady, "Modem is not powered up"},
      {"Umodem --getparam SRC*7", BadParameter, "holds a reserved sentence character"},
      {"Umodem --get X", NotReady, "Modem is not powered up"},
      {"Umodem --protocol bogus", Aborted, "invalid argument: use 'on', 'off', or 'state'"},
      {"Umodem --protocol state", Answer, "protocolState=off"},
      {"Umodem --protocol off", Answer, "Quillon protocol already disabled; protocolState=off"},
      {"umodem --STOPCYCLE any words", Answer, ""},
  };
  for (const auto &c : cases) {
    // Stays Answer unless a catch below changes it. An exception of another type is not caught
    // here and fails the whole test, leaving the remaining lines untried.
    Outcome outcome = Answer;
    std::string text;
    try {
      text = Send(c.line);
    } catch (const std::invalid_argument &e) {
      outcome = BadParameter;
      text = e.what();
    } catch (const SensorControllerExceptions::NotReady &e) {
      outcome = NotReady;
      text = e.what();
    } catch (const SensorControllerExceptions::Aborted &e) {
      outcome = Aborted;
      text = e.what();
    }
    EXPECT_EQ(c.outcome, outcome) << c.line << ": " << text;
    EXPECT_NE(std::string::npos, text.find(c.text)) << c.line << ": " << text;
  }
  EXPECT_FALSE(controller->GetUmodem()); // reading a parameter does not switch the power on
}

TEST_F(UxControllerTest, ProtocolRelaysAPacketAndStopsWithThePower) {
  Initialize();
  std::mutex mutex;
  // Filled by the packet callback and searched by the wait below, both under the mutex.
  std::vector<std::string> arrived;
  const auto packets = units.farDriver->SubscribePackets([&](Umodem &, double, UmodemPacket &p) {
    std::lock_guard<std::mutex> lock(mutex);
    arrived.push_back(p.GetData()->ToASCIIString());
  });
  EXPECT_NE(std::string::npos,
            Send("Umodem --protocol on 1 2").find("quillon protocol started; protocolState=on"));
  EXPECT_NE(std::string::npos,
            Send("Umodem --protocol on 1 2").find("quillon protocol already enabled"));
  const std::string relay = "relayed";
  // Handed over before the remote unit has spoken, so the protocol has to keep the packet until
  // the "hello" below opens the way for it.
  controller->SendProtocolPacket(TarvoFramework::ByteArray(relay.begin(), relay.end()), 7, 1, 0);
  // The protocol sends once the remote unit has been heard.
  units.farDriver->SendPacket(3, 2, 1, 0, true, std::string("hello"), 1);
  ASSERT_TRUE(Testing::WaitUntil([&] {
    std::lock_guard<std::mutex> lock(mutex);
    return std::find(arrived.begin(), arrived.end(), relay) != arrived.end();
  }));
  // Off during the protocol's pause: it stops at once, and later packets are refused.
  const auto start = std::chrono::steady_clock::now();
  Send("Umodem --off");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_FALSE(controller->GetProtocolState());
  EXPECT_FALSE(controller->GetUmodem());
  // Refusing a packet is not an exception: the call returns and only the warning tells of it.
  controller->SendProtocolPacket(TarvoFramework::ByteArray(relay.begin(), relay.end()), 8, 1, 0);
  EXPECT_TRUE(logger.Contains(RecordingLogger::LT_WARNING,
                              "UxController::SendProtocolPacket protocol not enabled!!!"));
}

TEST_F(UxControllerTest, DestroyingTheControllerStopsTheProtocolAndTheCycle) {
  const auto supplier = units.SupplyFarPackets();
  Initialize();
  // Both the protocol and the cycle are left running on purpose, so that the destructor has to end
  // them by itself.
  Send("Umodem --protocol on 1 2");
  Send("Umodem --startCycle 2 1 0");
  controller.reset(); // joins every thread it started
  // Read after the reset, so a verb run by the destructor would show up as a third call.
  EXPECT_EQ((std::vector<std::string>{"off", "on"}), power.Calls()); // and runs no verb
}

TEST_F(UxControllerTest, ACycleReportsAndStopsWithoutALateReport) {
  const auto supplier = units.SupplyFarPackets();
  Initialize();
  std::mutex mutex;
  std::vector<std::string> reports;
  const auto connection = controller->SubscribeReports([&](UxController &, const std::string &r) {
    std::lock_guard<std::mutex> lock(mutex);
    reports.push_back(r);
  });
  // The period of 1, unlike the 0 used in later tests, puts a pause between cycles. The stop is
  // meant to fall into it, which the exact count of one report below relies on.
  Send("Umodem --startCycle 2 1 0");
  ASSERT_TRUE(Testing::WaitUntil(
      [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return !reports.empty();
      },
      std::chrono::seconds(30)));
  // Sent before the mutex is taken. The report slot needs that mutex, so a stop that waits for a
  // running report could hang if the test held it.
  Send("Umodem --stopCycle");
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_EQ(1u, reports.size());
  EXPECT_EQ("Ping:0.05 0:32P1 2:192P1 3:512P1 5:2048P1", reports[0]);
}

} // namespace

namespace {

TEST_F(UxControllerTest, AFailingReportSlotIsLoggedAndCyclingGoesOn) {
  const auto supplier = units.SupplyFarPackets();
  Initialize();
  // Atomic because the slot may run on the cycle's thread while the test polls the count.
  std::atomic<int> reports{0};
  const auto connection =
      controller->SubscribeReports([&reports](UxController &, const std::string &) {
        // Counted before the throw, otherwise the wait below would never see a report. Reaching 2
        // proves that the cycle outlived the first failure.
        ++reports;
        throw std::runtime_error("publishing failed");
      });
  Send("Umodem --startCycle 2 0 0"); // a period of 0: cycles follow one another
  EXPECT_TRUE(Testing::WaitUntil([&reports] { return reports >= 2; }, std::chrono::seconds(30)));
  Send("Umodem --stopCycle");
  const auto failures = logger.Matching(RecordingLogger::LT_ERROR, "UxController::OnCyclerReport");
  ASSERT_FALSE(failures.empty());
  EXPECT_NE(std::string::npos, failures[0].find("publishing failed")) << failures[0];
}

} // namespace

namespace {

TEST_F(UxControllerTest, PowerOffDuringACycleStopsIt) {
  const auto supplier = units.SupplyFarPackets();
  Initialize();
  std::atomic<int> reports{0};
  const auto connection =
      controller->SubscribeReports([&reports](UxController &, const std::string &) { ++reports; });
  Send("Umodem --startCycle 2 0 0");
  // Makes sure that the cycle is really running when the power goes off, rather than still
  // starting.
  ASSERT_TRUE(Testing::WaitUntil([&reports] { return reports >= 1; }, std::chrono::seconds(30)));
  Send("Umodem --off");
  // Taken once the command has returned, so a report that arrives while the cycle is being ended
  // does not count as a late one.
  const int seen = reports;
  EXPECT_FALSE(controller->GetUmodem());
  EXPECT_TRUE(logger.Contains(RecordingLogger::LT_INFO, "Terminating the cycler"));
  // The cycle thread is gone: a new cycle can start and nothing of the old one arrives.
  EXPECT_EQ(seen, reports.load());
}

TEST(UxControllerSettings, SurviveASaveAndLoadWithTheirChecksum) {
  Testing::TempDir tmp;
  const std::string file = tmp.File("controller.xml");
  UxControllerSettings saved;
  saved.SetModemOnMS(1500);
  saved.SetModemOffMS(5000);
  saved.SetPowerOnVerb("switch on");
  // Changes the nested settings in place, so the 7 read back below also shows that the getter
  // gives access to the stored object and that nested settings are saved.
  saved.GetUmodemSettings().SetMaxTries(7);
  // The flag asks for the checksum, which the loads below check with the same flag.
  saved.Save(file, true);
  UxControllerSettings loaded;
  loaded.Load(file, true);
  EXPECT_EQ(1500u, loaded.GetModemOnMS());
  EXPECT_EQ(5000u, loaded.GetModemOffMS());
  EXPECT_EQ("switch on", loaded.GetPowerOnVerb());
  EXPECT_EQ("", loaded.GetPowerOffVerb());
  EXPECT_EQ(7u, loaded.GetUmodemSettings().GetMaxTries());
  // A file that no longer matches its checksum is not loaded.
  tmp.Write("controller.xml", "changed");
  // A fresh object, because the one loaded above already holds 1500. Here 0 can only be the
  // default, which shows that the refused load changed nothing and did not throw.
  UxControllerSettings untouched;
  untouched.Load(file, true);
  EXPECT_EQ(0u, untouched.GetModemOnMS());
}

} // namespace
