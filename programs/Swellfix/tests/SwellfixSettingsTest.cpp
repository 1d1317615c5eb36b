/*
 * Checks how both kinds of settings go to XML files and back, by saving an object, editing the
 * text on disk and loading it again. The second argument of Load differs between them. For
 * SwellfixProgramSettings it asks for the checksum to be verified, and a mismatch throws.
 * SwellfixControllerPersistSettings checks even when it is false, then returns false and takes the
 * defaults, while true turns a missing checksum into an exception.
 */
#include "SwellfixControllerPersistSettings.h"
#include "SwellfixProgramSettings.h"

#include "TarvoTesting/Scoped.h"
#include "TarvoTesting/TempDir.h"
#include "TarvoTesting/ThrownText.h"

#include <boost/algorithm/string/replace.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

using namespace Brinewright::Swellfix;
using Brinewright::Testing::ReadFile;
using Brinewright::Testing::TempDir;

namespace {

// A settings file of all defaults with one element's text replaced.
std::string WriteSettings(const TempDir &dir, const std::string &element,
                          const std::string &value) {
  const std::string file = dir.File("Swellfix-config.xml");
  SwellfixProgramSettings().Save(file, false);
  std::string text = ReadFile(file);
  const std::string defaultElement = "<" + element + ">";
  const std::size_t start = text.find(defaultElement);
  // EXPECT and not ASSERT, because ASSERT works only in functions that return void.
  EXPECT_NE(start, std::string::npos) << element;
  const std::size_t end = text.find("</" + element + ">", start);
  // Replaces just the text between the tags. For "<lfnr>4</lfnr>" the closing tag begins 7 after
  // the start and the opening tag is 6 long, so one character, the "4", is replaced.
  text.replace(start + defaultElement.size(), end - start - defaultElement.size(), value);
  Brinewright::Testing::WriteFile(file, text);
  return file;
}

// The written value is text because it goes into the file as it stands; the loaded one is the
// number expected after Load.
struct LimitCase {
  const char *element;
  const char *written;
  int loaded;
};

class LoadLimits : public ::testing::TestWithParam<LimitCase> {};

} // namespace

TEST_P(LoadLimits, OutOfRangeWaveParametersTakeTheirFallback) {
  TempDir dir;
  const LimitCase &c = GetParam();
  SwellfixProgramSettings settings;
  settings.Load(WriteSettings(dir, c.element, c.written), false);
  const SwellfixControllerSettings &controller = settings.GetControllerSettings();
  const std::string element = c.element;
  // Whatever is neither lfnr nor nStdDev is compared with RC, so a table row for a further element
  // needs its own branch here.
  const int loaded = element == "lfnr"      ? controller.lfnr
                     : element == "nStdDev" ? controller.nStdDev
                                            : controller.RC;
  EXPECT_EQ(loaded, c.loaded) << c.element << " " << c.written;
}

// The rows stand on both sides of the limits: lfnr keeps 1 and 10, nStdDev keeps 3, and RC keeps 0
// and has no upper limit up to 500. The fallback need not be the default: lfnr falls back to 2 and
// nStdDev to 5, while an untouched file gives 4 and 10.
INSTANTIATE_TEST_SUITE_P(Table, LoadLimits,
                         ::testing::Values(LimitCase{"lfnr", "0", 2}, LimitCase{"lfnr", "11", 2},
                                           LimitCase{"lfnr", "10", 10}, LimitCase{"lfnr", "1", 1},
                                           LimitCase{"nStdDev", "2", 5},
                                           LimitCase{"nStdDev", "11", 5},
                                           LimitCase{"nStdDev", "3", 3}, LimitCase{"RC", "-1", 20},
                                           LimitCase{"RC", "0", 0}, LimitCase{"RC", "500", 500}),
                         [](const ::testing::TestParamInfo<LimitCase> &info) {
                           // Names of parameterised tests may hold only letters, digits and
                           // underscores, so "-1" for RC becomes RC_minus1.
                           std::string written = info.param.written;
                           if (written[0] == '-')
                             written.replace(0, 1, "minus");
                           return std::string(info.param.element) + "_" + written;
                         });

