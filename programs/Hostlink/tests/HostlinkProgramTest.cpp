// The decode tool's texts, and the board-link program as the vehicle runs it: beside
// omniNames, the event manager stand-in and a registry, polled by the board simulator.
#include "Program.h"

#include "HostlinkLib/codec/HDLCParser.h"
#include "HostlinkLib/codec/PayloadMessage.h"
#include "HostlinkLib/controllers/HostlinkSettings.h"

#include "BoardSimulator.h"
#include "HostlinkTestSettings.h"
#include "TarvoTesting/ChildProcess.h"
#include "TarvoTesting/HttpPeer.h"
#include "TarvoTesting/ProgramSystemTest.h"
#include "TarvoTesting/PtyInstrument.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/StoppedProcess.h"
#include "TarvoTesting/ThrownText.h"

#include "Tidings/events/SendCommandCompleteEvent.h"
#include "Tidings/transport/EventSpool.h"
#include "Tidings/transport/OnceMarks.h"

#include "TarvoFramework/values/TextUtilities.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

using namespace Brinewright;
using namespace Brinewright::Testing;
using Hostlink::PayloadMessage;
using TarvoFramework::ByteArray;

namespace {

std::string Text(const ByteArray &bytes) {
  std::string text;
  for (uint8_t byte : bytes) {
    if (!text.empty())
      text += ' ';
    text += TarvoFramework::HexText(byte, 2);
  }
  return text;
}

ByteArray Import(const std::string &text) {
  ByteArray bytes;
  Program::ImportString(text, bytes);
  return bytes;
}

std::string Decode(const std::string &text) {
  std::ostringstream out;
  Program::DecodeMessage(Import(text), out);
  return out.str();
}

TEST(HostlinkDecodeTest, TokensBecomeBytes) {
  struct Case {
    const char *text;
    std::vector<uint8_t> bytes;
  };
  for (const Case &c :
       {Case{"7E 0x0A 00", {0x7E, 0x0A, 0x00}}, Case{"7e  0a", {0x7E, 0x00, 0x0A}},
        Case{"1FF", {0xFF}}, Case{"0X41\t42", {0x41, 0x42}}, Case{" 7E", {0, 0x7E}}}) {
    SCOPED_TRACE(c.text);
    const ByteArray bytes = Import(c.text);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), c.bytes);
  }
  EXPECT_EQ(ThrownText<std::invalid_argument>([] { Import("7E zz"); }), "Invalid byte conversion");
}

TEST(HostlinkDecodeTest, FramesAreParsedAndReported) {
  const PayloadMessage message(PayloadMessage::REQUEST_PIB_STATUS, 0x0300, 0x0100, 5,
                               ByteArray(15, 0));
  ByteArray frame;
  message.ToArray(frame);
  ByteArray wire;
  Hostlink::StuffHDLCFrame(frame, wire);
  const std::string good = Text(wire);

  const std::string decoded = Decode(good);
  EXPECT_EQ(decoded,
            "Parsing operation was successful\nResulting data = " + frame.ToStringSplitView() +
                "\nResulting message = " + message.ToString() + "\n");
  // Garbage before the frame is skipped and counted; bytes after it are not used.
  EXPECT_EQ(Decode("00 11 " + good), decoded);
  EXPECT_EQ(Decode(good + " 01 02")
                .rfind(std::to_string(wire.size() + 2) + " bytes were fed in, but " +
                           std::to_string(wire.size()) + " were used\n",
                       0),
            0u);
  // A short frame never completes; a wrong CRC completes but is no message.
  const std::string shortFrame = Decode(Text(ByteArray(wire.begin(), wire.begin() + 8)));
  EXPECT_NE(shortFrame.find("Parsing operation was not successful\n"), std::string::npos);
  EXPECT_NE(shortFrame.find("Failed to create message from resulting data: "), std::string::npos);
  ByteArray broken = wire;
  broken[broken.size() - 1] ^= 0x01;
  const std::string badCrc = Decode(Text(broken));
  EXPECT_NE(badCrc.find("Parsing operation was successful\nResulting data = "), std::string::npos);
  EXPECT_NE(badCrc.find("Failed to create message from resulting data: "), std::string::npos);
}

