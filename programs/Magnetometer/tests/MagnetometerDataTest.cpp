/*
 * Pins down how one fixed-column line of magnetometer text becomes a record object, and how that
 * object is turned back into text fields. MakeRecord supplies whole lines in which a test sets the
 * columns it is about, and the constructor does the parsing. Bad input ends in different ways:
 * unreadable numbers and short lines throw, an impossible date or time gives time 0, and a warning
 * letter leaves a readable record that is not valid.
 */
#include "MagnetometerData.h"

#include "MagnetometerTesting.h"

#include <boost/lexical_cast.hpp>
#include <gtest/gtest.h>

#include <stdexcept>

using Brinewright::Magnetometer::Testing::MakeRecord;

namespace {

// 2014-05-03 01:02:03 UTC, day 123 of 2014.
const long may3rd2014 = 1399078923;

TEST(MagnetometerDataTest, ParsesEveryColumn) {
  const std::string record =
      MakeRecord("14.123", "01:02:03.4", "52123.4567", "123", "-01.50", "7", "0250", " A");
  const MagnetometerData data(record);

  EXPECT_TRUE(data.isInitialized());
  EXPECT_TRUE(data.isValid());
  EXPECT_EQ(data.getRawMessage(), record);
  EXPECT_EQ(data.getRawDate(), "14.123");
  EXPECT_EQ(data.getRawTime(), "01:02:03.4");
  EXPECT_EQ(data.getTime(), may3rd2014);
  // The field column is available in two precisions: as a double with all its decimals, and as a
  // float, which near 52123 can only move in steps of 1/256.
  EXPECT_DOUBLE_EQ(data.getMagField(), 52123.4567);
  EXPECT_EQ(data.getRawMagField(), 52123.4567f);
  EXPECT_EQ(data.getRawSignalStrength(), 123);
  EXPECT_EQ(data.getRawDepth(), -1.5f);
  EXPECT_EQ(data.getRawLeak(), 7);
  EXPECT_EQ(data.getRawMeasurementTime(), 250);
  EXPECT_EQ(data.getRawSignalQuality(), 'A');
  EXPECT_EQ(data.getRawWeakSignal(), " ");

  // The old entry shows that getStringVector replaces the content rather than appending to it. The
  // result has twelve entries: eight columns, then one for each warning. Numbers are rewritten, so
  // "-01.50" comes back as "-1.5" and "0250" as "250".
  std::vector<std::string> fields{"stale"};
  data.getStringVector(fields);
  const std::vector<std::string> expected{"14.123", "01:02:03.4", "52123.4567", "123", "-1.5", "7",
                                          "250",    " A",         "",           "",    "",     ""};
  EXPECT_EQ(fields, expected);
}

// The raw file keeps the field with the instrument's resolution: records a thousandth of a
// nanotesla apart stay apart, and the decimals the instrument gave are kept.
TEST(MagnetometerDataTest, TheFieldTextKeepsTheInstrumentsResolution) {
  // A float could not pass this: 48000.001 and 48000.000 would both round to 48000, since floats
  // step by 1/256 there. Leading zeros are dropped and an exponent is written out, so "4.80001e+4"
  // gives "48000.1".
  const struct {
    const char *column, *text;
  } cases[] = {{"048000.001", "48000.001"}, {"048000.415", "48000.415"},
               {"048000.000", "48000.000"}, {"52123.4567", "52123.4567"},
               {"0000048000", "48000"},     {"-0001.2345", "-1.2345"},
               {"4.80001e+4", "48000.1"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.column);
    std::vector<std::string> fields;
    MagnetometerData(MakeRecord("14.123", "01:02:03.4", c.column)).getStringVector(fields);
    ASSERT_EQ(fields.size(), 12u);
    EXPECT_EQ(fields[2], c.text);
  }
}

TEST(MagnetometerDataTest, WarningLettersMakeTheRecordInvalid) {
  // The places are W, P, M and G from left to right. In "GMPW" no letter stands in its own place,
  // so that record stays valid.
  struct Case {
    std::string flags;
    bool weak, poor, mistuned, gradient;
  };
  const Case cases[] = {
      {"W   ", true, false, false, false},  {" P  ", false, true, false, false},
      {"  M ", false, false, true, false},  {"   G", false, false, false, true},
      {"WPMG", true, true, true, true},     {"wpmg", false, false, false, false},
      {"GMPW", false, false, false, false}, // letters count only in their own place
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("flags '" + c.flags + "'");
    const MagnetometerData data(MakeRecord("14.123", "01:02:03.4", "52123.4567", "123", "012.34",
                                           "0", "0250", "99", c.flags));
    EXPECT_EQ(data.weakSignalReceived(), c.weak);
    EXPECT_EQ(data.poorReadingReceived(), c.poor);
    EXPECT_EQ(data.mistunedReceived(), c.mistuned);
    EXPECT_EQ(data.gradientConditionsReceived(), c.gradient);
    EXPECT_EQ(data.isValid(), !(c.weak || c.poor || c.mistuned || c.gradient));
    // The raw getter gives a blank for anything but the expected letter, so "wpmg" reads back as "
    // " and not as "w".
    EXPECT_EQ(data.getRawWeakSignal(), c.weak ? "W" : " ");
    EXPECT_EQ(data.getRawGradientConditions(), c.gradient ? "G" : " ");
  }

  std::vector<std::string> fields;
  MagnetometerData(
      MakeRecord("14.123", "01:02:03.4", "52123.4567", "123", "012.34", "0", "0250", "99", "W   "))
      .getStringVector(fields);
  // In the field list a warning is written as "1" and its absence as an empty text, unlike the
  // letter and the blank of the raw getters.
  EXPECT_EQ(std::vector<std::string>(fields.begin() + 8, fields.end()),
            (std::vector<std::string>{"1", "", "", ""}));
}

TEST(MagnetometerDataTest, MalformedNumbersAreRefused) {
  // Each bad text still fills the width of its column, so the columns after it keep their places
  // and the exception comes from the value itself. Blanks are errors because lexical_cast does not
  // skip them.
  struct Case {
    const char *name;
    std::string record;
  };
  const Case cases[] = {
      {"blank-padded field", MakeRecord("14.123", "01:02:03.4", " 52123.457")},
      {"blank field", MakeRecord("14.123", "01:02:03.4", "          ")},
      {"letters in strength", MakeRecord("14.123", "01:02:03.4", "52123.4567", "1x3")},
      {"negative strength", MakeRecord("14.123", "01:02:03.4", "52123.4567", "-12")},
      {"blank depth", MakeRecord("14.123", "01:02:03.4", "52123.4567", "123", " 12.34")},
      {"blank leak", MakeRecord("14.123", "01:02:03.4", "52123.4567", "123", "012.34", " ")},
      {"short measurement time",
       MakeRecord("14.123", "01:02:03.4", "52123.4567", "123", "012.34", "0", "250 ")},
      {"not a number field", MakeRecord("14.123", "01:02:03.4", "-nan(1234)")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(MagnetometerData data(c.record), boost::bad_lexical_cast);
  }
}

TEST(MagnetometerDataTest, ShortTextsAreRefused) {
  const std::string record = MakeRecord();
  // The list stops at 66 because a text of 67 characters, one short of a whole record, is accepted
  // at the end of this test.
  for (const std::size_t length : {0u, 1u, 10u, 30u, 55u, 63u, 64u, 66u}) {
    SCOPED_TRACE(length);
    EXPECT_THROW(MagnetometerData data(record.substr(0, length)), std::out_of_range);
  }
  // A column read before the text ends is still checked first.
  EXPECT_THROW(
      MagnetometerData data(MakeRecord("14.123", "01:02:03.4", "bad field!").substr(0, 40)),
      boost::bad_lexical_cast);

  // Without its last letter the record is still readable: no gradient warning.
  const MagnetometerData truncated(
      MakeRecord("14.123", "01:02:03.4", "52123.4567", "123", "012.34", "0", "0250", "99", "   G")
          .substr(0, 67));
  EXPECT_FALSE(truncated.gradientConditionsReceived());
  EXPECT_TRUE(truncated.isValid());
}

TEST(MagnetometerDataTest, TimeStamps) {
  struct Case {
    const char *date;
    const char *time;
    long expected;
  };
  // Dates are year and day of year: "14.123" at 01:02:03 is 1388534400 for the start of 2014 plus
  // 122 full days and 3723 seconds, which gives 1399078923. Fractions are cut off, not rounded, so
  // 23:59:59.9 stays in its second. A malformed stamp gives 0 rather than an exception.
  const Case cases[] = {
      {"14.123", "01:02:03.4", may3rd2014},
      {"13.001", "00:00:10.0", 1356998410}, // 2013-01-01 00:00:10
      {"16.366", "23:59:59.9", 1483228799}, // the last second of a leap year
      {"14.123", "01:02:03", may3rd2014},   // no fraction
      {"15.366", "00:00:00.0", 0},          // no day 366 in 2015
      {"14.000", "00:00:00.0", 0},          // no day 0
      {"14/123", "01:02:03.4", 0},          // wrong separator
      {"14.123", "24:00:00.0", 0},          // no hour 24
      {"14.123", "01:62:03.4", 0},          // no minute 62
      {"14.123", "01:02:03,4", 0},          // wrong decimal mark
      {"14.1 3", "01:02:03.4", 0},          // blank in the day
      {"14.400", "01:02:03.4", 0},          // no day 400
      {"14.123", "27:00:00.0", 0},          // no hour 27
      {"38.001", "00:00:00.0", 0},          // beyond a 32-bit clock
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.date) + " " + c.time);
    EXPECT_EQ(MagnetometerData::getTime(c.date, c.time), c.expected);
  }
}

TEST(MagnetometerDataTest, DefaultIsEmpty) {
  const MagnetometerData data;
  // An empty record is neither valid nor initialised, and its time 0 is the same value an
  // unreadable stamp gives.
  EXPECT_FALSE(data.isValid());
  EXPECT_FALSE(data.isInitialized());
  EXPECT_EQ(data.getRawMessage(), "");
  EXPECT_EQ(data.getTime(), 0);
  EXPECT_EQ(data.getRawSignalQuality(), 0);
}

} // namespace
