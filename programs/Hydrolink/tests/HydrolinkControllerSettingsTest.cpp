/*
 * Saves controller settings to XML and loads them back, both in the current format and in an older
 * one without privilege levels. The older file is made by editing a freshly saved one, so these
 * tests depend on the element names and on the class version attribute in the text.
 */
#include "HydrolinkControllerSettings.h"

#include "TarvoTesting/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>

using Brinewright::Hydrolink::HydrolinkControllerSettings;
using Brinewright::Testing::ReadFile;

namespace {

TEST(HydrolinkControllerSettingsTest, DefaultsRoundTrip) {
  Brinewright::Testing::TempDir dir;
  HydrolinkControllerSettings().Save(dir.File("c.xml"));
  const std::string text = ReadFile(dir.File("c.xml"));
  EXPECT_NE(text.find("<retryNoResponse>1</retryNoResponse>"), std::string::npos) << text;
  HydrolinkControllerSettings loaded;
  // Differs from the saved default of 3, so the check below passes only if Load really overwrites
  // the field.
  loaded.SetMaxTries(9);
  loaded.SetPowerOnVerb("");
  loaded.Load(dir.File("c.xml"));
  EXPECT_EQ(loaded.GetMaxTries(), 3u);
  EXPECT_EQ(loaded.GetPowerOnVerb(), "echo 'Power On Verb'");
  EXPECT_EQ(loaded.GetSymLinkName(), "thelink");
  EXPECT_EQ(loaded.GetPowerOnTimeoutMS(), 45000u);
  EXPECT_TRUE(loaded.GetRetryNoResponse());
  EXPECT_EQ(loaded.GetRangeTelemetryEventSettings().GetName(), "HydrolinkRangeTelemetry");
  EXPECT_EQ(loaded.GetEveryMinutePrivilege(), 1000u);
}

TEST(HydrolinkControllerSettingsTest, VersionOneFileLoadsTheDefaultPrivileges) {
  Brinewright::Testing::TempDir dir;
  HydrolinkControllerSettings written;
  // None of these levels is a default; if one survived the editing below, the checks at the end
  // would show it.
  written.SetStartingPrivilege(7);
  written.SetDefaultPrivilege(8);
  written.SetEveryMinutePrivilege(9);
  written.SetPowerOffVerb("");
  written.Save(dir.File("c.xml"));
  std::string text = ReadFile(dir.File("c.xml"));
  // The same file as the class wrote it before the privilege levels came.
  text = std::regex_replace(
      text, std::regex("<startingPrivilege>[\\s\\S]*</everyMinutePrivilege>\\s*"), "");
  // The replacement is group 01 followed by a literal 1, which turns version 2 into 1. Written as
  // $11 it could be read as group 11.
  text = std::regex_replace(text, std::regex("(class_id=\"0\" tracking_level=\"0\" version=\")2"),
                            "$011");
  // Guards the test itself: if the element names change, the expression above matches nothing and
  // the file would not be an old one.
  ASSERT_EQ(text.find("Privilege"), std::string::npos) << text;
  std::ofstream(dir.File("old.xml")) << text;
  HydrolinkControllerSettings loaded;
  loaded.Load(dir.File("old.xml"));
  EXPECT_EQ(loaded.GetStartingPrivilege(), 0u);
  EXPECT_EQ(loaded.GetDefaultPrivilege(), 0u);
  EXPECT_EQ(loaded.GetEveryMinutePrivilege(), 1000u);
  EXPECT_EQ(loaded.GetPowerOffVerb(), "");
}

} // namespace
