/*
 * Exercises EcoSensorSettings as a pair of conversions, object to XML file and back, with real
 * files in a TempDir made afresh by each test that needs one. Most checks compare the text of
 * whole saved files, so one comparison covers every element that Save writes; getters then pin
 * down individual values. Load treats its input in distinct ways: a missing file throws, an empty
 * one is filled with the defaults, and a truncated one throws while the object keeps its earlier
 * value. The tests share no state and can run in any order.
 */
#include "OpticsLib/EcoSensorSettings.h"

#include "TarvoTesting/TempDir.h"
#include "TarvoTesting/ThrownText.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Brinewright::EcoSensorLib;
using boost::posix_time::microseconds;
using boost::posix_time::milliseconds;
using Brinewright::Testing::ReadFile;
using Brinewright::Testing::TempDir;
using Brinewright::Testing::ThrownText;

namespace {

// Returns the exact text that Save wrote. The file stays in the temporary directory under the
// given name, and some tests load it again from there, so names within one test must differ unless
// overwriting is meant.
std::string Saved(const EcoSensorSettings &settings, const TempDir &temp, const std::string &name) {
  settings.Save(temp.File(name));
  return ReadFile(temp.File(name));
}

} // namespace

TEST(EcoSensorSettingsTest, AMissingFileNamesTheSystemError) {
  TempDir temp;
  // File only builds a path, whereas Write also creates the file; Load therefore finds nothing
  // here and reports errno 2.
  const std::string path = temp.File("absent.xml");
  EcoSensorSettings settings;
  EXPECT_EQ(ThrownText<std::invalid_argument>([&] { settings.Load(path); }),
            "EcoSensorSettings::Load: could not stat '" + path + "' (errno=2 '" + std::strerror(2) +
                "')");
}

TEST(EcoSensorSettingsTest, AnEmptyFileGetsTheDefaults) {
  TempDir temp;
  const std::string path = temp.Write("OpticsSensor-config.xml", "");
  EcoSensorSettings settings;
  // A value that differs from the default of 3, so the later check proves that Load replaced it
  // and did not merely leave a fresh object alone.
  settings.SetTXRetries(-4);
  settings.Load(path);

  // Loading has a side effect: the empty file now holds a full document, identical to what a
  // default-constructed object saves.
  EXPECT_NE(ReadFile(path).find("<rootlevel class_id="), std::string::npos);
  EXPECT_EQ(ReadFile(path), Saved(EcoSensorSettings(), temp, "reference.xml"));
  EXPECT_FALSE(settings.GetPelmTarget());
  EXPECT_EQ(settings.GetSampleEventTotalColumns(), 0);
  EXPECT_EQ(settings.GetTXRetries(), 3);
  EXPECT_EQ(settings.GetRXWaitTimes(), 1);
  EXPECT_EQ(settings.GetRXDelaySeconds(), 5);
  EXPECT_EQ(settings.GetUpperAvgLimit(), 255);
  EXPECT_EQ(settings.GetTelemetryMaxSamples(), 0);
  EXPECT_EQ(settings.GetWakeUpDelaySeconds(), 5);
  EXPECT_EQ(settings.GetRunDelaySeconds(), 0);
  EXPECT_EQ(settings.GetVerboseLevel(), 0);
  EXPECT_EQ(settings.GetMaxString(), 1000u);
  EXPECT_EQ(settings.GetReadTimeout(), milliseconds(25));
  EXPECT_EQ(settings.GetEcoSensorEventName(), "EcoSensorSample");
  EXPECT_EQ(settings.GetEcoSensorEventDomain(), "Brinewright-Pelm");
  EXPECT_EQ(settings.GetServerName(), "EcoSensor");
  EXPECT_EQ(settings.GetDateVerb(), "sudo -n date --utc {mm}{dd}{HH}{MM}{yyyy}.{SS}");
  EXPECT_EQ(settings.GetGPSEventSettings().GetName(), "event-name");
}

TEST(EcoSensorSettingsTest, ASavedFileReadsBackUnchanged) {
  TempDir temp;
  EcoSensorSettings settings;
  settings.SetSensorCmdToken("ECO");
  settings.SetSampleStart("99/");
  settings.SetMaxString(77);
  settings.SetReadTimeout(milliseconds(40));
  settings.SetServerKind("optics");
  settings.SetDateSetDirectly(false);
  settings.SetGPSEventSettings({"GPSSample", "GPSSampleEvent", "Brinewright-Pelm"});
  settings.SetOutFileName("/data/eco.txt");
  settings.SetRecordFileName("/data/eco.rec");
  settings.SetPowerOnVerb("pelm on 3");
  settings.SetPowerOffVerb("pelm off 3");
  settings.SetScriptFileName("eco.run");
  // The total does not limit which types are stored: with 4 columns declared, the type of column 9
  // must still survive the round trip.
  settings.SetSampleEventTotalColumns(4);
  for (int column = 1; column <= 9; ++column)
    settings.SetSampleEventColumnType(column, "TypeUInt16");
  settings.SetTXRetries(2);
  settings.SetRXWaitTimes(7);
  settings.SetRXDelaySeconds(9);
  settings.SetUpperAvgLimit(100);
  settings.SetTelemetryMaxSamples(12);
  settings.SetWakeUpDelaySeconds(3);
  settings.SetRunDelaySeconds(4);
  settings.SetVerboseLevel(2);
  const std::string text = Saved(settings, temp, "first.xml");

  EcoSensorSettings loaded;
  loaded.Load(temp.File("first.xml"));
  // The loaded object began with defaults, so a changed setting that Load skipped would make the
  // second text differ from the first. Equal texts alone would miss a setting that Save never
  // writes, hence the getter checks that follow.
  EXPECT_EQ(Saved(loaded, temp, "second.xml"), text);
  EXPECT_EQ(loaded.GetSampleEventColumnType(9), "TypeUInt16");
  EXPECT_EQ(loaded.GetReadTimeout(), milliseconds(40));
  EXPECT_EQ(loaded.GetRunDelaySeconds(), 4);
  EXPECT_EQ(loaded.GetVerboseLevel(), 2);
  // The defaults travel unchanged as well.
  EcoSensorSettings defaults;
  // The inner call runs first and leaves d.xml behind, which the next line reads as the reference.
  defaults.Load(temp.Write("defaults.xml", Saved(EcoSensorSettings(), temp, "d.xml")));
  EXPECT_EQ(Saved(defaults, temp, "d2.xml"), ReadFile(temp.File("d.xml")));
}