TEST(HostlinkDecodeTest, TheToolRunsWithDecodeInAnyCase) {
  TempDir tmp;
  ChildProcess tool({BuiltProgram("Hostlink"), "DECODE", "7E 03"}, tmp.File("decode.log"),
                    tmp.Path());
  EXPECT_EQ(tool.WaitExitCode(20000), 0);
  EXPECT_NE(ReadFile(tmp.File("decode.log")).find("Parsing operation was not successful"),
            std::string::npos);
}

TEST(HostlinkProgramStartTest, AMissingSettingsFileEndsTheProgram) {
  TempDir tmp;
  ChildProcess program({BuiltProgram("Hostlink")}, tmp.File("Hostlink.log"), tmp.Path());
  EXPECT_EQ(program.WaitExitCode(20000), 1);
  const std::string log = ReadFile(tmp.File("Hostlink.log"));
  EXPECT_NE(log.find(" caught exception "), std::string::npos) << log;
  EXPECT_NE(log.find("Hostlink-config.xml"), std::string::npos) << log;
  EXPECT_NE(log.find(" (program will exit)"), std::string::npos) << log;
}

class HostlinkProgramTest : public ProgramSystemTest {
protected:
  HostlinkProgramTest() : ProgramSystemTest("Hostlink") {}

  void SetUp() override {
    ProgramSystemTest::SetUp();
    StartEventManager();
    StartRegistry();
    std::filesystem::create_directories(dir + "/store");
  }

  // The settings and files of the program on the vehicle's network service at that peer.
  void WriteNetworkSettings(const HttpPeer &vehicle) {
    Hostlink::HostlinkSettings settings;
    settings.SetVx9Enabled(true);
    Hostlink::Vx9NetInterfaceSettings network;
    network.SetHostAddress(vehicle.HostAddress());
    network.SetProductIdDirectory(dir + "/product_id");
    network.SetHostIdVerb("echo 00:11:22:33:44:55");
    settings.SetVx9NetInterfaceSettings(network);
    HostlinkTesting::ForTest(settings, 0x0A, 1, dir + "/store").Save(dir + "/Hostlink-config.xml");
    WriteFile(dir + "/Hostlink-telemetry-config.xml", "");
    WriteFile(dir + "/reg.json", R"({"interface": [{"pn": "PN-9", "swver": "0.0.1"}]})");
  }

  // The completions of the transaction, once each ("successful: " or "unsuccessful: " and the
  // result): a copy delivered again after a stop cut its delivery has the same once-mark. Waits
  // for the first.
  std::vector<std::string> StopCompletions(const std::string &transactionID) {
    Completion(transactionID);
    std::set<std::string> marks;
    std::vector<std::string> completions;
    for (const auto &event : Named("CommandComplete")) {
      Tidings::SendCommandCompleteEvent completion(*broker);
      completion.InitFromStructuredEvent(event);
      std::string publisher;
      unsigned long long sequence = 0;
      if (completion.TransactionID() != transactionID ||
          !Tidings::OnceMarks::Read(event.remainder_of_body, publisher, sequence) ||
          !marks.insert(publisher + " " + std::to_string(sequence)).second)
        continue;
      completions.push_back(
          std::string(completion.Successful() ? "successful: " : "unsuccessful: ") +
          completion.ResultVariantString());
    }
    return completions;
  }
};

TEST_F(HostlinkProgramTest, AnEmptySettingsFileIsFilledAndTheProgramAnswersTheBoard) {
  const std::string config = dir + "/Hostlink-config.xml";
  WriteFile(config, "");
  WriteFile(dir + "/Hostlink-telemetry-config.xml", "");
  StartProgram();
  // The defaults name no serial port.
  EXPECT_EQ(program->WaitExitCode(20000), 1);
  Hostlink::HostlinkSettings settings;
  settings.Load(config);
  EXPECT_EQ(settings, Hostlink::HostlinkSettings());

  RecordingLogger logger;
  BoardSim::BoardSimulator board(tmp.File("board-link"), logger);
  HostlinkTesting::OnBoardSimulator(board.LinkPath(), dir + "/store").Save(config);

  StartProgram();
  StartBroker();
  CORBA::Object_var found = Resolve<CORBA::Object>("Hostlink");
  EXPECT_FALSE(CORBA::is_nil(found.in())) << Log();
  const auto identity = board.RequestID();
  ASSERT_TRUE(identity) << Log();
  EXPECT_EQ(identity->GetMessageType(), PayloadMessage::BWT_ACK);
  EXPECT_EQ(identity->GetSourceAddress(), 0x0100);
  const auto fetched = board.Poll();
  ASSERT_EQ(fetched.size(), 1u); // the start-up telemetry
  EXPECT_EQ(fetched[0]->GetDestinationAddress(), 2);
  program->Signal(SIGTERM);
  EXPECT_NE(program->Wait(20000), -1);
}

