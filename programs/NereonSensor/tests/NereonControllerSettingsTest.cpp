/*
 * Checks the limits that the controller settings keep when they are loaded from or saved to an XML
 * file. The load tests save the defaults, swap the text of one element and load the result, so
 * that the one changed value decides the outcome. A value just outside its range must throw
 * std::invalid_argument with an exact text, and the values at both ends must load. The last test
 * saves, loads and saves again, and compares the two files.
 */
#include "NereonControllerSettings.h"

#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/ThrownText.h"

#include <gtest/gtest.h>

#include <stdexcept>

using Brinewright::Nereon::NereonControllerSettings;
using Brinewright::Testing::ReadFile;
using Brinewright::Testing::TempDirTest;
using Brinewright::Testing::ThrownText;
using Brinewright::Testing::WriteFile;

namespace {

// Both helpers write to the same path, so a file has to be loaded before the next one is made.
class NereonControllerSettingsTest : public TempDirTest {
protected:
  // A saved default file with one element's text replaced.
  std::string FileWith(const std::string &name, const std::string &defaultText,
                       const std::string &value) {
    const std::string path = tmp.File("controller.xml");
    NereonControllerSettings().Save(path);
    std::string text = ReadFile(path);
    // The default text is part of what is searched for, so the callers depend on the defaults 30
    // and 120. When a default changes, the element is not found, the expectation fails and replace
    // throws std::out_of_range.
    const std::string element = "<" + name + ">" + defaultText + "</" + name + ">";
    const auto at = text.find(element);
    EXPECT_NE(at, std::string::npos);
    text.replace(at, element.size(), "<" + name + ">" + value + "</" + name + ">");
    WriteFile(path, text);
    return path;
  }
  std::string FileWithInterval(const std::string &minutes) {
    return FileWith("seaStateInterval", "30", minutes);
  }
};

const char *const rangeError = "seaStateInterval valid range is 1-60";

} // namespace

TEST_F(NereonControllerSettingsTest, DefaultsPassTheControllerChecks) {
  const NereonControllerSettings settings;
  EXPECT_EQ(settings.GetPowerOnVerb(), "echo 'Power On Verb'");
  EXPECT_EQ(settings.GetPowerOffVerb(), "echo 'Power Off Verb'");
  EXPECT_EQ(settings.GetPowerOnDelaySeconds(), 120u);
  EXPECT_EQ(settings.GetNoResponseTries(), 1);
  EXPECT_TRUE(settings.outFileName.empty());
  EXPECT_TRUE(settings.recordFileName.empty());
  // At two samples a second a minute holds 120. Both the report interval and the collecting time
  // must have room for all the samples, or the controller's constructor refuses the settings.
  const unsigned needed = settings.numSpectra * settings.samplesPerSpectrum;
  EXPECT_LE(needed, 120u * settings.seaStateInterval);
  EXPECT_LE(needed, 120u * settings.collectingDuration);
}

TEST_F(NereonControllerSettingsTest, IntervalOutsideOneToSixtyIsRefusedOnLoad) {
  for (const char *minutes : {"0", "61"}) {
    NereonControllerSettings settings;
    EXPECT_EQ(ThrownText<std::invalid_argument>([&] { settings.Load(FileWithInterval(minutes)); }),
              rangeError)
        << minutes;
  }
  for (int minutes : {1, 60}) {
    NereonControllerSettings settings;
    settings.Load(FileWithInterval(std::to_string(minutes)));
    EXPECT_EQ(settings.seaStateInterval, minutes);
  }
}

TEST_F(NereonControllerSettingsTest, PowerOnDelayOutsideItsRangeIsRefusedOnLoad) {
  const std::string range = "powerOnDelaySeconds must be a number from 0 to 3600, not ";
  // 4294967295 is what -1 becomes in 32 unsigned bits. The message has to repeat each text as it
  // stands in the file, so a negative value must not be wrapped round before it is checked.
  for (const char *seconds : {"-1", "3601", "4294967295"}) {
    NereonControllerSettings settings;
    EXPECT_EQ(ThrownText<std::invalid_argument>(
                  [&] { settings.Load(FileWith("powerOnDelaySeconds", "120", seconds)); }),
              range + seconds);
  }
  for (unsigned seconds : {0u, 3600u}) {
    NereonControllerSettings settings;
    settings.Load(FileWith("powerOnDelaySeconds", "120", std::to_string(seconds)));
    EXPECT_EQ(settings.GetPowerOnDelaySeconds(), seconds);
  }
}

TEST_F(NereonControllerSettingsTest, IntervalOutsideOneToSixtyIsRefusedOnSave) {
  const std::string path = tmp.File("controller.xml");
  for (int minutes : {0, 61}) {
    NereonControllerSettings settings;
    // The setter takes 0 and 61 without complaint; the range is enforced by Save, with the same
    // text as on load.
    settings.SetSeaStateInterval(minutes);
    EXPECT_EQ(ThrownText<std::invalid_argument>([&] { settings.Save(path); }), rangeError)
        << minutes;
  }
}

TEST_F(NereonControllerSettingsTest, StoredOnlyValuesSurviveAndChangeNothingElse) {
  NereonControllerSettings settings;
  settings.includeBadSamples = true;
  settings.SetErrorThreshold(17);
  settings.SetSmoothing(1);
  settings.SetSpectrumFileName("spec.txt");
  const std::string path = tmp.File("controller.xml");
  settings.Save(path);

  NereonControllerSettings loaded;
  loaded.Load(path);
  EXPECT_TRUE(loaded.includeBadSamples);
  EXPECT_EQ(loaded.errorThreshold, 17);
  EXPECT_EQ(loaded.smoothing, 1);
  EXPECT_EQ(loaded.spectrumFileName, "spec.txt");
  const std::string again = tmp.File("again.xml");
  loaded.Save(again);
  // The second file is written from what Load read back, so a stored value that Load dropped or
  // changed would show up as a difference, also in the fields not checked one by one above.
  EXPECT_EQ(ReadFile(again), ReadFile(path));
}
