/*
 * Checks how the filter reduces a list of timed magnetometer records to one field value, one
 * representative record and a printed message. RecordAt writes fixed-column record text and lets
 * MagnetometerData parse it, so the filter gets its input through the real parser. The tests pass
 * now as an argument, which makes the window limits exact to the second and independent of the
 * system clock. Gaussian results are recomputed from the filter's own coefficients, and 99999.0 is
 * the value expected when there is nothing to report. Messages are read by capturing stdout, and
 * one capture has to end before the next starts.
 */
#include "MagnetometerDataFilter.h"
#include "MagnetometerDataFilterSettings.h"

#include "MagnetometerTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

using namespace Brinewright::Magnetometer;
using Brinewright::Magnetometer::Testing::MakeRecord;

namespace {

const long dayStart = 1399075200; // 2014-05-03 00:00:00 UTC, day 123

// A record stamped seconds after midnight of day 123 of 2014.
MagnetometerData RecordAt(long secondOfDay, double field, const std::string &flags = "    ") {
  // The hour is not reduced modulo 24, so secondOfDay has to stay below 86400 to give a real time
  // of day; 36000 becomes "10:00:00.0".
  char time[64], value[32];
  std::snprintf(time, sizeof time, "%02ld:%02ld:%02ld.0", secondOfDay / 3600,
                (secondOfDay / 60) % 60, secondOfDay % 60);
  // Ten characters with four decimals fill the field column: 50000.0 becomes "50000.0000" and 1.0
  // becomes "00001.0000". The padding is zeros because the parser refuses blanks in a number.
  std::snprintf(value, sizeof value, "%010.4f", field);
  return MagnetometerData(
      MakeRecord("14.123", time, value, "123", "012.34", "0", "0250", "99", flags));
}

class MagnetometerDataFilterTest : public ::testing::Test {
protected:
  // Runs the Gaussian filter over the records with now just after the newest.
  double Gaussian(const std::list<MagnetometerData> &records, MagnetometerData &out) {
    // The list must not be empty here, because back() on an empty list is undefined. One second
    // after the newest record is well inside the filter's age limit.
    return filter.filterMagneticFieldData(91, records,
                                          MagnetometerDataFilterSettings::GAUSSIAN_FILTER,
                                          records.back().getTime() + 1, out);
  }