// With vx9Enabled the program reaches the vehicle through its network service: it registers
// its own channel there, with the interface software version of the firmware settings.
TEST_F(HostlinkProgramTest, WithVx9EnabledTheProgramRegistersItsChannelWithTheVehicle) {
  HttpPeer vehicle;
  vehicle.SetDefaultReply(HttpReply::Ok(R"({"timeout": true})"));
  WriteNetworkSettings(vehicle);

  StartProgram();
  const auto registration = [&] {
    for (const HttpRequest &request : vehicle.Requests())
      if (request.target.rfind("/xp?op=meta&id=0A01", 0) == 0)
        return request.Part("file").data;
    return std::string();
  };
  ASSERT_TRUE(WaitUntil([&] { return !registration().empty(); }, std::chrono::seconds(20)))
      << Log();
  const std::string sent = registration();
  EXPECT_NE(sent.find(R"("swver" : "1.0.3")"), std::string::npos) << sent;
  EXPECT_NE(sent.find(R"("pn" : "PN-9")"), std::string::npos) << sent;
  EXPECT_TRUE(WaitUntil([&] { return Log().find("New comm status = true") != std::string::npos; }))
      << Log();
  program->Signal(SIGTERM);
  EXPECT_NE(program->Wait(20000), -1);
}

// The vehicle's service holds the registration ("meta") for ten minutes, far beyond the
// request's own time-out: a stop signal cuts it short and the program ends within its bound.
TEST_F(HostlinkProgramTest, WithVx9EnabledAStopCutsARegistrationTheVehicleHolds) {
  HttpPeer vehicle;
  HttpReply held = HttpReply::Ok();
  held.delay = std::chrono::minutes(10);
  vehicle.SetDefaultReply(held);
  WriteNetworkSettings(vehicle);
  StartProgram();
  // The registration loop waits for 15 s without a new payload notice first.
  ASSERT_TRUE(WaitUntil([&] { return !vehicle.RequestsTo("/xp?op=meta").empty(); },
                        std::chrono::seconds(60)))
      << Log();
  const StopOutcome outcome = StopProgram();
  EXPECT_EQ(outcome.status, 0) << Log();
  EXPECT_LT(outcome.took, stopBound) << Log();
  EXPECT_EQ(vehicle.RequestCount(), 1u);
}

// A power-down with the event manager gone: the shutdown event the program publishes to stop
// the payload's programs cannot be delivered and is dropped at the stop, never kept, so that
// the next boot does not shut them down again; its subscribers still serve after it.
TEST_F(HostlinkProgramTest, APowerDownShutsThePayloadDownOnceNotAgainAtTheNextBoot) {
  WriteFile(dir + "/Hostlink-telemetry-config.xml", "");
  RecordingLogger logger;
  const std::string link = tmp.File("board-link");
  BoardSim::BoardSimulator board(link, logger);
  Hostlink::HostlinkSettings settings = HostlinkTesting::OnBoardSimulator(link, dir + "/store");
  Hostlink::HostlinkController_Config controller = settings.GetControllerSettings();
  controller.SetShutdownDelay(0);
  controller.SetDistributeGPS(true);
  settings.SetControllerSettings(controller);
  settings.Save(dir + "/Hostlink-config.xml");
  StartProgram();
  ASSERT_TRUE(board.RequestID()) << Log();
  eventManager->Process().Signal(SIGKILL);
  ASSERT_TRUE(board.NotifyPower()) << Log();
  EXPECT_EQ(program->WaitExitCode(30000), 0) << Log();
  EXPECT_TRUE(LogShows("Sending shutdown event")) << Log();
  EXPECT_TRUE(LogShows("not kept, since a restart makes them untrue: 1 Shutdown")) << Log();
  EXPECT_FALSE(std::filesystem::exists(dir + "/Hostlink-unsent-events.spool"));

  // The next boot: a new event manager with a subscriber, then the program.
  eventManager.reset();
  StartEventManager();
  StartBroker();
  StartRecorder();
  StartProgram();
  ASSERT_TRUE(board.RequestID()) << Log();
  // What a start kept goes out before anything it publishes after: the board's position.
  ASSERT_TRUE(board.RequestStatus()) << Log();
  ASSERT_TRUE(WaitForEvent("GPSSample")) << Log();
  EXPECT_TRUE(Named("Shutdown").empty());
  EXPECT_TRUE(program->Running());
  EXPECT_TRUE(board.RequestStatus()) << Log();
}

