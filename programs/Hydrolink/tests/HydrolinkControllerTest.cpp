// The modem controller over the AT modem simulator: its modem port, the pseudo-terminal link,
// the power verbs (scripts that switch the simulator through its power file), the timers,
// the command queue and the every-minute range reading.
#include "HydrolinkController.h"
#include "AtModemSimulator.h"

#include "TarvoFramework/serial/SerialPort.h"
#include "TarvoTesting/MemorySerialPort.h"
#include "TarvoTesting/NamedBroker.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/TempDir.h"
#include "TarvoTesting/Wait.h"

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace Brinewright::Hydrolink;
using Brinewright::AtModemSim::AtModemSimulator;
using Brinewright::TarvoFramework::ByteArray;
using Brinewright::TarvoFramework::ISerialPort;
using Brinewright::TarvoFramework::Logger;
using Brinewright::Testing::ReadFile;
using Brinewright::Testing::WaitUntil;
namespace tf = Brinewright::TarvoFramework;

namespace {

// Joins the real controller, serial port and timers to the simulator through files in one
// temporary directory. The controller is built late, so a test can still change the settings
// before its first call of Controller().
class HydrolinkControllerTest : public ::testing::Test {
protected:
  // Simulator and port get the same path, the port being the controller's end of that line.
  HydrolinkControllerTest() : modem(dir.File("modem"), false), port(dir.File("modem")) {
    modem.WatchPowerFile(dir.File("power"));
    modem.SetGuardTime(AtModemSimulator::Millis(100));
    // The verbs are shell commands that do two things: write 1 or 0 to the file the simulator
    // watches for its power, and append a word to a log from which the tests read the order of
    // switching.
    settings.SetPowerOnVerb("echo 1 > " + dir.File("power") + "; echo on >> " + dir.File("verbs"));
    settings.SetPowerOffVerb("echo 0 > " + dir.File("power") + "; echo off >> " +
                             dir.File("verbs"));
    settings.SetSymLinkName(dir.File("thelink"));
    settings.SetPowerOffTimeoutMS(50);
    // Longer than the simulator's guard time of 100 ms, since an AT modem takes the escape
    // sequence as such only with enough silence around it.
    settings.SetPlusTimeGapMS(300);
    settings.SetCommandTimeoutMS(1000);
    settings.SetIntervalTimeoutMS(200);
    port.Open(ISerialPort::BR_9600, ISerialPort::CS_8, ISerialPort::PAR_NONE, ISerialPort::SB_1,
              ISerialPort::FC_NONE);
    timers.Initialize();
  }
  // The controller was built from the port, settings, timers, broker and logger, so it goes while
  // they all still exist.
  ~HydrolinkControllerTest() override { controller.reset(); }

