// The Softrelay program as the vehicle runs it: beside omniNames, the event manager stand-in
// and a registry that gives it board 0x1A, with one controller (task 5).
#include "SoftrelayProgramSettings.h"

#include "HostlinkLib/codec/PayloadMessage.h"
#include "HostlinkLib/shore/MessageQueueBackup.h"
#include "TarvoTesting/LastVersionSpool.h"
#include "Tidings/events/ChannelRequestEvent.h"
#include "Tidings/events/FCCMessageEvent.h"
#include "Tidings/transport/EventSpool.h"
#include "Tidings/transport/OnceMarks.h"

#include "TarvoTesting/ProgramSystemTest.h"
#include "TarvoTesting/Scoped.h"
#include "TarvoTesting/StoppedProcess.h"
#include "TarvoTesting/TcpPeer.h"

#include "RelayServer.h"
#include "ShoreFrames.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <thread>

using namespace Brinewright;
using namespace Brinewright::Testing;
using Brinewright::Softrelay::SoftrelayControllerSettings;
using Brinewright::Softrelay::SoftrelayProgramSettings;

namespace {

const unsigned boardID = 0x1A;

class SoftrelayProgramTest : public ProgramSystemTest {
protected:
  SoftrelayProgramTest() : ProgramSystemTest("Softrelay") {}

  void SetUp() override {
    ProgramSystemTest::SetUp();
    StartPeers(boardID);
  }

  void Start(const std::function<void(SoftrelayControllerSettings &)> &adjust = {}) {
    SoftrelayProgramSettings settings;
    UseEventManager(settings.GetEventTransceiverSettings(),
                    {"Shutdown", "FCCOutgoingMessage", "ChannelState"});
    // Every received event shown in full, as an operator may set it.
    settings.GetEventTransceiverSettings().DisplayReceivedEvents(true);
    settings.GetEventTransceiverSettings().FullyDescribeReceivedEvents(true);
    SoftrelayControllerSettings controller;
    controller.SetHost("127.0.0.1");
    controller.SetHostPort(shore.Port());
    controller.SetCommsTaskID(5);
    controller.SetRetries(1);
    controller.SetTimeoutSeconds(1);
    controller.GetMessageManagerSettings().SetBackupFilename("queue.xml");
    if (adjust)
      adjust(controller);
    settings.SetControllerSettings({controller});
    settings.Save(dir + "/Softrelay-config.xml");
    StartProgram();
    ASSERT_TRUE(LogShows("Softrelay Version 1.2.2150")) << Log();
    relay = Resolve<Tarvo::ICommandablePayloadDeviceWithEvents>("Softrelay");
    ASSERT_FALSE(CORBA::is_nil(relay.in()));
  }

  // A board message (payload type 21) for the address around the level-2 message, whole as
  // the board link publishes it: header, data and the level-1 CRC.
  void FromBoard(unsigned short destination, const std::vector<unsigned char> &level2) {
    TarvoFramework::ByteArray message;
    Hostlink::PayloadMessage(Hostlink::PayloadMessage::FLOAT_TELEMETRY_DATA, 1, destination, 0,
                             TarvoFramework::ByteArray(level2.begin(), level2.end()))
        .ToArray(message);
    PublishFromBoard(destination, message);
  }

  void PublishFromBoard(unsigned short destination, const TarvoFramework::ByteArray &message) {
    Tidings::FCCMessageEvent event(
        Tidings::EventSettings("FCCOutgoingMessage", "FCCMessageEvent", "Brinewright-Pelm"),
        *broker);
    event.SetSource(1);
    event.SetDestination(destination);
    event.SetMessage(std::vector<unsigned char>(message.begin(), message.end()));
    Publish(event);
  }

  std::vector<Tidings::FCCMessageEvent> ToBoard() {
    return Decoded<Tidings::FCCMessageEvent>("FCCIncomingMessage");
  }

  std::string Call(const std::string &text) {
    CORBA::Any_var result;
    relay->SendCommand(TextCommand(text), "", "", result.out());
    const char *reply = nullptr;
    result.in() >>= reply;
    return reply ? reply : "(no string)";
  }

  // Whether the present connection has brought a whole packet that carries the level-2 message.
  bool PresentCarries(const std::vector<unsigned char> &level2) {
    const std::vector<std::string> received = shore.Received();
    return shore.Connected() && !received.empty() && received.back().size() >= 71 &&
           received.back().find(std::string(level2.begin(), level2.end())) != std::string::npos;
  }

  // Shore's answer once its link works: the channel status for the relay status that opens
  // what the present connection sent, then the close.
  void ConfirmPresent() {
    const std::string packet = shore.Received().back();
    const unsigned char low = static_cast<unsigned char>(packet[51 + 18]),
                        high = static_cast<unsigned char>(packet[51 + 19]);
    shore.Send(std::string{20, 0, static_cast<char>(low), static_cast<char>(high), 0});
    shore.Hangup();
  }

  std::vector<TarvoFramework::ByteArray> Kept() {
    return Hostlink::LoadMessageQueueBackup(dir + "/queue.xml",
                                            Hostlink::MessageBackupForm::ByteItems);
  }

  // The board's numbered messages for shore, each with its own level-2 message identifier.
  static std::vector<TarvoFramework::ByteArray> Numbered(unsigned count) {
    std::vector<TarvoFramework::ByteArray> messages;
    for (unsigned i = 0; i < count; ++i)
      messages.push_back(
          ShoreSim::Level2Message(19, 0x7000 + i, ShoreSim::Bytes("m" + std::to_string(i))));
    return messages;
  }