// The board's line hangs up (the board is replaced or restarts its end) and comes back at
// the same path: the program says so once and answers the new board by itself.
TEST_F(HostlinkProgramTest, ABoardThatGoesAwayAndComesBackIsAnsweredAgain) {
  WriteFile(dir + "/Hostlink-telemetry-config.xml", "");
  RecordingLogger logger;
  const std::string link = tmp.File("board-link");
  auto board = std::make_unique<BoardSim::BoardSimulator>(link, logger);
  HostlinkTesting::OnBoardSimulator(link, dir + "/store").Save(dir + "/Hostlink-config.xml");
  StartProgram();
  ASSERT_TRUE(board->RequestID()) << Log();

  board.reset();
  ASSERT_TRUE(LogShows("has hung up")) << Log();
  const auto logSizeGone = Log().size();
  board = std::make_unique<BoardSim::BoardSimulator>(link, logger);
  ASSERT_TRUE(
      WaitUntil([&] { return static_cast<bool>(board->RequestID()); }, std::chrono::seconds(60)))
      << Log();
  const std::string log = Log();
  EXPECT_LT(log.size() - logSizeGone, 20000u) << log;
  EXPECT_EQ(log.find("has hung up"), log.rfind("has hung up")) << log;
  EXPECT_NE(log.find("is back after"), std::string::npos) << log;
  program->Signal(SIGTERM);
  EXPECT_NE(program->Wait(20000), -1);
}

// A line that sends bytes without a frame, without a pause, does not keep the program from
// stopping.
TEST_F(HostlinkProgramTest, AStopSignalEndsTheProgramDuringAStreamWithoutFrames) {
  WriteFile(dir + "/Hostlink-telemetry-config.xml", "");
  PtyInstrument board;
  HostlinkTesting::OnBoardSimulator(board.DevicePath(), dir + "/store")
      .Save(dir + "/Hostlink-config.xml");
  StartProgram();
  ASSERT_TRUE(LogShows("----------")) << Log(); // the link loop runs

  std::atomic<unsigned> sent{0};
  std::thread stream([&] {
    const std::string nuls(64, '\0');
    try {
      for (;;) {
        board.Send(nuls);
        sent += nuls.size();
      }
    } catch (const std::runtime_error &) {
      // hung up below, once the program is gone
    }
  });
  EXPECT_TRUE(WaitUntil([&] { return sent > 64000; }));
  program->Signal(SIGTERM);
  const int status = program->Wait(30000);
  board.HangUp();
  stream.join();
  EXPECT_NE(status, -1) << Log();
}

// A command's completion published while the event manager is stopped waits in the program's
// queue and reaches it once, after the stall.
TEST_F(HostlinkProgramTest, ACompletionDuringAStallOfTheEventManagerArrivesOnceAfterIt) {
  // A stall of four of the program's call time-outs.
  const auto callTimeOut = std::chrono::seconds(1);
  WriteFile(dir + "/Hostlink-telemetry-config.xml", "");
  RecordingLogger logger;
  BoardSim::BoardSimulator board(tmp.File("board-link"), logger);
  HostlinkTesting::OnBoardSimulator(board.LinkPath(), dir + "/store")
      .Save(dir + "/Hostlink-config.xml");
  StartBroker();
  StartRecorder();
  StartProgram({"-ORBclientCallTimeOutPeriod", "1000"});
  Tarvo::ICommandable_var hostlink = Resolve<Tarvo::ICommandable>("Hostlink");
  ASSERT_FALSE(CORBA::is_nil(hostlink.in())) << Log();
  // Subscribed before the stall, so that the stall holds up deliveries only.
  const std::string subscribed = "Subscriber added: Hostlink-" + std::to_string(program->Pid());
  ASSERT_TRUE(WaitUntil(
      [&] { return ReadFile(eventManager->LogFile()).find(subscribed) != std::string::npos; },
      patience))
      << ReadFile(eventManager->LogFile());
  const auto completions = [&](const std::string &transactionID) {
    std::size_t count = 0;
    for (const auto &completion : Decoded<Tidings::SendCommandCompleteEvent>("CommandComplete"))
      count += completion.TransactionID() == transactionID;
    return count;
  };
  {
    ProcessStall stall(eventManager->Process());
    ASSERT_TRUE(stall.Stalled());
    const auto until = std::chrono::steady_clock::now() + 4 * callTimeOut;
    EXPECT_THROW(CallOn(hostlink, "RUNSHELL echo during", "test", "tx-1"),
                 Tarvo::WillCompleteAsynchronously);
    ASSERT_TRUE(LogShows("APEExit with resultCode=0x0\n")) << Log();
    ASSERT_TRUE(WaitUntil([&] { return std::chrono::steady_clock::now() >= until; }, patience));
    EXPECT_EQ(completions("tx-1"), 0u);
  }
  EXPECT_EQ(Completion("tx-1"), "during\n") << Log();
  // A second command's completion comes after every copy the first could have had.
  EXPECT_THROW(CallOn(hostlink, "RUNSHELL echo second", "test", "tx-2"),
               Tarvo::WillCompleteAsynchronously);
  EXPECT_EQ(Completion("tx-2"), "second\n") << Log();
  EXPECT_EQ(completions("tx-1"), 1u);
  program->Signal(SIGTERM);
  EXPECT_NE(program->Wait(20000), -1);
}

