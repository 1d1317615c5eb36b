/*
 * Drives a Dialhost through connecting, disconnecting, failing and shutting down, mostly against a
 * simulated modem with shell commands standing for the power switches and the protocol daemon. A
 * test first arranges the settings and the simulator, then calls Host, which creates the object
 * and records its status changes, and then calls Connect. Where Connect has to be watched while it
 * waits, it runs on a second thread. The results are read from the recorded statuses, the log, the
 * commands the modem received and the calls of the shell commands.
 */
#include "DialhostLib/Dialhost.h"

#include "DialupRig.h"

#include "TarvoTesting/MemorySerialPort.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/Wait.h"

#include "TarvoFramework/stop/StopWait.h"

#include <boost/core/demangle.hpp>
#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

namespace Brinewright::DialhostLib {
namespace {

using SBDSim::SBDModemSimulator;
using Status = Dialhost::ConnectionStatus;
using TarvoFramework::Logger;
using Testing::RecordingLogger;
using Testing::WaitUntil;

// A dial-up host in the rig, with its status changes recorded.
class DialhostOnSimulator : public ::testing::Test, protected DialupRig {
protected:
  void TearDown() override {
    // The host goes first, while the mutex and the list its callback writes to still exist. Left
    // to the destructor, those two would be destroyed before it, as they are declared after it.
    host.reset();
    path.reset();
  }

  // Tests change settings before this call. The default opens a real serial port on the
  // simulator's line; a test may pass a factory that returns another port. The returned reference
  // is valid until TearDown or the next call.
  Dialhost &Host(TarvoFramework::SerialPortFactory openPort = TarvoFramework::OpenSerialPort) {
    host = std::make_unique<Dialhost>(settings, logger, openPort);
    connection = host->Subscribe([this](Dialhost &, Status status) {
      // Some tests call Connect on another thread, so the callback may run while the test reads
      // the list.
      std::lock_guard<std::mutex> guard(statusMutex);
      statuses.push_back(status);
    });
    return *host;
  }

  // Returns a copy made under the lock, so the caller can compare it while further changes arrive.
  std::vector<Status> Statuses() {
    std::lock_guard<std::mutex> guard(statusMutex);
    return statuses;
  }