  void FromBoard(const TarvoFramework::ByteArray &level2) {
    FromBoard(boardID << 8 | 5, std::vector<unsigned char>(level2.begin(), level2.end()));
  }

  // How many times each of the messages reached the shore stand-in.
  static std::vector<std::size_t> Copies(const ShoreSim::RelayServer &server,
                                         const std::vector<TarvoFramework::ByteArray> &messages) {
    std::map<std::string, std::size_t> seen;
    for (const ShoreSim::Relay::Message &message : server.Received())
      ++seen[std::string(message.payload.begin(), message.payload.end())];
    std::vector<std::size_t> copies;
    for (const TarvoFramework::ByteArray &message : messages)
      copies.push_back(seen[std::string(message.begin(), message.end())]);
    return copies;
  }

  TcpPeer shore;
  Tarvo::ICommandablePayloadDeviceWithEvents_var relay;
};

const std::vector<unsigned char> vehicleIDAnswer = {30,   0,    0,    0,    0, 6, 0,
                                                    0x44, 0x33, 0x22, 0x11, 0, 0};

// A shore link that takes the bytes and never answers: the message goes out again with every
// transaction, the queue's file holding it, until shore confirms the packet that carried it.
TEST_F(SoftrelayProgramTest, AMessageShoreNeverConfirmedReachesItOnceTheLinkWorksAgain) {
  Start([](SoftrelayControllerSettings &controller) {
    controller.SetSleepTime(1);
    controller.SetRetryRate(1);
  });
  const std::vector<unsigned char> held = {19, 7, 0, 0, 0, 2, 0, 'H', 'I', 0x5C, 0x3A};
  const std::string text(held.begin(), held.end());
  FromBoard(static_cast<unsigned short>(boardID << 8 | 0xFF), vehicleIDAnswer);
  FromBoard(boardID << 8 | 5, held);
  const auto carrying = [&] {
    std::size_t count = 0;
    for (const std::string &packet : shore.Received())
      count += packet.find(text) != std::string::npos;
    return count;
  };
  ASSERT_TRUE(WaitUntil([&] { return carrying() >= 2; }, patience)) << Log();
  EXPECT_TRUE(LogShows("Connection to Quaynet Timed out after 1 seconds!")) << Log();
  EXPECT_TRUE(LogShows("Shore did not confirm 1 messages")) << Log();
  EXPECT_EQ(Kept(), std::vector<TarvoFramework::ByteArray>{
                        TarvoFramework::ByteArray(held.begin(), held.end())});

  // The link works again: shore answers the next transactions that carry the message (a
  // transaction begun before the command may still end at its old deadline) until one answer
  // arrives.
  EXPECT_EQ(Call("SETTIMEOUT 5 60"), "Set SETTIMEOUT for 0x1a05 to 60");
  std::size_t answered = 0;
  ASSERT_TRUE(WaitUntil(
      [&] {
        if (LogCount("Relay Status Length and CRC Match!") > 0)
          return true;
        if (PresentCarries(held) && shore.ConnectionCount() != answered) {
          answered = shore.ConnectionCount();
          try {
            ConfirmPresent();
          } catch (const std::exception &) { // closed meanwhile: the next one
          }
        }
        return false;
      },
      patience))
      << Log();
  EXPECT_TRUE(WaitUntil([&] { return Kept().empty(); }, patience)) << Log();
  // The next packet carries the relay status alone.
  ASSERT_TRUE(WaitUntil(
      [&] {
        const auto received = shore.Received();
        return received.size() > answered && received[answered].size() >= 71;
      },
      patience))
      << Log();
  const auto received = shore.Received();
  for (std::size_t later = answered; later < received.size(); ++later)
    EXPECT_EQ(received[later].find(text), std::string::npos) << later;
}

// A stop (one signal, two, or a kill) while a transaction awaits shore's answer: the queue's
// file holds the message, and after the restart it reaches shore and leaves the file once
// shore confirms it.
enum class Ending { Stop, StopSignalledTwice, Kill };

class SoftrelayInFlightTest : public SoftrelayProgramTest,
                              public ::testing::WithParamInterface<Ending> {};

TEST_P(SoftrelayInFlightTest, AMessageAwaitingShoresAnswerAtAnEndReachesShoreAfterTheRestart) {
  const auto waiting = [](SoftrelayControllerSettings &controller) {
    controller.SetTimeoutSeconds(300);
  };
  Start(waiting);
  const std::vector<unsigned char> held = {19, 7, 0, 0, 0, 2, 0, 'C', 'C', 0x5C, 0x3A};
  const std::vector<TarvoFramework::ByteArray> kept = {
      TarvoFramework::ByteArray(held.begin(), held.end())};
  FromBoard(boardID << 8 | 5, held);
  ASSERT_TRUE(WaitUntil([&] { return PresentCarries(held); }, patience)) << Log();
  EXPECT_EQ(Kept(), kept) << Log();
  if (GetParam() == Ending::Kill) {
    ASSERT_TRUE(program->Signal(SIGKILL));
    ASSERT_NE(program->Wait(30000), -1);
  } else {
    const StopOutcome outcome = StopProgram(GetParam() == Ending::StopSignalledTwice);
    EXPECT_EQ(outcome.status, 0) << Log();
    EXPECT_LT(outcome.took, stopBound) << Log();
  }
  EXPECT_EQ(Kept(), kept) << Log();

  const std::size_t before = shore.ConnectionCount();
  Start(waiting);
  FromBoard(static_cast<unsigned short>(boardID << 8 | 0xFF), vehicleIDAnswer);
  ASSERT_TRUE(
      WaitUntil([&] { return shore.ConnectionCount() > before && PresentCarries(held); }, patience))
      << Log();
  EXPECT_EQ(Kept(), kept) << Log();
  ConfirmPresent();
  ASSERT_TRUE(WaitUntil([&] { return LogShows("Relay Status Length and CRC Match!"); }, patience))
      << Log();
  EXPECT_TRUE(WaitUntil([&] { return Kept().empty(); }, patience)) << Log();
}

INSTANTIATE_TEST_SUITE_P(Endings, SoftrelayInFlightTest,
                         ::testing::Values(Ending::Stop, Ending::StopSignalledTwice, Ending::Kill),
                         [](const ::testing::TestParamInfo<Ending> &info) {
                           return std::string(info.param == Ending::Stop   ? "Stop"
                                              : info.param == Ending::Kill ? "Kill"
                                                                           : "StopSignalledTwice");
                         });

// A shore whose every answer comes a second after the transaction's time-out, in the next
// connection: each message reaches it, and none more than three times, since a late answer
// still confirms what its packet carried.
struct LateShore {
  const char *name;
  bool defaults; // else time-out 2 s, retries 2, sleepTime 4
};

class SoftrelayLateShoreTest : public SoftrelayProgramTest,
                               public ::testing::WithParamInterface<LateShore> {};

TEST_P(SoftrelayLateShoreTest, EveryMessageArrivesAndNoneMoreThanThreeTimes) {
  ShoreSim::RelayServer late;
  const SoftrelayControllerSettings defaults;
  const int timeout = GetParam().defaults ? defaults.GetTimeoutSeconds() : 2;
  late.AnswerAfter(std::chrono::seconds(timeout + 1));
  Start([&](SoftrelayControllerSettings &controller) {
    controller.SetHostPort(late.Port());
    controller.SetTimeoutSeconds(timeout);
    controller.SetRetries(GetParam().defaults ? defaults.GetRetries() : 2);
    controller.SetSleepTime(GetParam().defaults ? defaults.GetSleepTime() : 4);
  });
  const std::vector<TarvoFramework::ByteArray> messages = Numbered(100);
  FromBoard(static_cast<unsigned short>(boardID << 8 | 0xFF), vehicleIDAnswer);
  for (const TarvoFramework::ByteArray &message : messages)
    FromBoard(message);
  const auto arrived = [&] {
    const std::vector<std::size_t> copies = Copies(late, messages);
    return std::count(copies.begin(), copies.end(), 0u) == 0;
  };
  const auto begun = std::chrono::steady_clock::now();
  const bool allArrived = WaitUntil(arrived, std::chrono::seconds(120));
  RecordProperty("allArrivedAfterSeconds",
                 static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(
                                      std::chrono::steady_clock::now() - begun)
                                      .count()));
  // Once all are confirmed none goes again.
  EXPECT_TRUE(allArrived && WaitUntil([&] { return Kept().empty(); }, std::chrono::seconds(60)))
      << Log();
  const std::vector<std::size_t> copies = Copies(late, messages);
  const std::size_t most = *std::max_element(copies.begin(), copies.end());
  RecordProperty("connections", static_cast<int>(late.Connections()));
  RecordProperty("deliveries",
                 static_cast<int>(std::accumulate(copies.begin(), copies.end(), std::size_t{0})));
  RecordProperty("arrived",
                 static_cast<int>(copies.size() - std::count(copies.begin(), copies.end(), 0u)));
  RecordProperty("mostCopies", static_cast<int>(most));
  EXPECT_TRUE(allArrived);
  EXPECT_LE(most, 3u) << "after " << late.Connections() << " connections\n" << Log();
}