  HydrolinkController &Controller() {
    if (!controller)
      controller =
          std::make_unique<HydrolinkController>(port, settings, timers, named.Get(), logger);
    return *controller;
  }
  // Bytes from the pseudo-terminal link's slave side, as another program reads them.
  int OpenLink() {
    // Non-blocking, so that a read with nothing to deliver returns at once and can be polled;
    // O_NOCTTY keeps the link from becoming the controlling terminal of the test process.
    const int fd = ::open(dir.File("thelink").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(fd, 0);
    return fd;
  }
  std::string ReadLink(int fd, std::size_t want) {
    std::string got;
    // Gathers pieces until enough bytes are there. When the time runs out the shorter text is
    // returned, and the caller's comparison fails with it.
    WaitUntil([&] {
      char buffer[256];
      const ssize_t count = ::read(fd, buffer, sizeof buffer);
      if (count > 0)
        got.append(buffer, static_cast<std::size_t>(count));
      return got.size() >= want;
    });
    return got;
  }

  // Declared first because the paths of the modem and the port come from it, and so removed last.
  Brinewright::Testing::TempDir dir;
  Brinewright::Testing::NamedBroker named;
  Brinewright::Testing::RecordingLogger logger;
  AtModemSimulator modem;
  tf::SerialPort port;
  HydrolinkController::Timers timers{0};
  HydrolinkControllerSettings settings;
  std::unique_ptr<HydrolinkController> controller;
};

TEST_F(HydrolinkControllerTest, CommandsBeforeInitializeAreNotReadyAndShutdownSwitchesOff) {
  EXPECT_THROW(Controller().SendCommand("BAM ON"), Exceptions::NotReady);
  EXPECT_THROW(Controller().GetSM(), Exceptions::NotReady);
  // Even without Initialize the power-off verb is run, so the modem is not left on by a controller
  // that never started.
  Controller().Shutdown();
  EXPECT_TRUE(
      logger.Contains(Logger::LT_WARNING, "HydrolinkController::Shutdown: not initialized"));
  EXPECT_EQ(ReadFile(dir.File("verbs")), "off\n");
}

TEST_F(HydrolinkControllerTest, FailedStartIsLoggedUndoneAndRaised) {
  // The directory does not exist, so the link cannot be made and Initialize fails part of the way
  // through.
  settings.SetSymLinkName(dir.File("missing/thelink"));
  EXPECT_ANY_THROW(Controller().Initialize());
  EXPECT_TRUE(
      logger.Contains(Logger::LT_ERROR, "HydrolinkController::Initialize: caught exception"))
      << logger.Dump();
  EXPECT_THROW(Controller().SendCommand("BAM ON"), Exceptions::NotReady);
  // The state machine is out of reach again, just as before the first Initialize.
  EXPECT_THROW(Controller().GetSM(), Exceptions::NotReady);
}

TEST_F(HydrolinkControllerTest, OnAndModemCommands) {
  Controller().Initialize();
  // A second call changes nothing and only logs a warning; the verb log below would show an extra
  // "off" otherwise.
  Controller().Initialize();
  EXPECT_TRUE(
      logger.Contains(Logger::LT_WARNING, "HydrolinkController::Initialize: already initialized"));
  EXPECT_EQ(Controller().SendCommand("BAM ON"), "OK");
  EXPECT_TRUE(WaitUntil([&] { return modem.IsPowered(); }));
  const std::string answer = Controller().SendCommand("BAM CMD ATI");
  EXPECT_EQ(answer, "AT modem simulator 1.0\nOK");
  EXPECT_THROW(Controller().SendCommand("XYZ"), std::invalid_argument);
  Controller().Shutdown();
  EXPECT_FALSE(logger.Contains(Logger::LT_ERROR, "closing pseudo-terminal"));
  EXPECT_TRUE(WaitUntil([&] { return !modem.IsPowered(); }));
  // The first "off" comes from Initialize, which starts from a known power state; the others are
  // BAM ON and Shutdown.
  EXPECT_EQ(ReadFile(dir.File("verbs")), "off\non\noff\n");
  // Timers and bytes after the shutdown find nothing to reach.
  EXPECT_THROW(Controller().SendCommand("BAM CMD AT"), Exceptions::NotReady);
}

// The controller on an in-memory modem line that answers the AT commands as the modem does.
TEST(HydrolinkControllerMemoryLineTest, CommandsAreAnsweredOverTheLine) {
  Brinewright::Testing::TempDir dir;
  Brinewright::Testing::NamedBroker named;
  Brinewright::Testing::RecordingLogger logger;
  Brinewright::Testing::MemorySerialPort modem;
  // Shared with the responder, which may be called with part of a command and has to remember it
  // until the carriage return comes.
  const auto pending = std::make_shared<std::string>(); // a command line still being written
  modem.Respond([pending](const std::string &written) {
    std::string answer;
    for (char byte : written) {
      if (byte == '\n')
        continue;
      if (byte != '\r') {
        *pending += byte;
        continue;
      }
      // Copied before the buffer is cleared for the next command, since one write may hold
      // several.
      const std::string command = *pending;
      pending->clear();
      // Each answer ends with the prompt. Commands other than these two get ERROR, which is still
      // an answer, unlike silence.
      if (command == "AT")
        answer += "OK\r\n>";
      else if (command == "ATI")
        answer += "AT modem simulator 1.0\r\nOK\r\n>";
      else if (!command.empty())
        answer += "ERROR\r\n>";
    }
    return answer;
  });
  HydrolinkControllerSettings settings;
  // A shell command that succeeds and does nothing, as there is no power to switch on this line.
  settings.SetPowerOnVerb("true");
  settings.SetPowerOffVerb("true");
  settings.SetSymLinkName(dir.File("thelink"));
  settings.SetPowerOffTimeoutMS(50);
  settings.SetCommandTimeoutMS(1000);
  settings.SetIntervalTimeoutMS(200);
  HydrolinkController::Timers timers{0};
  timers.Initialize();
  {
    // Lives in an inner scope so that it is gone before the timers it uses are shut down.
    HydrolinkController controller(modem, settings, timers, named.Get(), logger);
    controller.Initialize();
    // The modem greets once it has power, which the machine waits for after its power verb.
    std::thread greeting([&] {
      if (WaitUntil([&] {
            return controller.GetSM().GetState() == HydrolinkCommSM::BMCS_IndeterminateInitial;
          }))
        modem.Feed("\r\nAT modem simulator ready\r\n>");
    });
    std::string on;
    // The exception is kept as text so that the join below is reached in any case; destroying a
    // joinable thread would end the process.
    try {
      on = controller.SendCommand("BAM ON");
    } catch (const std::exception &e) {
      on = e.what();
    }
    greeting.join();
    EXPECT_EQ(on, "OK") << logger.Dump();
    EXPECT_EQ(controller.SendCommand("BAM CMD ATI"), "AT modem simulator 1.0\nOK") << logger.Dump();
    EXPECT_NE(modem.Written().find("ATI\r"), std::string::npos) << modem.Written();
    controller.Shutdown();
  }
  timers.Shutdown();
}

TEST_F(HydrolinkControllerTest, PassThroughUnlessRanging) {
  Controller().Initialize();
  // Powers the modem and dials in a single command, as no BAM ON went before.
  ASSERT_EQ(Controller().SendCommand("BAM CONNECTON 9"), "OK");
  ASSERT_TRUE(WaitUntil([&] { return Controller().IsConnected(); }));
  const int link = OpenLink();
  ASSERT_EQ(::write(link, "ping", 4), 4);
  ASSERT_TRUE(WaitUntil([&] { return modem.RemoteReceived() == "ping"; }));
  EXPECT_EQ(ReadLink(link, 4), "ping") << "the remote modem echoes";
  // With the echo off, bytes seen on the link later can only stem from the block sent below, and
  // not from an echo of "lost".
  modem.SetEcho(false);
  ASSERT_EQ(Controller().SendCommand("BAM START-RANGING 9 5"), "OK");
  // One write in each direction while ranging: this one must not reach the remote modem, the next
  // must not reach the link.
  ASSERT_EQ(::write(link, "lost", 4), 4);
  modem.SendRemoteBlock("gone", true);
  // Accepts either wording of the log entry; waiting for it proves that the bytes were read and
  // dropped, not merely still on their way.
  ASSERT_TRUE(WaitUntil([&] {
    return logger.Count("Received 4 bytes from pseudo-port (ignored)") +
               logger.Count("Received from pseudo-port (ignored) ") >
           0;
  }));
  ASSERT_TRUE(
      WaitUntil([&] { return logger.Count("Received pass thru data from modem(ignored)") > 0; }));
  EXPECT_EQ(modem.RemoteReceived(), "ping");
  // The drop is logged where the write would be: nothing can follow.
  char buffer[16];
  EXPECT_LE(::read(link, buffer, sizeof buffer), 0);
  ::close(link);
}

TEST_F(HydrolinkControllerTest, EveryMinuteReportsTheRangeEventEvenWhenTheReadingFails) {
  // Canned answers to the two commands of a reading for address 7: the first gives the one signal
  // sample, the second the range.
  modem.SetAnswer("ATY7", "$2400 bits/sec\r\nMOD:1 ERR:0 SNR:12 AGC:40 SPD:1\r\n");
  modem.SetAnswer("ATR7", "Range: 42.5 m\r\nOK\r\n>");
  std::vector<std::shared_ptr<HydrolinkRangeTelemetryEvent>> events;
  auto connection = Controller().SubscribeReportRangedTelemetrySignal(
      [&](HydrolinkController &, std::shared_ptr<HydrolinkRangeTelemetryEvent> event) {
        events.push_back(event);
      });
  Controller().Initialize();
  ASSERT_EQ(Controller().SendCommand("BAM ON"), "OK");
  // Called by the test in place of the minute timer. The events are counted straight after each
  // call, so they have to be reported before it returns.
  Controller().EveryMinute();
  EXPECT_TRUE(events.empty()) << "ranging is off";
  ASSERT_EQ(Controller().SendCommand("BAM START-RANGING 7 2"), "OK");
  EXPECT_THROW(Controller().SendCommand("BAM CMD AT"), Exceptions::NotReady);
  // The first call after START-RANGING takes a reading at once; the interval counts from there.
  Controller().EveryMinute();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0]->HaveRange()) << logger.Dump();
  // The range is held in tenths: 42.5 m becomes 425.
  EXPECT_EQ(events[0]->GetRangeX10(), 425);
  EXPECT_EQ(events[0]->GetATXSampleCount(), 1u);
  // With an interval of two minutes this call only counts down, and the next one reads again.
  Controller().EveryMinute(); // the countdown of two minutes
  EXPECT_EQ(events.size(), 1u);
  modem.SetSilent(true);
  Controller().EveryMinute();
  // A reading that fails still produces its event, without a range, so a subscriber can tell a
  // failed reading from ranging that has stopped.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_FALSE(events[1]->HaveRange());
  ASSERT_EQ(Controller().SendCommand("BAM STOP-RANGING"), "OK");
}

