/*
 * Checks the text side of the sensor protocol: framing requests with a checksum, parsing motion
 * lines into a NereonSample and reading the configuration report. Motion cases derive from one
 * good line through WithField, which swaps a single field, so a refusal points at that field's
 * rule. A line made by the simulator goes through the same parser, which ties the two formats
 * together.
 */
#include "NereonCodec.h"

#include "NereonSimulator.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Brinewright::Nereon;
using Brinewright::NereonSim::NereonSimulator;

namespace {

// A valid 66-character line; the cases below change one field at a time.
const std::string goodLine = "$PDTWL,MOT,HF,13,05,05,10,30,00.00, -001.23, +000.45, -000.67,0*4A";

// The value must be as wide as the field it replaces, leading space included, as the line has to
// stay at 66 characters. The old checksum is left in place; ParseMOTLine accepts a line whose
// checksum differs.
std::string WithField(int field, const std::string &value) {
  // Field numbers count the comma-separated pieces, 0 being "$PDTWL".
  std::string line = goodLine;
  // Fields run from 0 to 12. Past the last comma find gives npos, and npos + 1 is 0, so field 13
  // would be field 0 again.
  std::size_t start = 0;
  for (int i = 0; i < field; ++i)
    start = line.find(',', start) + 1;
  // The last field ends at the star, not at a comma.
  const std::size_t end = line.find_first_of(",*", start);
  line.replace(start, end - start, value);
  return line;
}

} // namespace

TEST(NereonSentences, FramingAddsTheUpperCaseChecksumOfTheTextBetweenDollarAndStar) {
  EXPECT_EQ(FrameSentence("$PDTWL,VER*"), "$PDTWL,VER*36\r\n");
  EXPECT_EQ(FrameSentence("$PDTWL,RST*"), "$PDTWL,RST*22\r\n");
  EXPECT_EQ(FrameSentence("$PDTWL,CFG,2,3,1,0*"), "$PDTWL,CFG,2,3,1,0*35\r\n");
  // A checksum below 16 keeps its leading zero, and its digits are upper case.
  EXPECT_EQ(FrameSentence("$AB*"), "$AB*03\r\n");
  // The checksum is the exclusive or of the characters: 0x41 ^ 0x4B = 0x0A for "AK".
  EXPECT_EQ(FrameSentence("$AK*"), "$AK*0A\r\n");
  EXPECT_THROW(FrameSentence("PDTWL,VER"), std::invalid_argument);
}

TEST(NereonSentences, MotionLinesAreCheckedFieldByField) {
  struct Case {
    const char *name;
    std::string line;
    bool accepted;
  };
  // Limits come in pairs, the last accepted value beside a refused one: hour 24 and 25, second
  // 61.00 and 61.01.
  const Case cases[] = {
      {"good", goodLine, true},
      {"65 characters", goodLine.substr(0, 65), false},
      {"67 characters", goodLine + "0", false},
      {"hour 24", WithField(6, "24"), true},
      {"hour 25", WithField(6, "25"), false},
      {"second 61.0", WithField(8, "61.00"), true},
      {"second 61.01", WithField(8, "61.01"), false},
      {"second -0.5", WithField(8, "-0.50"), false},
      {"month 0", WithField(4, "00"), false},
      {"day 32", WithField(5, "32"), false},
      {"minute 60", WithField(7, "60"), false},
      {"vertical 999.99", WithField(9, " +999.99"), true},
      {"vertical 1000.0", WithField(9, " 1000.00"), false},
      {"flag 1", WithField(12, "1"), false},
      {"wrong checksum", goodLine.substr(0, 64) + "00", true},
      {"low rate", WithField(2, "LF"), false},
      {"other talker", "$XXTWL" + goodLine.substr(6), false},
  };
  for (const Case &c : cases) {
    // Only the length cases may fail on their length.
    if (std::string(c.name).find("characters") == std::string::npos) {
      // A replacement of the wrong width would be refused for its length and hide the rule under
      // test.
      ASSERT_EQ(c.line.size(), 66u) << c.name;
    }
    NereonSample sample;
    EXPECT_EQ(ParseMOTLine(c.line, sample), c.accepted) << c.name << ": " << c.line;
  }
}

TEST(NereonSentences, AnAcceptedLineFillsTheSample) {
  NereonSample sample;
  ASSERT_TRUE(ParseMOTLine(goodLine, sample));
  EXPECT_EQ(sample.header, "PDTWL");
  EXPECT_EQ(sample.highlow, "HF");
  EXPECT_EQ(sample.year, 13);
  EXPECT_EQ(sample.month, 5);
  EXPECT_EQ(sample.hour, 10);
  EXPECT_EQ(sample.min, 30);
  // The three motions stand in the order vertical, north, west.
  EXPECT_FLOAT_EQ(sample.vertical, -1.23f);
  EXPECT_FLOAT_EQ(sample.north, 0.45f);
  EXPECT_FLOAT_EQ(sample.west, -0.67f);
  EXPECT_EQ(sample.flag, 0);
}

TEST(NereonSentences, TheSimulatorsLinesParse) {
  const std::string line = NereonSimulator::FormatMotionLine("HF", 1e9 + 0.5, 0.71, -0.2, 0.3);
  ASSERT_EQ(line.size(), 66u) << line;
  NereonSample sample;
  EXPECT_TRUE(ParseMOTLine(line, sample)) << line;
  // 1e9 seconds after the Unix epoch is 01:46:40 UTC, so the half second gives 40.5.
  EXPECT_FLOAT_EQ(sample.second, 40.5f);
}

TEST(NereonSentences, TheConfigurationReportIsReadAtFixedPlaces) {
  // The report is searched for in the text, so the leading "xx" does no harm. From its dollar sign
  // on, the digits are read at offsets 11, 13, 15 and 17.
  const NereonConfiguration values = ReadConfigurationReport("xx$PDTWL,CFG,2,3,1,0*4B\r\n");
  EXPECT_EQ(values.lfsp, 2);
  EXPECT_EQ(values.lflp, 3);
  EXPECT_EQ(values.hflp, 1);
  EXPECT_EQ(values.saresist, 0);

  // Two digits shift the values: lflp then reads the comma.
  EXPECT_THROW(ReadConfigurationReport("$PDTWL,CFG,12,3,1,0*"), std::invalid_argument);
  // The text ends before the fourth value.
  EXPECT_THROW(ReadConfigurationReport("$PDTWL,CFG,2,3,1"), std::invalid_argument);
  EXPECT_THROW(ReadConfigurationReport("$PDTWL,VER,1.0"), std::invalid_argument);
}