INSTANTIATE_TEST_SUITE_P(Timings, SoftrelayLateShoreTest,
                         ::testing::Values(LateShore{"TwoSecondTimeOut", false},
                                           LateShore{"Defaults", true}),
                         [](const ::testing::TestParamInfo<LateShore> &info) {
                           return std::string(info.param.name);
                         });

// Shore away, board messages coming, and a kill -9 at a varying instant: the restart with shore
// up delivers every message a killed run had taken. The kill falls just after the program told
// of a message's receipt, the one moment its file may not hold that message yet: of each run,
// all told but that one must arrive (the manager takes one message at a time), once, or twice
// where only a confirmation was lost.
TEST_F(SoftrelayProgramTest, AKillWhileShoreIsAwayLosesNoQueuedMessage) {
  const unsigned trials = 20, perTrial = 5;
  std::mt19937 random(std::random_device{}());
  ShoreSim::RelayServer up;
  const std::vector<TarvoFramework::ByteArray> all = Numbered(trials * perTrial);
  std::vector<std::size_t> toldPerTrial;
  std::size_t told = 0;
  for (unsigned trial = 0; trial < trials; ++trial) {
    Start([](SoftrelayControllerSettings &controller) { controller.SetHostPort(1); });
    FromBoard(static_cast<unsigned short>(boardID << 8 | 0xFF), vehicleIDAnswer);
    const unsigned killAfter = std::uniform_int_distribution<unsigned>(1, perTrial)(random);
    for (unsigned i = 0; i < perTrial; ++i)
      FromBoard(all[trial * perTrial + i]);
    ASSERT_TRUE(WaitUntil(
        [&] { return LogCount("Received Ack to be sent to shore") >= told + killAfter; }, patience))
        << Log();
    ASSERT_TRUE(program->Signal(SIGKILL));
    ASSERT_NE(program->Wait(30000), -1);
    const std::size_t now = LogCount("Received Ack to be sent to shore");
    toldPerTrial.push_back(now - told);
    told = now;
  }
  Start([&](SoftrelayControllerSettings &controller) {
    controller.SetHostPort(up.Port());
    controller.SetTimeoutSeconds(10); // a loaded machine's shore still answers in time
    controller.SetSleepTime(1);
  });
  FromBoard(static_cast<unsigned short>(boardID << 8 | 0xFF), vehicleIDAnswer);
  EXPECT_TRUE(WaitUntil(
      [&] {
        return up.Connections() > 0 && std::filesystem::exists(dir + "/queue.xml") &&
               Kept().empty();
      },
      patience))
      << Log();
  const std::vector<std::size_t> copies = Copies(up, all);
  std::size_t arrived = 0;
  for (unsigned trial = 0; trial < trials; ++trial) {
    const auto first = copies.begin() + trial * perTrial, last = first + perTrial;
    const std::size_t ofTrial = perTrial - std::count(first, last, 0u);
    EXPECT_GE(ofTrial + 1, toldPerTrial[trial]) << "trial " << trial;
    arrived += ofTrial;
  }
  RecordProperty("arrived", static_cast<int>(arrived));
  EXPECT_LE(*std::max_element(copies.begin(), copies.end()), 2u);
}

