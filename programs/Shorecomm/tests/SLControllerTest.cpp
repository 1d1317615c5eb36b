// The shore-link controller with test channels and recording power verbs:
// the command verbs, activation, the call-in cycle, stay-connected mode and
// shutdown.
#include "SLController.h"
#include "SLCommands.h"
#include "SLRouting.h"
#include "ShoreBytes.h"
#include "TestChannel.h"

#include "HostlinkLib/codec/PayloadMessage.h"
#include "HostlinkLib/shore/SLMessage.h"

#include "Tidings/events/RunTimeTypeName.h"

#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"

#include "TarvoTesting/FakeCommand.h"
#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/TestBroker.h"
#include "TarvoTesting/Wait.h"

#include <boost/make_shared.hpp>
#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

using namespace Brinewright;
using namespace Brinewright::Shorecomm;
using Brinewright::Shorecomm::Testing::Append;
using Brinewright::Shorecomm::Testing::Bytes;
using Brinewright::Shorecomm::Testing::Level2;
using Brinewright::Shorecomm::Testing::RecordingTransceiver;
using Brinewright::Shorecomm::Testing::TestChannel;
using Brinewright::Testing::FakeCommand;
using Brinewright::Testing::RecordingLogger;
using Brinewright::Testing::WaitUntil;
using Brinewright::Tidings::Testing::TestBroker;
using namespace std::chrono_literals;

namespace {

// Shared fixture for the controller tests below. A test fills settings, calls Make, then drives
// the controller with command lines through Run and the channels through Channel. The scratch
// directory tmp comes from the base class.
class SLControllerTest : public Brinewright::Testing::TempDirTest {
protected:
  // The short cycle and session times let a whole modem cycle run within a test. Both power verbs
  // call the same fake command with a different argument, so power.Calls() reads as a sequence
  // such as on, off, on.
  SLControllerTest() {
    settings.SetModemCycleTimeSeconds(4);
    settings.SetSessionTimeSeconds(1);
    settings.powerOnVerb = power.Path() + " on";
    settings.powerOffVerb = power.Path() + " off";
  }

  // The controller is stopped here, while the channel map and its mutex still exist, because the
  // channel factory captures this and writes to them. The null check covers a test that has
  // already reset the pointer.
  ~SLControllerTest() override {
    if (controller)
      controller->Shutdown();
    // The recorded log is printed for a failed test alone, so passing runs stay quiet.
    if (::testing::Test::HasFailure())
      std::cerr << logger.Dump();
  }

  // The order of the hosts decides the channel addresses: with the controller at 0x0A10 the first
  // host gets 0x0A11, the second 0x0A12 and so on. The tests call this before Make.
  void AddClients(const std::vector<std::string> &hosts) {
    for (const std::string &host : hosts) {
      SLClientSettings item;
      item.SetHost(host);
      settings.GetClientSettings().push_back(item);
    }
  }

  // A started controller whose channels are test channels; failAt names an
  // item whose channel cannot be made.
  void Make(int failAt = -1, unsigned pollerStartMs = 15000, unsigned heartBeatStartMs = 5000,
            const std::string &persistFile = "") {
    controller = boost::make_shared<SLController>(settings, persistFile, transceiver, broker,
                                                  logger, nullptr, nullptr);
    // The start delays and the channel factory are set before Initialize, so that neither the
    // background work nor an activation can begin with other values.
    controller->SetStartDelays(pollerStartMs, heartBeatStartMs);
    controller->SetChannelFactory([this, failAt](SLControllerSettings &, std::size_t index,
                                                 unsigned char board, unsigned char task) {
      // Indexes count from 0 and are compared as int, so the default of -1 matches no item. The
      // throw comes before the map is written, so a failed item leaves no entry for Channel to
      // find.
      if (static_cast<int>(index) == failAt)
        throw std::runtime_error("no such channel");
      auto channel = boost::make_shared<TestChannel>(transceiver, broker, logger, board, task);
      std::lock_guard<std::mutex> lock(channelsMutex);
      // The key is the channel's address: board 0x0A and task 0x11 give 10 * 256 + 17 = 2577,
      // which is 0x0A11. A later activation overwrites the entry, so a test that needs the earlier
      // channel has to keep its own pointer.
      channels[board * 256 + task] = channel;
      return channel;
    });
    controller->Initialize();
    // Board 0x0A and task 0x10 make the controller's own address 0x0A10. The addresses written out
    // in the tests, 0x0A11 upwards, follow from these two values.
    controller->SetBoardID(0x0A);
    controller->SetTaskID(0x10);
  }

  // Gives null for an address that was never made. The count check matters because operator[]
  // alone would insert an empty entry. The returned shared pointer keeps the channel alive after
  // the lock is released.
  boost::shared_ptr<TestChannel> Channel(unsigned address) {
    std::lock_guard<std::mutex> lock(channelsMutex);
    return channels.count(address) ? channels[address] : nullptr;
  }

  // Runs one command line as a blocking caller does.
  std::string Run(const std::string &text) {
    SLController::ParsingContext context(*controller, text, SLCommandID("", ""));
    return controller->SendCommand(context);
  }

  // Stops after parsing, so a test can look at the type of the command, or at the exception for a
  // bad line, without anything being carried out.
  SLCommandPtr Parse(const std::string &text) {
    SLController::ParsingContext context(*controller, text, SLCommandID("", ""));
    return controller->ParseCommand(context, false);
  }

