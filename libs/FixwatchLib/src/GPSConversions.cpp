// The conversions of NMEA fields into numbers and times.
#include "FixwatchLib/GPSConversions.h"

#include "TarvoFramework/TZTools.h"

#include <boost/lexical_cast.hpp>

#include <cmath>
#include <stdexcept>
#include <type_traits>

namespace Brinewright {
namespace FixwatchLib {

namespace {

template <class T> const char *TypeCode();
template <> const char *TypeCode<double>() {
  return "d";
}
template <> const char *TypeCode<int>() {
  return "i";
}
template <> const char *TypeCode<unsigned>() {
  return "j";
}

template <class T> bool Convert(const std::string &text, T &result) {
  // lexical_cast wraps "-1" round into a huge unsigned number.
  if (std::is_unsigned<T>::value && !text.empty() && text[0] == '-')
    return false;
  try {
    result = boost::lexical_cast<T>(text);
    return true;
  } catch (const boost::bad_lexical_cast &) {
    return false;
  }
}

// A time of day is never negative nor endless; such a field is as unreadable as text.
void CheckPackedTime(double time, const std::string &text, const std::string &what,
                     const std::string &sentenceType) {
  if (!(time >= 0) || !std::isfinite(time))
    throw std::runtime_error("Failed to convert " + what + " value \"" + text + "\" to d in " +
                             sentenceType);
}

void SetTime(int year, int month, int day, double packedTime, timeval &result) {
  const long whole = static_cast<long>(packedTime);
  const int hours = static_cast<int>(whole / 10000);
  const int minutes = static_cast<int>((whole / 100) % 100);
  const int seconds = static_cast<int>(whole % 100);
  result.tv_sec = TarvoFramework::TZTools::UTCToLocal(year, month, day, hours, minutes, seconds);
  result.tv_usec = static_cast<suseconds_t>(std::floor((packedTime - whole) * 1000000.0));
}

} // namespace

template <class T>
bool DoCast(const std::string &text, T &result, const std::string &what,
            const std::string &sentenceType, bool throwOnError) {
  if (Convert(text, result))
    return true;
  if (!throwOnError)
    return false;
  throw std::runtime_error("Failed to convert " + what + " value \"" + text + "\" to " +
                           TypeCode<T>() + " in " + sentenceType);
}

template bool DoCast<double>(const std::string &, double &, const std::string &,
                             const std::string &, bool);
template bool DoCast<int>(const std::string &, int &, const std::string &, const std::string &,
                          bool);
template bool DoCast<unsigned>(const std::string &, unsigned &, const std::string &,
                               const std::string &, bool);

void ConvertTime(const std::string &year, const std::string &month, const std::string &day,
                 const std::string &packedTime, timeval &result, const std::string &sentenceType) {
  result = timeval{0, 0};
  double time = 0;
  int y = 0, m = 0, d = 0;
  DoCast(packedTime, time, "hour/minute/seconds packed time", sentenceType, true);
  CheckPackedTime(time, packedTime, "hour/minute/seconds packed time", sentenceType);
  DoCast(year, y, "year", sentenceType, true);
  DoCast(month, m, "month", sentenceType, true);
  DoCast(day, d, "day of month", sentenceType, true);
  SetTime(y, m, d, time, result);
}

void ConvertTime(const std::string &packedDate, const std::string &packedTime, timeval &result,
                 const std::string &sentenceType) {
  result = timeval{0, 0};
  int date = 0;
  double time = 0;
  DoCast(packedDate, date, "packed date", sentenceType, true);
  DoCast(packedTime, time, "packed time", sentenceType, true);
  CheckPackedTime(time, packedTime, "packed time", sentenceType);
  SetTime(2000 + date % 100, (date / 100) % 100, date / 10000, time, result);
}

double RMS(double a, double b, double c) {
  return std::sqrt((a * a + b * b + c * c) / 3.0);
}

} // namespace FixwatchLib
} // namespace Brinewright