TEST_F(SoftrelayProgramTest, CommandsChangeTheControllerAndSaveTheSettings) {
  Start();
  EXPECT_EQ(Call("SETSLEEPTIME 5 60"), "Set SETSLEEPTIME for 0x1a05 to 60");
  EXPECT_NE(ReadFile(dir + "/Softrelay-config.xml").find("<sleepTime>60</sleepTime>"),
            std::string::npos);
  EXPECT_EQ(Call("setsleeptime 0x1a05 61"), "Set SETSLEEPTIME for 0x1a05 to 61");
  EXPECT_EQ(Call("SETSLEEPTIME 0x1a05"), "ERROR");
  EXPECT_EQ(Call("SETRETRYRATE 5 -1"), "ERROR"); // would spin the session thread
  // A zero spins it as well: each timing value out of its range is refused with its name
  // and range.
  const struct {
    const char *command, *answer;
  } zeros[] = {
      {"SETSLEEPTIME 5 86401", "sleepTime must be a number from 0 to 86400, not 86401"},
      {"SETRETRYRATE 5 0", "retryRate must be a number from 1 to 86400, not 0"},
      {"SETNUMRETRIES 5 0", "retries must be a number from 1 to 1000, not 0"},
      {"SETTIMEOUT 5 0", "timeoutSeconds must be a number from 1 to 3600, not 0"},
      {"SETTIMEOUT 5 3601", "timeoutSeconds must be a number from 1 to 3600, not 3601"},
  };
  for (const auto &zero : zeros)
    EXPECT_EQ(Call(zero.command), zero.answer);
  EXPECT_NE(ReadFile(dir + "/Softrelay-config.xml").find("<sleepTime>61</sleepTime>"),
            std::string::npos);
  // A sleepTime of 0 is taken: the session then goes on while its transactions succeed.
  EXPECT_EQ(Call("SETSLEEPTIME 5 0"), "Set SETSLEEPTIME for 0x1a05 to 0");
  EXPECT_EQ(Call("SETWHATEVER 5 1"), "Unknown command received: SETWHATEVER");
  EXPECT_EQ(Call("SETWHATEVER 7 1"), "Invalid Address Received: " + std::to_string(0x1A07));
}

// Commands arrive on ORB threads of their own, and each saves the whole settings file: two
// at once must each leave their change, in the program and in the file. A save that read
// the settings before the other command's change must neither write the old value back nor
// replace the file after the other's save.
TEST_F(SoftrelayProgramTest, TwoCommandsAtOnceBothKeepTheirChangeInTheSavedFile) {
  Start();
  const std::string file = dir + "/Softrelay-config.xml";
  for (int round = 0; round < 500; ++round) {
    const int interrupt = round % 2 == 0 ? 0 : 1, sleepTime = 100 + round;
    std::atomic<int> ready{0};
    std::string interruptReply, sleepReply;
    const auto atOnce = [&](const std::string &text, std::string &reply) {
      return std::thread([&, text] {
        ++ready;
        while (ready < 2) // both calls start together; no time is waited
          std::this_thread::yield();
        reply = Call(text);
      });
    };
    std::thread first = atOnce("SETTELEMINTERRUPT 5 " + std::to_string(interrupt), interruptReply);
    std::thread second = atOnce("SETSLEEPTIME 5 " + std::to_string(sleepTime), sleepReply);
    first.join();
    second.join();
    ASSERT_EQ(interruptReply, "Set SETTELEMINTERRUPT for 0x1a05 to " + std::to_string(interrupt));
    ASSERT_EQ(sleepReply, "Set SETSLEEPTIME for 0x1a05 to " + std::to_string(sleepTime));
    // One more command alone saves what the program now holds.
    const int retryRate = 1 + round;
    ASSERT_EQ(Call("SETRETRYRATE 5 " + std::to_string(retryRate)),
              "Set SETRETRYRATE for 0x1a05 to " + std::to_string(retryRate));
    SoftrelayProgramSettings saved;
    saved.Load(file);
    ASSERT_EQ(saved.GetControllerSettings().size(), 1u);
    const SoftrelayControllerSettings &controller = saved.GetControllerSettings()[0];
    ASSERT_EQ(controller.GetMessageManagerSettings().GetTelemetryInterrupt(), interrupt == 1)
        << "round " << round;
    ASSERT_EQ(controller.GetSleepTime(), sleepTime) << "round " << round;
    ASSERT_EQ(controller.GetRetryRate(), retryRate) << "round " << round;
  }
}

