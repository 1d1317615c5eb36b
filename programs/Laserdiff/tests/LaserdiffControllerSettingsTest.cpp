/*
 * Checks that the controller settings survive the way through their XML file, and that failure
 * numbers and exception classes translate into each other. The settings tests save one changed
 * object, load it into another and compare the two by their rendered text. They also cover a file
 * that is empty, absent or out of step with its checksum. The exception tests go from number to
 * class and back, then try numbers outside the list and classes the driver does not own.
 */
#include "LaserdiffControllerSettings.h"
#include "LaserdiffExceptions.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

#include "TarvoTesting/Fixtures.h"

#include <gtest/gtest.h>

#include <boost/core/demangle.hpp>

#include <fstream>
#include <stdexcept>

using namespace Brinewright::Laserdiff;
using Brinewright::TarvoFramework::ISerialPort;
using Brinewright::TarvoFramework::SerialListenerSettings;
using Brinewright::TarvoFramework::SerialPortSettings;
using Brinewright::Testing::ReadFile;
using Brinewright::Testing::TempDirTest;

namespace {

// The order in which the elements must stand in the saved file. The round trip walks this list
// from top to bottom, so an element moved in the file has to move here too.
const char *const elementOrder[] = {"listenerSettings",
                                    "serialPortSettings",
                                    "noResponseTries",
                                    "responseTimeoutSeconds",
                                    "powerOnVerb",
                                    "powerOffVerb",
                                    "defaultOutputFileName",
                                    "defaultRawDataFileName",
                                    "dataFilePath",
                                    "instrumentFilePath",
                                    "userSettingsFileName",
                                    "powerOnDelaySeconds",
                                    "sleepTimeoutSeconds",
                                    "maxDataFileSizeBytes",
                                    "summaryDataReportInterval",
                                    "defaultInstrumentSettings",
                                    "defaultBackgroundFileName",
                                    "defaultFactoryFileName",
                                    "defaultInstrumentDataFileName",
                                    "defaultRingAreaFileName",
                                    "defaultTelemetryFileName",
                                    "timeToSleepSeconds"};

// The whole object as its settings file holds it, for comparing two.
std::string Rendered(const LaserdiffControllerSettings &settings) {
  return Brinewright::TarvoFramework::BoostXmlDetail::Render(settings);
}

// Uses values away from the defaults, so that a field lost in saving or loading shows up as a
// difference: four tries against the default three, a power delay of 9 s against 5 s. A new object
// is built for each call, so a test can change its own freely.
LaserdiffControllerSettings ChangedControllerSettings() {
  LaserdiffControllerSettings settings;
  settings.SetSerialListenerSettings(
      SerialListenerSettings(512, boost::posix_time::milliseconds(25)));
  settings.SetSerialPortSettings(SerialPortSettings(
      "/dev/ttyLISST", ISerialPort::BR_19200, ISerialPort::PAR_NONE, ISerialPort::CS_8,
      ISerialPort::SB_1, ISerialPort::FC_NONE, true, false, 1.0f));
  settings.SetNoResponseTries(4);
  settings.SetResponseTimeoutSeconds(7);
  settings.SetPowerOnVerb("power on");
  settings.SetPowerOffVerb("power off");
  settings.SetOutputFileName("sample.txt");
  settings.SetRawDataFileName("raw.txt");
  settings.SetDataFilePath("/data/");
  settings.SetInstrumentFilePath("/instrument/");
  settings.SetUserSettingsFileName("user.xml");
  settings.SetPowerDelaySeconds(9);
  settings.SetSleepTimeoutSeconds(11);
  settings.SetSummaryDataReportIntervalSeconds(1200);
  LaserdiffSettings instrument;
  instrument.SetOperatingMode(3);
  instrument.SetSampleInterval(60);
  instrument.SetAutoStart(true);
  settings.SetInstrumentSettings(instrument);
  settings.SetBackgroundFileName("background_SN-1234_2024-03-05-14-07-09.asc");
  settings.SetFactoryFileName("factory.asc");
  settings.SetInstrumentDataFileName("instrument.dat");
  settings.SetRingAreaFileName("rings.asc");
  settings.SetTimeToSleepSeconds(1800);
  return settings;
}

class LaserdiffControllerSettingsTest : public TempDirTest {};

TEST_F(LaserdiffControllerSettingsTest, RoundTripsInElementOrder) {
  const std::string path = tmp.File("Laserdiff-user.xml");
  // With false no checksum takes part, neither here nor in the Load() below.
  ChangedControllerSettings().Save(path, false);

  const std::string text = ReadFile(path);
  std::size_t previous = 0;
  for (const char *element : elementOrder) {
    // An element opens either as "<name>" or, with attributes, as "<name ". The form that is
    // absent gives npos, the largest size_t, so the smaller of the two is the position of the one
    // present, and npos is left only when both are missing.
    const std::size_t at = text.find(std::string("<") + element + ">");
    const std::size_t withClass = text.find(std::string("<") + element + " ");
    const std::size_t found = std::min(at, withClass);
    ASSERT_NE(std::string::npos, found) << element;
    // Positions must rise strictly. Starting at 0 works for the first element as well, because the
    // XML header stands before it.
    EXPECT_LT(previous, found) << element;
    previous = found;
  }

  // Starts from the defaults, so equality with the changed object can only come from what was
  // loaded.
  LaserdiffControllerSettings read;
  read.Load(path, false);
  EXPECT_EQ(Rendered(ChangedControllerSettings()), Rendered(read));
  EXPECT_EQ(4, read.GetNoResponseTries());
  EXPECT_EQ(512u, read.GetSerialListenerSettings().GetMaxReadSize());
  EXPECT_EQ("/dev/ttyLISST", read.GetSerialPortSettings().GetPortName());
  EXPECT_EQ(3u, read.GetInstrumentSettings().GetOperatingMode());
  EXPECT_TRUE(read.GetInstrumentSettings().GetAutoStart());
  // Stored and copied, though the driver reads none of them.
  EXPECT_EQ("power on", read.GetPowerOnVerb());
  EXPECT_EQ("power off", read.GetPowerOffVerb());
  EXPECT_EQ(11, read.GetSleepTimeoutSeconds());
}

TEST_F(LaserdiffControllerSettingsTest, AnEmptyFileGetsTheDefaultsWithEveryNumberSet) {
  const std::string path = tmp.Write("Laserdiff-user.xml", "");
  // Starts from changed values: equality with the defaults then shows that loading an empty file
  // resets the object and does not merely leave it alone.
  LaserdiffControllerSettings read = ChangedControllerSettings();
  read.Load(path, false);

  EXPECT_EQ(Rendered(LaserdiffControllerSettings()), Rendered(read));
  // Loading has also written the defaults to the file, which was empty before.
  const std::string text = ReadFile(path);
  for (const char *number : {"<noResponseTries>3</noResponseTries>",
                             "<responseTimeoutSeconds>5</responseTimeoutSeconds>",
                             "<powerOnDelaySeconds>5</powerOnDelaySeconds>",
                             "<sleepTimeoutSeconds>0</sleepTimeoutSeconds>",
                             "<maxDataFileSizeBytes>1000000</maxDataFileSizeBytes>",
                             "<summaryDataReportInterval>600</summaryDataReportInterval>",
                             "<timeToSleepSeconds>600</timeToSleepSeconds>"})
    EXPECT_NE(std::string::npos, text.find(number)) << number;

  // This second load reads the file that the first one filled, and must arrive at the same object
  // from changed values.
  LaserdiffControllerSettings again = ChangedControllerSettings();
  again.Load(path, false);
  EXPECT_EQ(Rendered(read), Rendered(again));
}

TEST_F(LaserdiffControllerSettingsTest, AMissingFileIsAnError) {
  LaserdiffControllerSettings settings;
  // Unlike an empty file, an absent one is not filled with defaults. Another exception type would
  // pass this handler and fail the test.
  try {
    settings.Load(tmp.File("absent.xml"), false);
    FAIL() << "a missing file was loaded";
  } catch (const std::invalid_argument &e) {
    EXPECT_NE(std::string::npos, std::string(e.what()).find("could not read the size")) << e.what();
  }
}

TEST_F(LaserdiffControllerSettingsTest, TheChecksumDecidesWhetherTheFileIsRead) {
  const std::string path = tmp.File("Laserdiff-user.xml");
  ChangedControllerSettings().Save(path, true);
  // The checksum lies beside the settings file, under the same name with ".md5" added.
  ASSERT_FALSE(ReadFile(path + ".md5").empty());

  LaserdiffControllerSettings checked;
  checked.Load(path, true);
  EXPECT_EQ(Rendered(ChangedControllerSettings()), Rendered(checked));

  // A file changed behind the checksum is not read, and that is no error.
  LaserdiffControllerSettings other = ChangedControllerSettings();
  other.SetNoResponseTries(8);
  // Saving without a checksum leaves the old .md5 file in place, so it still describes the content
  // with four tries and not the new one with eight.
  other.Save(path, false);
  LaserdiffControllerSettings untouched;
  untouched.Load(path, true);
  // The object keeps the values it had before the call, here the defaults; neither the four tries
  // nor the eight arrive.
  EXPECT_EQ(Rendered(LaserdiffControllerSettings()), Rendered(untouched));
}

TEST(LaserdiffExceptionPolicyTest, NumbersRaiseTheDriversClasses) {
  // Numbers start at 1 and the array at 0, hence names[number - 1]: 1 is Aborted, 12 is
  // NoResponse. The order of the names is part of the contract.
  const char *const names[] = {"Aborted",     "CommFailure",  "NotReady",   "UnavailableNotOn",
                               "TimedOut",    "Unknown",      "ParamError", "FileError",
                               "ConfigError", "PowerFailure", "ExeFailure", "NoResponse"};
  for (int number = 1; number <= 12; ++number) {
    try {
      LaserdiffExceptionPolicy::ThrowException(number, "text " + std::to_string(number));
      ADD_FAILURE() << number << " raised nothing";
    } catch (const std::runtime_error &e) {
      // Through a reference to a polymorphic class typeid gives the class that was thrown, not the
      // std::runtime_error it is caught as. The name is demangled to make it comparable with the
      // qualified one.
      EXPECT_EQ(std::string("Brinewright::Laserdiff::Exceptions::") + names[number - 1],
                boost::core::demangle(typeid(e).name()));
      EXPECT_EQ("text " + std::to_string(number), e.what());
      EXPECT_EQ(number, LaserdiffExceptionPolicy::ExceptionToNumber(e));
    }
  }
  // Zero stands for success, so a result can be passed on without testing it first.
  EXPECT_NO_THROW(LaserdiffExceptionPolicy::ThrowException(0, "no failure"));
  // The neighbours of the list, 13 above and -1 below, still raise something and keep their text.
  for (int outside : {13, -1})
    try {
      LaserdiffExceptionPolicy::ThrowException(outside, "kept");
      ADD_FAILURE() << outside << " raised nothing";
    } catch (const std::exception &e) {
      // Comparing the type itself rejects a derived class, which the handler alone would accept.
      EXPECT_EQ(typeid(std::runtime_error), typeid(e));
      EXPECT_STREQ("kept", e.what());
    }
}

TEST(LaserdiffExceptionPolicyTest, OtherExceptionsGetANumberOfTheList) {
  typedef Brinewright::Tidings::SensorControllerExceptions Template;
  EXPECT_EQ(1, LaserdiffExceptionPolicy::ExceptionToNumber(Template::Aborted("")));
  EXPECT_EQ(2, LaserdiffExceptionPolicy::ExceptionToNumber(Template::CommFailure("")));
  EXPECT_EQ(3, LaserdiffExceptionPolicy::ExceptionToNumber(Template::NotReady("")));
  // std::invalid_argument derives from std::logic_error but has its own number, 7 (ParamError),
  // while its base gets 6 (Unknown), as a plain std::runtime_error does.
  EXPECT_EQ(7, LaserdiffExceptionPolicy::ExceptionToNumber(std::invalid_argument("")));
  EXPECT_EQ(6, LaserdiffExceptionPolicy::ExceptionToNumber(std::runtime_error("")));
  EXPECT_EQ(6, LaserdiffExceptionPolicy::ExceptionToNumber(std::logic_error("")));
}

} // namespace