// A command that completes while the event manager is stopped, its result still undelivered at a
// SIGTERM stop, is kept in the spool; the next start publishes that result once (a copy whose
// delivery the stop cut is told apart by its once-mark) and removes the file once the event
// manager has taken it.
TEST_F(HostlinkProgramTest, AResultHeldAtAStopWithTheEventManagerAwayArrivesOnceAfterTheRestart) {
  WriteFile(dir + "/Hostlink-telemetry-config.xml", "");
  RecordingLogger logger;
  BoardSim::BoardSimulator board(tmp.File("board-link"), logger);
  HostlinkTesting::OnBoardSimulator(board.LinkPath(), dir + "/store")
      .Save(dir + "/Hostlink-config.xml");
  StartBroker();
  StartRecorder();
  const std::string spool = dir + "/Hostlink-unsent-events.spool";
  const auto subscribed = [&] {
    const std::string added = "Subscriber added: Hostlink-" + std::to_string(program->Pid());
    return WaitUntil(
        [&] { return ReadFile(eventManager->LogFile()).find(added) != std::string::npos; },
        patience);
  };
  StartProgram();
  Tarvo::ICommandable_var hostlink = Resolve<Tarvo::ICommandable>("Hostlink");
  ASSERT_FALSE(CORBA::is_nil(hostlink.in())) << Log();
  ASSERT_TRUE(subscribed()) << ReadFile(eventManager->LogFile());
  {
    ProcessStall stall(eventManager->Process());
    ASSERT_TRUE(stall.Stalled());
    EXPECT_THROW(CallOn(hostlink, "RUNSHELL sleep 2; echo kept-result", "test", "tx-kept"),
                 Tarvo::WillCompleteAsynchronously);
    ASSERT_TRUE(LogShows("APEExit with resultCode=0x0\n")) << Log();
    const auto begun = std::chrono::steady_clock::now();
    ASSERT_TRUE(program->Signal(SIGTERM));
    EXPECT_EQ(program->WaitExitCode(30000), 0) << Log();
    EXPECT_LT(std::chrono::steady_clock::now() - begun, stopBound) << Log();
  }
  EXPECT_TRUE(LogShows("kept in \"Hostlink-unsent-events.spool\" for the next start")) << Log();
  ASSERT_TRUE(std::filesystem::exists(spool)) << Log();
  const std::vector<Tidings::QueuedEvent> kept =
      Tidings::EventSpool(spool, "Hostlink").Read(10).events;
  std::vector<std::string> keptResults;
  for (const Tidings::QueuedEvent &event : kept) {
    if (std::string(event->event->header.fixed_header.event_name.in()) != "CommandComplete")
      continue;
    Tidings::SendCommandCompleteEvent completion(*broker);
    completion.InitFromStructuredEvent(*event->event);
    keptResults.push_back(completion.TransactionID() + ": " + completion.ResultVariantString());
  }
  EXPECT_EQ(keptResults, std::vector<std::string>{"tx-kept: kept-result\n"});

  // The next start, beside the event manager running again.
  const std::size_t taken = LogCount("has taken every event the last stop kept");
  StartProgram();
  EXPECT_TRUE(LogShows("the last stop kept in \"Hostlink-unsent-events.spool\"")) << Log();
  EXPECT_EQ(Completion("tx-kept"), "kept-result\n") << Log();
  EXPECT_TRUE(WaitUntil([&] { return !std::filesystem::exists(spool); }, patience)) << Log();
  EXPECT_TRUE(WaitUntil(
      [&] { return LogCount("has taken every event the last stop kept") > taken; }, patience))
      << Log();
  // A new command's completion comes after every copy the kept one could have had.
  hostlink = Resolve<Tarvo::ICommandable>("Hostlink");
  ASSERT_FALSE(CORBA::is_nil(hostlink.in())) << Log();
  EXPECT_THROW(CallOn(hostlink, "RUNSHELL echo after", "test", "tx-after"),
               Tarvo::WillCompleteAsynchronously);
  EXPECT_EQ(Completion("tx-after"), "after\n") << Log();
  std::set<std::string> marks;
  std::size_t routed = 0;
  for (const auto &event : Named("CommandComplete")) {
    Tidings::SendCommandCompleteEvent completion(*broker);
    completion.InitFromStructuredEvent(event);
    if (completion.TransactionID() != "tx-kept")
      continue;
    EXPECT_EQ(completion.ResultVariantString(), "kept-result\n");
    std::string publisher;
    unsigned long long sequence = 0;
    ASSERT_TRUE(Tidings::OnceMarks::Read(event.remainder_of_body, publisher, sequence));
    routed += marks.insert(publisher + " " + std::to_string(sequence)).second;
  }
  EXPECT_EQ(routed, 1u) << Log();
  program->Signal(SIGTERM);
  EXPECT_NE(program->Wait(20000), -1);
}