TEST_F(SoftrelayProgramTest, ASaveThatFailsIsLoggedAndTheReplySaysSo) {
  Start();
  // A directory where the settings file should be: the save cannot write it.
  const std::string file = dir + "/Softrelay-config.xml";
  std::filesystem::remove(file);
  std::filesystem::create_directory(file);
  EXPECT_EQ(Call("SETSLEEPTIME 5 60"), "Set SETSLEEPTIME for 0x1a05 to 60 (changed but not saved)");
  EXPECT_TRUE(LogShows("Could not save Softrelay-config.xml: ")) << Log();
  EXPECT_EQ(Call("SETSLEEPTIME 5 61"), "Set SETSLEEPTIME for 0x1a05 to 61 (changed but not saved)");
  EXPECT_TRUE(std::filesystem::is_directory(file));
}

TEST_F(SoftrelayProgramTest, PingAnswersTheClockAndLogsIt) {
  Start();
  const double before = static_cast<double>(std::time(nullptr));
  const double answer = relay->Ping();
  EXPECT_GE(answer, before);
  EXPECT_LT(answer, before + 60);
  EXPECT_TRUE(LogShows("SoftrelayProgram::Ping: ")) << Log();
}

TEST_F(SoftrelayProgramTest, TheVehicleIDRequestGoesToTheBoardAndShutdownEndsTheProgram) {
  Start();
  ASSERT_TRUE(recorder->WaitFor(
      [](const std::vector<CosNotification::StructuredEvent> &events) {
        return HasEvent(events, "FCCIncomingMessage");
      },
      30000))
      << Log();
  Tidings::FCCMessageEvent request(*broker);
  for (const auto &e : Named("FCCIncomingMessage"))
    request.InitFromStructuredEvent(e);
  EXPECT_EQ(request.GetDestination(), 1);
  const auto message = request.GetMessage();
  ASSERT_EQ(message->size(), 27u);
  EXPECT_EQ((*message)[0], 1);
  EXPECT_EQ((*message)[2], 10);
  EXPECT_EQ((*message)[10], 14); // read vehicle unique ID

  Publish(MakeEvent("Shutdown", "EventBase"));
  EXPECT_EQ(program->WaitExitCode(30000), 0) << Log();
  EXPECT_TRUE(std::filesystem::exists(dir + "/queue.xml"));
}

// A stop signal while a session waits on a shore that does not answer: the program ends
// within its bound, the last channel request it published is the session's cancel, so that
// the channel's owner does not keep a paid link up for a program that has gone, and the board
// message it held reaches the queue's file.
TEST_F(SoftrelayProgramTest, AStopDuringASessionPublishesItsChannelCancelLastAndKeepsTheQueue) {
  Start([](SoftrelayControllerSettings &controller) { controller.SetTimeoutSeconds(300); });
  const std::vector<unsigned char> answer = {30, 0, 0, 0, 0, 6, 0, 0x44, 0x33, 0x22, 0x11, 0, 0};
  FromBoard(static_cast<unsigned short>(boardID << 8 | 0xFF), answer);
  ASSERT_TRUE(WaitUntil([&] { return !shore.Received().empty(); }, patience)) << Log();
  ASSERT_TRUE(WaitForEvent("ChannelRequest")) << Log();
  const std::vector<unsigned char> held = {19, 7, 0, 0, 0, 2, 0, 'H', 'I', 0x5C, 0x3A};
  FromBoard(boardID << 8 | 5, held);
  ASSERT_TRUE(LogShows("Received Ack to be sent to shore")) << Log();

  const StopOutcome outcome = StopProgram();
  EXPECT_EQ(outcome.status, 0) << Log();
  EXPECT_LT(outcome.took, stopBound) << Log();
  const auto requests = [&] { return Decoded<Tidings::ChannelRequestEvent>("ChannelRequest"); };
  EXPECT_TRUE(WaitUntil([&] { return requests().back().IsCancelRequest(); }, patience)) << Log();
  EXPECT_TRUE(requests().front().IsActiveRequest());
  EXPECT_EQ(
      Hostlink::LoadMessageQueueBackup(dir + "/queue.xml", Hostlink::MessageBackupForm::ByteItems),
      std::vector<TarvoFramework::ByteArray>{TarvoFramework::ByteArray(held.begin(), held.end())})
      << Log();
}

// A channel request as a receiver routes it: each once-mark once, in order of arrival.
struct RoutedRequest {
  std::string publisher;
  bool cancel;
};

