/*
 * Checks how the two settings classes go to XML files and come back: the defaults, round trips,
 * files of class versions 5 and 6, and the checksum of the persistent file. Each test works on a
 * path in the fixture's temporary directory, and the older forms are made by saving a default
 * object and cutting its text. A loaded object is then read through its getters, and the directory
 * is searched for the files that saving or loading leaves beside the XML.
 */
#include "FixwatchLib/FixwatchSettings.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

#include "TarvoTesting/Fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace Brinewright;
using namespace Brinewright::FixwatchLib;
using Brinewright::Testing::ReadFile;
using Brinewright::Testing::WriteFile;

namespace {

class FixwatchSettingsTest : public Brinewright::Testing::TempDirTest {
protected:
  // The current file with the elements from `first` through the end of `last` cut out and
  // the class version replaced: the form an older program wrote.
  std::string OlderFile(int version, const std::string &first, const std::string &last) {
    // Saving goes to `file` itself, so the caller has to write the returned text back before
    // loading it.
    FixwatchSettings defaults;
    defaults.Save(file);
    std::string text = ReadFile(file);
    // The name has no closing bracket here, so a prefix such as "systemGPSOffline" is enough to
    // find the opening tag.
    const std::size_t from = text.find("<" + first);
    // The 3 counts "</" and ">", which puts `to` just past the closing tag.
    const std::size_t to = text.find("</" + last + ">") + last.size() + 3;
    text.erase(from, to - from);
    // This has to match the saved text exactly. Once the class version moves on from 7, find
    // returns npos and replace throws std::out_of_range.
    const std::string current = "tracking_level=\"0\" version=\"7\"";
    text.replace(text.find(current), current.size(),
                 "tracking_level=\"0\" version=\"" + std::to_string(version) + "\"");
    return text;
  }

