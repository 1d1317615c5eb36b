// The shore-link controller with test channels and recording power verbs:
// the command verbs, activation, the call-in cycle, stay-connected mode and
// shutdown.
#include "SLController.h"
#include "SLCommands.h"
#include "TestChannel.h"

#include "Tidings/RunTimeTypeName.h"

#include "TarvoFramework/BwtTarvoObjectBroker.h"

#include "TarvoTesting/FakeCommand.h"
#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/Wait.h"

#include <boost/make_shared.hpp>
#include <chrono>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <mutex>

using namespace Brinewright;
using namespace Brinewright::Shorecomm;
using Brinewright::Shorecomm::Testing::TestChannel;
using Brinewright::Testing::FakeCommand;
using Brinewright::Testing::RecordingLogger;
using Brinewright::Testing::WaitUntil;
using namespace std::chrono_literals;

namespace {

// Fixture for the controller tests. Clients and timings go into settings first, then Make builds
// the controller around test channels. The tests watch the result through the recorded power
// verbs, the log and the channels kept by address.
class SLControllerTest : public Brinewright::Testing::TempDirTest {
protected:
  SLControllerTest() {
    // A cycle of 4 seconds gives a call-in window of about 2 seconds, short enough for a test to
    // watch more than one cycle.
    settings.SetModemCycleTimeSeconds(4);
    settings.SetSessionTimeSeconds(1);
    // Both verbs run the same fake command with a different argument, so power.Calls() shows the
    // on and off switching in order.
    settings.powerOnVerb = power.Path() + " on";
    settings.powerOffVerb = power.Path() + " off";
  }

  // Shuts the controller down while the logger, broker and channel map it uses still exist. The
  // log is printed only for a failed test.
  ~SLControllerTest() override {
    if (controller)
      controller->Shutdown();
    if (::testing::Test::HasFailure())
      std::cerr << logger.Dump();
  }

  // The tests call this before Make, so the list is complete when the controller is built. The
  // order matters: the position of a host decides its task ID.
  void AddClients(const std::vector<std::string> &hosts) {
    for (const std::string &host : hosts) {
      SLClientSettings item;
      item.SetHost(host);
      settings.GetClientSettings().push_back(item);
    }
  }

  // A started controller whose channels are test channels; failAt names an
  // item whose channel cannot be made.
  void Make(int failAt = -1) {
    controller = boost::make_shared<SLController>(settings, "", transceiver, broker, logger,
                                                  nullptr, nullptr);
    // The factory is set before Initialize and before any activation, so no real channel is made.
    // The default failAt of -1 matches no index.
    controller->SetChannelFactory([this, failAt](SLControllerSettings &, std::size_t index,
                                                 unsigned char board, unsigned char task) {
      // Throws before the map is touched, so Channel returns null for an item that failed.
      if (static_cast<int>(index) == failAt)
        throw std::runtime_error("no such channel");
      auto channel = boost::make_shared<TestChannel>(transceiver, broker, logger, board, task);
      std::lock_guard<std::mutex> lock(channelsMutex);
      // The key is the channel's address: board 0x0A and task 0x11 give 0x0A11. A later activation
      // replaces the entry with the new channel.
      channels[board * 256 + task] = channel;
      return channel;
    });
    controller->Initialize();
    controller->SetBoardID(0x0A);
    controller->SetTaskID(0x10);
  }

  // Looks before indexing, because operator[] would add an empty entry for an unknown address.
  boost::shared_ptr<TestChannel> Channel(unsigned address) {
    std::lock_guard<std::mutex> lock(channelsMutex);
    return channels.count(address) ? channels[address] : nullptr;
  }

  // Runs one command line as a blocking caller does.
  std::string Run(const std::string &text) {
    SLController::ParsingContext context(*controller, text, SLCommandID("", ""));
    return controller->SendCommand(context);
  }

  // Stops after parsing, so a test can look at the command's type or the error without running it.
  SLCommandPtr Parse(const std::string &text) {
    SLController::ParsingContext context(*controller, text, SLCommandID("", ""));
    return controller->ParseCommand(context, false);
  }