// A session begun while the event manager is stopped, and cut by a SIGTERM stop: its active
// request and the stop's cancel both wait undelivered. The cancel stays true after a restart
// and is kept, the active request not; the next start publishes the cancel once, before the
// active request of its own first session, and removes the file once the event manager has
// taken it.
TEST_F(SoftrelayProgramTest, ACancelHeldAtAStopWithTheEventManagerAwayArrivesOnceAfterTheRestart) {
  const auto quick = [](SoftrelayControllerSettings &controller) {
    controller.SetSleepTime(3600);
    controller.SetRetryRate(1);
  };
  const std::vector<unsigned char> vehicleID = {30, 0, 0, 0, 0, 6, 0, 0x44, 0x33, 0x22, 0x11, 0, 0};
  const std::string spool = dir + "/Softrelay-unsent-events.spool";
  const auto routed = [&] {
    std::set<std::string> seen;
    std::vector<RoutedRequest> requests;
    for (const auto &event : Named("ChannelRequest")) {
      std::string publisher;
      unsigned long long sequence = 0;
      EXPECT_TRUE(Tidings::OnceMarks::Read(event.remainder_of_body, publisher, sequence));
      if (!seen.insert(publisher + " " + std::to_string(sequence)).second)
        continue;
      Tidings::ChannelRequestEvent request(*broker);
      request.InitFromStructuredEvent(event);
      requests.push_back({publisher, request.IsCancelRequest()});
    }
    return requests;
  };
  Start(quick);
  // The first session, with the event manager running: the shore does not answer, and after
  // its one try the session ends with its cancel.
  FromBoard(static_cast<unsigned short>(boardID << 8 | 0xFF), vehicleID);
  ASSERT_TRUE(WaitUntil([&] { return routed().size() >= 2; }, patience)) << Log();
  ASSERT_EQ(routed().size(), 2u) << Log();
  ASSERT_FALSE(routed()[0].cancel);
  ASSERT_TRUE(routed()[1].cancel);
  const std::string firstRun = routed()[0].publisher;
  // The next session waits on the shore until the stop.
  EXPECT_EQ(Call("SETTIMEOUT 5 300"), "Set SETTIMEOUT for 0x1a05 to 300");
  {
    ProcessStall stall(eventManager->Process());
    ASSERT_TRUE(stall.Stalled());
    const std::size_t connections = shore.ConnectionCount();
    EXPECT_EQ(Call("SETSLEEPTIME 5 1"), "Set SETSLEEPTIME for 0x1a05 to 1");
    // The session has asked for the channel before it reaches the shore.
    ASSERT_TRUE(WaitUntil([&] { return shore.ConnectionCount() > connections; }, patience))
        << Log();
    const StopOutcome outcome = StopProgram();
    EXPECT_EQ(outcome.status, 0) << Log();
    EXPECT_LT(outcome.took, stopBound) << Log();
  }
  EXPECT_TRUE(LogShows("kept in \"Softrelay-unsent-events.spool\" for the next start")) << Log();
  EXPECT_TRUE(LogShows("not kept, since a restart makes them untrue: 1 ChannelRequest")) << Log();
  ASSERT_TRUE(std::filesystem::exists(spool)) << Log();
  std::size_t keptActive = 0, keptCancels = 0;
  for (const Tidings::QueuedEvent &event :
       Tidings::EventSpool(spool, "Softrelay").Read(100).events) {
    if (std::string(event->event->header.fixed_header.event_name.in()) != "ChannelRequest")
      continue;
    Tidings::ChannelRequestEvent request(*broker);
    request.InitFromStructuredEvent(*event->event);
    keptActive += request.IsActiveRequest();
    keptCancels += request.IsCancelRequest();
  }
  EXPECT_EQ(keptActive, 0u);
  EXPECT_EQ(keptCancels, 1u);

  // The next start, beside the event manager running again, and its first session.
  Start(quick);
  EXPECT_TRUE(LogShows("the last stop kept in \"Softrelay-unsent-events.spool\"")) << Log();
  FromBoard(static_cast<unsigned short>(boardID << 8 | 0xFF), vehicleID);
  const auto ownActive = [&] {
    for (const RoutedRequest &request : routed())
      if (!request.cancel && request.publisher != firstRun)
        return true;
    return false;
  };
  ASSERT_TRUE(WaitUntil(ownActive, patience)) << Log();
  EXPECT_TRUE(WaitUntil([&] { return !std::filesystem::exists(spool); }, patience)) << Log();
  // After the first session's two: the second session's active request, when the stop cut its
  // delivery after the event manager had it, then the kept cancel, then the new session's.
  std::vector<RoutedRequest> requests = routed();
  requests.erase(requests.begin(), requests.begin() + 2);
  if (!requests.empty() && !requests[0].cancel && requests[0].publisher == firstRun)
    requests.erase(requests.begin());
  ASSERT_GE(requests.size(), 2u) << Log();
  EXPECT_TRUE(requests[0].cancel);
  EXPECT_EQ(requests[0].publisher, firstRun);
  EXPECT_FALSE(requests[1].cancel);
  EXPECT_NE(requests[1].publisher, firstRun);
  std::size_t cancels = 0;
  for (const RoutedRequest &request : requests)
    cancels += request.cancel && request.publisher == firstRun;
  EXPECT_EQ(cancels, 1u) << Log();
}

// The last version kept every kind in its spool, and the program makes no class of its own for
// the channel requests it only publishes, so they come back as plain events: judged by what
// they hold, the cancel stays true after a restart and is published, the active request not.
TEST_F(SoftrelayProgramTest, ALastVersionSpoolPublishesItsChannelCancelAndDropsItsRequest) {
  const Tidings::EventSettings kind("ChannelRequest", "ChannelRequestEvent", "Brinewright-Pelm");
  Tidings::OnceMarks marks("last-version");
  std::vector<Tidings::QueuedEvent> kept;
  for (const bool active : {true, false}) {
    Tidings::ChannelRequestEvent request(kind, *broker);
    request.SetProtocolRevision(2);
    if (active)
      request.SetActiveRequest();
    else
      request.SetCancelRequest();
    CosNotification::StructuredEvent_var structured = request.CreateStructuredEvent();
    marks.Mark(structured.inout());
    kept.push_back(Tidings::MakeQueuedEvent(
        std::shared_ptr<const CosNotification::StructuredEvent>(structured._retn()),
        Tidings::OutgoingEvent::WallClock::now(), true));
  }
  const std::string spool = dir + "/Softrelay-unsent-events.spool";
  Tidings::EventSpool(spool).Write(kept);
  WriteFile(spool, Brinewright::Testing::LastVersionSpool(ReadFile(spool)));

  Start();
  EXPECT_TRUE(LogShows("Dropping 1 events of the last version's \"Softrelay-unsent-events.spool\" "
                       "that a restart makes untrue: 1 ChannelRequest"))
      << Log();
  ASSERT_TRUE(WaitForEvent("ChannelRequest")) << Log();
  EXPECT_TRUE(WaitUntil([&] { return !std::filesystem::exists(spool); }, patience)) << Log();
  const auto requests = Decoded<Tidings::ChannelRequestEvent>("ChannelRequest");
  ASSERT_EQ(requests.size(), 1u) << Log();
  EXPECT_TRUE(requests[0].IsCancelRequest());
  EXPECT_EQ(requests[0].GetProtocolRevision(), 2);
}

