#pragma once

#include "AlarmSink.h"

#include "TarvoFramework/logging/Logger.h"

#include <string>

class MagnetometerData;

namespace Brinewright {
namespace Magnetometer {

// The driver's alarms; the number is the alarm's identifier at the reporter.
enum MagnetometerAlarmSet {
  BACKGROUND_CLOCK_RESET = 0,
  CLOCK_AUTOMATICALLY_RESET = 1,
  INSTRUMENT_MISTUNED = 2, // never raised
  MAGNETOMETER_WARNING = 3,
  GARBLED_MESSAGE = 4,
  CONNECTION_LOST = 5, // never raised
  MAGNETOMETER_RESTARTED = 6,
  ZERO_PRESSURE_SUCCEEDED = 7,
  ZERO_PRESSURE_FAILED = 8
};

// One alarm of the driver: its number, text and kind of report. One-shot
// alarms are made, sent and dropped; the controller keeps one object of the
// warning alarm that gathers the instrument's warning letters between two
// per-minute reports.
class MagnetometerAlarms {
public:
  // Text and kind from the alarm's number; no warnings gathered.
  MagnetometerAlarms(MagnetometerAlarmSet number, TarvoFramework::Logger &logger);

  const std::string &getMessage() const { return message; }
  alarmTypes getAlarmType() const { return alarmType; }
  MagnetometerAlarmSet getAlarmNumber() const { return alarmNumber; }

  // Sends the alarm at the position; the reporter adds the time. Without a
  // reporter the alarm is only logged.
  void callAlarm(const AlarmSinkPtr &reporter, double latitude, double longitude);
  void appendToMessage(const std::string &text);

  // Notes the record's warning letters until the next report.
  void trackMagnetometerWarnings(const MagnetometerData &record);
  // The per-minute report: the warning alarm set with the letters noted since
  // the last report (which are then forgotten), or cleared when there were none.
  void handleMagnetometerWarnings(const AlarmSinkPtr &reporter, double latitude, double longitude);

private:
  void SetFromNumber(MagnetometerAlarmSet number);

  std::string message;
  alarmTypes alarmType = AT_REPORT_EVENT;
  MagnetometerAlarmSet alarmNumber;
  bool poorReading = false;
  bool weakSignal = false;
  bool gradientConditions = false;
  bool instrumentMistuned = false;
  TarvoFramework::Logger &logger;
};

} // namespace Magnetometer
} // namespace Brinewright