  boost::shared_ptr<RecordingLogger> logger = boost::make_shared<RecordingLogger>();
  std::unique_ptr<Dialhost> host;
  // A scoped_connection disconnects when it is destroyed; without this member the callback would
  // be gone as soon as Host returned.
  boost::shared_ptr<boost::signals2::scoped_connection> connection;
  std::mutex statusMutex;
  std::vector<Status> statuses;
};

TEST_F(DialhostOnSimulator, ConnectGoesThroughEveryStatusAndDisconnectStopsTheDaemon) {
  Dialhost &dialhost = Host();
  dialhost.Connect();
  EXPECT_TRUE(dialhost.IsConnected());
  EXPECT_EQ(Statuses(),
            (std::vector<Status>{Dialhost::DISCONNECTED, Dialhost::INITIALIZING_MODEM,
                                 Dialhost::DIALING, Dialhost::CONNECTING, Dialhost::CONNECTED}));
  EXPECT_EQ(dialhost.GetModemSerialNumber(), "300234010753370");
  EXPECT_EQ(dialhost.GetModemSimCardNumber(), "8988169312002421306");
  EXPECT_EQ(simulator->CountCommand("ATD0088160000500"), 1u);
  EXPECT_EQ(simulator->CountCommand("AT+CBST=71,0,1"), 1u);
  EXPECT_EQ(powerOn.Calls().size(), 1u);
  // The modem first answers that it is searching (2) and then that it is registered (1); both must
  // have been seen before dialling.
  EXPECT_TRUE(logger->Contains(Logger::LT_INFO, "Iridium network registration status = 2"));
  EXPECT_TRUE(logger->Contains(Logger::LT_INFO, "Iridium network registration status = 1"));

  dialhost.Disconnect();
  EXPECT_EQ(dialhost.GetConnectionStatus(), Dialhost::DISCONNECTED);
  EXPECT_EQ(Statuses().back(), Dialhost::DISCONNECTED);
  EXPECT_EQ(powerOff.Calls().size(), 1u);
  ASSERT_FALSE(sudo.Calls().empty());
  // The last sudo call must begin with "-n kill": the daemon is ended through sudo, not just
  // abandoned.
  EXPECT_EQ(sudo.Calls().back().rfind("-n kill", 0), 0u);
  EXPECT_TRUE(logger->Contains(Logger::LT_INFO, "Process exited with result code"));
}

// The modem's side of the dial-up dialogue: each command gets its lines and OK. The first
// registration query finds the modem searching; the test reports the registration later.
std::string DialupModemAnswer(const std::string &written) {
  // The answer depends only on the text before the first carriage return. "AT+CGSN\r" gives
  // "\r\n300234010753371\r\n\r\nOK\r\n", while a command without an entry, such as "ATE0\r", gives
  // "\r\nOK\r\n".
  const std::string command = written.substr(0, written.find('\r'));
  const auto framed = [](const std::string &line) { return "\r\n" + line + "\r\n"; };
  // A successful dial is answered with CONNECT alone; no OK follows, as the line then carries
  // data.
  if (command.rfind("ATD", 0) == 0)
    return framed("CONNECT 19200");
  static const std::map<std::string, std::string> lines = {{"AT+CGMI", "Iridium"},
                                                           {"AT+CGMM", "IRIDIUM 9500"},
                                                           {"AT+CREG?", "+CREG:2,2"},
                                                           {"AT+CGSN", "300234010753371"},
                                                           {"AT+CICCID", "8988169312002421307"},
                                                           {"AT+CPIN?", "+CPIN:SIM PIN2"}};
  const auto found = lines.find(command);
  return (found == lines.end() ? std::string() : framed(found->second)) + framed("OK");
}

// Splits at carriage returns and yields no empty piece after the last one: "ATV1\rATE0\r" becomes
// "ATV1" and "ATE0".
std::vector<std::string> CommandLines(const std::string &written) {
  std::vector<std::string> commands;
  std::istringstream stream(written);
  for (std::string line; std::getline(stream, line, '\r');)
    commands.push_back(line);
  return commands;
}

TEST_F(DialhostOnSimulator, OnAnInMemoryLineTheDialogueRunsInOrderAndWaitsForTheRegistration) {
  // This port's serial and SIM numbers end in 371 and 307, those of the simulator in 370 and 306,
  // so the values read later show which modem answered.
  const auto port = boost::make_shared<Brinewright::Testing::MemorySerialPort>();
  port->Respond(DialupModemAnswer);
  std::vector<std::string> opened;
  std::mutex openedMutex;
  settings.SetModemRegistrationTimeoutSeconds(60); // the test reports it when it is ready
  Dialhost &dialhost = Host([&](const TarvoFramework::SerialPortSettings &portSettings, Logger &) {
    // Connect runs on the second thread, so the list of opened ports needs a lock of its own.
    std::lock_guard<std::mutex> guard(openedMutex);
    opened.push_back(portSettings.GetPortName());
    return port;
  });
  // Connect blocks until the modem registers, and the registration is fed in by this thread, so
  // the two cannot share one.
  auto connected = std::async(std::launch::async, [&] { dialhost.Connect(); });
  ASSERT_TRUE(port->WaitForWritten("AT+CREG?\r"));
  // Waiting for the log entry makes sure that the host has already handled the answer "searching".
  // Only then does the absence of AT+CGSN below show that it is waiting, and not merely that it
  // has not got so far.
  ASSERT_TRUE(WaitUntil([&] {
    return logger->Contains(Logger::LT_INFO, "Iridium network registration status = 2");
  }));
  EXPECT_EQ(port->Written().find("AT+CGSN"), std::string::npos)
      << "no further command before the modem registers";
  // Sent without a query before it, as a modem reports a change by itself. The second number, 1,
  // means registered and lets the dialogue go on.
  port->Feed("\r\n+CREG:2,1\r\n");
  ASSERT_EQ(connected.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  // Throws again here whatever Connect threw on the other thread, so a failure is not lost.
  connected.get();
  EXPECT_TRUE(dialhost.IsConnected());
  EXPECT_EQ(dialhost.GetModemSerialNumber(), "300234010753371");
  EXPECT_EQ(dialhost.GetModemSimCardNumber(), "8988169312002421307");
  // The whole sequence is compared, so an extra, repeated or reordered command fails the test.
  // Status reports are switched on only around the registration: AT+CIER and AT+CREG are set to 0
  // before it and again after it, ahead of reading the numbers and dialling.
  EXPECT_EQ(
      CommandLines(port->Written()),
      (std::vector<std::string>{
          "ATV1",          "ATE0",          "AT&K3",     "AT&D2",          "ATS0=0",
          "AT+SBDMTA=0",   "AT+CIER=0,0,0", "AT+CREG=0", "AT+CGMI",        "AT+CGMM",
          "AT+CIER=1,1,1", "AT+CREG=2",     "AT+CREG?",  "AT+CIER=0,0,0",  "AT+CREG=0",
          "AT+CGSN",       "AT+CICCID",     "AT+CPIN?",  "AT+CBST=71,0,1", "ATD0088160000500"}));
  EXPECT_TRUE(simulator->Commands().empty()) << "the simulated modem on the pty stays unused";
  {
    std::lock_guard<std::mutex> guard(openedMutex);
    // The factory still receives the port name from the settings, and is called once for the whole
    // connection.
    EXPECT_EQ(opened, std::vector<std::string>{simulator->LinkPath()});
  }
  dialhost.Disconnect();
  EXPECT_EQ(dialhost.GetConnectionStatus(), Dialhost::DISCONNECTED);
}

// One way for Connect to fail, with the exception expected from it. The name becomes part of the
// test's name, so it must be unique and consist of letters, digits or underscores.
struct FailureCase {
  const char *name;
  // Runs before the host is created and may change the simulator, the settings or both.
  std::function<void(SBDModemSimulator &, DialhostSettings &)> arrange;
  // What the caller receives: the host raises the time-out and the failing
  // reply again only as std::runtime_error.
  const char *type;
  const char *message;
};

class DialhostFailure : public DialhostOnSimulator,
                        public ::testing::WithParamInterface<FailureCase> {};

// Type and message stay empty if Connect returns normally, so a missing exception fails both
// comparisons. The type is compared by its exact name, because a catch of a base class would also
// accept a derived one.
TEST_P(DialhostFailure, GivesItsTextAndCleansUp) {
  GetParam().arrange(*simulator, settings);
  Dialhost &dialhost = Host();
  std::string type;
  std::string message;
  try {
    dialhost.Connect();
  } catch (const std::exception &e) {
    // Applied to a reference to a polymorphic class, typeid gives the class actually thrown, not
    // std::exception.
    type = boost::core::demangle(typeid(e).name());
    message = e.what();
  }
  EXPECT_EQ(type, GetParam().type);
  EXPECT_EQ(message, GetParam().message);
  EXPECT_EQ(dialhost.GetConnectionStatus(), Dialhost::DISCONNECTED);
  EXPECT_EQ(Statuses().back(), Dialhost::DISCONNECTED);
  // Power is switched off exactly once after each failure, even when it was the power-on verb that
  // failed.
  EXPECT_EQ(powerOff.Calls().size(), 1u);
  EXPECT_TRUE(logger->Contains(Logger::LT_ERROR, std::string("DoConnect caught ")));
}

INSTANTIATE_TEST_SUITE_P(
    Dialhost, DialhostFailure,
    ::testing::Values(
        FailureCase{"Busy",
                    [](SBDModemSimulator &s, DialhostSettings &) { s.SetDialAnswer("BUSY"); },
                    "Brinewright::DialhostLib::Dialhost::ServerDialupFailed",
                    "Dial-in failed with 'BUSY' message"},
        FailureCase{"NoAnswerToTheDial",
                    [](SBDModemSimulator &s, DialhostSettings &) { s.SetDialAnswer(""); },
                    "Brinewright::DialhostLib::Dialhost::ServerDialupFailed",
                    "Timeout while waiting for response to dialup command"},
        FailureCase{"SilentModem",
                    [](SBDModemSimulator &s, DialhostSettings &) { s.SetSilent(true); },
                    "std::runtime_error", "Dialhost response timeout from modem"},
        FailureCase{"ErrorFiveTimes",
                    [](SBDModemSimulator &s, DialhostSettings &settings) {
                      // As many failing replies as tries: all five are used up, and the last
                      // failure reaches the caller.
                      settings.SetSendTries(5);
                      s.FailNext(5);
                    },
                    "std::runtime_error", "Dialhost received failing response"},
        FailureCase{
            "RegistrationDenied",
            [](SBDModemSimulator &s, DialhostSettings &) { s.SetRegistrationSequence({3}); },
            "Brinewright::DialhostLib::Dialhost::ModemRegistrationRefused",
            "Modem returned registration status 3 (registration denied)"},
        FailureCase{"RegistrationTimesOut",
                    [](SBDModemSimulator &s, DialhostSettings &settings) {
                      // Short, to keep the test quick; the sequence contains only 2 (searching),
                      // so no registration can end the wait.
                      settings.SetModemRegistrationTimeoutSeconds(0.6f);
                      s.SetRegistrationSequence({2});
                    },
                    "Brinewright::DialhostLib::Dialhost::ModemRegistrationTimeout",
                    "Timeout during modem registration"},
        FailureCase{"SimNotReadyForData",
                    [](SBDModemSimulator &s, DialhostSettings &) { s.SetPinAnswer("+CPIN:READY"); },
                    "Brinewright::DialhostLib::Dialhost::ModemRegistrationTimeout",
                    "The SIM pin is not unlocked or is not ready (+CPIN:READY)"},
        FailureCase{"PowerVerbFails",
                    [](SBDModemSimulator &, DialhostSettings &settings) {
                      // The shell's exit code 3 has to reappear in the message along with the
                      // verb.
                      settings.SetPowerOnVerb("exit 3");
                    },
                    "Brinewright::DialhostLib::Dialhost::ModemPowerControlFailure",
                    "Dialhost setting modem power ON verb='exit 3' failed with exit code 3"},
        FailureCase{"DaemonEndsEarly",
                    [](SBDModemSimulator &, DialhostSettings &settings) {
                      // The output looks like the beginning of a connection, but the process ends
                      // before the link is up.
                      settings.SetProtocolDaemonVerb("echo 'Connect: ppp0'; exit 1");
                    },
                    "Brinewright::DialhostLib::Dialhost::PPPConnectionFailed",
                    "Dialhost external process exited before indicating good connection"},
        FailureCase{"DaemonEndsRightAfterTheLink",
                    [](SBDModemSimulator &, DialhostSettings &settings) {
                      // Here the linkUp commands run and the exit code is 0, yet the same
                      // exception is expected: a daemon that is already gone is no connection,
                      // however it ended.
                      settings.SetProtocolDaemonVerb(std::string(linkUp) + "exit 0");
                    },
                    "Brinewright::DialhostLib::Dialhost::PPPConnectionFailed",
                    "Dialhost external process exited before indicating good connection"}),
    [](const ::testing::TestParamInfo<FailureCase> &info) { return info.param.name; });

TEST_F(DialhostOnSimulator, TheDaemonsExitDisconnects) {
  // The two seconds let Connect finish before the daemon ends; an immediate exit would make
  // Connect itself fail.
  Daemon(std::string(linkUp) + "sleep 2\n");
  Dialhost &dialhost = Host();
  dialhost.Connect();
  // Nobody calls Disconnect here. The host has to notice the end of the process itself, so both
  // the status and the power-off are waited for.
  EXPECT_TRUE(WaitUntil([&] { return dialhost.GetConnectionStatus() == Dialhost::DISCONNECTED; }));
  EXPECT_TRUE(WaitUntil([&] { return powerOff.Calls().size() == 1; }));
}

TEST_F(DialhostOnSimulator, ADaemonThatIgnoresTermIsKilled) {
  // The empty trap makes the shell ignore TERM, and the sleeps it starts inherit that. The endless
  // loop ensures that the daemon does not end by itself, so Disconnect has to go beyond TERM once
  // its 5000 ms have passed.
  Daemon("trap '' TERM\n" + std::string(linkUp) + "while :; do sleep 1; done\n");
  Dialhost &dialhost = Host();
  dialhost.Connect();
  dialhost.Disconnect();
  EXPECT_EQ(dialhost.GetConnectionStatus(), Dialhost::DISCONNECTED);
  EXPECT_TRUE(logger->Contains(Logger::LT_WARNING, "Protocol daemon did not end within 5000 ms"));
}

TEST_F(DialhostOnSimulator, ShutdownFreesAWaitingCaller) {
  simulator->SetSilent(true);
  // Longer than the 10 s waited below, so the modem's time-out cannot free the caller in place of
  // Shutdown.
  settings.SetModemResponseTimeoutSeconds(30);
  Dialhost &dialhost = Host();
  auto connecting = std::async(std::launch::async, [&] { dialhost.Connect(); });
  // A first command at the simulator proves that Connect is inside the dialogue; otherwise
  // Shutdown might come before it.
  ASSERT_TRUE(WaitUntil([&] { return !simulator->Commands().empty(); }));
  dialhost.Shutdown();
  ASSERT_EQ(connecting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_THROW(connecting.get(), Dialhost::ShutDown);
  // The shutdown is final: later calls are refused with the same exception and do not start
  // anything.
  EXPECT_THROW(dialhost.Connect(), Dialhost::ShutDown);
  EXPECT_THROW(dialhost.Disconnect(), Dialhost::ShutDown);
}

// The program's stop during a dialogue with a modem that never answers: the caller is freed
// within 1 s, long before the modem's time-out. In a child of its own, since a stop begun
// stays begun for the whole process.
TEST_F(DialhostOnSimulator, TheStopEndsADialogueWithASilentModem) {
  // In this style the child starts the test program afresh and runs this test up to the
  // EXPECT_EXIT, instead of continuing a copy of a process whose other threads are gone.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  simulator->SetSilent(true);
  settings.SetModemResponseTimeoutSeconds(30);
  const auto run = [&] {
    Dialhost &dialhost = Host();
    auto connecting = std::async(std::launch::async, [&] {
      try {
        dialhost.Connect();
      } catch (const Dialhost::ShutDown &) {
        return true;
      } catch (const std::exception &) {
      }
      return false;
    });
    if (!WaitUntil([&] { return !simulator->Commands().empty(); }))
      std::_Exit(2);
    // Taken before Begin, so the measured time includes the call itself, and the deadline of 8 s
    // counts from the same moment.
    const auto begun = std::chrono::steady_clock::now();
    TarvoFramework::StopWait::Process().Begin(begun + std::chrono::seconds(8));
    const bool freed = connecting.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - begun);
    // get is reached only if the future is ready, and gives true only for ShutDown. Freed by
    // ShutDown after 200 ms passes; the same after 1200 ms, or freed by another exception, does
    // not.
    const bool expected = freed && connecting.get() && took < std::chrono::seconds(1);
    std::cerr << "freed after " << took.count() << " ms"
              << (expected ? " [as expected]" : " [unexpected]") << std::endl;
    // Leaves at once without running destructors. A normal return would wait for the future's
    // thread, which could still be held in Connect when the test fails.
    std::_Exit(expected ? 0 : 1);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "as expected");
}

TEST(DialhostTexts, StatusAndEntryTypes) {
  std::ostringstream text;
  // Values without a name are printed as numbers: the entry type as "4?", with a question mark,
  // the status 9 without one.
  text << Dialhost::CONNECTING << " " << Dialhost::QueueEntry::ACTION_FAILED << " "
       << Dialhost::QueueEntry::PPP_CONNECTING << " " << static_cast<Status>(9);
  EXPECT_EQ(text.str(), "CONNECTING ACTION_FAILED 4? 9");
  std::string address;
  // Takes what follows the key "local" and drops the blanks before it; the words "IP address" stay
  // part of the result. The address must be empty on entry, as a filled one is kept.
  GetIPAddressFromString("local  IP address 10.0.0.1", address, "local");
  EXPECT_EQ(address, "IP address 10.0.0.1");
  GetIPAddressFromString("local  IP address 10.0.0.2", address, "local");
  EXPECT_EQ(address, "IP address 10.0.0.1"); // the first one stays
}

} // namespace
} // namespace Brinewright::DialhostLib