// With nobody reading the link, data from the remote modem fills the pseudo-terminal; the
// machine must drop what finds no room (logged once) and still shut down.
TEST_F(HydrolinkControllerTest, AnUnreadLinkDropsDataInsteadOfStoppingTheMachine) {
  Controller().Initialize();
  ASSERT_EQ(Controller().SendCommand("BAM CONNECTON 9"), "OK");
  ASSERT_TRUE(WaitUntil([&] { return Controller().IsConnected(); }));
  const std::string block(1024, 'x');
  // 128 blocks of 1024 bytes make 131072 bytes, meant to be more than the pseudo-terminal can
  // hold. The link is never opened here.
  for (int i = 0; i < 128; ++i)
    modem.SendRemoteBlock(block, true);
  ASSERT_TRUE(WaitUntil(
      [&] {
        return logger.Contains(Logger::LT_ERROR, "is not read: dropping data from the modem");
      },
      std::chrono::seconds(30)))
      << logger.Dump();
  const auto started = std::chrono::steady_clock::now();
  // Shutdown needs the machine to respond; if it were stuck writing to the full link, this would
  // not return in time.
  Controller().Shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  // Dropping goes on with the blocks that follow, but the error is logged once and not for every
  // lost piece.
  EXPECT_EQ(1u, logger.Count("is not read: dropping data from the modem"));
}