  MagnetometerDataFilter filter;
};

TEST_F(MagnetometerDataFilterTest, CoefficientsAreANormalisedGaussian) {
  const auto &c = MagnetometerDataFilter::normalizedCoefficients();
  EXPECT_NEAR(c[45], 0.0252373725176093, 1e-13);
  EXPECT_NEAR(c[0], 0.000453802078234413, 1e-13);
  // Index 45 is the centre of the 91 weights, and equal distances from it have equal weights: 0
  // and 90 lie 45 away, 30 and 60 lie 15 away.
  EXPECT_DOUBLE_EQ(c[0], c[90]);
  EXPECT_DOUBLE_EQ(c[30], c[60]);
  EXPECT_NEAR(std::accumulate(c.begin(), c.end(), 0.0), 1.0, 1e-15);
}

TEST_F(MagnetometerDataFilterTest, FullWindowWeighsEveryRecordWithoutComplaint) {
  std::list<MagnetometerData> records;
  // Ten records too old for the window, then 91 one second apart.
  for (long s = 0; s < 101; ++s)
    records.push_back(RecordAt(36000 + s, 50000.0 + s));
  // The records that count are those with s from 10 to 100, so c[0] meets 50010 and c[90] meets
  // 50100: the oldest record in the window takes the first weight.
  const auto &c = MagnetometerDataFilter::normalizedCoefficients();
  double expected = 0.0;
  for (int k = 0; k < 91; ++k)
    expected += c[k] * (50010.0 + k);

  MagnetometerData out;
  ::testing::internal::CaptureStdout();
  const double value = Gaussian(records, out);
  const std::string printed = ::testing::internal::GetCapturedStdout();

  EXPECT_NEAR(value, expected, 1e-6);
  EXPECT_EQ(printed.find("Gaps In Data"), std::string::npos) << printed;
  EXPECT_NE(printed.find("(Mag) Gaussian Filter: (91) "), std::string::npos) << printed;
  // The representative is the first record at or after newest - 46.
  EXPECT_EQ(out.getTime(), dayStart + 36000 + 100 - 46);
}

TEST_F(MagnetometerDataFilterTest, SingleRecordGivesItsOwnField) {
  MagnetometerData out;
  ::testing::internal::CaptureStdout();
  // One record carries one weight, and dividing by the sum of the weights used cancels it: c *
  // 51234.5 / c. Without that division the result would be a small fraction of the field.
  const double value = Gaussian({RecordAt(100, 51234.5)}, out);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_NEAR(value, 51234.5, 1e-6);
  // With fewer than 91 records the gap message is expected even when the filler count is 0.
  EXPECT_NE(printed.find("(Mag) Gaps In Data (0) "), std::string::npos) << printed;
  EXPECT_EQ(out.getTime(), dayStart + 100);
}

TEST_F(MagnetometerDataFilterTest, GapsAndRepeatsLeaveRecordsOut) {
  const auto &c = MagnetometerDataFilter::normalizedCoefficients();
  // Positions index both the record list and the coefficients, so leaving a record out does not
  // shift the weights of those after it. For the missing second the result is (c[0]*50000 +
  // c[2]*50200 + c[3]*50300) / (c[0] + c[2] + c[3]).
  struct Case {
    const char *name;
    std::vector<long> seconds; // of the records, oldest first
    std::vector<int> weighted; // positions that carry their weight
    long fillers;
  };
  const Case cases[] = {
      // A 2 s gap after the second record leaves it out and counts two fillers.
      {"missing second", {0, 1, 3, 4}, {0, 2, 3}, 2},
      // The earlier of two records in one second is left out, with no filler.
      {"same second", {0, 1, 1, 2}, {0, 2, 3}, 0},
      // So is the record before a stamp that goes back.
      {"reversed", {0, 1, 0, 1}, {0, 2, 3}, 0},
  };
  for (const Case &cs : cases) {
    SCOPED_TRACE(cs.name);
    std::list<MagnetometerData> records;
    std::vector<double> fields;
    for (std::size_t i = 0; i < cs.seconds.size(); ++i) {
      fields.push_back(50000.0 + 100.0 * i);
      records.push_back(RecordAt(1000 + cs.seconds[i], fields.back()));
    }
    double total = 0.0, sum = 0.0;
    for (const int k : cs.weighted) {
      total += c[k];
      sum += c[k] * fields[k];
    }
    MagnetometerData out;
    ::testing::internal::CaptureStdout();
    // Second 1010 is at most 9 seconds after the newest record of a case, so the age limit plays
    // no part here.
    const double value = filter.filterMagneticFieldData(
        91, records, MagnetometerDataFilterSettings::GAUSSIAN_FILTER, dayStart + 1010, out);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_NEAR(value, sum / total, 1e-6);
    EXPECT_NE(printed.find("(Mag) Gaps In Data (" + std::to_string(cs.fillers) + ") "),
              std::string::npos)
        << printed;
  }
}

TEST_F(MagnetometerDataFilterTest, StaleOrEmptyWindowsGiveNoValue) {
  const std::list<MagnetometerData> records{RecordAt(0, 50000.0), RecordAt(1, 50001.0)};
  const long newest = dayStart + 1;
  // A newest record exactly as old as the limit still counts: 60 seconds for the average, 91 for
  // the Gaussian filter. One second more makes the window stale.
  struct Case {
    int type;
    long now;
    bool stale;
  };
  const Case cases[] = {
      {MagnetometerDataFilterSettings::AVERAGE_FILTER, newest + 60, false},
      {MagnetometerDataFilterSettings::AVERAGE_FILTER, newest + 61, true},
      {MagnetometerDataFilterSettings::GAUSSIAN_FILTER, newest + 91, false},
      {MagnetometerDataFilterSettings::GAUSSIAN_FILTER, newest + 92, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type * 1000 + (c.now - newest));
    MagnetometerData out;
    ::testing::internal::CaptureStdout();
    const double value = filter.filterMagneticFieldData(91, records, c.type, c.now, out);
    ::testing::internal::GetCapturedStdout();
    if (c.stale) {
      EXPECT_EQ(value, 99999.0);
      EXPECT_EQ(out.getTime(), newest); // the newest record stands for the minute
    } else {
      EXPECT_NE(value, 99999.0);
    }
  }

  // The record gets a time of its own to show that an empty list leaves the output argument alone,
  // whereas a stale window overwrites it.
  MagnetometerData untouched = RecordAt(5, 1.0);
  EXPECT_EQ(filter.filterMagneticFieldData(91, {}, MagnetometerDataFilterSettings::GAUSSIAN_FILTER,
                                           newest, untouched),
            99999.0);
  EXPECT_EQ(untouched.getTime(), dayStart + 5);

  // Only records with warnings: no value rather than 0 nT or NaN.
  const std::list<MagnetometerData> warned{RecordAt(0, 50000.0, "W   ")};
  for (const int type : {MagnetometerDataFilterSettings::AVERAGE_FILTER,
                         MagnetometerDataFilterSettings::GAUSSIAN_FILTER}) {
    MagnetometerData out;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(filter.filterMagneticFieldData(91, warned, type, dayStart + 1, out), 99999.0);
    EXPECT_NE(::testing::internal::GetCapturedStdout().find(
                  "(Mag) MagData: isValid? 0 and isInitialized? 1"),
              std::string::npos);
  }
}

TEST_F(MagnetometerDataFilterTest, AverageNoFilterAndUnknownTypes) {
  std::list<MagnetometerData> records;
  // Seconds 0 to 60 inclusive make 61 records, and their mean is the middle one, 50000 + 30.
  for (long s = 0; s < 61; ++s)
    records.push_back(RecordAt(s, 50000.0 + s));
  const long now = dayStart + 60;

  // One capture spans the next three filter calls, so their messages are looked up together at the
  // end.
  MagnetometerData out;
  ::testing::internal::CaptureStdout();
  EXPECT_DOUBLE_EQ(filter.filterMagneticFieldData(
                       91, records, MagnetometerDataFilterSettings::AVERAGE_FILTER, now, out),
                   50030.0);
  EXPECT_EQ(out.getTime(), dayStart + 30); // the first record at or after newest - 30

  const double single = filter.filterMagneticFieldData(
      91, {RecordAt(0, 52123.4567)}, MagnetometerDataFilterSettings::NO_FILTER, now, out);
  // Without a filter the value comes from the single-precision reading: 52123.4567 rounds to a
  // multiple of 1/256, 52123.45703125. The comparison is exact, so a double-precision result would
  // fail here.
  EXPECT_EQ(single, static_cast<double>(52123.4567f));

  MagnetometerData kept = RecordAt(7, 1.0);
  // An unknown type is handled like an empty list: the marker value comes back and the output
  // record stays as it was.
  EXPECT_EQ(filter.filterMagneticFieldData(91, records, 3, now, kept), 99999.0);
  EXPECT_EQ(kept.getTime(), dayStart + 7);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("(Mag) Average Filter: (61) 50030nT '"), std::string::npos) << printed;
  EXPECT_NE(printed.find("(Mag) No Filter: *14.123/00:00:00.0"), std::string::npos) << printed;
  EXPECT_NE(printed.find("(Mag) Error: Incorrect Magnetic Field Data Filter setting 3 when it "
                         "should be between 0 and 2."),
            std::string::npos)
      << printed;
}

