#pragma once

#include "Tidings/alarms/AlarmMessage.h"

#include <boost/shared_ptr.hpp>

#include <string>

namespace Brinewright {
namespace Magnetometer {

// Where the driver's alarms go: the event library's alarm reporter in the
// program, a recorder in tests. The reporter stamps the time and applies its
// own suppression of repeats.
class AlarmSink {
public:
  virtual ~AlarmSink() = default;
  virtual void sendAlarmWithType(alarmTypes type, double latitude, double longitude,
                                 int alarmNumber, const std::string &text) = 0;
};

typedef boost::shared_ptr<AlarmSink> AlarmSinkPtr;

} // namespace Magnetometer
} // namespace Brinewright