// Shutdown ends a command waiting on a silent modem and the one queued behind it at once,
// both with NotReady, instead of letting them wait out their time.
TEST_F(HydrolinkControllerTest, ShutdownEndsTheRunningAndTheQueuedCommandsWithNotReady) {
  // A full minute, far beyond the ten seconds allowed below, so the commands cannot end in time
  // through their own timeout.
  settings.SetCommandTimeoutMS(60000);
  Controller().Initialize();
  ASSERT_EQ(Controller().SendCommand("BAM ON"), "OK");
  modem.SetSilent(true);
  // Atomic because two sender threads may count at the same time.
  std::atomic<int> notReady{0};
  const auto send = [&](const char *text) {
    // The text is captured by value: the parameter is gone once send returns, while the thread
    // still runs.
    return std::thread([&, text] {
      try {
        Controller().SendCommand(text);
      } catch (const Exceptions::NotReady &) {
        ++notReady;
      }
    });
  };
  std::thread running = send("BAM CMD ATI");
  // BAM ON was the first command processed, so the second entry means that the worker has taken
  // ATI and is waiting on the silent modem.
  ASSERT_TRUE(WaitUntil([&] { return logger.Count("HydrolinkController processing") >= 2; }))
      << logger.Dump();
  std::thread queued = send("BAM CMD AT");
  // The searched text is also the beginning of the ATI entry, hence two: one for the running
  // command and one for the queued one.
  ASSERT_TRUE(WaitUntil([&] { return logger.Count("SendCommand 'BAM CMD AT") == 2; }));
  const auto started = std::chrono::steady_clock::now();
  Controller().Shutdown();
  running.join();
  queued.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  // Read after both joins, so the count is final; another kind of exception would not be counted
  // and would end the process.
  EXPECT_EQ(notReady, 2);
}

} // namespace

namespace {

// A modem that answers none of its set-up after its power-on: "BAM ON" fails naming it and
// what it left unanswered, and the modem is switched off again.
TEST_F(HydrolinkControllerTest, OnAgainstASilentModemFailsNamingItAndSwitchesItOff) {
  // Silent from the start: power comes on as usual, but the set-up command gets no reply.
  modem.SetSilent(true);
  Controller().Initialize();
  // Stays as it is if no exception comes, so the comparison below then fails with a readable text.
  std::string failure = "accepted";
  try {
    Controller().SendCommand("BAM ON");
  } catch (const std::exception &e) {
    failure = e.what();
  }
  // Searching backwards from position 0 makes this a test of the beginning. What follows the colon
  // is left open here, and the end of the message is checked separately.
  EXPECT_EQ(failure.rfind("The acoustic modem on " + dir.File("modem") +
                              " did not answer its set-up (ATS13=3: ",
                          0),
            0u)
      << failure;
  EXPECT_NE(failure.find("); it is switched off again"), std::string::npos) << failure;
  EXPECT_FALSE(Controller().IsPowered());
  const std::string verbs = ReadFile(dir.File("verbs"));
  // Only the beginning and the end of the log are fixed: off at the start, on for the command, and
  // off as the last action. What happens in between is left open.
  EXPECT_EQ(verbs.rfind("off\non\n", 0), 0u) << verbs;
  EXPECT_EQ(verbs.substr(verbs.size() - 4), "off\n") << verbs;
}

} // namespace
