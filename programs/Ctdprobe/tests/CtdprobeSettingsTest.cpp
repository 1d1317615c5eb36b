// The settings file and the run-time state file.
#include "CtdprobeControllerPersistSettings.h"
#include "CtdprobeProgramSettings.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

#include "TarvoTesting/Fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace Brinewright;
using namespace Brinewright::Ctdprobe;

namespace {

class CtdprobeSettingsTest : public Brinewright::Testing::TempDirTest {};

TEST_F(CtdprobeSettingsTest, EmptySettingsFileIsFilledWithTheDefaults) {
  const std::string file = tmp.Write("Ctdprobe-config.xml", "");
  CtdprobeProgramSettings settings;
  settings.Load(file);
  const std::string text = Brinewright::Testing::ReadFile(file);
  for (const char *element :
       {"<sampleEventSettings", "CtdprobeSample<", "CtdprobeSampleWithDO<", "<sampleFormatCode>8<",
        "<o2SampleFormatCode>9<", "TelemetryChangedEvent<", "<defaultOutputFormatter>basic<",
        "<persistentXMLFileName></persistentXMLFileName>", "<powerOffVerb></powerOffVerb>",
        "<serialPortSettings"})
    EXPECT_NE(std::string::npos, text.find(element)) << element;
  EXPECT_EQ("CtdprobeSampleEvent", settings.GetO2SampleEventSettings().GetTypeName());
  EXPECT_EQ("Brinewright-Pelm", settings.GetTelemetryChangedEventSettings().GetDomainName());
}

TEST_F(CtdprobeSettingsTest, SavedFileLoadsWithoutAnUpgrade) {
  CtdprobeProgramSettings settings;
  CtdprobeControllerSettings controller = settings.GetControllerSettings();
  controller.SetPersistentXMLFileName("state.xml");
  settings.SetControllerSettings(controller);
  settings.SetSampleFormatCode(18);
  settings.Save(tmp.File("Ctdprobe-config.xml"));
  CtdprobeProgramSettings loaded;
  loaded.Load(tmp.File("Ctdprobe-config.xml"));
  EXPECT_EQ(18u, loaded.GetSampleFormatCode());
  EXPECT_EQ("state.xml", loaded.GetControllerSettings().GetPersistentXMLFileName());
  EXPECT_FALSE(std::filesystem::exists(tmp.File("Ctdprobe-config.xml.upgraded")));
}

TEST_F(CtdprobeSettingsTest, StateFileNeedsItsChecksum) {
  CtdprobeControllerPersistSettings state;
  state.SetLoggingEnabled(false);
  state.SetSamplePeriodSec(30);
  state.Save(tmp.File("state.xml"));
  const std::string text = Brinewright::Testing::ReadFile(tmp.File("state.xml"));
  EXPECT_NE(std::string::npos, text.find("<autoRunStr>false</autoRunStr>"));
  EXPECT_NE(std::string::npos, text.find("<loggingEnabledStr>false</loggingEnabledStr>"));

  CtdprobeControllerPersistSettings loaded(tmp.File("state.xml"));
  loaded.Load();
  EXPECT_EQ(30u, loaded.GetSamplePeriodSec());
  EXPECT_FALSE(loaded.GetLoggingEnabled());

  // A hand-written value outside the setters' range with a matching checksum is taken.
  std::string zero = text;
  zero.replace(zero.find("<samplePeriodSec>30<"), 20, "<samplePeriodSec>0<");
  Brinewright::Testing::WriteFile(tmp.File("state.xml"), zero);
  EXPECT_THROW(loaded.Load(), std::runtime_error) << "the checksum no longer matches";
  EXPECT_EQ(60u, loaded.GetSamplePeriodSec()) << "defaults after a failed load";
  TarvoFramework::CreateBoostXmlMD5(tmp.File("state.xml"), true);
  loaded.Load();
  EXPECT_EQ(0u, loaded.GetSamplePeriodSec());

  std::filesystem::remove(tmp.File("state.xml.md5"));
  EXPECT_THROW(loaded.Load(), std::runtime_error);
}

} // namespace
