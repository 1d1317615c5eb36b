// The demo's settings as the programs read them: each demo file that adds items to a list
// of a program's settings, merged by scripts/demo-setup into the program's own defaults,
// loads through the program's settings class with the items it gives. A change of the
// settings classes that the demo file no longer fits fails here, not in a demo run.
#include "HostlinkLib/controllers/HostlinkSettings.h"
#include "SoftrelayProgramSettings.h"

#include "TarvoTesting/ChildProcess.h"
#include "TarvoTesting/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

using namespace Brinewright;
using namespace Brinewright::Testing;

TEST(DemoSettingsTest, SoftrelayReadsItsRelayChannel) {
  TempDir tmp;
  const std::string file = tmp.File("Softrelay-config.xml");
  Softrelay::SoftrelayProgramSettings().Save(file); // what it writes into an empty file
  ChildProcess merge({DEMO_SETUP, "--merge", file, DEMO_DIR "/Softrelay.xml", "RELAY_PORT=6431"},
                     tmp.File("merge.log"));
  ASSERT_EQ(merge.WaitExitCode(30000), 0) << ReadFile(tmp.File("merge.log"));

  Softrelay::SoftrelayProgramSettings settings;
  ASSERT_NO_THROW(settings.Load(file)) << ReadFile(file);
  ASSERT_EQ(settings.GetControllerSettings().size(), 1u);
  const Softrelay::SoftrelayControllerSettings &channel = settings.GetControllerSettings()[0];
  EXPECT_EQ(channel.GetHost(), "127.0.0.1");
  EXPECT_EQ(channel.GetHostPort(), 6431);
  EXPECT_EQ(channel.GetCommsTaskID(), 0x31); // beside the program's own task, 0x30
  EXPECT_EQ(channel.GetMessageManagerSettings().GetProtocolRevision(), 32);
  // The elements around the list are read as well.
  EXPECT_EQ(settings.GetLoggerSettings().GetProcessName(), "Softrelay");
  // The merged file is in the program's own form, the classes of the list's item numbered as
  // the program numbers them, so that the program writes no upgraded copy beside it.
  EXPECT_FALSE(std::filesystem::exists(file + ".upgraded"))
      << "merged:\n"
      << ReadFile(file) << "\nthe program's form:\n"
      << ReadFile(file + ".upgraded");
}

// Its filter keeps from it the samples no telemetry of its names, never an event one of its
// handlers waits for.
TEST(DemoSettingsTest, HostlinkPassesEveryEventItHandles) {
  TempDir tmp;
  const std::string file = tmp.File("Hostlink-config.xml");
  Hostlink::HostlinkSettings().Save(file);
  ChildProcess merge({DEMO_SETUP, "--merge", file, DEMO_DIR "/Hostlink.xml", "HOME=" + tmp.Path()},
                     tmp.File("merge.log"));
  ASSERT_EQ(merge.WaitExitCode(30000), 0) << ReadFile(tmp.File("merge.log"));

  Hostlink::HostlinkSettings settings;
  ASSERT_NO_THROW(settings.Load(file)) << ReadFile(file);
  const Hostlink::HostlinkController_Config &controller = settings.GetControllerSettings();
  const Tidings::EventTransceiverSettings &filter = controller.GetEventTransceiverSettings();
  ASSERT_TRUE(filter.EventFilterEnabled());
  std::vector<std::string> handled = {
      controller.GetFCCIncomingMessageEventSettings().GetName(),
      controller.GetCommandCompleteEventSettings().GetName(),
      controller.GetGpsSampleEventSettings().GetName(),
      controller.GetTelemetryChangedEventSettings().GetName(),
      controller.GetAlarmReportEventSettings().GetName(),
      controller.GetRegistrarClientSettings().GetDeviceAddedEventName(),
      controller.GetRegistrarClientSettings().GetDeviceChangedEventName(),
      controller.GetRegistrarClientSettings().GetDeviceRemovedEventName()};
  for (const auto &newFile : controller.GetNewFileAvailableEventSettings())
    handled.push_back(newFile.first.GetName());
  for (const std::string &name : handled)
    EXPECT_TRUE(filter.EventNameEnabled(name)) << name;
  // The board's addressed packets are routed by their type, whatever their name.
  EXPECT_TRUE(filter.EventTypeEnabled(controller.GetAddressedMessageEventSettings().GetType()));
  EXPECT_FALSE(filter.EventNameEnabled("SwellfixRawData"));
  EXPECT_FALSE(std::filesystem::exists(file + ".upgraded"))
      << "merged:\n"
      << ReadFile(file) << "\nthe program's form:\n"
      << ReadFile(file + ".upgraded");
}

} // namespace
