#include "MagnetometerProtocol.h"

#include <boost/date_time/posix_time/posix_time.hpp>

namespace Brinewright {
namespace Magnetometer {

namespace {

const std::string pressurePrefix = "Zero pressure is";
const std::string pressureQuestion = "Set zero pressure now? (y/n)";
const std::string timePrefix = "Time: ";
const std::string timePrompt = "Enter Julian date and time (jjjyyHHMMSS)";

// The clock setting's pauses where its maker gave none: they end at the program's stop.
MagnetometerProtocol::Pause ProcessPause() {
  return [](std::chrono::milliseconds pause) {
    return TarvoFramework::StopWait::Process().SleepFor(pause);
  };
}

} // namespace

bool MagnetometerProtocol::PressureHelper::matches(const std::string &line) {
  if (line == pressureQuestion) {
    port->Write(std::string("y"));
    return false; // the reading follows
  }
  if (line.size() != 22 || line.compare(0, pressurePrefix.size(), pressurePrefix) != 0 ||
      line[20] != 'm' || line[21] != 'V')
    return false;
  const std::string digits = line.substr(17, 3);
  for (const char c : digits)
    if (c < '0' || c > '9')
      return false;
  zeroPressureMV = static_cast<std::uint16_t>(std::stoi(digits));
  return true;
}

MagnetometerProtocol::TimeHelper::TimeHelper() : setMode(false), counter(0, true) {}

MagnetometerProtocol::TimeHelper::TimeHelper(
    const TimeComponents &timeToSet, const boost::shared_ptr<TarvoFramework::ISerialPort> &port,
    Pause pause)
    : setMode(true), timeToSet(timeToSet), counter(0, true), port(port),
      pause(pause ? std::move(pause) : ProcessPause()) {}

bool MagnetometerProtocol::TimeHelper::matches(const std::string &line) {
  if (line.size() == 23 && line.compare(0, timePrefix.size(), timePrefix) == 0) {
    try {
      received.Set(line.substr(timePrefix.size()));
      return true;
    } catch (const std::exception &) {
      return false; // not a time: keep waiting for one
    }
  }
  if (setMode && line == timePrompt)
    SendClockSetting();
  return false;
}

boost::posix_time::ptime MagnetometerProtocol::TimeHelper::Target() const {
  return timeToSet.GetPTime() + boost::posix_time::milliseconds(counter.GetCount() + setLatencyMs);
}

void MagnetometerProtocol::TimeHelper::SendClockSetting() {
  // Wait until the time the instrument will take lies on a whole second, so
  // that the whole seconds sent are exact.
  const boost::posix_time::ptime target = Target();
  const boost::posix_time::ptime next = target + boost::posix_time::seconds(1);
  const boost::posix_time::ptime wholeSecond(
      next.date(), boost::posix_time::seconds(next.time_of_day().total_seconds()));
  const long waitMs = (wholeSecond - target).total_milliseconds();
  // A stop during the setting abandons it: the caller's stop then turns the instrument off.
  if (waitMs >= 1 && !pause(std::chrono::milliseconds(waitMs)))
    throw Interrupted("MagnetometerProtocol::SetTime: the clock setting was cut short before "
                      "its first digit by a stop");

  const std::string digits = TimeComponents(Target()).ToString();
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && !pause(std::chrono::milliseconds(digitGapMs)))
      throw Interrupted("MagnetometerProtocol::SetTime: the clock setting was cut short after " +
                        std::to_string(i) + " of its " + std::to_string(digits.size()) +
                        " digits by a stop");
    port->Write(std::string(1, digits[i]));
  }
}

} // namespace Magnetometer
} // namespace Brinewright
