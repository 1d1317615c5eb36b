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

class NereonControllerSettingsTest : public TempDirTest {
protected:
  // A saved default file with the interval element set to the given text.
  std::string FileWithInterval(const std::string &minutes) {
    const std::string path = tmp.File("controller.xml");
    NereonControllerSettings().Save(path);
    std::string text = ReadFile(path);
    const std::string element = "<seaStateInterval>30</seaStateInterval>";
    const auto at = text.find(element);
    EXPECT_NE(at, std::string::npos);
    text.replace(at, element.size(), "<seaStateInterval>" + minutes + "</seaStateInterval>");
    WriteFile(path, text);
    return path;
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

TEST_F(NereonControllerSettingsTest, IntervalOutsideOneToSixtyIsRefusedOnSave) {
  const std::string path = tmp.File("controller.xml");
  for (int minutes : {0, 61}) {
    NereonControllerSettings settings;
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
  EXPECT_EQ(ReadFile(again), ReadFile(path));
}
