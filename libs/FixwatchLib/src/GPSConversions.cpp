// The conversions of NMEA fields into numbers and times.
#include "FixwatchLib/GPSConversions.h"

#include "TarvoFramework/concurrency/TZTools.h"

#include <boost/lexical_cast.hpp>

#include <cmath>
#include <stdexcept>
#include <type_traits>

namespace Brinewright {
namespace FixwatchLib {

namespace {

// Has no general definition, so a DoCast for a type without a code below fails to link.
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

// The whole text must be a number: an empty field or one with a trailing space fails. On failure
// the result keeps its old value.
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
  // Written as a negated comparison because NaN compares false with everything and would pass a
  // test for less than 0. The second test catches infinity; lexical_cast reads both from text.
  if (!(time >= 0) || !std::isfinite(time))
    throw std::runtime_error("Failed to convert " + what + " value \"" + text + "\" to d in " +
                             sentenceType);
}

[[noreturn]] void OutOfRange(const std::string &what, const std::string &text, long low, long high,
                             const std::string &sentenceType) {
  throw std::runtime_error("Out of range " + what + " value \"" + text + "\" in " + sentenceType +
                           " (" + std::to_string(low) + " to " + std::to_string(high) + ")");
}

void CheckRange(long value, long low, long high, const std::string &what, const std::string &text,
                const std::string &sentenceType) {
  if (value < low || value > high)
    OutOfRange(what, text, low, high, sentenceType);
}

bool LeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month indexes the table, so it must already be known to lie in 1 to 12.
int DaysInMonth(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && LeapYear(year) ? 29 : days[month - 1];
}

// Pairs a field's name with its text for the error message. It only refers to the text, so it must
// not outlive the strings of the call.
struct Field {
  const char *what;
  const std::string &text;
};

// The clock and the samples take these fields as they are: an impossible date would be
// normalised into some other real day, so it is refused instead. GPS time starts in 1980; the
// packed date of RMC reaches 2099 at most.
void CheckDate(int year, int month, int day, const Field &yearField, const Field &monthField,
               const Field &dayField, const std::string &sentenceType) {
  CheckRange(year, 1980, 2099, yearField.what, yearField.text, sentenceType);
  // Must stay before the day check, whose upper limit is looked up by month.
  CheckRange(month, 1, 12, monthField.what, monthField.text, sentenceType);
  CheckRange(day, 1, DaysInMonth(year, month), dayField.what, dayField.text, sentenceType);
}

// hhmmss.ss. A leap second (60) is refused too: carried into the next minute it would come
// out an hour off in a zone with daylight saving.
void SetTime(int year, int month, int day, double packedTime, const std::string &timeText,
             const std::string &sentenceType, timeval &result) {
  // Tested before the cast, since a huge number such as 1e300 does not fit a long. It also keeps
  // the hours below 24.
  if (packedTime >= 240000)
    OutOfRange("hour of packed time", timeText, 0, 23, sentenceType);
  const long whole = static_cast<long>(packedTime);
  // 123519.25 gives whole 123519, so 12 hours, 35 minutes and 19 seconds, and the 0.25 left over
  // becomes 250000 microseconds.
  const int hours = static_cast<int>(whole / 10000);
  const int minutes = static_cast<int>((whole / 100) % 100);
  const int seconds = static_cast<int>(whole % 100);
  CheckRange(minutes, 0, 59, "minute of packed time", timeText, sentenceType);
  CheckRange(seconds, 0, 59, "second of packed time", timeText, sentenceType);
  result.tv_sec = TarvoFramework::TZTools::UTCToLocal(year, month, day, hours, minutes, seconds);
  // Rounded down, so the value stays below 1000000 as a timeval requires; a fraction that binary
  // cannot hold exactly may come out one microsecond short.
  result.tv_usec = static_cast<suseconds_t>(std::floor((packedTime - whole) * 1000000.0));
}

} // namespace

// Returns false for unreadable text if throwOnError is false; otherwise the exception names the
// field, its text and the sentence type.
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

// The template's body is in this file, so callers elsewhere can use only the types instantiated
// here.
template bool DoCast<double>(const std::string &, double &, const std::string &,
                             const std::string &, bool);
template bool DoCast<int>(const std::string &, int &, const std::string &, const std::string &,
                          bool);
template bool DoCast<unsigned>(const std::string &, unsigned &, const std::string &,
                               const std::string &, bool);

// Takes the year in full, as ZDA sends it. The result is zeroed first and filled last, so a
// refused field leaves it at zero and not half set.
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
  CheckDate(y, m, d, {"year", year}, {"month", month}, {"day of month", day}, sentenceType);
  SetTime(y, m, d, time, packedTime, sentenceType, result);
}

void ConvertTime(const std::string &packedDate, const std::string &packedTime, timeval &result,
                 const std::string &sentenceType) {
  result = timeval{0, 0};
  int date = 0;
  double time = 0;
  DoCast(packedDate, date, "packed date", sentenceType, true);
  DoCast(packedTime, time, "packed time", sentenceType, true);
  CheckPackedTime(time, packedTime, "packed time", sentenceType);
  // The date is packed as ddmmyy: 150624 gives day 15, month 6 and year 2024. A leading zero lost
  // in the number does no harm, as 010203 becomes 10203 and still gives day 1, month 2, year 2003.
  // A negative number fails the range checks that follow.
  const int y = 2000 + date % 100, m = (date / 100) % 100, d = date / 10000;
  CheckDate(y, m, d, {"year of packed date", packedDate}, {"month of packed date", packedDate},
            {"day of packed date", packedDate}, sentenceType);
  SetTime(y, m, d, time, packedTime, sentenceType, result);
}

// The root of the mean of the three squares: 1, 2 and 2 give the root of 9 / 3, about 1.73.
double RMS(double a, double b, double c) {
  return std::sqrt((a * a + b * b + c * c) / 3.0);
}

} // namespace FixwatchLib
} // namespace Brinewright
