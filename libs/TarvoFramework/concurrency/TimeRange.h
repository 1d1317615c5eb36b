#pragma once

#include <string>
#include <sys/time.h>

namespace Brinewright {
namespace TarvoFramework {

// A closed interval of wall-clock times with a validity flag. Data files record and select
// the time span of their samples with it; its text helpers write and read the date and time
// columns of the sample files (UTC).
class TimeRange {
public:
  static const timeval BadValue; // (-1, 0): an unreadable time
  static const timeval MinValue; // (0, 0)
  static const timeval MaxValue; // (2147483647, 999999)

  // The text parts of one time, in UTC.
  class GetTimevalStrings {
  public:
    explicit GetTimevalStrings(const timeval &t);
    // YYYYMMDDHHMMSSmmm when compact, else "YYYY/MM/DD HH:MM:SS.mmm".
    std::string ToString(bool compact) const;

    std::string date;             // YYYY/MM/DD
    std::string compactDate;      // YYYYMMDD
    std::string timeOfDay;        // HH:MM:SS
    std::string compactTimeOfDay; // HHMMSS
    std::string milliseconds;     // mmm, rounded and limited to 999 (no carry)
  };

  // MinValue to MaxValue.
  explicit TimeRange(bool good);
  TimeRange(const timeval &t, bool good);
  // Taken as they are: their order is not tested.
  TimeRange(const timeval &min, const timeval &max, bool good);
  // (minSeconds, 0) to (maxSeconds, 999999).
  TimeRange(long minSeconds, long maxSeconds, bool good);
  TimeRange(const TimeRange &other) = default;
  TimeRange &operator=(const TimeRange &other) = default;

  static timeval TimeWithFraction(long seconds, long microseconds);
  // -1, 0 or 1 by seconds, then microseconds.
  static int Compare(const timeval &a, const timeval &b);

  // Good and min <= t <= max.
  bool InRange(const timeval &t) const;
  explicit operator bool() const { return good_; }
  const timeval &GetMin() const { return min_; }
  const timeval &GetMax() const { return max_; }
  void SetGood(bool good) { good_ = good; }
  void SetMin(const timeval &t) { min_ = t; }
  void SetMax(const timeval &t) { max_ = t; }
  void SetMin(long seconds);
  void SetMax(long seconds);
  void SetRange(const timeval &t, bool good);
  void SetRange(const timeval &min, const timeval &max, bool good);
  void SetRange(long minSeconds, long maxSeconds, bool good);
  // Good and min <= max.
  bool ValidRange() const;
  // Widens the range to take t in (a bad range becomes the single instant t, good);
  // returns whether it changed.
  bool ExtendRange(const timeval &t);
  // Either range holds a bound of the other; a bad range intersects nothing.
  bool Intersects(const TimeRange &other) const;

  // "YYYY/MM/DD HH:MM:SS.mmm" in UTC.
  static std::string ToString(const timeval &t);
  // "<min> - <max>", then " (bad)" when not good.
  std::string ToString() const;
  // Parses a date (2013/07/04 or 2013-07-04) and a time of day (12:34:56, 12:34:56.5,
  // 123456 or 123456.5) as UTC into out. On failure out is (0, 0) and the result false,
  // or the error is passed on when throwOnError is set.
  static bool FromString(const std::string &date, const std::string &timeOfDay, timeval &out,
                         bool throwOnError);

private:
  timeval min_;
  timeval max_;
  bool good_;
};

} // namespace TarvoFramework
} // namespace Brinewright
