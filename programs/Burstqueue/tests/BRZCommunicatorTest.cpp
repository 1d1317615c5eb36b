#include "BRZCommunicator.h"

#include "SBDModemSimulator.h"

#include "TarvoFramework/stop/StopWait.h"

#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/TempDir.h"
#include "TarvoTesting/ThrownText.h"
#include "TarvoTesting/Wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

namespace Brinewright::Burstqueue {
namespace {

using SBDSim::SBDModemSimulator;
using TarvoFramework::ByteArray;
using TarvoFramework::Logger;
using Testing::RecordingLogger;
using Testing::TempDir;
using Testing::ThrownText;
using Testing::WaitUntil;

// The engine on the simulated modem, with power verbs that record into a file
// and every delay scaled down.
class BRZCommunicatorOnSimulator : public ::testing::Test {
protected:
  void SetUp() override {
    simulator = std::make_unique<SBDModemSimulator>(dir.File("modem"));
    DialhostLib::SBDModemSettings modemSettings = settings.GetSBDModemSettings();
    TarvoFramework::SerialPortSettings port = modemSettings.GetSerialPortSettings();
    port.SetPortName(simulator->LinkPath().c_str());
    modemSettings.SetSerialPortSettings(port);
    modemSettings.SetAckTimeoutMS(300);
    modemSettings.SetShortTransactionTimeoutMS(1000);
    modemSettings.SetLongTransactionTimeoutMS(2000);
    settings.SetSBDModemSettings(modemSettings);
    settings.SetPowerOnVerb("echo on >> '" + dir.File("power") + "'");
    settings.SetPowerOffVerb("echo off >> '" + dir.File("power") + "'");
    settings.SetMinOffTimeMS(200);
    settings.SetModemPowerOnDelayMS(20);
    settings.SetNetworkAvailableTimeoutMS(3000);
    settings.SetMailboxCheckIntervalMS(0);
    settings.SetCommFailureDelayMS(200);
    settings.SetNetworkFailDelayMS(200);
    timings.mailboxFloorMs = 300;
    timings.dutyOffAboveMs = 100;
    timings.networkPollMs = 50;
    timings.commandThrottleMs = 50;
  }
  void TearDown() override {
    if (engine)
      engine->Shutdown();
  }

  // Starts the engine; the first request for data gets `message` with cookie 7.
  void Start(const std::string &message = "") {
    engine = std::make_unique<BRZCommunicator>(settings, logger, TarvoFramework::OpenSerialPort,
                                               programStop);
    engine->SetTimings(timings);
    connections.push_back(engine->SubscribeRequestDataToSend(
        [this, message](BRZCommunicator &, unsigned size, ByteArray &data, unsigned long &cookie,
                        unsigned &interval) {
          std::lock_guard<std::mutex> guard(mutex);
          sizes.push_back(size);
          interval = requestedInterval;
          if (!message.empty() && !offered) {
            data.assign(message.data(), message.size());
            cookie = 7;
            offered = true;
          }
        }));
    connections.push_back(
        engine->SubscribeSentData([this](BRZCommunicator &, unsigned long cookie, unsigned momsn) {
          std::lock_guard<std::mutex> guard(mutex);
          sent.emplace_back(cookie, momsn);
        }));
    connections.push_back(
        engine->SubscribeReceivedData([this](BRZCommunicator &, const ByteArray &data, unsigned) {
          std::lock_guard<std::mutex> guard(mutex);
          received.emplace_back(data.begin(), data.end());
        }));
    connections.push_back(engine->SubscribeStatistics(
        [this](BRZCommunicator &, const BRZCommunicator::Statistics &record) {
          std::lock_guard<std::mutex> guard(mutex);
          statistics.push_back(record);
        }));
    engine->Initialize();
  }