TEST(EcoSensorSettingsTest, TheElementsStandInTheFileOrder) {
  TempDir temp;
  const std::string text = Saved(EcoSensorSettings(), temp, "s.xml");
  const char *const order[] = {"sensorCmdToken",
                               "sampleStart",
                               "serialPortSettings",
                               "maxString",
                               "readTimeoutMs",
                               "ecoSensorEventName",
                               "ecoSensorEventType",
                               "ecoSensorEventDomain",
                               "serverName",
                               "serverKind",
                               "dateSetDirectly",
                               "dateVerb",
                               "gpsEventSettings",
                               "eventTransceiverSettings",
                               "regClientSettings",
                               "outFileName",
                               "recordFileName",
                               "powerOnVerb",
                               "powerOffVerb",
                               "pelmTarget",
                               "scriptFileName",
                               "commandCompleteEventSettings",
                               "sampleEventTotalColumns",
                               "sampleEventColumnOne",
                               "sampleEventColumnNine",
                               "txRetries",
                               "rxWaitTimes",
                               "rxDelaySeconds",
                               "upperAvgLimit",
                               "shutdownEventSettings",
                               "telemetryMaxSamples",
                               "wakeupDelaySeconds",
                               "runDelaySeconds",
                               "verboseLevel"};
  std::size_t at = 0;
  for (const char *element : order) {
    // Each search starts at the previous match, so an element standing too early is not found and
    // the assertion names it. The pattern leaves out the closing bracket, so elements carrying
    // attributes match too.
    const std::size_t found = text.find(std::string("<") + element, at);
    ASSERT_NE(found, std::string::npos) << element;
    at = found;
  }
}

TEST(EcoSensorSettingsTest, AFractionOfAMillisecondIsDropped) {
  TempDir temp;
  EcoSensorSettings settings;
  // 1500 microseconds is 1.5 ms and becomes 1, not 2: the value is truncated, not rounded. The
  // file, the saved object and the reloaded one must all agree on this.
  settings.SetReadTimeout(microseconds(1500));
  EXPECT_NE(Saved(settings, temp, "s.xml").find("<readTimeoutMs>1</readTimeoutMs>"),
            std::string::npos);
  EXPECT_EQ(settings.GetReadTimeout(), milliseconds(1));
  EcoSensorSettings loaded;
  loaded.Load(temp.File("s.xml"));
  EXPECT_EQ(loaded.GetReadTimeout(), milliseconds(1));
}

TEST(EcoSensorSettingsTest, ColumnTypesAreNumberedOneToNine) {
  EcoSensorSettings settings;
  // Out-of-range numbers are treated unequally: the setter ignores 0 and 10 silently, while the
  // getter throws std::out_of_range for them.
  settings.SetSampleEventColumnType(0, "TypeDouble");
  settings.SetSampleEventColumnType(10, "TypeDouble");
  settings.SetSampleEventColumnType(1, "TypeString");
  // Columns 2 to 9 must still be empty, which shows that the write to 10 was not clamped onto
  // column 9.
  for (int column = 2; column <= 9; ++column)
    EXPECT_EQ(settings.GetSampleEventColumnType(column), "");
  EXPECT_EQ(settings.GetSampleEventColumnType(1), "TypeString");
  EXPECT_THROW(settings.GetSampleEventColumnType(0), std::out_of_range);
  EXPECT_THROW(settings.GetSampleEventColumnType(10), std::out_of_range);
}

TEST(EcoSensorSettingsTest, FailuresNameTheFileAndKeepTheObject) {
  TempDir temp;
  // The parent directories do not exist, and Save is expected to fail rather than create them.
  const std::string unwritable = temp.File("no/such/dir/s.xml");
  EXPECT_EQ(ThrownText<std::invalid_argument>([&] { EcoSensorSettings().Save(unwritable); }),
            "EcoSensorSettings::Save: could not open '" + unwritable + "' for write");

  // A file cut short is refused by the archive; the object keeps its values.
  const std::string text = Saved(EcoSensorSettings(), temp, "s.xml");
  // The cut falls just before the txRetries element, so the earlier elements are intact and
  // reading fails partway through the document.
  const std::string path = temp.Write("cut.xml", text.substr(0, text.find("<txRetries>")));
  EcoSensorSettings settings;
  // 8 is not the default of 3, so a Load that reset the object before failing would be noticed.
  settings.SetTXRetries(8);
  EXPECT_THROW(settings.Load(path), std::exception);
  EXPECT_EQ(settings.GetTXRetries(), 8);
}