  std::string file = tmp.File("Fixwatch-config.xml");
};

TEST_F(FixwatchSettingsTest, AnEmptyFileIsFilledWithTheDefaults) {
  WriteFile(file, "");
  FixwatchSettings settings;
  settings.Load(file);
  EXPECT_EQ(settings.GetMaxString(), 1000u);
  EXPECT_EQ(settings.GetReadTimeout(), boost::posix_time::milliseconds(25));
  EXPECT_EQ(settings.GetServerName(), "Fixwatch");
  EXPECT_EQ(settings.GetServerKind(), "");
  EXPECT_TRUE(settings.GetDateSetDirectly());
  EXPECT_EQ(settings.GetDateVerb(), "sudo -n date --utc {mm}{dd}{HH}{MM}{yyyy}.{SS}");
  EXPECT_EQ(settings.GetHardwareClockVerb(), "sudo -n hwclock -w");
  EXPECT_EQ(settings.GetDefaultOutputFileName(), "sensor.out");
  EXPECT_EQ(settings.GetDeltaToSetTime(), boost::posix_time::milliseconds(100));
  EXPECT_EQ(settings.GetDeltaToSetHWClock(), boost::posix_time::milliseconds(0));
  EXPECT_EQ(settings.GetRMSAccuracyThreshold(), 50.0);
  EXPECT_EQ(
      settings.GetGPSEventSpecs(),
      (std::vector<GPSEventSpec>{GPSEventSpec(5, "GPSSample"), GPSEventSpec(1, "GPSSample1Sec")}));
  // The spec was built from a number and a name alone; type and domain are filled in for it, and
  // the type stays GPSSample although the name is GPSSample1Sec.
  EXPECT_EQ(settings.GetGPSEventSpecs()[1].eventSettings.GetTypeName(), "GPSSample");
  EXPECT_EQ(settings.GetGPSEventSpecs()[1].eventSettings.GetDomainName(), "Brinewright-Pelm");
  EXPECT_TRUE(settings.GetBaudRates().empty());
  EXPECT_TRUE(settings.GetSetTimeOnPPS());
  EXPECT_EQ(settings.GetPPSGPIO(), 167u);
  // Usable events, not placeholders.
  EXPECT_EQ(settings.GetSystemGPSOnlineSettings(),
            Tidings::EventSettings("SystemGPSOnline", "EventBase", "Brinewright-Pelm"));
  EXPECT_EQ(settings.GetSystemGPSOfflineSettings(),
            Tidings::EventSettings("SystemGPSOffline", "EventBase", "Brinewright-Pelm"));
  EXPECT_EQ(settings.GetHostGPSSettings(),
            Tidings::EventSettings("HostGPSSample", "GPSSample", "Brinewright-Pelm"));
  // The file was empty before Load, so finding the element shows that Load wrote the defaults
  // back.
  EXPECT_NE(ReadFile(file).find("<setTimeOnPPS>true</setTimeOnPPS>"), std::string::npos);
}

TEST_F(FixwatchSettingsTest, ARoundTripWritesNoUpgradedCopy) {
  FixwatchSettings settings;
  // The file holds whole milliseconds: 1900 microseconds are cut to 1, not rounded to 2, and the
  // rest is lost on loading.
  settings.SetReadTimeout(boost::posix_time::microseconds(1900));
  settings.SetBaudRates({4800, 9600});
  settings.Save(file);
  EXPECT_NE(ReadFile(file).find("<readTimeoutMs>1</readTimeoutMs>"), std::string::npos);
  FixwatchSettings loaded;
  loaded.Load(file);
  EXPECT_EQ(loaded.GetReadTimeout(), boost::posix_time::milliseconds(1));
  EXPECT_EQ(loaded.GetBaudRates(), (std::vector<unsigned>{4800, 9600}));
  EXPECT_FALSE(std::filesystem::exists(file + ".upgraded"));
}

TEST_F(FixwatchSettingsTest, OlderVersionsTakeTheirFixedValues) {
  WriteFile(file, OlderFile(6, "systemGPSOffline", "hostGPSEventSettings"));
  FixwatchSettings six;
  // The default name is SystemGPSOnline too; without these other values the check below would pass
  // even if Load left the member untouched.
  six.SetSystemGPSOnlineSettings(Tidings::EventSettings("x", "y", "z"));
  six.Load(file);
  EXPECT_TRUE(six.GetSetTimeOnPPS());
  EXPECT_EQ(six.GetPPSGPIO(), 167u);
  EXPECT_EQ(six.GetSystemGPSOnlineSettings().GetName(), "SystemGPSOnline");
  EXPECT_TRUE(std::filesystem::exists(file + ".upgraded"));

  // The cut now starts at setTimeOnPPS. Version 5 gives false and 0 where a new object has true
  // and 167, so these values belong to the version and are not the defaults.
  WriteFile(file, OlderFile(5, "setTimeOnPPS", "hostGPSEventSettings"));
  FixwatchSettings five;
  five.Load(file);
  EXPECT_FALSE(five.GetSetTimeOnPPS());
  EXPECT_EQ(five.GetPPSGPIO(), 0u);
  EXPECT_EQ(five.GetHostGPSSettings(),
            Tidings::EventSettings("HostGPSSample", "GPSSample", "Brinewright-Pelm"));
  EXPECT_EQ(five.GetSystemGPSOfflineSettings().GetName(), "SystemGPSOffline");
}

TEST_F(FixwatchSettingsTest, SetTimeOnPPSTakesBooleanWords) {
  FixwatchSettings settings;
  settings.Save(file);
  const std::string text = ReadFile(file);
  const std::string element = "<setTimeOnPPS>true</setTimeOnPPS>";
  // Each word goes into a fresh copy of the saved text, since the search for `element` would fail
  // in a text already edited.
  for (const char *word : {"yes", "1", "off"}) {
    std::string edited = text;
    edited.replace(edited.find(element), element.size(),
                   std::string("<setTimeOnPPS>") + word + "</setTimeOnPPS>");
    WriteFile(file, edited);
    FixwatchSettings loaded;
    loaded.Load(file);
    // The std::string makes this a comparison of characters; two bare pointers would be compared
    // by address.
    EXPECT_EQ(loaded.GetSetTimeOnPPS(), std::string(word) != "off") << word;
  }
  std::string bad = text;
  bad.replace(bad.find(element), element.size(), "<setTimeOnPPS>maybe</setTimeOnPPS>");
  WriteFile(file, bad);
  FixwatchSettings loaded;
  EXPECT_ANY_THROW(loaded.Load(file));
}

// The second argument of Load picks how a failure is told: false returns false, true throws.
TEST_F(FixwatchSettingsTest, PersistentFileNeedsItsChecksum) {
  const std::string persistent = tmp.File("Fixwatch-persistent-config.xml");
  FixwatchPersistentSettings settings;
  EXPECT_FALSE(settings.Load(persistent, false)) << "missing";
  settings.SetDefaultOutputFileName("x.out");
  settings.SetAutoStartOutput(true);
  settings.Save(persistent);
  EXPECT_TRUE(std::filesystem::exists(persistent + ".md5"));

  FixwatchPersistentSettings loaded;
  ASSERT_TRUE(loaded.Load(persistent, false));
  EXPECT_EQ(loaded.GetDefaultOutputFileName(), "x.out");
  EXPECT_TRUE(loaded.GetAutoStartOutput());

  // Edited by hand without renewing the checksum: the defaults.
  std::string text = ReadFile(persistent);
  // The replacement has the same length and leaves the XML well formed, so the checksum is what
  // gives the edit away.
  text.replace(text.find("x.out"), 5, "y.out");
  WriteFile(persistent, text);
  EXPECT_FALSE(loaded.Load(persistent, false));
  // `loaded` held true and "x.out" from the good load; a refused file resets them instead of
  // leaving the old values.
  EXPECT_FALSE(loaded.GetAutoStartOutput());
  EXPECT_FALSE(loaded.HaveDefaultOutputFileName());
  EXPECT_ANY_THROW(loaded.Load(persistent, true));

  // Saving again renews both the file and its checksum, so the missing .md5 is the one thing wrong
  // in the last load.
  settings.Save(persistent);
  std::filesystem::remove(persistent + ".md5");
  EXPECT_FALSE(loaded.Load(persistent, false));
}

} // namespace