// A stop during a shell command ends the command with its whole group: nothing the command
// started is left running, nothing is written after the program has ended, and the command's
// end is told as the stop's, to its requester as an unsuccessful completion.
TEST_F(HostlinkProgramTest, AStopEndsARunningShellCommandAndEverythingItStarted) {
  WriteFile(dir + "/Hostlink-telemetry-config.xml", "");
  RecordingLogger logger;
  BoardSim::BoardSimulator board(tmp.File("board-link"), logger);
  HostlinkTesting::OnBoardSimulator(board.LinkPath(), dir + "/store")
      .Save(dir + "/Hostlink-config.xml");
  StartBroker();
  StartRecorder();
  StartProgram();
  Tarvo::ICommandable_var hostlink = Resolve<Tarvo::ICommandable>("Hostlink");
  ASSERT_FALSE(CORBA::is_nil(hostlink.in())) << Log();
  const std::string inner = dir + "/inner.pid", late = dir + "/late.txt";
  EXPECT_THROW(
      CallOn(hostlink,
             "RUNSHELL sh -c 'echo $$ > " + inner + "; sleep 12; echo late > " + late + "'", "test",
             "tx-shell"),
      Tarvo::WillCompleteAsynchronously);
  std::string pidText;
  ASSERT_TRUE(WaitUntil(
      [&] {
        pidText = std::filesystem::exists(inner) ? ReadFile(inner) : "";
        return !pidText.empty() && pidText.back() == '\n';
      },
      patience))
      << Log();
  const int pid = std::stoi(pidText);
  const auto begun = std::chrono::steady_clock::now();
  ASSERT_TRUE(program->Signal(SIGTERM));
  EXPECT_EQ(program->WaitExitCode(30000), 0) << Log();
  EXPECT_LT(std::chrono::steady_clock::now() - begun, stopBound) << Log();
  const auto running = [pid] {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    return std::getline(stat, line) && line.find(") Z ") == std::string::npos;
  };
  // Once the program has ended, the command's shell is gone (SIGKILL takes moments to land).
  EXPECT_TRUE(WaitUntil([&] { return !running(); }, patience)) << Log();
  EXPECT_FALSE(std::filesystem::exists(late));
  EXPECT_TRUE(LogShows("The running command was ended by the stop")) << Log();
  if (std::filesystem::exists(dir + "/Hostlink-unsent-events.spool"))
    StartProgram();
  EXPECT_EQ(StopCompletions("tx-shell"), (std::vector<std::string>{"unsuccessful: "})) << Log();
}

