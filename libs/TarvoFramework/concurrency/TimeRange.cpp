/*
 * Holds a span of time with both ends included and a flag that says whether it is good, and
 * converts times to and from UTC text. Tests, extension and intersection all rest on one
 * comparison of seconds, then microseconds. Parsing checks the text before and after handing it to
 * the Boost date and time library; its errors travel as exceptions up to FromString, which passes
 * them on or turns them into false.
 */
#include "TarvoFramework/concurrency/TimeRange.h"

#include "TarvoFramework/values/TextUtilities.h"

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <cctype>
#include <ctime>
#include <stdexcept>

namespace Brinewright {
namespace TarvoFramework {

const timeval TimeRange::BadValue = {-1, 0};
const timeval TimeRange::MinValue = {0, 0};
const timeval TimeRange::MaxValue = {2147483647, 999999};

TimeRange::GetTimevalStrings::GetTimevalStrings(const timeval &t) {
  time_t seconds = t.tv_sec;
  tm utc{};
  gmtime_r(&seconds, &utc);
  const std::string year = utos(static_cast<unsigned>(utc.tm_year + 1900), 10, 4);
  const std::string month = utos(static_cast<unsigned>(utc.tm_mon + 1), 10, 2);
  const std::string day = utos(static_cast<unsigned>(utc.tm_mday), 10, 2);
  const std::string hour = utos(static_cast<unsigned>(utc.tm_hour), 10, 2);
  const std::string minute = utos(static_cast<unsigned>(utc.tm_min), 10, 2);
  const std::string second = utos(static_cast<unsigned>(utc.tm_sec), 10, 2);
  date = year + "/" + month + "/" + day;
  compactDate = year + month + day;
  timeOfDay = hour + ":" + minute + ":" + second;
  compactTimeOfDay = hour + minute + second;
  // Rounds to the nearest millisecond: 1499 microseconds give 1 and 1500 give 2. From 999500 up
  // the result would be 1000, which is held at 999 because the seconds text is already built and
  // takes no carry.
  long ms = t.tv_usec < 0 ? 0 : (t.tv_usec + 500) / 1000;
  milliseconds = utos(static_cast<unsigned>(ms > 999 ? 999 : ms), 10, 3);
}

std::string TimeRange::GetTimevalStrings::ToString(bool compact) const {
  if (compact)
    return compactDate + compactTimeOfDay + milliseconds;
  return date + " " + timeOfDay + "." + milliseconds;
}

// Both ends start at the widest span; when the range is not good they are ignored by InRange and
// replaced by the first ExtendRange.
TimeRange::TimeRange(bool good) : min_(MinValue), max_(MaxValue), good_(good) {}

TimeRange::TimeRange(const timeval &t, bool good) : min_(t), max_(t), good_(good) {}

TimeRange::TimeRange(const timeval &min, const timeval &max, bool good)
    : min_(min), max_(max), good_(good) {}

// Whole seconds include the full last second: 2 to 2 covers 2.000000 to 2.999999.
TimeRange::TimeRange(long minSeconds, long maxSeconds, bool good)
    : min_(TimeWithFraction(minSeconds, 0)), max_(TimeWithFraction(maxSeconds, 999999)),
      good_(good) {}

timeval TimeRange::TimeWithFraction(long seconds, long microseconds) {
  timeval t{};
  t.tv_sec = seconds;
  t.tv_usec = microseconds;
  return t;
}

// Microseconds decide only between equal seconds, which gives the right order as long as they lie
// within 0 to 999999.
int TimeRange::Compare(const timeval &a, const timeval &b) {
  if (a.tv_sec != b.tv_sec)
    return a.tv_sec < b.tv_sec ? -1 : 1;
  if (a.tv_usec != b.tv_usec)
    return a.tv_usec < b.tv_usec ? -1 : 1;
  return 0;
}

bool TimeRange::InRange(const timeval &t) const {
  return good_ && Compare(min_, t) <= 0 && Compare(t, max_) <= 0;
}

void TimeRange::SetMin(long seconds) {
  // Neither the flag nor the other end is touched, so the ends can be out of order until both are
  // set; ValidRange tells.
  min_ = TimeWithFraction(seconds, 0);
}

void TimeRange::SetMax(long seconds) {
  max_ = TimeWithFraction(seconds, 999999);
}

void TimeRange::SetRange(const timeval &t, bool good) {
  SetRange(t, t, good);
}

void TimeRange::SetRange(const timeval &min, const timeval &max, bool good) {
  min_ = min;
  max_ = max;
  good_ = good;
}

void TimeRange::SetRange(long minSeconds, long maxSeconds, bool good) {
  SetRange(TimeWithFraction(minSeconds, 0), TimeWithFraction(maxSeconds, 999999), good);
}

bool TimeRange::ValidRange() const {
  return good_ && Compare(min_, max_) <= 0;
}

bool TimeRange::ExtendRange(const timeval &t) {
  // A range that is not good drops its old ends and starts from this one time. Beginning so, the
  // times 10, 5 and 7 give 10 to 10, then 5 to 10, and the last returns false because nothing
  // moved.
  if (!good_) {
    SetRange(t, true);
    return true;
  }
  bool changed = false;
  if (Compare(t, min_) < 0) {
    min_ = t;
    changed = true;
  }
  if (Compare(t, max_) > 0) {
    max_ = t;
    changed = true;
  }
  return changed;
}

// A bad range intersects nothing, whichever side it is on.
bool TimeRange::Intersects(const TimeRange &other) const {
  if (!good_ || !other.good_)
    return false;
  // Testing the ends both ways covers a range lying wholly inside the other: for 1 to 10 and 3 to
  // 4, neither 1 nor 10 is in the second, but 3 is in the first. Ranges that share a single time
  // intersect.
  return other.InRange(min_) || other.InRange(max_) || InRange(other.min_) || InRange(other.max_);
}

std::string TimeRange::ToString(const timeval &t) {
  return GetTimevalStrings(t).ToString(false);
}

std::string TimeRange::ToString() const {
  std::string text = ToString(min_) + " - " + ToString(max_);
  if (!good_)
    text += " (bad)";
  return text;
}

namespace {

// HHMMSS, with anything after it, becomes HH:MM:SS followed by the same.
std::string DelimitTimeOfDay(const std::string &timeOfDay) {
  if (timeOfDay.size() < 6)
    return timeOfDay;
  // Text that already has separators, such as 12:34:56, meets a non-digit here and is returned
  // unchanged.
  for (std::size_t i = 0; i < 6; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(timeOfDay[i])))
      return timeOfDay;
  }
  return timeOfDay.substr(0, 2) + ":" + timeOfDay.substr(2, 2) + ":" + timeOfDay.substr(4);
}

// The date and time library reads date fields, minutes and seconds into a short and
// overflows inside on longer digit runs; no such field of a supported time needs more than
// four digits. Fields are counted as the library cuts them: separators between, none empty.
void RefuseOverlongFields(const std::string &text, const std::string &separators,
                          std::size_t fieldsRead, const std::string &what) {
  std::size_t field = 0;
  std::size_t run = 0;
  bool inField = false;
  for (char c : text) {
    if (separators.find(c) != std::string::npos) {
      // A run of separators ends a field only once, so empty fields are not counted.
      field += inField ? 1 : 0;
      inField = false;
      run = 0;
      continue;
    }
    // Fields past the number asked for may have any length; std::string::npos has every field
    // checked.
    if (field >= fieldsRead)
      return;
    inField = true;
    run = std::isdigit(static_cast<unsigned char>(c)) ? run + 1 : 0;
    if (run > 4)
      throw std::invalid_argument(what + " fields longer than 4 digits are not supported");
  }
}

timeval Parse(const std::string &dateText, const std::string &timeOfDayText) {
  using namespace boost::gregorian;
  using namespace boost::posix_time;
  const date epoch(1970, 1, 1);
  RefuseOverlongFields(dateText, ",-./ ", std::string::npos, "Date");
  date day = from_string(dateText);
  // Special values such as infinities are refused before the limits below, which are meant for
  // ordinary dates.
  if (day.is_special())
    throw std::invalid_argument("Special time values are not supported");
  if (day < epoch)
    throw std::invalid_argument("Dates before 1970 are not supported");
  if (day > date(2037, 12, 31))
    throw std::invalid_argument("Dates after 2037 are not supported");
  const std::string delimited = DelimitTimeOfDay(timeOfDayText);
  // The fourth field, the fraction of a second, is read into a wider type.
  RefuseOverlongFields(delimited, "-:,.", 3, "Time of day");
  time_duration timeOfDay = duration_from_string(delimited);
  if (timeOfDay.is_special())
    throw std::invalid_argument("Special time values are not supported");
  if (timeOfDay.is_negative())
    throw std::invalid_argument("Negative times of day are not supported");
  // 86399 is 23:59:59; a fraction after it still passes, as total_seconds leaves it out, while
  // 24:00:00 is refused.
  if (timeOfDay.total_seconds() > 86399)
    throw std::invalid_argument("Times of day over 24 hours are not supported");
  timeval t{};
  // For 1970-01-02 01:00:00.25 this is 1 * 86400 + 3600 = 90000 s, with 250000 microseconds.
  t.tv_sec = static_cast<time_t>((day - epoch).days()) * 86400 + timeOfDay.total_seconds();
  t.tv_usec = static_cast<suseconds_t>(timeOfDay.total_microseconds() % 1000000);
  return t;
}

} // namespace

bool TimeRange::FromString(const std::string &date, const std::string &timeOfDay, timeval &out,
                           bool throwOnError) {
  try {
    out = Parse(date, timeOfDay);
    return true;
  } catch (const std::exception &) {
    // On failure out becomes zero even when the exception is passed on, so a caller's earlier
    // value does not survive. The bare throw keeps the exception's own type.
    out = TimeWithFraction(0, 0);
    if (throwOnError)
      throw;
    return false;
  }
}

} // namespace TarvoFramework
} // namespace Brinewright