// Unlike a number out of range, which is replaced, a word that is no boolean makes Load throw.
TEST(SwellfixProgramSettingsTest, ABooleanWordOutsideTheListFailsTheWholeLoad) {
  TempDir dir;
  SwellfixProgramSettings settings;
  // Named with the file and the element, as any other bad value.
  EXPECT_THROW(settings.Load(WriteSettings(dir, "enableTelemEvent", "maybe"), false),
               std::runtime_error);
}

TEST(SwellfixProgramSettingsTest, AnyAcceptedBooleanWordIsRead) {
  TempDir dir;
  SwellfixProgramSettings settings;
  settings.Load(WriteSettings(dir, "enableRawDataEvent", "yes"), false);
  EXPECT_TRUE(settings.GetControllerSettings().enableRawDataEvent);
}

TEST(SwellfixProgramSettingsTest, AnEmptyFileIsFilledWithTheDefaults) {
  TempDir dir;
  const std::string file = dir.Write("Swellfix-config.xml", "");
  SwellfixProgramSettings settings;
  // Set to something other than the default, so that the check below shows Load resetting the
  // object and not merely leaving it alone.
  settings.GetSensorProgramSettings().SetServerName("changed");
  settings.Load(file, false);

  EXPECT_EQ(settings.GetSensorProgramSettings().GetServerName(), "Swellfix");
  EXPECT_EQ(settings.SwellfixTelemEventSettings().GetName(), "event-name");
  EXPECT_EQ(settings.SwellfixRawDataEventSettings().GetName(), "event-name");
  EXPECT_EQ(settings.SwellfixSpectrumEventSettings().GetName(), "event-name");
  const SwellfixControllerSettings &controller = settings.GetControllerSettings();
  EXPECT_EQ(controller.samplingFrequency1000, 4000u);
  EXPECT_EQ(controller.seaStateInterval, 30);
  EXPECT_EQ(controller.lfnr, 4);
  EXPECT_EQ(controller.nStdDev, 10);
  EXPECT_EQ(controller.RC, 20);
  EXPECT_TRUE(controller.enableTelemEvent);
  EXPECT_FALSE(controller.enableSpectrumEvent);

  // Load also writes the defaults back into the empty file, so they can be found and edited there.
  const std::string text = ReadFile(file);
  EXPECT_NE(text.find("<serverName>Swellfix</serverName>"), std::string::npos);
  EXPECT_NE(text.find("<enableTelemEvent>true</enableTelemEvent>"), std::string::npos);
  const std::size_t telem = text.find("<telemEventSettings");
  const std::size_t spectrum = text.find("<spectrumEventSettings");
  // The order of the sections in the file is fixed too: controller, raw data, telemetry, spectrum.
  EXPECT_LT(text.find("<controllerSettings"), text.find("<rawDataEventSettings"));
  EXPECT_LT(text.find("<rawDataEventSettings"), telem);
  EXPECT_LT(telem, spectrum);
}

TEST(SwellfixProgramSettingsTest, AMissingFileFailsTheLoad) {
  TempDir dir;
  SwellfixProgramSettings settings;
  // A missing file is an error, in contrast to an empty one, which is filled.
  EXPECT_THROW(settings.Load(dir.File("Swellfix-config.xml"), false), std::invalid_argument);
}