// Whatever the command does with the stop's SIGTERM (ends, ignores it, cleans up first), it is
// ended and its requester hears once that it ended unsuccessfully, with what it wrote: at the
// stop, or from the spool after the restart.
TEST_F(HostlinkProgramTest, AStopTellsTheRequesterOfEveryShellCommandItEnded) {
  WriteFile(dir + "/Hostlink-telemetry-config.xml", "");
  RecordingLogger logger;
  BoardSim::BoardSimulator board(tmp.File("board-link"), logger);
  HostlinkTesting::OnBoardSimulator(board.LinkPath(), dir + "/store")
      .Save(dir + "/Hostlink-config.xml");
  StartBroker();
  StartRecorder();
  const struct {
    const char *name;
    const char *command;
    const char *output;
  } cases[] = {
      {"sleeping", "echo started; sleep 47", "started\n"},
      {"ignoring", "trap '' TERM; echo started; sleep 47", "started\n"},
      {"cleaning-up", "trap 'sleep 0.2; echo cleaned; exit 3' TERM; echo started; sleep 47 & wait",
       "started\ncleaned\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    StartProgram();
    Tarvo::ICommandable_var hostlink = Resolve<Tarvo::ICommandable>("Hostlink");
    ASSERT_FALSE(CORBA::is_nil(hostlink.in())) << Log();
    const std::size_t reports = LogCount("APEReport with ");
    const std::string tx = std::string("tx-") + c.name;
    EXPECT_THROW(CallOn(hostlink, std::string("RUNSHELL ") + c.command, "test", tx.c_str()),
                 Tarvo::WillCompleteAsynchronously);
    // Its trap is set once it has written.
    ASSERT_TRUE(WaitUntil([&] { return LogCount("APEReport with ") > reports; }, patience))
        << Log();
    const auto begun = std::chrono::steady_clock::now();
    ASSERT_TRUE(program->Signal(SIGTERM));
    EXPECT_EQ(program->WaitExitCode(30000), 0) << Log();
    EXPECT_LT(std::chrono::steady_clock::now() - begun, stopBound) << Log();
    EXPECT_EQ(LogCount("while sending the command's completion"), 0u) << Log();
    if (std::filesystem::exists(dir + "/Hostlink-unsent-events.spool"))
      StartProgram();
    EXPECT_EQ(StopCompletions(tx),
              (std::vector<std::string>{std::string("unsuccessful: ") + c.output}))
        << Log();
    if (program->Running()) {
      program->Signal(SIGTERM);
      EXPECT_EQ(program->WaitExitCode(30000), 0) << Log();
    }
  }
}

// A copy under another name on the same board line is refused the line before it takes its
// name, naming the line and the process that holds it, and ends with status 1; the first
// answers the board alone.
TEST_F(HostlinkProgramTest, ACopyUnderAnotherNameOnTheSameLineIsRefusedTheLine) {
  RecordingLogger logger;
  BoardSim::BoardSimulator board(tmp.File("board-link"), logger);
  WriteFile(dir + "/Hostlink-telemetry-config.xml", "");
  HostlinkTesting::OnBoardSimulator(board.LinkPath(), dir + "/store")
      .Save(dir + "/Hostlink-config.xml");
  StartProgram();
  ASSERT_TRUE(board.RequestID()) << Log();
  std::filesystem::create_directories(CopyDir() + "/store");
  WriteFile(CopyDir() + "/Hostlink-telemetry-config.xml", "");
  Hostlink::HostlinkSettings other =
      HostlinkTesting::OnBoardSimulator(board.LinkPath(), CopyDir() + "/store");
  other.SetServerName("Hostlink2");
  other.Save(CopyDir() + "/Hostlink-config.xml");
  const std::string copyLog = CopyDir() + "/Hostlink.log";
  {
    ChildProcess second(ServerCommand({BuiltProgram("Hostlink")}, *naming), copyLog, CopyDir());
    EXPECT_EQ(second.WaitExitCode(20000), 1) << ReadFile(copyLog);
  }
  EXPECT_NE(ReadFile(copyLog).find("the line " + board.LinkPath() + " is held by process " +
                                   std::to_string(program->Pid()) + " (Hostlink)"),
            std::string::npos)
      << ReadFile(copyLog);
  StartBroker();
  const auto bound = [&](const std::string &name) {
    try {
      CORBA::Object_var found = ResolveName(broker->ORB().in(), name, "");
      return !CORBA::is_nil(found.in());
    } catch (const CORBA::Exception &) {
      return false;
    }
  };
  EXPECT_FALSE(bound("Hostlink2"));
  EXPECT_TRUE(bound("Hostlink"));
  for (int request = 0; request < 5; ++request)
    ASSERT_TRUE(board.RequestID()) << "request " << request << "\n" << Log();
  program->Signal(SIGTERM);
  EXPECT_NE(program->Wait(20000), -1);
}

// Whichever peer stands still, the stop ends within the process monitor's kill time with
// status 0, the board polling meanwhile.
class HostlinkStopTest : public HostlinkProgramTest,
                         public ::testing::WithParamInterface<ProgramSystemTest::StalledPeer> {};

TEST_P(HostlinkStopTest, AStopEndsWithinItsBoundWhateverThePeersDo) {
  WriteFile(dir + "/Hostlink-telemetry-config.xml", "");
  RecordingLogger logger;
  BoardSim::BoardSimulator board(tmp.File("board-link"), logger);
  HostlinkTesting::OnBoardSimulator(board.LinkPath(), dir + "/store")
      .Save(dir + "/Hostlink-config.xml");
  StartProgram();
  ASSERT_TRUE(board.RequestID()) << Log();
  const StopOutcome outcome = StopWithPeerStalled(GetParam());
  EXPECT_EQ(outcome.status, 0) << Log();
  EXPECT_LT(outcome.took, stopBound) << Log();
}

INSTANTIATE_TEST_SUITE_P(Peers, HostlinkStopTest,
                         ::testing::ValuesIn(ProgramSystemTest::StalledPeers()),
                         ProgramSystemTest::StalledPeerName);

// A stop while the start-up waits on a registry or a naming service that does not answer ends
// the start-up at once and the program with status 0.
class HostlinkStartUpStopTest : public HostlinkStopTest {};

TEST_P(HostlinkStartUpStopTest, AStopDuringAStartUpHeldByAPeerEndsWithinItsBound) {
  WriteFile(dir + "/Hostlink-telemetry-config.xml", "");
  RecordingLogger logger;
  BoardSim::BoardSimulator board(tmp.File("board-link"), logger);
  HostlinkTesting::OnBoardSimulator(board.LinkPath(), dir + "/store")
      .Save(dir + "/Hostlink-config.xml");
  const StopOutcome outcome = StopDuringStartUp(GetParam(), [&] { StartProgram(); });
  EXPECT_EQ(outcome.status, 0) << Log();
  EXPECT_LT(outcome.took, stopBound) << Log();
}

INSTANTIATE_TEST_SUITE_P(Peers, HostlinkStartUpStopTest,
                         ::testing::Values(ProgramSystemTest::StalledPeer::Registry,
                                           ProgramSystemTest::StalledPeer::NamingService),
                         ProgramSystemTest::StalledPeerName);

// Two copies on one board line, each with its own store: exactly one serves, registered once,
// and it alone answers every request of the board; the other ends with status 1.
class HostlinkSecondCopyTest : public ProgramSystemTest,
                               public ::testing::WithParamInterface<ProgramSystemTest::SecondCopy> {
protected:
  HostlinkSecondCopyTest() : ProgramSystemTest("Hostlink") {}
  void SetUp() override {
    ProgramSystemTest::SetUp();
    StartEventManager();
    StartRegistrar();
  }
};

TEST_P(HostlinkSecondCopyTest, ExactlyOneServesTheBoard) {
  RecordingLogger logger;
  BoardSim::BoardSimulator board(tmp.File("board-link"), logger);
  for (const std::string &at : {dir, CopyDir()}) {
    std::filesystem::create_directories(at + "/store");
    WriteFile(at + "/Hostlink-telemetry-config.xml", "");
    HostlinkTesting::OnBoardSimulator(board.LinkPath(), at + "/store")
        .Save(at + "/Hostlink-config.xml");
  }
  RunSecondCopy(GetParam(), "Hostlink");
  EXPECT_TRUE(WaitUntil([&] { return Dump().rfind("1 items", 0) == 0; }, patience)) << Dump();
  for (int request = 0; request < 10; ++request) {
    const auto identity = board.RequestID();
    ASSERT_TRUE(identity) << "request " << request << "\n" << Log();
    EXPECT_EQ(identity->GetMessageType(), PayloadMessage::BWT_ACK);
  }
  program->Signal(SIGTERM);
  EXPECT_NE(program->Wait(20000), -1);
}

INSTANTIATE_TEST_SUITE_P(Timings, HostlinkSecondCopyTest,
                         ::testing::ValuesIn(ProgramSystemTest::SecondCopies()),
                         ProgramSystemTest::SecondCopyName);

} // namespace
