/*
 * Checks time ranges made of two timeval bounds: how they print, what they contain, how they grow
 * and overlap, and how a bound is parsed from a date and a time of day. Bounds are given as
 * timeval values, through the helper that joins seconds and microseconds, or as whole seconds. The
 * parsing tests run tables of cases, and the refusals are tried both with a false return and with
 * an exception.
 */
#include "TarvoFramework/concurrency/TimeRange.h"

#include <gtest/gtest.h>

using namespace Brinewright::TarvoFramework;

namespace {

timeval T(long s, long us) {
  return TimeRange::TimeWithFraction(s, us);
}

TEST(TimeRangeTest, TextFormsAreUtcWithLimitedMilliseconds) {
  EXPECT_EQ("1970/01/01 00:00:00.000", TimeRange::ToString(T(0, 0)));
  EXPECT_EQ("1970/01/01 00:00:01.999", TimeRange::ToString(T(1, 999600)));
  EXPECT_EQ("2013/07/04 12:34:56.500", TimeRange::ToString(T(1372941296, 499500)));
  TimeRange::GetTimevalStrings parts(T(1372941296, 1400));
  EXPECT_EQ("20130704", parts.compactDate);
  EXPECT_EQ("123456", parts.compactTimeOfDay);
  EXPECT_EQ("001", parts.milliseconds);
  EXPECT_EQ("20130704123456001", parts.ToString(true));
  // The whole-second upper bound 10 prints as 10.999, so it reaches to the end of its second; the
  // false flag gives the "(bad)" mark.
  EXPECT_EQ("1970/01/01 00:00:00.000 - 1970/01/01 00:00:10.999 (bad)",
            TimeRange(0L, 10L, false).ToString());
}

TEST(TimeRangeTest, DefaultRangesContainEverythingOrNothing) {
  TimeRange all(true), none(false);
  for (timeval t : {TimeRange::MinValue, TimeRange::MaxValue, T(1372941296, 5)}) {
    EXPECT_TRUE(all.InRange(t));
    EXPECT_FALSE(none.InRange(t));
  }
  // BadValue lies outside even the range that holds both MinValue and MaxValue.
  EXPECT_FALSE(all.InRange(TimeRange::BadValue));
  EXPECT_TRUE(static_cast<bool>(all));
  EXPECT_FALSE(static_cast<bool>(none));
}

TEST(TimeRangeTest, ExtendRangeWidensAGoodRangeAndStartsABadOne) {
  TimeRange range(false);
  // The first time put into a bad range becomes both of its bounds. The result tells whether the
  // range changed, so the same time again gives false below.
  EXPECT_TRUE(range.ExtendRange(T(100, 5)));
  EXPECT_TRUE(range.ValidRange());
  EXPECT_EQ(0, TimeRange::Compare(T(100, 5), range.GetMin()));
  EXPECT_EQ(0, TimeRange::Compare(T(100, 5), range.GetMax()));
  EXPECT_FALSE(range.ExtendRange(T(100, 5)));
  EXPECT_TRUE(range.ExtendRange(T(90, 0)));
  // One microsecond past the upper bound is enough to widen the range.
  EXPECT_TRUE(range.ExtendRange(T(100, 6)));
  EXPECT_EQ(0, TimeRange::Compare(T(90, 0), range.GetMin()));
  EXPECT_EQ(0, TimeRange::Compare(T(100, 6), range.GetMax()));
}

TEST(TimeRangeTest, IntersectsWhenEitherHoldsABoundOfTheOther) {
  TimeRange a(10L, 20L, true);
  // Bounds are inclusive: sharing second 20 alone counts as an overlap.
  EXPECT_TRUE(a.Intersects(TimeRange(20L, 30L, true)));
  EXPECT_TRUE(a.Intersects(TimeRange(12L, 13L, true)));
  // Neither 0 nor 100 lies within 10 to 20, so this overlap shows only when the bounds of a are
  // tested against the other range too.
  EXPECT_TRUE(a.Intersects(TimeRange(0L, 100L, true)));
  EXPECT_FALSE(a.Intersects(TimeRange(21L, 30L, true)));
  EXPECT_FALSE(a.Intersects(TimeRange(12L, 13L, false)));
  EXPECT_FALSE(TimeRange(12L, 13L, false).Intersects(a));
  // Bounds in the wrong order make a range invalid although the flag says it is good.
  EXPECT_FALSE(TimeRange(20L, 10L, true).ValidRange());
}

TEST(TimeRangeTest, FromStringParsesDatesAndTimesOfDay) {
  struct Case {
    const char *date;
    const char *time;
    long seconds;
    long micros;
  };
  for (Case c :
       {Case{"2013/07/04", "123456", 1372941296, 0}, Case{"2013-07-04", "12:34:56", 1372941296, 0},
        Case{"2013/07/04", "12:34:56.5", 1372941296, 500000},
        Case{"2013/07/04", "123456.000250", 1372941296, 250}, Case{"1970/01/01", "00:00:00", 0, 0},
        Case{"2037/12/31", "23:59:59.999999", 2145916799, 999999}}) {
    // Starting from 7 and 7 shows that the zeros of the 1970 case were really written.
    timeval out = T(7, 7);
    EXPECT_TRUE(TimeRange::FromString(c.date, c.time, out, true)) << c.date << " " << c.time;
    EXPECT_EQ(c.seconds, out.tv_sec) << c.date << " " << c.time;
    // The fraction counts by decimal place: ".5" is 500000 microseconds and ".000250" is 250.
    EXPECT_EQ(c.micros, out.tv_usec) << c.date << " " << c.time;
  }
}

TEST(TimeRangeTest, FromStringRefusesTimesOutsideItsSpan) {
  struct Case {
    const char *date;
    const char *time;
    const char *message; // null: the date library's own error
  };
  // The length of a field decides, not its value: "0000000007" is only 7 and is still refused.
  const char *const overlong = "Date fields longer than 4 digits are not supported";
  const char *const overlongTime = "Time of day fields longer than 4 digits are not supported";
  for (Case c : {Case{"1969/12/31", "00:00:00", "Dates before 1970 are not supported"},
                 Case{"2038/01/01", "00:00:00", "Dates after 2037 are not supported"},
                 Case{"2013/07/04", "24:00:00", "Times of day over 24 hours are not supported"},
                 Case{"2013/07/04", "-00:00:01", "Negative times of day are not supported"},
                 Case{"2013/13/04", "00:00:00", nullptr}, Case{"yesterday", "00:00:00", nullptr},
                 Case{"2013/0000000007/04", "00:00:00", overlong},
                 Case{"000000002013/07/04", "00:00:00", overlong},
                 Case{"2013-07-99999999999999999999", "00:00:00", overlong},
                 Case{"2013/07/\t12345", "00:00:00", overlong},
                 Case{"2013/07/04", "00:\t12345:00", overlongTime},
                 Case{"2013/07/04", "00::-:12345", overlongTime}}) {
    timeval out = T(7, 7);
    // The last argument picks how a refusal is reported, false for a plain return value and true
    // for an exception. Either way the output is set to zero, not left at 7.
    EXPECT_FALSE(TimeRange::FromString(c.date, c.time, out, false)) << c.date << " " << c.time;
    EXPECT_EQ(0, out.tv_sec);
    EXPECT_EQ(0, out.tv_usec);
    out = T(7, 7);
    try {
      TimeRange::FromString(c.date, c.time, out, true);
      ADD_FAILURE() << "no exception for " << c.date << " " << c.time;
    } catch (const std::invalid_argument &e) {
      // A case without a message must arrive as some other exception type, so it fails if it lands
      // here. This handler has to stand before the one for std::exception, its base class.
      ASSERT_NE(nullptr, c.message) << e.what();
      EXPECT_STREQ(c.message, e.what());
    } catch (const std::exception &e) {
      EXPECT_EQ(nullptr, c.message) << e.what();
    }
    EXPECT_EQ(0, out.tv_sec);
  }
}

} // namespace