TEST(SwellfixProgramSettingsTest, AVerifiedLoadRefusesAFileItsChecksumDoesNotMatch) {
  TempDir dir;
  const std::string file = dir.File("Swellfix-config.xml");
  SwellfixProgramSettings saved;
  saved.GetSensorProgramSettings().SetServerName("Stored");
  saved.Save(file, true);
  SwellfixProgramSettings settings;
  // The untouched file has to pass first; otherwise the refusal below would not prove that the
  // edit caused it.
  settings.Load(file, true);
  EXPECT_EQ(settings.GetSensorProgramSettings().GetServerName(), "Stored");

  std::string text = ReadFile(file);
  // The edit leaves well-formed XML with a valid name, so nothing but the checksum can give it
  // away.
  boost::algorithm::replace_first(text, "Stored", "Edited");
  Brinewright::Testing::WriteFile(file, text);
  SwellfixProgramSettings refused;
  EXPECT_EQ(Brinewright::Testing::ThrownText([&] { refused.Load(file, true); }),
            "MD5 check of " + file + " failed");
  // The refused object still has its default name, neither "Stored" nor "Edited": nothing of the
  // file was taken over.
  EXPECT_EQ(refused.GetSensorProgramSettings().GetServerName(), "Swellfix");
}

TEST(SwellfixPersistSettingsTest, SaveWritesTheFileAndItsChecksumAndLoadReadsThemBack) {
  TempDir dir;
  const std::string file = dir.File("Swellfix-persist-config.xml");
  SwellfixControllerPersistSettings saved;
  // All three values differ from the defaults (false, 30 and 0), so a Load that read nothing could
  // not pass.
  saved.SetAutoStart(true);
  saved.SetPeriodMinutes(45);
  saved.SetInputType(7);
  saved.Save(file);
  EXPECT_NE(ReadFile(file).find("<autoStart>true</autoStart>"), std::string::npos);
  // The checksum lies beside the settings in a file with ".md5" added to the name, and its text
  // names the settings file.
  EXPECT_NE(ReadFile(file + ".md5").find("Swellfix-persist-config.xml"), std::string::npos);

  SwellfixControllerPersistSettings loaded;
  EXPECT_TRUE(loaded.Load(file, false));
  EXPECT_TRUE(loaded.GetAutoStart());
  EXPECT_EQ(loaded.GetPeriodMinutes(), 45);
  EXPECT_EQ(loaded.GetInputType(), 7);
}

TEST(SwellfixPersistSettingsTest, AMissingOrMismatchingChecksumGivesTheDefaults) {
  TempDir dir;
  const std::string file = dir.File("Swellfix-persist-config.xml");
  SwellfixControllerPersistSettings saved;
  saved.SetAutoStart(true);
  saved.SetPeriodMinutes(60);
  saved.Save(file);

  std::string text = ReadFile(file);
  boost::algorithm::replace_first(text, "60", "90");
  Brinewright::Testing::WriteFile(file, text);
  SwellfixControllerPersistSettings mismatching;
  // Three outcomes can be told apart: 90 would mean that the edited file was read, 99 that the
  // object was left as it was, and 30 that the defaults were set.
  mismatching.SetPeriodMinutes(99);
  EXPECT_FALSE(mismatching.Load(file, false));
  EXPECT_FALSE(mismatching.GetAutoStart());
  EXPECT_EQ(mismatching.GetPeriodMinutes(), 30);
  EXPECT_EQ(mismatching.GetInputType(), 0);

  // Now the settings file stays and only its checksum goes, which must count as a failure just
  // like a mismatch.
  std::remove((file + ".md5").c_str());
  SwellfixControllerPersistSettings missing;
  missing.SetAutoStart(true);
  EXPECT_FALSE(missing.Load(file, false));
  EXPECT_FALSE(missing.GetAutoStart());
  // The same state on disk, but with true as the second argument Load throws instead of returning
  // false.
  EXPECT_THROW(missing.Load(file, true), std::runtime_error);
}

TEST(SwellfixPersistSettingsTest, ASideFileThatCannotBeWrittenMakesSaveThrow) {
  TempDir dir;
  const std::string file = dir.File("Swellfix-persist-config.xml");
  // A directory in the place of the checksum file cannot be opened for writing even by root, whom
  // file permissions would not stop.
  std::filesystem::create_directory(file + ".md5");
  EXPECT_EQ(
      Brinewright::Testing::ThrownText([&] { SwellfixControllerPersistSettings().Save(file); }),
      "MD5 could not be created for " + file);
}
