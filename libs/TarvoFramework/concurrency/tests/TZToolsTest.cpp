#include "TarvoFramework/concurrency/TZTools.h"

#include "TarvoTesting/Scoped.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

using namespace Brinewright::TarvoFramework;

namespace {

// Runs a test under a chosen time zone and restores the process's own afterwards.
class TimeZoneTest : public ::testing::Test {
protected:
  void Use(const char *tz) {
    zone_.reset();
    zone_.emplace(tz);
  }

private:
  std::optional<Brinewright::Testing::ScopedTZ> zone_;
};

struct Utc {
  int year, month, day, hour, minute, second;
};

// The time value of a UTC date and time, counted by hand.
time_t Expected(const Utc &u) {
  tm fields{};
  fields.tm_year = u.year - 1900;
  fields.tm_mon = u.month - 1;
  fields.tm_mday = u.day;
  fields.tm_hour = u.hour;
  fields.tm_min = u.minute;
  fields.tm_sec = u.second;
  return timegm(&fields);
}

TEST_F(TimeZoneTest, UtcToLocalUnderUtc) {
  Use("UTC0");
  EXPECT_EQ(86400, TZTools::UTCToLocal(1970, 1, 2, 0, 0, 0));
  EXPECT_EQ(1372941296, TZTools::UTCToLocal(2013, 7, 4, 12, 34, 56));
}

// Central Europe: UTC+1, and UTC+2 from the last Sunday of March 01:00 UTC to the last
// Sunday of October 01:00 UTC. Written as a rule, so no zone database is needed.
TEST_F(TimeZoneTest, UtcToLocalUnderADaylightSavingZone) {
  const char *zones[] = {"CET-1CEST,M3.5.0,M10.5.0/3", "EST5EDT,M3.2.0,M11.1.0"};
  const Utc times[] = {{2013, 1, 15, 12, 0, 0},  {2013, 7, 4, 12, 34, 56},
                       {2013, 3, 31, 0, 30, 0},  {2013, 3, 31, 1, 30, 0},
                       {2013, 10, 27, 0, 30, 0}, {2013, 10, 27, 1, 30, 0},
                       {2013, 3, 10, 7, 30, 0},  {2013, 11, 3, 5, 30, 0},
                       {2013, 11, 3, 6, 30, 0},  {2013, 12, 31, 23, 59, 59}};
  for (const char *zone : zones) {
    Use(zone);
    for (const Utc &u : times)
      EXPECT_EQ(Expected(u),
                TZTools::UTCToLocal(u.year, u.month, u.day, u.hour, u.minute, u.second))
          << zone << " " << u.year << "-" << u.month << "-" << u.day << " " << u.hour << ":"
          << u.minute;
  }
}

TEST_F(TimeZoneTest, LocalAndUtcFieldsFollowTheZone) {
  Use("CET-1CEST,M3.5.0,M10.5.0/3");
  const time_t summer = 1372941296; // 2013-07-04 12:34:56 UTC
  EXPECT_EQ(14, TZTools::TimeToLocal(summer).tm_hour);
  EXPECT_EQ(12, TZTools::TimeToUTC(summer).tm_hour);
  EXPECT_EQ(summer, TZTools::ComponentsToTime(2013, 7, 4, 14, 34, 56, -1));
}

} // namespace
