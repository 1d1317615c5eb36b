/*
 * Checks how the program's settings load from an empty file, from files of version 1 and 2, and
 * from a path with no file. The tests write a file into the temporary directory, load it into a
 * fresh settings object and look at the values, the exceptions and the files left on disk. Older
 * files are made from the program's own saved output by editing its text, so they follow the
 * current element layout.
 */
#include "NereonProgramSettings.h"

#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/ThrownText.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <stdexcept>

using Brinewright::Nereon::NereonProgramSettings;
using Brinewright::Testing::ReadFile;
using Brinewright::Testing::TempDirTest;
using Brinewright::Testing::ThrownText;
using Brinewright::Testing::WriteFile;
using ::testing::HasSubstr;

namespace {

class NereonProgramSettingsTest : public TempDirTest {
protected:
  std::string File() const { return tmp.File("NereonSensor-config.xml"); }

  // The program's own rendering, recorded at the version given and with
  // or without the GPS event element.
  std::string Rendering(const std::string &version, bool withGPS) {
    // This overwrites the settings file too. Callers pass the returned text to WriteFile, which
    // then replaces the saved file with the edited one.
    NereonProgramSettings().Save(File());
    std::string text = ReadFile(File());
    const std::string versionAttribute = "version=\"2\"";
    const auto at = text.find(versionAttribute);
    EXPECT_NE(at, std::string::npos) << text;
    text.replace(at, versionAttribute.size(), "version=\"" + version + "\"");
    if (!withGPS) {
      const auto start = text.find("<gpsEventSettings");
      const auto end = text.find("</gpsEventSettings>");
      EXPECT_NE(start, std::string::npos);
      // The length runs from the opening tag to just past the closing tag, so the whole element
      // goes.
      text.erase(start, end + std::string("</gpsEventSettings>").size() - start);
    }
    return text;
  }
};

} // namespace

TEST_F(NereonProgramSettingsTest, AnEmptyFileGetsTheDefaults) {
  WriteFile(File(), "");
  NereonProgramSettings settings;
  // Loading an empty file also writes to it: the last check of this test finds the default server
  // name in the file itself.
  settings.Load(File());
  EXPECT_EQ(settings.GetServerName(), "Nereon");
  EXPECT_EQ(settings.GetShutdownEvent().GetName(), "Shutdown");
  for (const auto *events :
       {&settings.GetCommandCompleteEventSettings(), &settings.RawDataEventSettings(),
        &settings.TelemEventSettings(), &settings.GetGPSEventSettings(),
        &settings.DatawellSpectrumEventSettings(), &settings.NDBCSpectrumEventSettings()})
    EXPECT_EQ(events->GetName(), "event-name");
  EXPECT_THAT(ReadFile(File()), HasSubstr("<serverName>Nereon</serverName>"));
}

TEST_F(NereonProgramSettingsTest, AVersionOneFileWithoutGPSEventsLoads) {
  WriteFile(File(), Rendering("1", false));
  NereonProgramSettings settings;
  settings.Load(File());
  EXPECT_EQ(settings.GetGPSEventSettings().GetName(), "event-name");

  // The same text marked as version 2 is refused, so the missing element is tolerated because of
  // the version number.
  WriteFile(File(), Rendering("2", false));
  EXPECT_ANY_THROW(NereonProgramSettings().Load(File()));
}

TEST_F(NereonProgramSettingsTest, AnUpgradedRenderingIsWrittenOnce) {
  const std::string upgraded = File() + ".upgraded";
  WriteFile(File(), Rendering("2", true));
  NereonProgramSettings().Load(File());
  // A file already at version 2 gets no upgraded copy beside it.
  EXPECT_FALSE(boost::filesystem::exists(upgraded));

  WriteFile(File(), Rendering("1", false));
  NereonProgramSettings().Load(File());
  ASSERT_TRUE(boost::filesystem::exists(upgraded));
  const auto written = boost::filesystem::last_write_time(upgraded);
  // Moving the time back 100 seconds makes a second write visible even where file times are too
  // coarse to tell two quick writes apart.
  boost::filesystem::last_write_time(upgraded, written - 100);
  NereonProgramSettings().Load(File());
  EXPECT_EQ(boost::filesystem::last_write_time(upgraded), written - 100);
  EXPECT_THAT(ReadFile(upgraded), HasSubstr("<gpsEventSettings"));
}

TEST_F(NereonProgramSettingsTest, AMissingFileIsAnError) {
  EXPECT_THAT(ThrownText<std::invalid_argument>([&] { NereonProgramSettings().Load(File()); }),
              HasSubstr("could not read the size for '" + File() + "'"));
}
