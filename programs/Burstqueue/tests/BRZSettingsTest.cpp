#include "BRZCommunicator.h"
#include "BRZProgramSettings.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

#include "TarvoTesting/TempDir.h"

#include <gtest/gtest.h>

namespace Brinewright::Burstqueue {
namespace {

using Testing::TempDir;

TEST(BRZSettings, AnEmptyFileGetsTheDefaults) {
  TempDir dir;
  const std::string file = dir.Write("Burstqueue-config.xml", "");
  BRZProgramSettings settings;
  settings.Load(file, false);
  EXPECT_EQ(settings.GetReceivedPacketEvent().GetName(), "SBDReceivedPacket");
  EXPECT_EQ(settings.GetEnqueuePacketEvent().GetType().GetTypeName(), "SBDPacketEvent");
  EXPECT_EQ(settings.GetTransmitDispositionEvent().GetName(), "SBDTransmitDisposition");
  EXPECT_EQ(settings.GetChannelStatsEvent().GetType().GetTypeName(), "SBDChannelStats");
  EXPECT_EQ(settings.GetChannelStatsEvent().GetType().GetDomainName(), "Brinewright");
  const BRZControllerSettings &controller = settings.GetControllerSettings();
  EXPECT_FALSE(controller.GetAutoStart());
  EXPECT_FALSE(controller.GetConcatenateSentPackets());
  const BRZCommunicatorSettings &communicator = controller.GetCommunicatorSettings();
  EXPECT_EQ(communicator.GetMinOffTimeMS(), 30000u);
  EXPECT_EQ(communicator.GetMaxOnTimeMS(), 0u);
  EXPECT_TRUE(communicator.GetDutyCycleModem());
  EXPECT_EQ(communicator.GetNetworkAvailableTimeoutMS(), 60000u);
  EXPECT_EQ(communicator.GetMailboxCheckIntervalMS(), 300000u);
  EXPECT_EQ(communicator.GetNetworkFailDelayMS(), 480000u);
  EXPECT_EQ(communicator.GetCommFailureDelayMS(), 900000u);
  EXPECT_FALSE(communicator.GetUseRingIndicator());
  EXPECT_EQ(communicator.GetPowerOnVerb(), "sudo -n SetPowerSwitch 4 1");
  EXPECT_EQ(communicator.GetPowerOffVerb(), "sudo -n SetPowerSwitch 4 0");
  EXPECT_EQ(communicator.GetNetworkTimeoutSeconds(), 600u);
  EXPECT_EQ(communicator.GetModemPowerOnDelayMS(), 25000u);
  EXPECT_TRUE(communicator.GetWaitForNetworkRegistration());
  EXPECT_EQ(communicator.GetSBDModemSettings().GetSerialPortSettings().GetPortName(),
            "/dev/ttyLX2");
  const std::string text = Testing::ReadFile(file);
  EXPECT_NE(text.find("<dutyCycleModem>true</dutyCycleModem>"), std::string::npos);
  EXPECT_NE(text.find("<concatenateSentPackets>false</concatenateSentPackets>"), std::string::npos);
}

// The document with one class's version attribute lowered and elements taken out.
std::string OlderForm(std::string text, const std::string &element, int version,
                      const std::vector<std::string> &dropped) {
  const std::size_t at = text.find("<" + element);
  const std::size_t attribute = text.find("version=\"", at);
  text.replace(attribute + 9, 1, std::to_string(version));
  for (const std::string &name : dropped) {
    const std::size_t start = text.find("<" + name + ">");
    const std::string close = "</" + name + ">";
    text.erase(start, text.find(close) + close.size() - start);
  }
  return text;
}

TEST(BRZSettings, FilesOfTheFirstClassVersionsKeepTheirFallbacks) {
  TempDir dir;
  BRZProgramSettings changed;
  BRZControllerSettings controller;
  controller.SetConcatenateSentPackets(true);
  BRZCommunicatorSettings communicator;
  communicator.SetModemPowerOnDelayMS(1);
  communicator.SetWaitForNetworkRegistration(false);
  communicator.SetMinOffTimeMS(1234);
  controller.SetCommunicatorSettings(communicator);
  changed.SetControllerSettings(controller);
  std::string text = TarvoFramework::BoostXmlDetail::Render(changed);
  text = OlderForm(text, "controllerSettings", 1, {"concatenateSentPackets"});
  text =
      OlderForm(text, "communicatorSettings", 1, {"modemOnDelayMS", "waitForNetworkRegistration"});

  BRZProgramSettings loaded;
  loaded.Load(dir.Write("old.xml", text), false);
  const BRZControllerSettings &c = loaded.GetControllerSettings();
  EXPECT_FALSE(c.GetConcatenateSentPackets());
  EXPECT_EQ(c.GetCommunicatorSettings().GetMinOffTimeMS(), 1234u);
  EXPECT_EQ(c.GetCommunicatorSettings().GetModemPowerOnDelayMS(), 25000u);
  EXPECT_TRUE(c.GetCommunicatorSettings().GetWaitForNetworkRegistration());
}

TEST(BRZSettings, TheChecksumGuardsTheFile) {
  TempDir dir;
  const std::string file = dir.File("controller.xml");
  BRZControllerSettings saved;
  saved.SetAutoStart(true);
  saved.Save(file, true);
  BRZControllerSettings loaded;
  loaded.Load(file, true);
  EXPECT_TRUE(loaded.GetAutoStart());
  Testing::WriteFile(file, Testing::ReadFile(file) + " ");
  BRZControllerSettings refused;
  refused.Load(file, true);
  EXPECT_FALSE(refused.GetAutoStart());
}

TEST(BRZStatistics, AFreshRecordAndWhatEqualityIgnores) {
  BRZCommunicator::Statistics fresh;
  EXPECT_EQ(fresh.ToString(),
            "communicating=false networkOK=false accessOK=false model='' serialNum='' simNum='' "
            "numSent=0 numReceived=0 numSessions=0 numSessionsSuccessful=0 realiable=false");
  BRZCommunicator::Statistics other = fresh;
  other.reliable = true;
  other.networkLossTime = 42;
  EXPECT_EQ(other, fresh);
  other.numSessions = 1;
  EXPECT_NE(other, fresh);
}

TEST(BRZStatistics, ReliableAfterANetworkLossOnlyOnceTheGraceHasPassed) {
  BRZCommunicator::Statistics record;
  record.communicating = record.accessOK = true;
  record.networkOK = false;
  record.networkLossTime = 1000;
  record.UpdateReliable(1000 + 600, 600);
  EXPECT_FALSE(record.reliable);
  record.UpdateReliable(1000 + 601, 600);
  EXPECT_TRUE(record.reliable);
  record.accessOK = false;
  record.UpdateReliable(1000 + 601, 600);
  EXPECT_FALSE(record.reliable);
  record.accessOK = true;
  record.communicating = false;
  record.networkOK = true;
  record.UpdateReliable(0, 600);
  EXPECT_FALSE(record.reliable);
}

} // namespace
} // namespace Brinewright::Burstqueue