  std::string PowerLog() const {
    std::ifstream in(dir.File("power"));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  BRZCommunicator::Statistics LastStatistics() {
    std::lock_guard<std::mutex> guard(mutex);
    return statistics.empty() ? BRZCommunicator::Statistics() : statistics.back();
  }
  // A copy taken under the lock: the engine's thread may still add to it.
  template <class T> T Copy(const T &recorded) {
    std::lock_guard<std::mutex> guard(mutex);
    return recorded;
  }
  // Shutdown once the modem has begun a session of that length, with a grace of a second
  // and a session time-out far beyond both; with stopLeft, inside the program's stop begun
  // then, that much before its deadline.
  // Returns the wake-ups of the thread that called Shutdown while it waited.
  long ShutdownDuringASession(std::chrono::milliseconds session,
                              std::chrono::milliseconds stopLeft = {}) {
    DialhostLib::SBDModemSettings modemSettings = settings.GetSBDModemSettings();
    modemSettings.SetLongTransactionTimeoutMS(600000);
    settings.SetSBDModemSettings(modemSettings);
    timings.stopGraceMs = 1000;
    simulator->SetSessionDuration(session);
    Start("hello");
    EXPECT_TRUE(WaitUntil([&] { return simulator->CountCommand("AT+SBDIX") == 1; }))
        << logger.Dump();
    const auto start = std::chrono::steady_clock::now();
    if (stopLeft.count() > 0)
      programStop.Begin(start + stopLeft);
    const long before = Testing::ThreadWakeUps();
    engine->Shutdown();
    const long woken = Testing::ThreadWakeUps() - before;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(simulator->CountCommand("AT+SBDIX"), 1u);
    return woken;
  }
  std::size_t SentCount() {
    std::lock_guard<std::mutex> guard(mutex);
    return sent.size();
  }

  TempDir dir;
  TarvoFramework::StopWait programStop; // begun by the cases that stop the program
  std::unique_ptr<SBDModemSimulator> simulator;
  RecordingLogger logger;
  BRZCommunicatorSettings settings;
  BRZCommunicator::Timings timings;
  std::unique_ptr<BRZCommunicator> engine;
  std::vector<TarvoFramework::SignalConnection> connections;
  std::mutex mutex;
  bool offered = false;
  unsigned requestedInterval = 0; // what the owner asks of the mailbox wait
  std::vector<unsigned> sizes;
  std::vector<std::pair<unsigned long, unsigned>> sent;
  std::vector<std::string> received;
  std::vector<BRZCommunicator::Statistics> statistics;
};

TEST_F(BRZCommunicatorOnSimulator, SessionWithPositionDeliversTheMessage) {
  Start("hello");
  engine->SetPosition(47.5, -122.25);
  ASSERT_TRUE(WaitUntil([&] { return SentCount() == 1; })) << logger.Dump();
  EXPECT_EQ(PowerLog(), "off\non\n"); // switched off at start, on after the off time
  EXPECT_TRUE(logger.Contains(Logger::LT_DEBUG, "ms for Modem Off Time"));
  EXPECT_EQ(simulator->CountCommand("AT+SBDIX=4730.000,-12215.000"), 1u) << logger.Dump();
  EXPECT_EQ(simulator->DeliveredMO(), std::vector<std::string>{"hello"});
  EXPECT_EQ(Copy(sent).front().first, 7u);
  EXPECT_EQ(Copy(sizes).front(), 340u);
  EXPECT_EQ(simulator->CountCommand("AT+CREG?"), 0u); // only a "95..." modem registers
  ASSERT_TRUE(WaitUntil([&] { return LastStatistics().numSent == 1; }));
  const BRZCommunicator::Statistics last = LastStatistics();
  EXPECT_TRUE(last.communicating && last.networkOK && last.accessOK);
  EXPECT_EQ(last.numSessions, 1u);
  EXPECT_EQ(last.numSessionsSuccessful, 1u);
  EXPECT_EQ(last.model, "IRIDIUM 9600 Family SBD Transceiver");
  EXPECT_TRUE(logger.Contains(Logger::LT_NOTICE, "SentData event cookie=7 MOSMN="));
}

// Shutdown during a session: an answer within the stop's grace is reported before Shutdown
// returns, and so is one after it, within the session's own time-out; a session that
// outlasts what the program's stop allows is abandoned, unreported, and not tried again.
TEST_F(BRZCommunicatorOnSimulator, ASessionAnsweredWithinTheStopsGraceIsReported) {
  ShutdownDuringASession(std::chrono::milliseconds(300));
  EXPECT_EQ(SentCount(), 1u) << logger.Dump();
}

TEST_F(BRZCommunicatorOnSimulator, ASessionAnsweredAfterTheGraceIsAwaitedAndReported) {
  const long woken = ShutdownDuringASession(std::chrono::milliseconds(2500));
  EXPECT_EQ(SentCount(), 1u) << logger.Dump();
  EXPECT_FALSE(logger.Contains(Logger::LT_WARNING, "the modem's exchange is abandoned"));
  // The wait is woken by the session's end and the thread's, never by a timer: a few
  // wake-ups, where one that looked every 50 ms would count dozens.
  EXPECT_GE(woken, 0);
  EXPECT_LE(woken, 10);
}

// The program's stop that begins while Shutdown waits for a session's answer cuts the wait
// to what the stop allows (its deadline less the margin) at once, not at a next look.
TEST_F(BRZCommunicatorOnSimulator, TheProgramsStopBegunDuringTheWaitCutsIt) {
  DialhostLib::SBDModemSettings modemSettings = settings.GetSBDModemSettings();
  modemSettings.SetLongTransactionTimeoutMS(600000);
  settings.SetSBDModemSettings(modemSettings);
  timings.stopGraceMs = 1000;
  timings.stopMarginMs = 500;
  simulator->SetSessionDuration(std::chrono::minutes(5));
  Start("hello");
  ASSERT_TRUE(WaitUntil([&] { return simulator->CountCommand("AT+SBDIX") == 1; })) << logger.Dump();
  auto shutdown = std::async(std::launch::async, [&] { engine->Shutdown(); });
  // Past the grace: Shutdown now waits for the session's answer.
  EXPECT_EQ(shutdown.wait_for(std::chrono::milliseconds(1500)), std::future_status::timeout);
  const auto begun = std::chrono::steady_clock::now();
  programStop.Begin(begun + std::chrono::seconds(2));
  ASSERT_EQ(shutdown.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const auto took = std::chrono::steady_clock::now() - begun;
  // Abandoned 1.5 s after the stop began (its 2 s less the margin), and not much later.
  EXPECT_GE(took, std::chrono::milliseconds(1400));
  EXPECT_LT(took, std::chrono::seconds(4));
  EXPECT_EQ(SentCount(), 0u) << logger.Dump();
  EXPECT_TRUE(logger.Contains(Logger::LT_WARNING, "the modem's exchange is abandoned"));
}

TEST_F(BRZCommunicatorOnSimulator, ASessionOutlastingTheProgramsStopIsAbandonedUnreported) {
  ShutdownDuringASession(std::chrono::minutes(5), std::chrono::seconds(4));
  EXPECT_EQ(SentCount(), 0u) << logger.Dump();
  EXPECT_TRUE(logger.Contains(Logger::LT_WARNING, "the modem's exchange is abandoned"));
}

// Outside the program's stop a session under way is awaited no longer than the engine stop's
// bound, which the shore channel's "BRZ --stop" is given with room to spare; with the default
// settings a session's whole time-out and both graces fit in it.
TEST_F(BRZCommunicatorOnSimulator, ASessionOutlastingTheEngineStopsBoundIsAbandonedAtIt) {
  const BRZCommunicator::Timings defaults;
  EXPECT_LE(DialhostLib::SBDModemSettings().GetLongTransactionTimeoutMS() +
                2 * defaults.stopGraceMs,
            defaults.engineStopBoundMs);
  EXPECT_LT(std::chrono::milliseconds(defaults.engineStopBoundMs), Tidings::engineStopCommandBound);

  timings.engineStopBoundMs = 3000;
  ShutdownDuringASession(std::chrono::minutes(5));
  EXPECT_EQ(SentCount(), 0u) << logger.Dump();
  EXPECT_TRUE(logger.Contains(Logger::LT_WARNING, "the modem's exchange is abandoned"));
}

TEST_F(BRZCommunicatorOnSimulator, A95ModelRetriesTimeAndWaitsForRegistration) {
  simulator->SetModel("9523");
  simulator->SetSystemTime(false);
  simulator->SetRegistrationSequence({2, 2, 1});
  Start("x");
  ASSERT_TRUE(WaitUntil([&] { return simulator->CountCommand("AT-MSSTM") >= 2; }));
  simulator->SetSystemTime(true, 1000);
  ASSERT_TRUE(WaitUntil([&] { return SentCount() == 1; })) << logger.Dump();
  EXPECT_EQ(simulator->CountCommand("AT+CREG?"), 3u);
  EXPECT_EQ(Copy(sizes).front(), 1960u);
  EXPECT_TRUE(logger.Contains(Logger::LT_DEBUG, "ms for Network Status Polling Delay"));
}

TEST_F(BRZCommunicatorOnSimulator, AnMTWithAFailedMOKeepsTheMessage) {
  simulator->QueueMT("shore");
  simulator->ForceSessions({{32, true}});
  Start("buoy");
  ASSERT_TRUE(WaitUntil([&] { return SentCount() == 1; })) << logger.Dump();
  EXPECT_EQ(Copy(received), std::vector<std::string>{"shore"});
  EXPECT_EQ(simulator->DeliveredMO(), std::vector<std::string>{"buoy"}); // second session
  const BRZCommunicator::Statistics last = LastStatistics();
  EXPECT_EQ(last.numSessions, 2u);
  EXPECT_EQ(last.numReceived, 1u);
  EXPECT_EQ(last.numSent, 1u);
  EXPECT_EQ(last.numSessionsSuccessful, 2u);
}

TEST_F(BRZCommunicatorOnSimulator, AnEmptyMTIsCountedButNotFired) {
  simulator->QueueMT("");
  Start("m");
  ASSERT_TRUE(WaitUntil([&] { return LastStatistics().numReceived == 1; })) << logger.Dump();
  EXPECT_TRUE(Copy(received).empty());
}

TEST_F(BRZCommunicatorOnSimulator, ASilentModemIsAProtocolFailureWithTheCommDelay) {
  simulator->SetSilent(true);
  Start("m");
  ASSERT_TRUE(WaitUntil([&] {
    return logger.Contains(Logger::LT_WARNING, "Caught protocol timeout exception");
  })) << logger.Dump();
  ASSERT_TRUE(WaitUntil([&] { return PowerLog() == "off\non\noff\n"; })) << PowerLog();
  EXPECT_FALSE(LastStatistics().communicating);
}

TEST_F(BRZCommunicatorOnSimulator, ShutdownDuringAWaitEndsTheThreadPromptly) {
  settings.SetMinOffTimeMS(60000);
  Start("m");
  ASSERT_TRUE(
      WaitUntil([&] { return logger.Contains(Logger::LT_DEBUG, "ms for Modem Off Time"); }));
  const auto before = std::chrono::steady_clock::now();
  engine->Shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
  EXPECT_TRUE(
      logger.Contains(Logger::LT_INFO, "Shutdown requested during wait for Modem Off Time"));
  EXPECT_TRUE(logger.Contains(Logger::LT_INFO, "Exiting BRZCommunicator background thread"));
}

TEST_F(BRZCommunicatorOnSimulator, MailboxWaitsKeepTheFloorAndTheRequestedInterval) {
  settings.SetMailboxCheckIntervalMS(100); // below the floor of 300
  settings.SetDutyCycleModem(false);
  Start();
  ASSERT_TRUE(WaitUntil([&] { return LastStatistics().numSessions >= 2; })) << logger.Dump();
  const std::vector<std::string> waits =
      logger.Matching(Logger::LT_DEBUG, "ms for message available");
  ASSERT_FALSE(waits.empty());
  EXPECT_GT(std::stoul(waits.front().substr(8)), 200u) << waits.front();
  EXPECT_EQ(PowerLog(), "off\non\n"); // without the duty cycle the modem stays on
}

TEST_F(BRZCommunicatorOnSimulator, ARequestedIntervalShortensTheMailboxWait) {
  settings.SetMailboxCheckIntervalMS(100);
  settings.SetDutyCycleModem(false);
  requestedInterval = 60;
  Start();
  ASSERT_TRUE(WaitUntil([&] { return LastStatistics().numSessions >= 2; })) << logger.Dump();
  const std::vector<std::string> waits =
      logger.Matching(Logger::LT_DEBUG, "ms for message available");
  ASSERT_FALSE(waits.empty());
  EXPECT_LE(std::stoul(waits.front().substr(8)), 60u) << waits.front();
}

TEST_F(BRZCommunicatorOnSimulator, LongMailboxWaitsSwitchTheModemOff) {
  settings.SetMailboxCheckIntervalMS(400);
  Start();
  ASSERT_TRUE(WaitUntil([&] { return PowerLog().rfind("off\non\noff\non\n", 0) == 0; }))
      << PowerLog();
}

// A failed session status: its log line, the delay that follows, and whether
// the modem is switched off; the message goes out in a later session.
struct FailureRow {
  unsigned moStatus;
  const char *line;
  const char *delay;
  bool modemClosed;
};

class BRZCommunicatorFailure : public BRZCommunicatorOnSimulator,
                               public ::testing::WithParamInterface<FailureRow> {};

TEST_P(BRZCommunicatorFailure, GivesItsLineDelayAndStatistics) {
  const FailureRow row = GetParam();
  simulator->ForceSessions({{row.moStatus, false}});
  Start("m");
  ASSERT_TRUE(WaitUntil([&] { return SentCount() == 1; })) << logger.Dump();
  EXPECT_TRUE(logger.Contains(Logger::LT_WARNING, std::string(row.line) + " 'moStatus = " +
                                                      std::to_string(row.moStatus) + "'"))
      << logger.Dump();
  EXPECT_TRUE(logger.Contains(Logger::LT_DEBUG, std::string("ms for ") + row.delay))
      << logger.Dump();
  EXPECT_EQ(PowerLog(), row.modemClosed ? "off\non\noff\non\n" : "off\non\n");
  const BRZCommunicator::Statistics last = LastStatistics();
  EXPECT_EQ(last.numSessions, 2u);
  EXPECT_EQ(last.numSessionsSuccessful, 1u);
  EXPECT_TRUE(last.accessOK && last.networkOK); // the good session restores both
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BRZCommunicatorFailure,
    ::testing::Values(
        FailureRow{15, "Caught access denied exception", "Failed Command Throttle", true},
        FailureRow{32, "Caught network error exception", "Command Throttle Delay", false},
        FailureRow{35, "Caught busy exception", "Failed Command Throttle", false},
        FailureRow{20, "Caught action failed exception", "Failed Command Throttle", false}),
    [](const ::testing::TestParamInfo<FailureRow> &info) {
      return "moStatus" + std::to_string(info.param.moStatus);
    });

TEST(BRZCommunicator, RequestsNeedAThreadAndModelsGiveTheMessageSize) {
  RecordingLogger logger;
  BRZCommunicator engine(BRZCommunicatorSettings(), logger);
  EXPECT_EQ(ThrownText<std::logic_error>([&] { engine.RequestSession(); }), "Not initialized");
  engine.Shutdown();
  EXPECT_TRUE(logger.Contains(Logger::LT_INFO,
                              "BRZCommunicator::Shutdown: Communicator was not initialized"));
  EXPECT_EQ(BRZCommunicator::TransmitBufferSizeFromModel("9523"), 1960u);
  EXPECT_EQ(BRZCommunicator::TransmitBufferSizeFromModel("9602"), 340u);
  EXPECT_EQ(BRZCommunicator::TransmitBufferSizeFromModel(""), 340u);
}

} // namespace
} // namespace Brinewright::Burstqueue