TEST_F(SoftrelayProgramTest, AVehicleIDAnswerStartsTheControllerOnceEvenWhenTwoArriveTogether) {
  Start();
  // A payload message of type 21 to the program's own address, its level-2 part a type-30
  // answer carrying the ID 0x11223344 at bytes 7-10.
  const std::vector<unsigned char> answer = {30, 0, 0, 0, 0, 6, 0, 0x44, 0x33, 0x22, 0x11, 0, 0};
  FromBoard(static_cast<unsigned short>(boardID << 8 | 0xFF), answer);
  FromBoard(static_cast<unsigned short>(boardID << 8 | 0xFF), answer);
  // The session thread's first transaction carries the ID in its relay header.
  ASSERT_TRUE(WaitUntil(
      [&] { return !shore.Received().empty() && shore.Received()[0].size() >= 71; }, patience))
      << Log();
  EXPECT_EQ(shore.Received()[0].substr(10, 4), "\x11\x22\x33\x44");
  ASSERT_TRUE(LogShows("Vehicle unique ID is: 0x11223344"));
  EXPECT_EQ(Log().find("Vehicle unique ID is:"), Log().rfind("Vehicle unique ID is:"));
  EXPECT_EQ(Log().find(": Starting..."), Log().rfind(": Starting..."));
}

TEST_F(SoftrelayProgramTest, ABoardMessageGoesToShoreAsItsLevel2MessageAlone) {
  Start();
  const std::vector<unsigned char> level2 = {19, 7, 0, 0, 0, 2, 0, 'H', 'I', 0x5C, 0x3A};
  FromBoard(boardID << 8 | 5, level2);
  // The relay status first, then the board's message in a relay message of its own.
  const std::size_t statusMessage = 51 + 20;
  const std::size_t whole = statusMessage + 51 + level2.size();
  ASSERT_TRUE(WaitUntil(
      [&] { return !shore.Received().empty() && shore.Received()[0].size() >= whole; }, patience))
      << Log();
  const std::string packet = shore.Received()[0];
  ASSERT_EQ(packet.size(), whole);
  EXPECT_EQ(packet.substr(statusMessage + 51), std::string(level2.begin(), level2.end()));
  EXPECT_EQ(packet.substr(statusMessage + 35, 2), std::string("\x00\x0B", 2));
}

// The level-1 length word and CRC of a board message are checked before its level-2 message
// goes to shore: a message that fails either is dropped with an error line.
TEST_F(SoftrelayProgramTest, ABoardMessageWithAWrongLevel1LengthOrCRCIsDropped) {
  Start();
  const std::vector<unsigned char> bad = {19, 7, 0, 0, 0, 3, 0, 'B', 'A', 'D', 0x00, 0x00};
  TarvoFramework::ByteArray whole;
  Hostlink::PayloadMessage(Hostlink::PayloadMessage::FLOAT_TELEMETRY_DATA, 1, boardID << 8 | 5, 0,
                           TarvoFramework::ByteArray(bad.begin(), bad.end()))
      .ToArray(whole);
  struct Case {
    const char *name;
    TarvoFramework::ByteArray message;
  };
  std::vector<Case> cases = {
      {"a wrong CRC", whole}, {"a wrong length word", whole}, {"a byte beyond its length", whole}};
  cases[0].message.back() ^= 0x01;
  cases[1].message[0] -= 1;
  cases[2].message.push_back(0x41);
  for (const Case &c : cases)
    PublishFromBoard(boardID << 8 | 5, c.message);
  ASSERT_TRUE(WaitUntil(
      [&] {
        const std::string log = Log(), line = "Caught exception while handling FCC Outgoing";
        std::size_t count = 0;
        for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
          ++count;
        return count >= 3;
      },
      patience))
      << Log();
  const std::vector<unsigned char> good = {19, 7, 0, 0, 0, 2, 0, 'O', 'K', 0x5C, 0x3A};
  FromBoard(boardID << 8 | 5, good);
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (const std::string &packet : shore.Received())
          if (packet.find("OK") != std::string::npos)
            return true;
        return false;
      },
      patience))
      << Log();
  for (const std::string &packet : shore.Received())
    EXPECT_EQ(packet.find("BAD"), std::string::npos);
}

// The program's address space in kB, as the kernel reports it.
long VirtualMemoryKB(pid_t pid) {
  const std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
  const std::size_t at = status.find("VmSize:");
  return at == std::string::npos ? -1 : std::stol(status.substr(at + 7));
}