TEST_F(MagnetometerDataFilterTest, WaitsForAFullWindowAfterStartUp) {
  filter.setStartTime(1000);
  filter.setStartTime(2000); // only the first record's time counts
  EXPECT_EQ(filter.getStartTime(), 1000);
  // The wait ends exactly at its length: with a start at 1000 the average is ready from 1060 and
  // the Gaussian filter from 1091, while no filter needs no wait. An unknown type is refused even
  // 4000 seconds after the start.
  struct Case {
    int type;
    long now;
    bool expected;
  };
  const Case cases[] = {
      {MagnetometerDataFilterSettings::NO_FILTER, 1000, true},
      {MagnetometerDataFilterSettings::AVERAGE_FILTER, 1059, false},
      {MagnetometerDataFilterSettings::AVERAGE_FILTER, 1060, true},
      {MagnetometerDataFilterSettings::GAUSSIAN_FILTER, 1090, false},
      {MagnetometerDataFilterSettings::GAUSSIAN_FILTER, 1091, true},
      {MagnetometerDataFilterSettings::GAUSSIAN_FILTER, 999, true}, // a start in the future
      {3, 5000, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " at " + std::to_string(c.now));
    EXPECT_EQ(filter.hasBeenLongEnoughSinceStartup(c.now, c.type), c.expected);
  }
}

// Records that all carry one time never age out of the window by its span: the count bound
// keeps the newest and says how many went.
TEST(MagnetometerWindowTest, TheWindowKeepsAtMostItsBound) {
  struct Case {
    const char *name;
    std::size_t records;
    bool oneTime;
  };
  const Case cases[] = {{"90 s at 4 Hz", 4 * 90, false},
                        {"the bound", maxWindowRecords, true},
                        {"a flood of one time", 100000, true}};
  for (const Case &c : cases) {
    std::list<MagnetometerData> window;
    std::size_t dropped = 0;
    // Trimming after each insertion and adding up what the calls return accounts for every record
    // put in: kept plus dropped has to equal c.records.
    for (std::size_t i = 0; i < c.records; ++i) {
      window.push_back(
          RecordAt(c.oneTime ? 3600 : 3600 + static_cast<long>(i / 4), 40000.0 + i % 9000));
      dropped += TrimWindow(window);
    }
    const std::size_t kept = std::min(c.records, maxWindowRecords);
    EXPECT_EQ(window.size(), kept) << c.name;
    EXPECT_EQ(dropped, c.records - kept) << c.name;
    // The last field tells whether the newest record survived: for 100000 records it is 99999 %
    // 9000 = 999, so the back of the list has to read 40999.
    EXPECT_DOUBLE_EQ(window.back().getMagField(), 40000.0 + (c.records - 1) % 9000) << c.name;
  }
}

} // namespace