  FakeCommand power{tmp.Path(), "power"};
  SLControllerSettings settings;
  RecordingLogger logger;
  TarvoFramework::ObjectBroker broker{false};
  Tidings::EventTransceiverSettings transceiverSettings;
  // Built from the settings, broker and logger, so it has to be declared after them. The
  // controller comes last and is therefore destroyed first.
  Tidings::EventTransceiver transceiver{transceiverSettings, broker, logger};
  // Guards the channel map, which the factory fills and Channel reads, in case they run on
  // different threads.
  std::mutex channelsMutex;
  std::map<unsigned, boost::shared_ptr<TestChannel>> channels;
  boost::shared_ptr<SLController> controller;
};

TEST_F(SLControllerTest, VerbsAreMatchedIgnoringCase) {
  Make();
  // The cast gives null for any other command type, so this checks which command was chosen as
  // well as that parsing succeeded.
  EXPECT_TRUE(boost::dynamic_pointer_cast<SLActivateCmd>(Parse("shorecomm --ACTIVATE")));
  EXPECT_TRUE(boost::dynamic_pointer_cast<SLActivateCmd>(Parse("Shorecomm --activate now")));
  EXPECT_TRUE(boost::dynamic_pointer_cast<SLDeactivateCmd>(Parse("SHORECOMM --Deactivate")));
}

// Covers an unknown verb, a missing verb, a wrong first word and one argument too many. The
// refusal repeats the line as typed, and the texts are compared exactly.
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
  };
  for (const auto &c : cases) {
    try {
      Parse(c.line);
      // Reached only when the line was accepted. The line is printed to show which case failed.
      ADD_FAILURE() << c.line;
    } catch (const std::invalid_argument &e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}

// Without a number the duration is 21600 seconds, or six hours, which is also the upper limit:
// 99999 is cut to it. Text that is not a number gives 0.
TEST_F(SLControllerTest, ConnectDurationTable) {
  Make();
  const struct {
    const char *line;
    unsigned long seconds;
  } cases[] = {{"Shorecomm --connect", 21600},
               {"Shorecomm --connect 600", 600},
               {"Shorecomm --connect 99999", 21600},
               {"Shorecomm --connect abc", 0}};
  for (const auto &c : cases) {
    // Taken before the command runs, so the measured span includes the time spent in Run. The
    // tolerance of 2 seconds absorbs that.
    const double before = SLController::GetCurrentTime();
    Run(c.line);
    // Holds for the duration of 0 too: the command switches the mode on, and the end time decides
    // how long it lasts.
    EXPECT_TRUE(controller->IsStayConnected());
    EXPECT_NEAR(controller->GetStayConnectedUntil() - before, c.seconds, 2.0) << c.line;
    EXPECT_TRUE(logger.Contains(TarvoFramework::Logger::LT_DEBUG,
                                "StayConnected with duration = " + std::to_string(c.seconds)));
  }
}

// The controller has task 0x10, so the three clients get 0x11 to 0x13 in list order.
TEST_F(SLControllerTest, ChannelsGetTheTaskIDsAfterTheController) {
  AddClients({"shore.example", "pelmiridium", "PelmIridiumX"});
  Make();
  Run("Shorecomm --activate");
  const auto clients = controller->GetClients();
  ASSERT_EQ(clients.size(), 3u);
  EXPECT_EQ(clients.at(0x0A11).name, "shore.example");
  // An ordinary client starts with no status seen and a text of ten spaces, while the hosted one
  // has both from the start.
  EXPECT_FALSE(clients.at(0x0A11).channelStatusSeen);
  EXPECT_EQ(clients.at(0x0A11).statusText, std::string(10, ' '));
  EXPECT_TRUE(clients.at(0x0A12).channelStatusSeen);
  EXPECT_EQ(clients.at(0x0A12).statusText, "HostedQnet");
  // The extra letter makes this an ordinary client: the host name must match as a whole, though
  // not in case.
  EXPECT_FALSE(clients.at(0x0A13).channelStatusSeen);
  EXPECT_EQ(controller->GetHostedClientAddress(), 0x0A12u);
  EXPECT_TRUE(controller->IsActive());
  // Activating twice is no error and is only noted in the log.
  Run("Shorecomm --activate");
  EXPECT_TRUE(logger.Contains(TarvoFramework::Logger::LT_INFO, "clients are already Activated"));
}

// Item 1 fails, so item 0 has already been made and must be undone, while item 2 must not be
// tried.
TEST_F(SLControllerTest, FailedActivateLeavesNoChannelRunning) {
  AddClients({"first.example", "second.example", "third.example"});
  Make(1);
  try {
    Run("Shorecomm --activate");
    ADD_FAILURE();
  } catch (const Tidings::SensorControllerExceptions::NotReady &e) {
    // The original exception's type and text are both carried in the NotReady message. The type
    // name is computed because its spelling depends on the compiler.
    EXPECT_EQ(std::string(e.what()), "Caught exception while activating: " +
                                         Tidings::RunTimeTypeName(typeid(std::runtime_error)) +
                                         " 'no such channel'");
  }
  EXPECT_FALSE(controller->IsActive());
  EXPECT_TRUE(controller->GetClients().empty());
  ASSERT_TRUE(Channel(0x0A11));
  // Exactly one shutdown: the undoing must neither miss the channel nor stop it twice.
  EXPECT_EQ(Channel(0x0A11)->Shutdowns(), 1);
  EXPECT_FALSE(Channel(0x0A11)->IsActive());
  EXPECT_FALSE(Channel(0x0A13));
}

// No vehicle ID is set here. The controller must then neither start a session nor switch the modem
// on.
TEST_F(SLControllerTest, NoSessionWhileTheVehicleIDIsUnknown) {
  AddClients({"shore.example"});
  settings.vehUniqueIDRapidRateSeconds = 1;
  Make();
  Run("Shorecomm --activate");
  // The loop looks again every second; three seconds cover a whole cycle.
  EXPECT_FALSE(WaitUntil([&] { return !Channel(0x0A11)->Starts().empty(); }, 3s));
  // Checked after the full three seconds, since the wait above is expected to run out.
  EXPECT_TRUE(power.Calls().empty());
}

// With a 4-second cycle the modem goes on at 0, off at about 2 and on again at about 4 seconds.
// The third start is therefore the first one of the second cycle.
TEST_F(SLControllerTest, CyclePowersOnOpensTheWindowPowersOffAndRests) {
  AddClients({"shore.example"});
  Make();
  controller->SetVehicleUniqueID(0x1234);
  Run("Shorecomm --activate");
  auto channel = Channel(0x0A11);
  // Waits for the start instead of assuming it, because the controller's loop runs beside the
  // test.
  ASSERT_TRUE(WaitUntil([&] { return channel->Starts().size() == 1; }));
  EXPECT_EQ(power.Calls(), std::vector<std::string>{"on"});
  EXPECT_TRUE(controller->IsCallInSessionOpen());
  // Inside the window a finished session starts the next one at once.
  channel->Report(true);
  // Checked without a wait: the next session is started inside the Report call.
  EXPECT_EQ(channel->Starts().size(), 2u);
  // The window closes after half the cycle; the open session is stopped.
  ASSERT_TRUE(WaitUntil([&] { return power.Calls().size() == 2; }));
  EXPECT_EQ(power.Calls()[1], "off");
  EXPECT_GE(channel->Stops(), 1);
  EXPECT_FALSE(controller->IsCallInSessionOpen());
  // A report after the window starts nothing.
  channel->Report(false);
  EXPECT_EQ(channel->Starts().size(), 2u);
  // The next cycle begins a whole cycle after the first.
  ASSERT_TRUE(WaitUntil([&] { return channel->Starts().size() == 3; }));
  // Allows 100 ms below the 4-second cycle for timer differences.
  EXPECT_GE(channel->Starts()[2] - channel->Starts()[0], 3900ms);
  EXPECT_EQ(power.Calls(), (std::vector<std::string>{"on", "off", "on"}));
}

// The satellite is the second client, so its address is 0x0A12. The mode must hold the window open
// past the usual 2 seconds and keep starting new satellite sessions.
TEST_F(SLControllerTest, StayConnectedKeepsTheWindowOpenAndRestartsTheSatellite) {
  AddClients({"shore.example", "PelmIridium"});
  Make();
  controller->SetVehicleUniqueID(1);
  Run("Shorecomm --activate");
  Run("Shorecomm --connect 600");
  auto satellite = Channel(0x0A12);
  ASSERT_TRUE(WaitUntil([&] { return satellite->Starts().size() == 1; }));
  satellite->Report(true);
  // The session handler never restarts the satellite channel; stay-connected does.
  EXPECT_EQ(satellite->Starts().size(), 1u);
  ASSERT_TRUE(WaitUntil([&] { return satellite->Starts().size() == 2; }));
  satellite->Report(true);
  ASSERT_TRUE(WaitUntil([&] { return satellite->Starts().size() == 3; }));
  // Past half a cycle the modem is still on.
  EXPECT_GE(satellite->Starts()[2] - satellite->Starts()[0], 2s);
  // A single "on" shows that the modem was not switched off and on between the three sessions.
  EXPECT_EQ(power.Calls(), std::vector<std::string>{"on"});
  // A duration of 0 ends the mode at the loop's next step.
  Run("Shorecomm --connect 0");
  // The second power call is the "off" that follows when the mode ends.
  ASSERT_TRUE(WaitUntil([&] { return power.Calls().size() == 2; }));
  EXPECT_TRUE(logger.Contains(TarvoFramework::Logger::LT_DEBUG, "stayConnected timed out"));
}

// The window would last about 30 seconds, so finishing in under 3 shows that Shutdown interrupts
// the wait. The modem must still be switched off on the way out.
TEST_F(SLControllerTest, ShutdownInsideTheWindowPowersOffAndEnds) {
  AddClients({"shore.example"});
  settings.SetModemCycleTimeSeconds(60);
  settings.SetSessionTimeSeconds(30);
  Make();
  controller->SetVehicleUniqueID(1);
  Run("Shorecomm --activate");
  auto channel = Channel(0x0A11);
  ASSERT_TRUE(WaitUntil([&] { return channel->Starts().size() == 1; }));
  const auto start = std::chrono::steady_clock::now();
  controller->Shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_EQ(power.Calls(), (std::vector<std::string>{"on", "off"}));
  EXPECT_EQ(channel->Shutdowns(), 1);
  EXPECT_FALSE(controller->IsActive());
  EXPECT_TRUE(controller->GetClients().empty());
  // A second shutdown repeats the power-off and finds nothing to deactivate.
  controller->Shutdown();
  // The third call is the repeated "off".
  EXPECT_EQ(power.Calls().size(), 3u);
  EXPECT_TRUE(logger.Contains(TarvoFramework::Logger::LT_INFO,
                              "Unable to deactivate since clients have not been activated"));
  // Dropping the controller here keeps the fixture's destructor from shutting it down a third
  // time.
  controller.reset();
}

// Deactivation is not immediate: the command only marks it, and the channels go down once the
// current cycle ends. No vehicle ID is set, so no session gets in the way.
TEST_F(SLControllerTest, DeactivateShutsTheChannelsDownAfterTheCycle) {
  AddClients({"shore.example"});
  settings.SetModemCycleTimeSeconds(2);
  settings.SetSessionTimeSeconds(0);
  Make();
  Run("Shorecomm --activate");
  Run("Shorecomm --deactivate");
  EXPECT_TRUE(controller->IsDeactivating());
  // A second request while the first is pending changes nothing and is logged.
  Run("Shorecomm --deactivate");
  EXPECT_TRUE(logger.Contains(TarvoFramework::Logger::LT_INFO, "Deactivate already in progress"));
  // Holding this pointer keeps the old channel alive for the checks after the controller has
  // dropped it. It also keeps its memory from being reused, so the final comparison really tells
  // two channels apart.
  auto channel = Channel(0x0A11);
  // Allows far more than the 2-second cycle, since the deactivation waits for the cycle's end.
  ASSERT_TRUE(WaitUntil([&] { return !controller->IsDeactivating(); }, 15s));
  EXPECT_EQ(channel->Shutdowns(), 1);
  EXPECT_FALSE(controller->IsActive());
  EXPECT_TRUE(controller->GetClients().empty());
  // Activate again makes a new channel.
  Run("Shorecomm --activate");
  EXPECT_TRUE(controller->IsActive());
  EXPECT_NE(Channel(0x0A11), channel);
}

} // namespace

namespace {

// Uses a channel alone, without Make, so the fixture has no controller to shut down.
TEST_F(SLControllerTest, ChannelBaseAddressPrefixAndVehicleID) {
  TestChannel channel(transceiver, broker, logger, 1, 10);
  // Board 1 and task 10 give 1 * 256 + 10 = 266, which the prefix shows as 0x10a.
  EXPECT_EQ(channel.GetAddress(), 266);
  EXPECT_EQ(channel.Describe(), "SLClientBase [0x10a]: ");
  // The value before an ID has been set.
  EXPECT_EQ(channel.GetVehicleUniqueID(), 65535);
  channel.SetVehicleUniqueID(7);
  EXPECT_EQ(channel.GetVehicleUniqueID(), 7);
  channel.Shutdown();
  channel.SetVehicleUniqueID(8);
  // After a shutdown a new ID is ignored and the last one stays.
  EXPECT_EQ(channel.GetVehicleUniqueID(), 7);
}

} // namespace