// Each board message is handled on a thread of its own; a finished one must not keep its
// stack (megabytes each) until the program stops.
TEST_F(SoftrelayProgramTest, HandledBoardMessagesLeaveNoThreadStacksBehind) {
  // On a loaded machine message threads can overlap, and each may then get a malloc arena
  // of its own (64 MB of address space apiece): one arena keeps the figure to the stacks.
  const Testing::ScopedEnv oneArena("MALLOC_ARENA_MAX", "1");
  Start();
  const long before = VirtualMemoryKB(program->Pid());
  // One message at a time, so that no message thread runs beside another and needs an
  // allocation arena of its own: what grows then is what the finished threads keep.
  const std::size_t messages = 100;
  for (std::size_t i = 1; i <= messages; ++i) {
    FromBoard(boardID << 8 | 5, {});
    ASSERT_TRUE(
        WaitUntil([&] { return LogCount("bytes, shorter than its header") == i; }, patience))
        << Log();
  }
  // Kept stacks take 8 MB each: 800 MB here.
  const long grown = VirtualMemoryKB(program->Pid()) - before;
  EXPECT_LT(grown, 400 * 1024) << grown << " kB more after " << messages << " messages";
}

// The secret's bytes in each form a log line could show them: as text, and as hexadecimal
// digits in either case, whole or one item apart.
std::vector<std::string> Renderings(const std::string &secret) {
  std::vector<std::string> forms = {secret};
  for (const char *format : {"%02x", "%02X", "%02x ", "%02X "}) {
    std::string text;
    char digits[4];
    for (unsigned char byte : secret) {
      std::snprintf(digits, sizeof digits, format, byte);
      text += digits;
    }
    forms.push_back(text);
  }
  return forms;
}

TEST_F(SoftrelayProgramTest, AReceivedKeyMessageLeavesNoSecretInTheLog) {
  Start();
  const ShoreSim::SecureKeys keys;
  const std::string key(keys.key.begin(), keys.key.end());
  const unsigned short relay = boardID << 8 | 5;
  const TarvoFramework::ByteArray ack = ShoreSim::SecureOnAck2(keys);
  FromBoard(relay, std::vector<unsigned char>(ack.begin(), ack.end()));
  ASSERT_TRUE(WaitUntil([&] { return LogShows("Received Secure On Ack 2"); }, patience)) << Log();
  ASSERT_TRUE(LogShows(" Raw: ")) << Log(); // the event library described it in full
  const std::string log = Log();
  for (const std::string &secret : {key, keys.passPhrase, keys.channelID})
    for (const std::string &form : Renderings(secret))
      EXPECT_EQ(log.find(form), std::string::npos) << form << "\n" << log;
}

TEST_F(SoftrelayProgramTest, ATelemetryTimeOutSendsTenHighPriorityMessagesBySatellite) {
  Start([](SoftrelayControllerSettings &controller) {
    controller.SetHostPort(1); // refused: shore never confirms the telemetry
    controller.GetMessageManagerSettings().SetAckInterrupt(false);
    controller.GetMessageManagerSettings().SetTelemetryTimeoutCount(0);
  });
  const unsigned short relay = boardID << 8 | 5;
  for (unsigned char mark = 0; mark < 12; ++mark)
    FromBoard(relay, {19, mark, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  ASSERT_TRUE(
      WaitUntil([&] { return LogCount("Received Ack to be sent to shore") == 12; }, patience))
      << Log();
  FromBoard(relay, {6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}); // telemetry: a session, then the time-out
  ASSERT_TRUE(WaitUntil(
      [&] {
        std::size_t satellite = 0;
        for (const auto &event : ToBoard())
          satellite += event.GetDestination() == 32;
        return satellite == 10;
      },
      patience))
      << Log();
  std::size_t setComms = 0;
  for (const auto &event : ToBoard()) {
    const auto bytes = event.GetMessage();
    if (event.GetDestination() == 1 && bytes->size() == 27 && (*bytes)[10] == 10)
      ++setComms;
    if (event.GetDestination() == 32) {
      EXPECT_EQ((*bytes)[0], 2);
      EXPECT_EQ((*bytes)[5], 19);
    }
  }
  EXPECT_EQ(setComms, 1u);
}

// Whichever peer stands still, the stop ends within the process monitor's kill time with
// status 0, and the board message that waits for a shore that refuses the link reaches the
// queue's file.
class SoftrelayStopTest : public SoftrelayProgramTest,
                          public ::testing::WithParamInterface<ProgramSystemTest::StalledPeer> {};

TEST_P(SoftrelayStopTest, AStopEndsWithinItsBoundWhateverThePeersDo) {
  Start([](SoftrelayControllerSettings &controller) { controller.SetHostPort(1); });
  const std::vector<unsigned char> held = {19, 7, 0, 0, 0, 2, 0, 'H', 'I', 0x5C, 0x3A};
  FromBoard(boardID << 8 | 5, held);
  ASSERT_TRUE(LogShows("Received Ack to be sent to shore")) << Log();
  const StopOutcome outcome = StopWithPeerStalled(GetParam());
  EXPECT_EQ(outcome.status, 0) << Log();
  EXPECT_LT(outcome.took, stopBound) << Log();
  EXPECT_EQ(
      Hostlink::LoadMessageQueueBackup(dir + "/queue.xml", Hostlink::MessageBackupForm::ByteItems),
      std::vector<TarvoFramework::ByteArray>{TarvoFramework::ByteArray(held.begin(), held.end())})
      << Log();
}

INSTANTIATE_TEST_SUITE_P(Peers, SoftrelayStopTest,
                         ::testing::ValuesIn(ProgramSystemTest::StalledPeers()),
                         ProgramSystemTest::StalledPeerName);

} // namespace
