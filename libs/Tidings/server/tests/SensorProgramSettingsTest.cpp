/*
 * Checks that a sensor program's settings survive being saved to XML and loaded again, with and
 * without a digest, and that a failed load leaves the object as it was. Each load goes into an
 * object whose values differ from the expected result, so a changed field that the load skips
 * shows up. ExpectSame does the comparing, and ChangedProgramSettings supplies the values that
 * differ from the defaults.
 */
#include "Tidings/server/SensorProgramSettings.h"

#include "TarvoTesting/Fixtures.h"

#include <fstream>
#include <gtest/gtest.h>

using namespace Brinewright;
using Brinewright::Tidings::EventSettings;
using Brinewright::Tidings::SensorProgramSettings;

namespace {

class SensorProgramSettingsTest : public Brinewright::Testing::TempDirTest {};

// Compares field by field without stopping, so one call reports every difference. A setting added
// to the class needs a line here, or the tests that rely on this will not notice its loss.
void ExpectSame(const SensorProgramSettings &a, const SensorProgramSettings &b) {
  EXPECT_EQ(a.GetServerName(), b.GetServerName());
  EXPECT_EQ(a.GetServerKind(), b.GetServerKind());
  EXPECT_EQ(a.GetSoftwareVersion(), b.GetSoftwareVersion());
  EXPECT_EQ(a.GetLoggerSettings(), b.GetLoggerSettings());
  EXPECT_EQ(a.GetCommandCompleteEvent(), b.GetCommandCompleteEvent());
  EXPECT_EQ(a.GetGPSEvent(), b.GetGPSEvent());
  EXPECT_EQ(a.GetShutdownEvent(), b.GetShutdownEvent());
  EXPECT_EQ(a.GetEventTransceiverSettings(), b.GetEventTransceiverSettings());
  EXPECT_EQ(a.GetRegistrarClientSettings(), b.GetRegistrarClientSettings());
}

// Changes the server name, kind, version and GPS event; the other settings keep their defaults, so
// comparing with this object tells nothing about whether they were loaded.
SensorProgramSettings ChangedProgramSettings() {
  SensorProgramSettings settings;
  settings.SetServerName("Magnetometer");
  settings.SetServerKind("driver");
  settings.SetSoftwareVersion(SensorProgramSettings::Version(2, 10, 3));
  // The empty name has to come back empty after a load, not as the default "GPSSample".
  settings.SetGPSEvent(EventSettings("", "GPSSample", "Brinewright-Pelm"));
  return settings;
}

} // namespace

TEST(SensorProgramVersion, ToString) {
  const struct {
    int first, second, third;
    const char *text;
  } cases[] = {
      {3, 0, 12, "3.0.12"}, {1, 2, 0, "1.2.0"}, {0, 0, 0, "0.0.0"}, {-1, 2, -3, "-1.2.-3"}};
  for (const auto &c : cases)
    EXPECT_EQ(SensorProgramSettings::Version(c.first, c.second, c.third).ToString(), c.text);
}

TEST_F(SensorProgramSettingsTest, DefaultsSurviveARoundTrip) {
  const SensorProgramSettings defaults;
  EXPECT_EQ(defaults.GetServerName(), "serverName");
  EXPECT_EQ(defaults.GetServerKind(), "");
  EXPECT_EQ(defaults.GetSoftwareVersion().ToString(), "0.0.0");
  EXPECT_EQ(defaults.GetCommandCompleteEvent(),
            EventSettings("CommandComplete", "SendCommandCompleteEvent", "Brinewright-Pelm"));
  EXPECT_EQ(defaults.GetGPSEvent(), EventSettings("GPSSample", "GPSSample", "Brinewright-Pelm"));
  EXPECT_EQ(defaults.GetShutdownEvent(),
            EventSettings("Shutdown", "EventBase", "Brinewright-Pelm"));

  const std::string path = tmp.File("settings.xml");
  defaults.Save(path, false);
  // Starts from changed values, so that defaults found afterwards can only come from the file.
  SensorProgramSettings loaded = ChangedProgramSettings();
  loaded.Load(path, false);
  ExpectSame(loaded, defaults);

  const std::string text = Brinewright::Testing::ReadFile(path);
  std::size_t position = 0;
  for (const char *element :
       {"<serverName>", "<serverKind>", "<softwareVersion", "<majorVer>", "<minorVer>",
        "<subminorVer>", "<loggerSettings", "<commandCompleteEvent", "<gpsEvent", "<shutdownEvent",
        "<eventTransceiverSettings", "<registrarClientSettings"}) {
    // Each search starts where the last element was found, so the list also fixes the order: a
    // serverKind placed before serverName would not be found. Entries without a closing bracket
    // also match elements with attributes.
    const std::size_t found = text.find(element, position);
    ASSERT_NE(found, std::string::npos) << element << " missing or out of order";
    position = found;
  }
}

TEST_F(SensorProgramSettingsTest, ChangedSettingsWithDigestAndAnEmptyGPSEventName) {
  const std::string path = tmp.File("settings.xml");
  ChangedProgramSettings().Save(path, true);
  SensorProgramSettings loaded;
  loaded.Load(path, true);
  ExpectSame(loaded, ChangedProgramSettings());
  EXPECT_EQ(loaded.GetGPSEvent().GetName(), "");
}

TEST_F(SensorProgramSettingsTest, DigestMismatchRaisesAndChangesNothing) {
  const std::string path = tmp.File("settings.xml");
  ChangedProgramSettings().Save(path, true);
  // The added XML comment changes the bytes but no setting, so only the digest can object to it.
  std::ofstream(path, std::ios::app) << "<!-- edited -->\n";
  SensorProgramSettings settings;
  EXPECT_THROW(settings.Load(path, true), std::runtime_error);
  ExpectSame(settings, SensorProgramSettings());
  // Without the check the edited file loads.
  settings.Load(path, false);
  EXPECT_EQ(settings.GetServerName(), "Magnetometer");
}

TEST_F(SensorProgramSettingsTest, EmptyFileGetsDefaultsAndBrokenFileChangesNothing) {
  const std::string empty = tmp.Write("empty.xml", "");
  SensorProgramSettings settings = ChangedProgramSettings();
  settings.Load(empty, false);
  ExpectSame(settings, SensorProgramSettings());
  // Loading also wrote the defaults into the file that was empty.
  EXPECT_NE(Brinewright::Testing::ReadFile(empty).find("<serverName>serverName</serverName>"),
            std::string::npos);

  // The root element is never closed, so parsing fails after it has begun.
  const std::string broken = tmp.Write("broken.xml", "<?xml version=\"1.0\"?><rootlevel>");
  // The load above reset the object to the defaults, so it is changed again to make an overwrite
  // by the broken file visible.
  settings = ChangedProgramSettings();
  EXPECT_ANY_THROW(settings.Load(broken, false));
  ExpectSame(settings, ChangedProgramSettings());
}
