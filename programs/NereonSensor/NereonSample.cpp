/*
 * Turns the calendar fields of a motion sample into one number of seconds, which
 * NereonSampleBuffer subtracts to find breaks in a series, and renders the sample as text.
 */
#include "NereonSample.h"

#include <cmath>
#include <ctime>
#include <iomanip>
#include <sstream>

namespace Brinewright {
namespace Nereon {

double NereonSample::GetTimestamp() const {
  const float whole = std::trunc(second);
  std::tm calendar{};
  calendar.tm_sec = static_cast<int>(whole);
  calendar.tm_min = min;
  // The sensor's hour is taken one lower; only differences are used.
  calendar.tm_hour = hour - 1;
  calendar.tm_mday = day;
  calendar.tm_mon = month - 1;
  calendar.tm_year = year + 100;
  calendar.tm_isdst = 0;
  const float fraction = second - whole;
  // mktime takes whole seconds, so 12.5 goes in as 12 and the 0.5 is added here. An hour of 0 goes
  // in as -1, which mktime carries to 23 of the day before.
  return static_cast<double>(std::mktime(&calendar)) + static_cast<double>(fraction);
}

std::string NereonSample::ToString() const {
  std::ostringstream text;
  text << std::fixed << std::setprecision(6) << GetTimestamp() << ", vert=" << vertical
       << ", north=" << north << ", west=" << west;
  return text.str();
}

} // namespace Nereon
} // namespace Brinewright