  // The order of these members matters, since they are built from top to bottom: power needs tmp
  // from the base class, and transceiver needs its settings, the broker and the logger. The
  // controller comes last and is therefore released first.
  FakeCommand power{tmp.Path(), "power"};
  SLControllerSettings settings;
  RecordingLogger logger;
  TarvoFramework::ObjectBroker &broker = TestBroker();
  Tidings::EventTransceiverSettings transceiverSettings;
  RecordingTransceiver transceiver{transceiverSettings, broker, logger};
  std::mutex channelsMutex;
  std::map<unsigned, boost::shared_ptr<TestChannel>> channels;
  boost::shared_ptr<SLController> controller;
};

TEST_F(SLControllerTest, VerbsAreMatchedIgnoringCase) {
  Make();
  // The cast yields null for any other command type, so this checks which command was chosen as
  // well as that the line was accepted.
  EXPECT_TRUE(boost::dynamic_pointer_cast<SLActivateCmd>(Parse("shorecomm --ACTIVATE")));
  // One trailing word after the verb is accepted here; the table in the next test shows that a
  // second one is refused.
  EXPECT_TRUE(boost::dynamic_pointer_cast<SLActivateCmd>(Parse("Shorecomm --activate now")));
  EXPECT_TRUE(boost::dynamic_pointer_cast<SLDeactivateCmd>(Parse("SHORECOMM --Deactivate")));
}

// Three kinds of refusal are covered: an unknown program or verb, too many arguments, and a
// duration that is not a whole number. The exact texts are compared, so rewording a message in the
// controller means changing this table too.
TEST_F(SLControllerTest, BadLinesAreRefused) {
  Make();
  const struct {
    const char *line;
    const char *error;
  } cases[] = {
      {"Shorecomm --synch", "Unrecognized command 'Shorecomm --synch'"},
      {"Shorecomm", "Unrecognized command 'Shorecomm'"},
      {"Magnetometer --activate", "Unrecognized command 'Magnetometer --activate'"},
      {"Shorecomm --activate now please", "Too many arguments"},
      {"Shorecomm --connect 5 6", "Too many arguments"},
      {"Shorecomm --connect abc",
       "Shorecomm --connect takes a whole number of seconds (more than maxStayConnectedSeconds, or "
       "a negative one, stays connected for maxStayConnectedSeconds), not 'abc'"},
      {"Shorecomm --connect 12abc",
       "Shorecomm --connect takes a whole number of seconds (more than maxStayConnectedSeconds, or "
       "a negative one, stays connected for maxStayConnectedSeconds), not '12abc'"},
      {"Shorecomm --connect -99999999999999999999",
       "Shorecomm --connect takes a whole number of seconds (more than maxStayConnectedSeconds, or "
       "a negative one, stays connected for maxStayConnectedSeconds), not '-99999999999999999999'"},
  };
  // The last duration has twenty digits and does not fit in 64 bits. It is refused as malformed,
  // unlike -1, which the next test shows is accepted and taken as the maximum.
  for (const auto &c : cases) {
    try {
      Parse(c.line);
      // Reached when a bad line is accepted. An exception of another type is not caught here and
      // fails the whole test.
      ADD_FAILURE() << c.line;
    } catch (const std::invalid_argument &e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}

TEST_F(SLControllerTest, ConnectDurationTable) {
  Make();
  // 21600 seconds, six hours, is the maximum in force here. It results from a missing argument,
  // from a negative one and from one that is too large, as with 99999. Values from 0 up to the
  // maximum are taken as they are.
  const struct {
    const char *line;
    unsigned long seconds;
  } cases[] = {{"Shorecomm --connect", 21600},      {"Shorecomm --connect 5", 5},
               {"Shorecomm --connect 10", 10},      {"Shorecomm --connect 500", 500},
               {"Shorecomm --connect 600", 600},    {"Shorecomm --connect -1", 21600},
               {"Shorecomm --connect -2", 21600},   {"Shorecomm --connect 0", 0},
               {"Shorecomm --connect 99999", 21600}};
  for (const auto &c : cases) {
    // The clock is read before the command runs, so the difference is the duration plus the time
    // the command took. The tolerance of two seconds allows for that on a slow machine.
    const double before = SLController::GetCurrentTime();
    Run(c.line);
    // The mode is on even for a duration of 0. No client has been activated in this test, so it
    // looks at the state the command itself leaves behind.
    EXPECT_TRUE(controller->IsStayConnected());
    EXPECT_NEAR(controller->GetStayConnectedUntil() - before, c.seconds, 2.0) << c.line;
    EXPECT_TRUE(logger.Contains(TarvoFramework::Logger::LT_DEBUG,
                                "StayConnected with duration = " + std::to_string(c.seconds)));
  }
}

TEST_F(SLControllerTest, ChannelsGetTheTaskIDsAfterTheController) {
  // The second and third names check how the satellite host is recognised: case is ignored, but
  // the whole name must match, so PelmIridiumX is treated as an ordinary host.
  AddClients({"shore.example", "pelmiridium", "PelmIridiumX"});
  Make();
  Run("Shorecomm --activate");
  const auto clients = controller->GetClients();
  ASSERT_EQ(clients.size(), 3u);
  EXPECT_EQ(clients.at(0x0A11).name, "shore.example");
  EXPECT_FALSE(clients.at(0x0A11).channelStatusSeen);
  // The status text is ten characters wide from the start: ten spaces for a channel that has not
  // reported, and the ten letters of HostedQnet for the satellite channel, which counts as having
  // reported at once.
  EXPECT_EQ(clients.at(0x0A11).statusText, std::string(10, ' '));
  EXPECT_TRUE(clients.at(0x0A12).channelStatusSeen);
  EXPECT_EQ(clients.at(0x0A12).statusText, "HostedQnet");
  EXPECT_FALSE(clients.at(0x0A13).channelStatusSeen);
  EXPECT_EQ(controller->GetHostedClientAddress(), 0x0A12u);
  EXPECT_TRUE(controller->IsActive());
  // Activating twice is harmless to the caller: the second request throws nothing and is answered
  // with a log entry.
  Run("Shorecomm --activate");
  EXPECT_TRUE(logger.Contains(TarvoFramework::Logger::LT_INFO, "clients are already Activated"));
}

TEST_F(SLControllerTest, FailedActivateLeavesNoChannelRunning) {
  AddClients({"first.example", "second.example", "third.example"});
  // With failAt 1 the channel at index 0 already exists when the next one throws, which is the
  // case that needs undoing. The item at index 2 is never reached.
  Make(1);
  try {
    Run("Shorecomm --activate");
    ADD_FAILURE();
  } catch (const Tidings::SensorControllerExceptions::NotReady &e) {
    // The type name is built with RunTimeTypeName because the text for a typeid differs between
    // compilers. The original exception arrives wrapped in NotReady, with its own message in
    // quotes.
    EXPECT_EQ(std::string(e.what()), "Caught exception while activating: " +
                                         Tidings::RunTimeTypeName(typeid(std::runtime_error)) +
                                         " 'no such channel'");
  }
  EXPECT_FALSE(controller->IsActive());
  EXPECT_TRUE(controller->GetClients().empty());
  // The factory had stored the first channel before the failure, so the test can still inspect it
  // although the controller has dropped it from its clients. It must have been shut down exactly
  // once.
  ASSERT_TRUE(Channel(0x0A11));
  EXPECT_EQ(Channel(0x0A11)->Shutdowns(), 1);
  EXPECT_FALSE(Channel(0x0A11)->IsActive());
  EXPECT_FALSE(Channel(0x0A13));
}

TEST_F(SLControllerTest, NoSessionWhileTheVehicleIDIsUnknown) {
  AddClients({"shore.example"});
  // Set before Make, as the other settings are.
  settings.vehUniqueIDRapidRateSeconds = 1;
  Make();
  Run("Shorecomm --activate");
  // The loop looks again every second; three seconds cover a whole cycle.
  EXPECT_FALSE(WaitUntil([&] { return !Channel(0x0A11)->Starts().empty(); }, 3s));
  // The missing ID holds back the whole cycle and not just the session: the modem is not even
  // powered on.
  EXPECT_TRUE(power.Calls().empty());
}

TEST_F(SLControllerTest, CyclePowersOnOpensTheWindowPowersOffAndRests) {
  AddClients({"shore.example"});
  // A window of four seconds, which a loaded machine still reports inside.
  settings.SetModemCycleTimeSeconds(8);
  Make();
  // The ID must be known before a cycle can begin, so it is set ahead of the activation and the
  // first cycle need not wait for it.
  controller->SetVehicleUniqueID(0x1234);
  Run("Shorecomm --activate");
  auto channel = Channel(0x0A11);
  ASSERT_TRUE(WaitUntil([&] { return channel->Starts().size() == 1; }));
  // Exactly one call at this point shows that the power came on before the session started, and
  // that nothing has switched it off since.
  EXPECT_EQ(power.Calls(), std::vector<std::string>{"on"});
  EXPECT_TRUE(controller->IsCallInSessionOpen());
  // Inside the window a finished session starts the next one at once.
  channel->Report(true);
  // There is no wait before this check: the next session is started within the call to Report, so
  // the count has already gone from 1 to 2.
  EXPECT_EQ(channel->Starts().size(), 2u);
  // The window closes after half the cycle; the open session is stopped.
  ASSERT_TRUE(WaitUntil([&] { return power.Calls().size() == 2; }, 30s));
  EXPECT_EQ(power.Calls()[1], "off");
  // At least one stop is required rather than exactly one, because the number of stop calls at the
  // end of a window is not part of what is tested.
  EXPECT_GE(channel->Stops(), 1);
  EXPECT_FALSE(controller->IsCallInSessionOpen());
  // A report after the window starts nothing.
  channel->Report(false);
  EXPECT_EQ(channel->Starts().size(), 2u);
  // The next cycle begins a whole cycle after the first.
  ASSERT_TRUE(WaitUntil([&] { return channel->Starts().size() == 3; }, 30s));
  // The cycle is eight seconds, and 7.9 allows a little jitter between the two recorded times.
  // Measuring from start to start shows that the window's four seconds count as part of the cycle
  // and are not added to it.
  EXPECT_GE(channel->Starts()[2] - channel->Starts()[0], 7900ms);
  EXPECT_EQ(power.Calls(), (std::vector<std::string>{"on", "off", "on"}));
}

TEST_F(SLControllerTest, StayConnectedKeepsTheWindowOpenAndRestartsTheSatellite) {
  AddClients({"shore.example", "PelmIridium"});
  // The fixture's four-second cycle applies, so a normal window would close after two seconds. The
  // wait of 2.5 seconds further down is chosen to lie past that.
  Make();
  controller->SetVehicleUniqueID(1);
  Run("Shorecomm --activate");
  Run("Shorecomm --connect 600");
  auto satellite = Channel(0x0A12);
  ASSERT_TRUE(WaitUntil([&] { return satellite->Starts().size() == 1; }));
  satellite->Report(true);
  // The session handler never restarts the satellite channel; stay-connected does.
  EXPECT_EQ(satellite->Starts().size(), 1u);
  // The second and third starts show that the restart repeats after each report and is not a
  // single event at the beginning of the mode.
  ASSERT_TRUE(WaitUntil([&] { return satellite->Starts().size() == 2; }));
  satellite->Report(true);
  ASSERT_TRUE(WaitUntil([&] { return satellite->Starts().size() == 3; }));
  // Past half a cycle, when the window would have closed, the modem is still on. The restarts
  // follow the reports and can come faster than that.
  std::this_thread::sleep_until(satellite->Starts()[0] + 2500ms);
  EXPECT_EQ(power.Calls(), std::vector<std::string>{"on"});
  // A duration of 0 ends the mode at the loop's next step.
  Run("Shorecomm --connect 0");
  // The second power call is the off that follows the end of the mode. The log entry checked next
  // ties it to the expired duration.
  ASSERT_TRUE(WaitUntil([&] { return power.Calls().size() == 2; }));
  EXPECT_TRUE(logger.Contains(TarvoFramework::Logger::LT_DEBUG, "stayConnected timed out"));
}

TEST_F(SLControllerTest, ShutdownInsideTheWindowPowersOffAndEnds) {
  AddClients({"shore.example"});
  // A sixty-second cycle has a thirty-second window, far longer than the test waits, so a quick
  // end must come from the shutdown interrupting the wait.
  settings.SetModemCycleTimeSeconds(60);
  settings.SetSessionTimeSeconds(30);
  Make();
  controller->SetVehicleUniqueID(1);
  Run("Shorecomm --activate");
  auto channel = Channel(0x0A11);
  ASSERT_TRUE(WaitUntil([&] { return channel->Starts().size() == 1; }));
  const auto start = std::chrono::steady_clock::now();
  controller->Shutdown();
  // Well inside the thirty-second window it would otherwise wait for.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
  // The modem must not stay powered after the controller has gone, so a shutdown in the middle of
  // a window still runs the off verb.
  EXPECT_EQ(power.Calls(), (std::vector<std::string>{"on", "off"}));
  EXPECT_EQ(channel->Shutdowns(), 1);
  EXPECT_FALSE(controller->IsActive());
  EXPECT_TRUE(controller->GetClients().empty());
  // A second shutdown repeats the power-off and finds nothing to deactivate.
  controller->Shutdown();
  // The calls are now on, off, off. Power-off runs on every shutdown, whatever the state, while
  // the deactivation finds no clients and just logs that.
  EXPECT_EQ(power.Calls().size(), 3u);
  EXPECT_TRUE(logger.Contains(TarvoFramework::Logger::LT_INFO,
                              "Unable to deactivate since clients have not been activated"));
  // Released here so that the fixture's destructor finds a null pointer and does not shut the
  // controller down a third time.
  controller.reset();
}

TEST_F(SLControllerTest, DeactivateShutsTheChannelsDownAfterTheCycle) {
  AddClients({"shore.example"});
  settings.SetModemCycleTimeSeconds(2);
  settings.SetSessionTimeSeconds(0);
  Make();
  Run("Shorecomm --activate");
  auto channel = Channel(0x0A11);
  // The answer comes at once; the channels are shut down only after a whole modem cycle.
  const auto asked = std::chrono::steady_clock::now();
  Run("Shorecomm --deactivate");
  // Deactivation has two phases: the command sets the deactivating state and returns, and the
  // channels live on until the cycle has passed. Code that asks for a deactivation must not assume
  // that they are gone when Run returns.
  EXPECT_TRUE(controller->IsDeactivating());
  EXPECT_EQ(channel->Shutdowns(), 0);
  // A repeated request while the first is pending is only logged. The single shutdown counted at
  // the end shows that it does not start a second deactivation.
  Run("Shorecomm --deactivate");
  EXPECT_TRUE(logger.Contains(TarvoFramework::Logger::LT_INFO, "Deactivate already in progress"));
  ASSERT_TRUE(WaitUntil([&] { return !controller->IsDeactivating(); }, 15s));
  // The cycle is set to two seconds above. The time was taken before the command was sent, so the
  // measured span cannot come out shorter than the real wait.
  EXPECT_GE(std::chrono::steady_clock::now() - asked, 2s);
  EXPECT_TRUE(logger.Contains(TarvoFramework::Logger::LT_INFO, "Deactivated"));
  EXPECT_EQ(channel->Shutdowns(), 1);
  EXPECT_FALSE(controller->IsActive());
  EXPECT_TRUE(controller->GetClients().empty());
  // Activate again makes a new channel.
  Run("Shorecomm --activate");
  EXPECT_TRUE(controller->IsActive());
  // The local pointer still owns the old channel, so its memory cannot be reused and unequal
  // pointers prove that a new object was made.
  EXPECT_NE(Channel(0x0A11), channel);
}

} // namespace

namespace {

TEST_F(SLControllerTest, ChannelBaseAddressPrefixAndVehicleID) {
  // Board 1 and task 10 give 1 * 256 + 10 = 266, which the description shows in hexadecimal as
  // 0x10a.
  TestChannel channel(transceiver, broker, logger, 1, 10);
  EXPECT_EQ(channel.GetAddress(), 266);
  EXPECT_EQ(channel.Describe(), "SLClientBase [0x10a]: ");
  // 65535 is the value a channel reports until an ID is set.
  EXPECT_EQ(channel.GetVehicleUniqueID(), 65535);
  channel.SetVehicleUniqueID(7);
  EXPECT_EQ(channel.GetVehicleUniqueID(), 7);
  channel.Shutdown();
  // An ID set after Shutdown is ignored, so the channel keeps 7.
  channel.SetVehicleUniqueID(8);
  EXPECT_EQ(channel.GetVehicleUniqueID(), 7);
}

} // namespace

// Routing of the board's messages, the shore's messages, the heartbeat and
// the vehicle unique ID.
namespace {

using TarvoFramework::ByteArray;
using TarvoFramework::Logger;

ByteArray MessageOf(const Tidings::FCCMessageEvent &event) {
  // The bytes are held in a local so that both iterators belong to the same object and it stays
  // alive during the copy.
  const auto bytes = event.GetMessage();
  return ByteArray(bytes->begin(), bytes->end());
}

// A level-1 telemetry message from the board around a level-2 message.
ByteArray Telemetry(const ByteArray &level2) {
  ByteArray bytes;
  Hostlink::PayloadMessage(21, 0x0101, 0x0A10, 7, level2).ToArray(bytes);
  return bytes;
}

// A message from shore: a level-3 header and the level-2 message.
ByteArray FromShore(const ByteArray &level2) {
  return SLMessage::PrependLevel3Header(level2, "300234010123450", 0x24);
}

// A channel status with the disposition and status text.
ByteArray StatusFrame(unsigned char disposition, const std::string &text = "ShoreText!") {
  // The third and fourth bytes hold the relay CRC with the low byte first, so 0x34, 0x12 is read
  // as 0x1234. The disposition follows at offset 4 and the text from offset 5. Texts passed in are
  // ten characters long, the width of the status field.
  ByteArray status = Bytes({15, 0, 0x34, 0x12, disposition});
  Append(status, text);
  return status;
}

// Adds ready-made clients and a way to send messages as the board does. The pointers a and b are
// kept from the activation, so the tests can inspect the channels directly.
class SLRoutingControllerTest : public SLControllerTest {
protected:
  // An active controller with channels 0x0A11 and 0x0A12 whose vehicle ID is known.
  void MakeActive(unsigned pollerStartMs = 15000, unsigned heartBeatStartMs = 5000) {
    AddClients({"shore.example", "other.example"});
    // With a cycle of ten minutes no second cycle begins while a test runs, so what the channels
    // receive comes from the test's own actions.
    settings.SetModemCycleTimeSeconds(600);
    Make(-1, pollerStartMs, heartBeatStartMs);
    Run("Shorecomm --activate");
    a = Channel(0x0A11);
    b = Channel(0x0A12);
  }

  // Raises the event that a message from the board would raise. The destination chooses the route:
  // the tests use the controller's own address for replies meant for it and a channel's address
  // for telemetry. The effects appear later on another path, so callers wait for them.
  void FireOutgoing(const ByteArray &level1, unsigned short destination) {
    Tidings::FCCMessageEvent event(settings.GetFCCOutgoingMessageEvent(), broker);
    event.SetSource(0x0101);
    event.SetDestination(destination);
    event.SetMessage(level1.GetBytes());
    transceiver.SignalForEventName("FCCOutgoingMessage")(transceiver, event);
  }

  boost::shared_ptr<TestChannel> a, b;
};

TEST_F(SLRoutingControllerTest, TelemetryReachesOnlyChannelsThatWantIt) {
  MakeActive();
  const ByteArray level2 = Level2(6, 1, ByteArray(10, 0xAB));
  // Right after activation no channel wants telemetry.
  FireOutgoing(Telemetry(level2), 0x0A11);
  // Waiting for the log entry makes sure that the first message has been dealt with before b's
  // status changes. Otherwise b could receive it too and the count below would be 2.
  ASSERT_TRUE(WaitUntil([&] { return logger.Contains(Logger::LT_DEBUG, "to all clients"); }));
  b->Status(StatusFrame(0x00));
  FireOutgoing(Telemetry(level2), 0x0A11);
  ASSERT_TRUE(WaitUntil([&] { return b->Outgoing().size() == 1; }));
  // The channel gets the level-2 message alone; the level-1 header from the board has been taken
  // off. It goes to b although the event named a as its destination, because the wish for
  // telemetry decides and not the address.
  EXPECT_EQ(b->Outgoing()[0], level2);
  EXPECT_TRUE(a->Outgoing().empty());
  // Disposition 0x08 stops it again.
  b->Status(StatusFrame(0x08));
  FireOutgoing(Telemetry(level2), 0x0A11);
  FireOutgoing(ByteArray(), 0x0A11);
  // The empty message serves as an end marker. It was raised after the telemetry, so once its
  // error is logged the telemetry before it has been handled and the unchanged count of 1 is
  // meaningful.
  ASSERT_TRUE(WaitUntil([&] { return logger.Contains(Logger::LT_ERROR, "without bytes"); }));
  EXPECT_EQ(b->Outgoing().size(), 1u);
  const auto clients = controller->GetClients();
  EXPECT_EQ(clients.at(0x0A12).statusText, "ShoreText!");
  EXPECT_EQ(clients.at(0x0A12).relayCRC, 0x1234);
}

TEST_F(SLRoutingControllerTest, TheVehicleIDReplyIsAppliedOnce) {
  MakeActive();
  const unsigned own = controller->GetAddress();
  // The ID travels with its low byte first: 0x78, 0x56, 0x34, 0x12 is read as 0x12345678.
  const ByteArray reply = Telemetry(Level2(30, 0, Bytes({0x78, 0x56, 0x34, 0x12})));
  FireOutgoing(reply, static_cast<unsigned short>(own));
  FireOutgoing(reply, static_cast<unsigned short>(own));
  ASSERT_TRUE(WaitUntil([&] {
    return logger.Matching(Logger::LT_INFO, "Vehicle unique ID is: 0x12345678").size() == 2;
  }));
  // Both replies are logged, but the channels are updated for the first alone, since the second
  // brings the ID that is already set.
  EXPECT_EQ(logger.Matching(Logger::LT_INFO, "SetVehicleUniqueID for all clients").size(), 1u);
  EXPECT_EQ(a->GetVehicleUniqueID(), 0x12345678);
  EXPECT_EQ(b->GetVehicleUniqueID(), 0x12345678);
  EXPECT_TRUE(controller->IsVehicleUniqueIDKnown());
  // Nothing of it goes to shore.
  EXPECT_TRUE(a->Outgoing().empty());
}

TEST_F(SLRoutingControllerTest, SetDefaultToTheSatelliteChannelBecomesTheSerialLink) {
  MakeActive();
  // The path is the fourth byte of the body, here 21. With the seven bytes of the level-2 header
  // before it, it sits at index 10 of the message.
  const ByteArray command = Level2(10, 9, Bytes({0x10, 10, 0, 21, 0, 0}));
  a->SendIncomingFCCMessage(FromShore(command));
  ByteArray expected = command;
  expected[10] = 3;
  // The last two bytes are the CRC of the unchanged command. They are removed and calculated
  // again, because the new path at index 10 changes the checksum.
  expected.resize(expected.size() - 2);
  SLMessage::AppendCRC(expected);
  ASSERT_EQ(transceiver.ToBoard().size(), 1u);
  const auto event = transceiver.ToBoard()[0];
  // The board sees the channel as the sender and not the controller, so the source is 0x0A11 and
  // not 0x0A10.
  EXPECT_EQ(event->GetSource(), 0x0A11);
  EXPECT_EQ(event->GetDestination(), 1);
  EXPECT_EQ(MessageOf(*event), SLRouting::ForBoard(expected));
  // Another path goes on unchanged.
  const ByteArray other = Level2(10, 9, Bytes({0x10, 10, 0, 1, 0, 0}));
  a->SendIncomingFCCMessage(FromShore(other));
  ASSERT_EQ(transceiver.ToBoard().size(), 2u);
  EXPECT_EQ(MessageOf(*transceiver.ToBoard()[1]), SLRouting::ForBoard(other));
}

TEST_F(SLRoutingControllerTest, TheControllersOwnSetDefaultCommsCommands) {
  MakeActive();
  const struct {
    // A pointer to a member function lets one loop run both setters. The two expected messages
    // differ in the path byte, 1 for Iridium and 3 for serial, and therefore in their CRC.
    void (SLController::*set)(unsigned);
    const char *log;
    ByteArray message; // 0x01 0x00, the level-2 command and its CRC
  } cases[] = {
      {&SLController::SetDefaultCommsToIridium, "Setting Default Comms to Iridium",
       Bytes({1, 0, 10, 0, 0, 0, 0, 16, 0, 0x10, 10, 0,    1,   0,
              0, 0, 0,  0, 0, 0, 0, 0,  0, 0,    0,  0x7F, 0x50})},
      {&SLController::SetDefaultCommsToSerial, "Setting Default Comms to Serial (Payload)",
       Bytes({1, 0, 10, 0, 0, 0, 0, 16, 0, 0x10, 10, 0,    3,   0,
              0, 0, 0,  0, 0, 0, 0, 0,  0, 0,    0,  0x78, 0x12})},
  };
  for (const auto &c : cases) {
    // The transceiver keeps what it has recorded, so the count is taken anew for each case and the
    // newest event is the one compared.
    const std::size_t before = transceiver.ToBoard().size();
    ((*controller).*c.set)(0x0A10);
    ASSERT_EQ(transceiver.ToBoard().size(), before + 1);
    const auto event = transceiver.ToBoard().back();
    EXPECT_EQ(event->GetSource(), 0x0A10);
    EXPECT_EQ(event->GetDestination(), 1);
    EXPECT_EQ(MessageOf(*event), c.message) << c.log;
    EXPECT_TRUE(logger.Contains(Logger::LT_INFO, c.log));
  }
}

TEST_F(SLRoutingControllerTest, SetDefaultChannelCommandsOfPathFourAndAbove) {
  MakeActive();
  // A match needs packet type 10, command code 10 and a path of 4 or more. Each refused row breaks
  // one of these, and the last has ten bytes, so reading the path at index 10 would run past its
  // end.
  const struct {
    ByteArray level2;
    bool matches;
  } cases[] = {
      {Level2(10, 9, Bytes({0x10, 10, 0, 4, 0, 0})), true},
      {Level2(10, 9, Bytes({0x10, 10, 0, 21, 0, 0})), true},
      {Level2(10, 9, Bytes({0x10, 10, 0, 3, 0, 0})), false},
      {Level2(10, 9, Bytes({0x10, 9, 0, 21, 0, 0})), false},
      {Level2(11, 9, Bytes({0x10, 10, 0, 21, 0, 0})), false},
      {Bytes({10, 9, 0, 0, 0, 3, 0, 0x10, 10, 0}), false}, // ends before the path
  };
  for (const auto &c : cases)
    EXPECT_EQ(controller->CheckSetDefaultChannelCommand(0x0A11, c.level2), c.matches)
        << c.level2.ToHexString();
  // One entry for each of the two matching rows; the refused ones log nothing of the kind.
  EXPECT_EQ(logger.Matching(Logger::LT_INFO, "Received Set Default Comms to Pelm Iridium").size(),
            2u);
}

TEST_F(SLRoutingControllerTest, AllClientsTakeTheKnownVehicleID) {
  MakeActive();
  // While the ID is unknown there is nothing to hand out, and the call does no more than log that.
  controller->AllClientsSetVehicleUniqueID();
  EXPECT_TRUE(logger.Contains(Logger::LT_INFO, "Vehicle unique ID unavailable"));
  controller->SetVehicleUniqueID(0x12345678);
  // The two channels are given different wrong IDs directly, so the equal values at the end can
  // only come from the call that follows.
  a->SetVehicleUniqueID(1);
  b->SetVehicleUniqueID(2);
  controller->AllClientsSetVehicleUniqueID();
  EXPECT_TRUE(logger.Contains(Logger::LT_INFO, "Vehicle unique ID is: 0x12345678"));
  EXPECT_EQ(a->GetVehicleUniqueID(), 0x12345678);
  EXPECT_EQ(b->GetVehicleUniqueID(), 0x12345678);
}

TEST_F(SLRoutingControllerTest, ACommentIsAcknowledgedAndNotPassedOn) {
  MakeActive();
  a->SendIncomingFCCMessage(FromShore(Level2(10, 258, Bytes({0x10, 0, 0, 'h', 'i'}))));
  ASSERT_TRUE(WaitUntil([&] { return a->Outgoing().size() == 1; }));
  // The ID 258 is 0x0102, which needs two bytes. An acknowledgement built from the low byte alone
  // would carry 2 and fail here.
  EXPECT_EQ(a->Outgoing()[0], SLRouting::BuildBasicAck(258));
  EXPECT_TRUE(transceiver.ToBoard().empty());
  // To an unknown address nothing is sent.
  controller->SendBasicACK(0x0B00, 1);
  EXPECT_FALSE(logger.Contains(Logger::LT_DEBUG, "client 0xb00"));
}

TEST_F(SLRoutingControllerTest, MessagesAreDroppedWhileInactiveAndShortOnesAlways) {
  AddClients({"shore.example"});
  Make();
  const ByteArray command = FromShore(Level2(10, 1, Bytes({0x10, 1, 0x80})));
  // Has the address of the client but is not one of the controller's own channels. This allows a
  // message to be handed in before any activation has made one.
  TestChannel loose(transceiver, broker, logger, 0x0A, 0x11);
  controller->HandleIncomingMessageFromClient(loose, command);
  EXPECT_TRUE(logger.Contains(Logger::LT_DEBUG, "Incoming level 2 message from Client"));
  EXPECT_TRUE(transceiver.ToBoard().empty());
  Run("Shorecomm --activate");
  // A level-3 header of 30 bytes, a level-2 header of 7 and a CRC of 2 make 39 bytes, so 38 is the
  // longest that falls short. Size 0 checks that an empty message is refused before any of its
  // bytes is read.
  for (std::size_t size : {0, 1, 29, 38})
    controller->HandleIncomingMessageFromClient(loose,
                                                ByteArray(command.begin(), command.begin() + size));
  EXPECT_EQ(logger.Matching(Logger::LT_ERROR, "is too short, dropped").size(), 4u);
  EXPECT_TRUE(transceiver.ToBoard().empty());
}

TEST_F(SLRoutingControllerTest, FaultedAndOKAreLoggedOnceEach) {
  MakeActive();
  for (int i = 0; i < 3; ++i)
    a->Report(false);
  // The third failure in a row makes the channel faulted. Two more neither log it again nor raise
  // the count above 3.
  EXPECT_EQ(controller->GetClients().at(0x0A11).sessionState, 2);
  a->Report(false);
  a->Report(false);
  EXPECT_EQ(logger.Matching(Logger::LT_INFO, "now FAULTED").size(), 1u);
  EXPECT_EQ(controller->GetClients().at(0x0A11).failCount, 3);
  // A single success is enough to clear the fault and set the count back to 0. The second one
  // changes nothing and is not logged.
  a->Report(true);
  a->Report(true);
  EXPECT_EQ(logger.Matching(Logger::LT_INFO, "now OK").size(), 1u);
  EXPECT_EQ(controller->GetClients().at(0x0A11).failCount, 0);
}

TEST_F(SLRoutingControllerTest, HeartBeatListsTheOtherWorkingChannels) {
  MakeActive();
  controller->SetVehicleUniqueID(5);
  // The dispositions differ so that the entry found in each heartbeat can be traced to the other
  // channel. Channel a, with 0x08, takes no telemetry but still receives its heartbeat.
  b->Status(StatusFrame(0x00, "B-status.."));
  a->Status(StatusFrame(0x08, "A-status.."));
  controller->HeartBeat();
  ASSERT_EQ(a->Outgoing().size(), 1u);
  ASSERT_EQ(b->Outgoing().size(), 1u);
  const ByteArray toA = a->Outgoing()[0];
  // Fifteen bytes come before the list, each listed channel takes 23, and the CRC takes 2, so one
  // entry gives 40 bytes. Bytes 11 and 12 hold the receiver's address and byte 14 the number of
  // entries.
  EXPECT_EQ(toA.size(), 15u + 23 + 2);
  EXPECT_EQ(toA[11], 0x0A);
  EXPECT_EQ(toA[12], 0x11);
  EXPECT_EQ(toA[14], 1);
  // The entry starts at 15 and its disposition is at offset 12, so at byte 27. The ten characters
  // of the status text fill bytes 28 to 37, and the CRC follows them.
  EXPECT_EQ(toA[15 + 12], 0x00);
  EXPECT_EQ(std::string(toA.begin() + 28, toA.begin() + 38), "B-status..");
  EXPECT_EQ(b->Outgoing()[0][15 + 12], 0x08);
  // A faulted channel gets none and is listed nowhere.
  for (int i = 0; i < 3; ++i)
    b->Report(false);
  controller->HeartBeat();
  ASSERT_EQ(a->Outgoing().size(), 2u);
  // With b faulted no other channel is left to list, but a still gets a heartbeat with a count of
  // 0.
  EXPECT_EQ(a->Outgoing()[1][14], 0);
  EXPECT_EQ(b->Outgoing().size(), 1u);
  EXPECT_TRUE(logger.Contains(Logger::LT_DEBUG, "Client 0xa12 Faulted, HeartBeat packet not sent"));
}

TEST_F(SLRoutingControllerTest, AThrowingPublishOrChannelEndsNeitherThread) {
  // Both vehicle ID rates are set to one second, so the polling stays fast whether or not the ID
  // is known. MakeActive then sets the start delays to 0.
  settings.vehUniqueIDRapidRateSeconds = 1;
  settings.vehUniqueIDRateSeconds = 1;
  settings.heartBeatRateSeconds = 1;
  MakeActive(0, 0);
  transceiver.Fail(true);
  a->FailOutgoing(true);
  controller->SetVehicleUniqueID(5);
  // Two rounds of each fail; the threads go on to a third that succeeds.
  ASSERT_TRUE(WaitUntil(
      [&] {
        // Two logged errors from each thread show that it survived the first one and came round
        // again.
        return logger.Matching(Logger::LT_ERROR, "reading the vehicle unique ID").size() >= 2 &&
               logger.Matching(Logger::LT_ERROR, "sending the heartbeat").size() >= 2;
      },
      10s));
  // Counted while publishing still fails, so any growth after this comes from a later round that
  // succeeded.
  const std::size_t before = transceiver.ToBoard().size();
  transceiver.Fail(false);
  a->FailOutgoing(false);
  ASSERT_TRUE(WaitUntil(
      [&] { return transceiver.ToBoard().size() > before && !a->Outgoing().empty(); }, 10s));
  const auto event = transceiver.ToBoard().back();
  EXPECT_EQ(event->GetSource(), controller->GetAddress());
  EXPECT_EQ(event->GetMessage()->size(), 27u);
}

} // namespace

// Synchronisation of shore commands, the waypoints database and the
// persistent state.
namespace {

using TarvoFramework::ByteArray;
using TarvoFramework::Logger;

// A New Waypoint command from shore, as level-2 bytes.
ByteArray NewWaypoint(unsigned char number, std::int32_t lat, std::int32_t lon) {
  // The builder returns a complete message with a level-3 header of 30 bytes. That header is cut
  // off because FromShore puts its own in front.
  const ByteArray command = SLRouting::BuildNewWaypointCommand({number, lat, lon}, 0);
  return ByteArray(command.begin() + 30, command.end());
}

// A console text command.
ByteArray Console(const std::string &text, std::uint32_t id) {
  // The length of the text goes into a single byte, so this helper suits texts of up to 255
  // characters. The ID given to Level2 is the one that the acknowledgement returns.
  ByteArray body = Bytes({0x1E, 0x00, 0x91, 0, 0, 0, static_cast<unsigned char>(text.size()), 0});
  Append(body, text);
  return Level2(10, id, body);
}

// Channels A (0x0A11), B (0x0A12) and the satellite channel S (0x0A13).
class SLSynchTest : public SLRoutingControllerTest {
protected:
  // After this the satellite channel already counts as good, while A and B have reported nothing
  // and do not. Tests rely on that: a command from A goes to S at once and is kept for B until B
  // reports.
  void MakeABS(const std::string &persistFile = "") {
    AddClients({"A.example", "B.example", "PelmIridium"});
    settings.SetModemCycleTimeSeconds(600);
    Make(-1, 15000, 5000, persistFile);
    Run("Shorecomm --activate");
    a = Channel(0x0A11);
    b = Channel(0x0A12);
    s = Channel(0x0A13);
  }

  // Waits until the channel holds count messages of packet type 113 and returns them.
  std::vector<ByteArray> Synchs(const boost::shared_ptr<TestChannel> &channel, std::size_t count) {
    // The list is rebuilt on every look, so no message is counted twice. The result of the wait is
    // ignored: after a timeout the caller gets what has been found, possibly fewer than count, and
    // has to check the size.
    std::vector<ByteArray> found;
    WaitUntil([&] {
      found.clear();
      for (const ByteArray &m : channel->Outgoing())
        if (!m.empty() && m[0] == 113)
          found.push_back(m);
      return found.size() >= count;
    });
    return found;
  }

  boost::shared_ptr<TestChannel> s;
};

TEST_F(SLSynchTest, ACommandReachesTheGoodChannelsAtOnceAndTheOthersLater) {
  MakeABS();
  a->SendIncomingFCCMessage(FromShore(NewWaypoint(9, 100, 200)));
  // S counts as having a channel status from activation.
  const auto toS = Synchs(s, 1);
  ASSERT_EQ(toS.size(), 1u);
  // The four bytes from offset 1 carry an ID, which is 0 when nobody asked for the
  // synchronisation. Bytes 11 and 12 name the channel the command came from, here A.
  EXPECT_EQ(SLMessage::ReadLE32(toS[0], 1), 0u);
  EXPECT_EQ(toS[0][11], 0x0A);
  EXPECT_EQ(toS[0][12], 0x11);
  EXPECT_TRUE(logger.Contains(Logger::LT_DEBUG,
                              "Save this command for later synch of faulted client 0xa12"));
  EXPECT_EQ(controller->SynchHistorySize("B.example"), 1u);
  EXPECT_TRUE(b->Outgoing().empty());
  // Shore's waypoint is in the database and counts as synchronised at once.
  const WAYPOINT_INFO nine = controller->GetWaypointsDB().at(9);
  EXPECT_EQ(nine.creatorIP, "A.example");
  EXPECT_EQ(nine.creatorAddress, 0x0A11u);
  EXPECT_TRUE(nine.synchd);
  // The command goes on to the board.
  ASSERT_EQ(transceiver.ToBoard().size(), 1u);
  // After B's next successful session it receives the kept command.
  b->Report(true);
  const auto toB = Synchs(b, 1);
  ASSERT_EQ(toB.size(), 1u);
  EXPECT_EQ(SLMessage::ReadLE32(toB[0], 1), 0u);
  EXPECT_EQ(controller->SynchHistorySize("B.example"), 0u);
}

TEST_F(SLSynchTest, ASynchRequestReplaysWithItsIDAndIsAcknowledged) {
  MakeABS();
  a->SendIncomingFCCMessage(FromShore(NewWaypoint(9, 100, 200)));
  a->SendIncomingFCCMessage(FromShore(NewWaypoint(10, 100, 200)));
  // B has not reported, so both commands are kept for it. They are what the request has to bring
  // back.
  ASSERT_EQ(controller->SynchHistorySize("B.example"), 2u);
  const std::size_t toBoard = transceiver.ToBoard().size();
  b->SendIncomingFCCMessage(FromShore(Console("SHORECOMM --SYNCH", 0x77)));
  // Three messages are expected: the two kept commands and, after them, the acknowledgement. That
  // order tells the requester that the replay is complete.
  ASSERT_TRUE(WaitUntil([&] { return b->Outgoing().size() == 3; }));
  const auto out = b->Outgoing();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(out[i][0], 113);
    // A replay that was asked for carries the ID of the request, 0x77, where an unasked one
    // carries 0.
    EXPECT_EQ(SLMessage::ReadLE32(out[i], 1), 0x77u);
  }
  ASSERT_EQ(out[2].size(), 15u);
  EXPECT_EQ(out[2], SLRouting::BuildSynchAck(0x77));
  // The request itself is synchronised to the others but never reaches the board.
  EXPECT_EQ(Synchs(s, 3).size(), 3u);
  EXPECT_EQ(transceiver.ToBoard().size(), toBoard);
}

TEST_F(SLSynchTest, AReplayTakesAtMostTheCountPerSession) {
  MakeABS();
  // The waypoint numbers run from 1 to 25 in the order sent, so the number in a replayed message
  // shows its place in the history.
  for (int i = 0; i < 25; ++i)
    a->SendIncomingFCCMessage(FromShore(NewWaypoint(static_cast<unsigned char>(i + 1), i, 0)));
  ASSERT_EQ(controller->SynchHistorySize("B.example"), 25u);
  b->Report(true);
  EXPECT_EQ(Synchs(b, 20).size(), 20u);
  // Of the 25 kept commands 20 went out, which leaves 5 for a later session. In the check below,
  // the first waypoint number is found after 37 bytes of synch header, 30 of level-3 header and 14
  // of the level-2 command.
  EXPECT_EQ(controller->SynchHistorySize("B.example"), 5u);
  // The oldest went first.
  EXPECT_EQ(Synchs(b, 20)[0][37 + 30 + 14], 1);
}

TEST_F(SLSynchTest, ACountOfZeroKeepsNothing) {
  settings.SetSynchHistoryCount(0);
  MakeABS();
  a->SendIncomingFCCMessage(FromShore(NewWaypoint(9, 100, 200)));
  EXPECT_EQ(controller->SynchHistorySize("B.example"), 0u);
  // A history size of 0 stops the keeping and not the direct delivery, so the satellite channel
  // still gets the command.
  EXPECT_EQ(Synchs(s, 1).size(), 1u);
  b->Report(true);
  EXPECT_TRUE(b->Outgoing().empty());
}

TEST_F(SLSynchTest, AFullHistoryLosesItsOldEntriesFirst) {
  settings.SetSynchHistoryCount(3);
  settings.SetSynchHistoryHours(0);
  MakeABS();
  for (int i = 0; i < 5; ++i)
    a->SendIncomingFCCMessage(FromShore(NewWaypoint(9, i, 200)));
  // With an age limit of 0 hours every kept entry is old by the next one.
  EXPECT_TRUE(logger.Contains(Logger::LT_DEBUG, "Discarding saved synch message older than 0hrs"));
  // A range is checked because the exact number depends on when old entries are discarded. At
  // least the newest command has to remain, and the limit of 3 must hold.
  EXPECT_LE(controller->SynchHistorySize("B.example"), 3u);
  EXPECT_GE(controller->SynchHistorySize("B.example"), 1u);
  // A replay sends nothing old.
  b->Report(true);
  // The age is checked again at the replay. All that was kept is over the limit of 0 hours by
  // then, so the history is emptied without a message being sent.
  EXPECT_EQ(controller->SynchHistorySize("B.example"), 0u);
  EXPECT_TRUE(b->Outgoing().empty());
}

TEST_F(SLSynchTest, AnOversizedCommandIsNeitherSentNorKept) {
  MakeABS();
  ByteArray oversized;
  // One byte more than the largest payload, so the test stands right at the limit.
  oversized.resize(SLRouting::maxSynchPayload + 1);
  controller->SynchThisCommand(0x0A11, oversized);
  EXPECT_TRUE(logger.Contains(Logger::LT_ERROR, "does not fit a synch message"));
  EXPECT_EQ(controller->SynchHistorySize("B.example"), 0u);
  // The size is acceptable this time but the sender is not a client, which shows that the address
  // is checked as well.
  controller->SynchThisCommand(0x0B00, ByteArray(40, 0));
  EXPECT_TRUE(logger.Contains(Logger::LT_INFO, "Cannot synch command from invalid client 0xb00"));
}

// Two channels that deliver shore commands under their own locks and take
// those locks to queue: handing synch messages to each other directly would
// deadlock them.
TEST_F(SLSynchTest, ConcurrentDeliveryOnTwoChannelsNeverDeadlocks) {
  MakeABS();
  // Both channels must be in good standing. Otherwise their commands would be kept for later and
  // neither thread would queue to the other channel.
  a->Status(StatusFrame(0x00));
  b->Status(StatusFrame(0x00));
  const int count = 200;
  auto send = [&](const boost::shared_ptr<TestChannel> &channel) {
    for (int i = 0; i < count; ++i)
      channel->DeliverUnderLock(FromShore(NewWaypoint(9, i, 200)));
  };
  // Both threads run the same lambda, each with its own copy of the channel pointer. They are
  // joined before the counts are read, and a deadlock would show as a join that never returns.
  std::thread first(send, a), second(send, b);
  first.join();
  second.join();
  // A receives the 200 commands that came in on B and B those from A, never its own. The satellite
  // channel gets both sets, 400 in all.
  EXPECT_EQ(Synchs(a, count).size(), static_cast<std::size_t>(count));
  EXPECT_EQ(Synchs(b, count).size(), static_cast<std::size_t>(count));
  EXPECT_EQ(Synchs(s, 2 * count).size(), static_cast<std::size_t>(2 * count));
}

TEST_F(SLSynchTest, WaypointBoundsTable) {
  MakeABS();
  const unsigned own = controller->GetAddress();
  // The rows run in order against one database, and the last repeats the one before it: the same
  // position a second time is no change. The limits themselves, 54000000 and 108000000 either way,
  // are accepted, and one beyond is refused.
  const struct {
    unsigned number;
    int lat, lon;
    bool changes;
  } cases[] = {{0, 0, 0, false},
               {255, 0, 0, false},
               {1, 0, 0, true},
               {254, 0, 0, true},
               {5, 54000000, -108000000, true},
               {6, 54000001, 0, false},
               {6, 0, -108000001, false},
               {7, -54000000, 108000000, true},
               {7, -54000000, 108000000, false}};
  for (const auto &c : cases)
    EXPECT_EQ(controller->UpdateWaypoint(c.number, c.lat, c.lon, own), c.changes)
        << c.number << " " << c.lat << " " << c.lon;
  const WaypointMap db = controller->GetWaypointsDB();
  // The database holds an entry for each number from 1 to 254 from the beginning, so updates
  // change entries and do not add any.
  EXPECT_EQ(db.size(), 254u);
  EXPECT_EQ(db.count(0) + db.count(255), 0u);
  EXPECT_EQ(db.at(5).creatorIP, "SL");
  // An entry that was never set has the latitude -60000000. This lies outside the accepted range,
  // so it cannot be mistaken for a real position.
  EXPECT_EQ(db.at(2).latitude, -60000000);
  EXPECT_TRUE(logger.Contains(Logger::LT_INFO, "UpdateWaypoint: invalid wp 255"));
  EXPECT_TRUE(logger.Contains(Logger::LT_DEBUG, "UpdateWaypoint 7 not required"));
}

TEST_F(SLSynchTest, ABoardChangeOfAWaypointIsSynchronised) {
  settings.SetSessionTimeSeconds(1);
  MakeABS();
  // Puts A in good standing so that it receives the change directly. B is left without a status,
  // so that its copy has to be kept.
  a->Status(StatusFrame(0x00));
  controller->SetVehicleUniqueID(0xA1B2C3D4);
  // After the reading pass has asked for every waypoint.
  ASSERT_TRUE(WaitUntil([&] { return transceiver.Events().size() >= 254; }));
  // The board reports waypoint 7 at a new position.
  ByteArray body(35, 0);
  // One value is negative on purpose. Converted to unsigned before the shifts, -2000 is 0xFFFFF830
  // and is stored as 0x30, 0xF8, 0xFF, 0xFF; 1000 is stored as 0xE8, 0x03, 0, 0.
  const std::int32_t lat = 1000, lon = -2000;
  for (int i = 0; i < 4; ++i) {
    body[27 + i] = static_cast<unsigned char>(static_cast<std::uint32_t>(lat) >> (8 * i));
    body[31 + i] = static_cast<unsigned char>(static_cast<std::uint32_t>(lon) >> (8 * i));
  }
  // The waypoint number is not in the body: it is the 7 given as the ID of the level-2 message.
  // The event goes to the controller's own address, as a reply to its request would.
  FireOutgoing(Telemetry(Level2(16, 7, body)),
               static_cast<unsigned short>(controller->GetAddress()));
  // The satellite channel stands as the sender: A in good standing receives it, B keeps it.
  ASSERT_TRUE(WaitUntil([&] { return !a->Outgoing().empty(); }, 40s));
  const auto toA = Synchs(a, 1);
  ASSERT_EQ(toA.size(), 1u);
  // The complete command takes 55 bytes. The synch message adds 37 in front and a CRC of 2 behind,
  // which is why the command is cut out from offset 37 up to the last two bytes.
  ASSERT_EQ(toA[0].size(), 55u + 39);
  EXPECT_EQ(toA[0][11], 0x0A);
  EXPECT_EQ(toA[0][12], 0x13);
  const ByteArray command(toA[0].begin() + 37, toA[0].end() - 2);
  EXPECT_EQ(command, SLRouting::BuildNewWaypointCommand({7, lat, lon}, 0xA1B2C3D4));
  EXPECT_EQ(controller->SynchHistorySize("B.example"), 1u);
  // Polled separately, since the mark may be set after A has received the message. It does not
  // wait for B, whose copy is still in its history.
  ASSERT_TRUE(WaitUntil([&] { return controller->GetWaypointsDB().at(7).synchd; }, 40s));
  const WAYPOINT_INFO seven = controller->GetWaypointsDB().at(7);
  EXPECT_EQ(seven.creatorIP, "SL");
  EXPECT_EQ(seven.creatorAddress, controller->GetAddress());
  EXPECT_TRUE(seven.ackd);
}

TEST_F(SLSynchTest, PersistentStateRoundTrip) {
  WaypointMap map;
  // The two entries take the lowest and highest numbers, both signs, the extreme positions and
  // opposite flags. The times 12.25 and 13.5 are exact in binary, so an equality check after the
  // way through text is sound.
  map[1] = WAYPOINT_INFO{-100, 200, "A.example", 0x0A11, true, 12.25, true, 13.5, false};
  map[254] = WAYPOINT_INFO{54000000, -108000000, "SL", 0x0A10, false, 0, false, 0, true};
  SLControllerPersistSettings saved;
  saved.SetWaypointsDB(map);
  const std::string path = tmp.File("Shorecomm-persist-config.xml");
  saved.Save(path);
  SLControllerPersistSettings loaded;
  ASSERT_TRUE(loaded.Load(path, false));
  EXPECT_EQ(loaded.GetWaypointsDB(), map);
  const std::string text = Brinewright::Testing::ReadFile(path);
  // The element names are checked as well as the values, because a loader and a saver that changed
  // together would still pass the comparison above while files already on disk could no longer be
  // read.
  EXPECT_NE(text.find("<updated_boolStr>true</updated_boolStr>"), std::string::npos);
  EXPECT_NE(text.find("<wpMap"), std::string::npos);
}

TEST_F(SLSynchTest, AStaleDigestGivesDefaultsAndARewrite) {
  const std::string path = tmp.File("Shorecomm-persist-config.xml");
  SLControllerPersistSettings saved;
  WaypointMap map;
  map[3] = WAYPOINT_INFO{1, 2, "SL", 0x0A10, true, 1, true, 1, true};
  saved.SetWaypointsDB(map);
  saved.Save(path);
  // Edited behind the digest's back.
  std::string text = Brinewright::Testing::ReadFile(path);
  // The text replaced and its substitute are both 12 characters long, so a single digit changes
  // while the digest file beside it keeps its old value.
  text.replace(text.find("<latitude>1<"), 12, "<latitude>9<");
  Brinewright::Testing::WriteFile(path, text);
  MakeABS(path);
  EXPECT_TRUE(logger.Contains(Logger::LT_WARNING, "Failed to load settings from '" + path +
                                                      "', defaults will be used"));
  // Neither the saved 1 nor the edited 9 is used: a file that does not match its digest is
  // rejected as a whole and waypoint 3 gets its default.
  EXPECT_EQ(controller->GetWaypointsDB().at(3).latitude, -60000000);
  // The shutdown writes the state back together with a matching digest, so the file loads again
  // afterwards with all 254 default entries.
  controller->Shutdown();
  SLControllerPersistSettings reread;
  ASSERT_TRUE(reread.Load(path, true));
  EXPECT_EQ(reread.GetWaypointsDB().size(), 254u);
  EXPECT_EQ(reread.GetWaypointsDB().at(3).latitude, -60000000);
  // A missing digest likewise.
  std::remove((path + ".md5").c_str());
  SLControllerPersistSettings none;
  // Without its digest file even an intact settings file is refused, and the object that tried to
  // load it stays empty.
  EXPECT_FALSE(none.Load(path, false));
  EXPECT_TRUE(none.GetWaypointsDB().empty());
}

TEST_F(SLSynchTest, ASaveThatFailsIsLoggedAndTheProgramGoesOn) {
  // The directories in this path do not exist, so the file cannot be created.
  MakeABS(tmp.File("missing/dir/Shorecomm-persist-config.xml"));
  // The state is saved during the shutdown. A failure there has to end in the log, because an
  // exception would keep the rest of the program from closing down.
  EXPECT_NO_THROW(controller->Shutdown());
  EXPECT_TRUE(logger.Contains(Logger::LT_ERROR, "Saving the waypoints to"));
}

} // namespace
