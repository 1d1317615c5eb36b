/*
 * Passes each alarm it is given on to a shared AlarmReporter with the arguments unchanged, so code
 * that knows just AlarmSink can reach the reporter.
 */
#pragma once

#include "AlarmSink.h"

#include "Tidings/alarms/AlarmReporter.h"

#include <boost/shared_ptr.hpp>

namespace Brinewright {
namespace Magnetometer {

// The program's alarm reporter as the driver's alarm sink.
class AlarmReporterSink : public AlarmSink {
public:
  explicit AlarmReporterSink(boost::shared_ptr<Tidings::AlarmReporter> reporter)
      : reporter(std::move(reporter)) {}

  void sendAlarmWithType(alarmTypes type, double latitude, double longitude, int alarmNumber,
                         const std::string &text) override {
    // The pointer is used unchecked, so construct the sink with a non-null reporter.
    reporter->sendAlarmWithType(type, latitude, longitude, alarmNumber, text);
  }

private:
  boost::shared_ptr<Tidings::AlarmReporter> reporter;
};

} // namespace Magnetometer
} // namespace Brinewright
