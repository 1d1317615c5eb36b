/*
 * Turns an alarm number into text and kind through a fixed table, logs the alarm and hands it to
 * the sink. For the warning alarm, flags gathered from the records are turned into one message per
 * report and then reset, so tracking and handling calls alternate on the same long-lived object.
 */
#include "MagnetometerAlarms.h"

#include "MagnetometerData.h"

namespace Brinewright {
namespace Magnetometer {

namespace {

struct AlarmDefinition {
  const char *message;
  alarmTypes type;
};

// Indexed by MagnetometerAlarmSet, so the rows must stay in the order of the enum's values:
// GARBLED_MESSAGE is 4 and takes the fifth row. A new alarm needs its row at the matching place.
const AlarmDefinition definitions[] = {
    {"Background Clock Reset", AT_REPORT_EVENT},
    {"Clock automatically reset", AT_REPORT_EVENT},
    {"Instrument Mistuned received", AT_SET_ALARM},
    {"Magnetometer sent a warning", AT_SET_ALARM},
    {"Garbled message received from Magnetometer", AT_REPORT_EVENT},
    {"Connection to Magnetometer lost", AT_SET_ALARM},
    {"Magnetometer restarted and/or hot swapped", AT_REPORT_ALARM},
    {"Zero Pressure Succeeded", AT_REPORT_EVENT},
    {"Failed to Zero Pressure", AT_REPORT_ALARM},
};

} // namespace

MagnetometerAlarms::MagnetometerAlarms(MagnetometerAlarmSet number, TarvoFramework::Logger &logger)
    : alarmNumber(number), logger(logger) {
  SetFromNumber(number);
}

// The number is not range-checked and must be one of the enum's values, 0 to 8. The text is
// replaced, which drops anything appended earlier.
void MagnetometerAlarms::SetFromNumber(MagnetometerAlarmSet number) {
  alarmNumber = number;
  message = definitions[number].message;
  alarmType = definitions[number].type;
}

void MagnetometerAlarms::callAlarm(const AlarmSinkPtr &reporter, double latitude,
                                   double longitude) {
  {
    TarvoFramework::Logger::Locked log(logger);
    log->debugStream << "Magnetometer: Sending an an alarm of type (" << alarmType
                     << ") with message: " << message << std::endl;
  }
  // The bench modes run without a reporter: their alarms are only logged.
  if (reporter)
    reporter->sendAlarmWithType(alarmType, latitude, longitude, alarmNumber, message);
}

void MagnetometerAlarms::appendToMessage(const std::string &text) {
  message += text;
}

// The flags only go up here, so one record with a warning counts even when later records have
// none.
void MagnetometerAlarms::trackMagnetometerWarnings(const MagnetometerData &record) {
  instrumentMistuned = instrumentMistuned || record.mistunedReceived();
  poorReading = poorReading || record.poorReadingReceived();
  weakSignal = weakSignal || record.weakSignalReceived();
  gradientConditions = gradientConditions || record.gradientConditionsReceived();
}

void MagnetometerAlarms::handleMagnetometerWarnings(const AlarmSinkPtr &reporter, double latitude,
                                                    double longitude) {
  // Starts again from the plain text; otherwise the codes of one report would still be in the
  // next.
  SetFromNumber(MAGNETOMETER_WARNING);
  if (weakSignal || poorReading || instrumentMistuned || gradientConditions) {
    {
      TarvoFramework::Logger::Locked log(logger);
      log->debugStream << "Magnetometer: Received a warning in the past minute." << std::endl;
    }
    std::string codes;
    if (weakSignal)
      codes += MagnetometerData::weakSignalStr;
    if (poorReading)
      codes += MagnetometerData::poorReadingStr;
    if (instrumentMistuned)
      codes += MagnetometerData::instrumentMistunedStr;
    if (gradientConditions)
      codes += MagnetometerData::gradientConditionsStr;
    appendToMessage(". Message Codes: " + codes);
    weakSignal = poorReading = instrumentMistuned = gradientConditions = false;
    alarmType = AT_SET_ALARM;
  } else {
    {
      TarvoFramework::Logger::Locked log(logger);
      log->debugStream << "Magnetometer: No warnings over the past minute" << std::endl;
    }
    // Overrides the kind from the table, so a quiet period sends a clear under the same alarm
    // number, whether or not the alarm was set before.
    alarmType = AT_CLEAR_ALARM;
  }
  callAlarm(reporter, latitude, longitude);
}

} // namespace Magnetometer
} // namespace Brinewright
