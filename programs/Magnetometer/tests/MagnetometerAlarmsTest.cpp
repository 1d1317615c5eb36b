/*
 * Checks what the alarm objects send to a reporter and write to the log, using a sink and a logger
 * that record what they are given. One test sends each listed alarm and compares its number, text,
 * type and position. The other feeds records with warning flags and then ends the minute itself by
 * calling handleMagnetometerWarnings, so it does not depend on a clock.
 */
#include "MagnetometerAlarms.h"
#include "MagnetometerData.h"

#include "MagnetometerTesting.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

using namespace Brinewright;
using namespace Brinewright::Magnetometer;
using Brinewright::Magnetometer::Testing::MakeRecord;
using Brinewright::Magnetometer::Testing::RecordingAlarmSink;
using Brinewright::Magnetometer::Testing::RecordingLogger;

namespace {

// The flags are the only part that varies. They are four positions, in the order W, P, M, G, with
// a blank for a flag that is not set.
MagnetometerData WithFlags(const std::string &flags) {
  return MagnetometerData(
      MakeRecord("14.123", "01:02:03.4", "52123.4567", "123", "012.34", "0", "0250", "99", flags));
}

class MagnetometerAlarmsTest : public ::testing::Test {
protected:
  RecordingLogger logger;
  // gtest builds a new fixture for each test, so the logger and the sink start out empty.
  boost::shared_ptr<RecordingAlarmSink> sink = boost::make_shared<RecordingAlarmSink>();
};

TEST_F(MagnetometerAlarmsTest, EachAlarmHasItsTextAndKind) {
  struct Case {
    MagnetometerAlarmSet number;
    const char *message;
    alarmTypes type;
  };
  const Case cases[] = {
      {BACKGROUND_CLOCK_RESET, "Background Clock Reset", AT_REPORT_EVENT},
      {CLOCK_AUTOMATICALLY_RESET, "Clock automatically reset", AT_REPORT_EVENT},
      {INSTRUMENT_MISTUNED, "Instrument Mistuned received", AT_SET_ALARM},
      {MAGNETOMETER_WARNING, "Magnetometer sent a warning", AT_SET_ALARM},
      {GARBLED_MESSAGE, "Garbled message received from Magnetometer", AT_REPORT_EVENT},
      {CONNECTION_LOST, "Connection to Magnetometer lost", AT_SET_ALARM},
      {MAGNETOMETER_RESTARTED, "Magnetometer restarted and/or hot swapped", AT_REPORT_ALARM},
      {ZERO_PRESSURE_SUCCEEDED, "Zero Pressure Succeeded", AT_REPORT_EVENT},
      {ZERO_PRESSURE_FAILED, "Failed to Zero Pressure", AT_REPORT_ALARM},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    MagnetometerAlarms alarm(c.number, logger);
    // Both numbers are exact in binary, so they can be compared with ==, and they differ, so
    // swapped coordinates would show.
    alarm.callAlarm(sink, 59.5, -10.25);
    // The sink keeps the alarms of earlier rounds too; the latest is at the back.
    const auto sent = sink->Alarms().back();
    EXPECT_EQ(sent.number, static_cast<int>(c.number));
    EXPECT_EQ(sent.text, c.message);
    EXPECT_EQ(sent.type, c.type);
    EXPECT_EQ(sent.latitude, 59.5);
    EXPECT_EQ(sent.longitude, -10.25);
    EXPECT_TRUE(logger.Contains(TarvoFramework::Logger::LT_DEBUG,
                                "Magnetometer: Sending an an alarm of type (" +
                                    std::to_string(c.type) + ") with message: " + c.message));
  }

  // Without a reporter the alarm is only logged.
  MagnetometerAlarms(GARBLED_MESSAGE, logger).callAlarm(nullptr, 0.0, 0.0);
  // Nine is the number of table rows, one alarm per row, so the call with a null reporter has
  // added nothing.
  EXPECT_EQ(sink->Alarms().size(), 9u);
}

TEST_F(MagnetometerAlarmsTest, WarningsAreReportedOncePerMinute) {
  // The first minute collects G, nothing, then W and G. The codes come out as "WG", in the order
  // of the flag positions and not of arrival.
  MagnetometerAlarms warnings(MAGNETOMETER_WARNING, logger);
  warnings.trackMagnetometerWarnings(WithFlags("   G"));
  warnings.trackMagnetometerWarnings(WithFlags("    "));
  warnings.trackMagnetometerWarnings(WithFlags("W  G")); // G again: listed once
  warnings.handleMagnetometerWarnings(sink, 1.0, 2.0);
  // The next minute has no warnings: the alarm clears.
  warnings.handleMagnetometerWarnings(sink, 1.0, 2.0);
  warnings.trackMagnetometerWarnings(WithFlags("WPMG"));
  warnings.handleMagnetometerWarnings(sink, 1.0, 2.0);

  const auto sent = sink->Alarms();
  // One alarm for each minute ended: set, clear, set. The third lists just its own minute's flags,
  // and the clearing one carries the plain text without codes.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].type, AT_SET_ALARM);
  EXPECT_EQ(sent[0].text, "Magnetometer sent a warning. Message Codes: WG");
  EXPECT_EQ(sent[0].number, MAGNETOMETER_WARNING);
  EXPECT_EQ(sent[1].type, AT_CLEAR_ALARM);
  EXPECT_EQ(sent[1].text, "Magnetometer sent a warning");
  EXPECT_EQ(sent[2].text, "Magnetometer sent a warning. Message Codes: WPMG");
  EXPECT_TRUE(logger.Contains(TarvoFramework::Logger::LT_DEBUG,
                              "Magnetometer: Received a warning in the past minute."));
  EXPECT_TRUE(logger.Contains(TarvoFramework::Logger::LT_DEBUG,
                              "Magnetometer: No warnings over the past minute"));
}

} // namespace
