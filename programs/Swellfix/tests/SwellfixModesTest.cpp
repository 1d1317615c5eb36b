// The recorded-data re-computation and the bench defaults, in process.
#include "SwellfixModes.h"

#include "InertialSimFields.h"

#include "InertialLib/EDesc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

using namespace Brinewright::Swellfix;
using namespace Brinewright::InertialSim;
using Brinewright::TarvoFramework::ByteArray;

namespace {

const time_t tenPast12 = 1370434200; // 2013-06-05 12:10:00 UTC

std::string HexOf(const ByteArray &bytes) {
  return bytes.ToHexString();
}

// A recorded GPS packet line at a UTC time.
std::string GPSLine(double utcSeconds) {
  const time_t seconds = static_cast<time_t>(std::floor(utcSeconds));
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  ByteArray payload =
      UTCTimeField(static_cast<unsigned short>(utc.tm_year + 1900), utc.tm_mon + 1, utc.tm_mday,
                   utc.tm_hour, utc.tm_min, utc.tm_sec,
                   static_cast<unsigned>(std::lround((utcSeconds - seconds) * 1000)), 3)
          .GetAllData();
  const ByteArray position = LLHPositionField(59.5, 10.25, 0, 0, 1, 1, 0x1F).GetAllData();
  const ByteArray velocity = NEDVelocityField(0.5f, -0.25f, 0, 0, 0, 0, 0, 0, 0x3F).GetAllData();
  payload.insert(payload.end(), position.begin(), position.end());
  payload.insert(payload.end(), velocity.begin(), velocity.end());
  // Every line carries the same receive stamp, so the periods found in the tests can only come
  // from the UTC time inside the packet.
  return "PACKET,2013/06/05,12:00:00,000000," + HexOf(Framed(0x81, payload));
}

// The AHRS packet holds no time of its own; its place in the recording is what ties it to the GPS
// line before it.
std::string AHRSLine() {
  const ByteArray accel =
      VectorField(Brinewright::Inertial3DXGXXLib::AHRS_SCALED_ACCELEROMETER_VECTOR, 0.01f, 0, -1)
          .GetAllData();
  return "PACKET,2013/06/05,12:00:00,000000," + HexOf(Framed(0x80, accel));
}

// Recorded GPS and AHRS lines from one time to another at a rate.
std::string Recording(double from, double to, double rate) {
  std::string text;
  // Each step writes a GPS line and then an AHRS line, which gives both the same count. The step
  // at the end time is included.
  for (int i = 0; from + i / rate <= to; ++i)
    text += GPSLine(from + i / rate) + "\n" + AHRSLine() + "\n";
  return text;
}

std::string DecodeWavesOf(const std::string &input) {
  std::istringstream in(input);
  std::ostringstream out;
  // The constructor does the whole run, from reading the input to writing the results.
  DecodeWaves run({}, in, out);
  return out.str();
}

// Counts the lines that begin with the given text; the same text further along a line does not
// count.
int Count(const std::string &text, const std::string &start) {
  int count = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    count += line.rfind(start, 0) == 0;
  return count;
}

} // namespace

TEST(SwellfixDecodeWavesTest, ARecordingFromTenPastStartsItsPeriodAtHalfPast) {
  // The recording runs from 12:10:00 to 13:00:00.25. The last quarter second is needed because the
  // first sample is at 12:30:00.25, and the period is complete only 1800 s after that, with 7201
  // samples.
  const std::string output =
      DecodeWavesOf(Recording(tenPast12, tenPast12 + 1200 + 1800 + 0.25, 4.0));
  // The line stamped 12:30:00 starts the period; the next one is its first sample.
  EXPECT_EQ(output.rfind("PERIOD,1370435400.25,1370437200.25,7201,4.000556\n", 0), 0u)
      << output.substr(0, 200);
  EXPECT_EQ(Count(output, "SAMPLE,"), 7201);
  EXPECT_EQ(Count(output, "SWELLFIX,"), 1);
  EXPECT_EQ(Count(output, "ERROR,"), 0);
}

TEST(SwellfixDecodeWavesTest, ARateBelowThreePointEightGivesPeriodAndErrorOnly) {
  const std::string output =
      DecodeWavesOf(Recording(tenPast12 + 1200, tenPast12 + 1200 + 1800 + 1, 3.7));
  EXPECT_EQ(Count(output, "PERIOD,"), 1) << output.substr(0, 300);
  EXPECT_NE(output.find("\nERROR,more than 5% samples missing Swellfix not performed\n"),
            std::string::npos);
  EXPECT_EQ(Count(output, "SAMPLE,"), 0);
  EXPECT_EQ(Count(output, "SWELLFIX,"), 0);
}

TEST(SwellfixDecodeWavesTest, InputShorterThanAPeriodGivesNoPeriod) {
  // The recording starts on the half hour but stops after 15 minutes. An unfinished period is
  // dropped with no output, not even an error line.
  EXPECT_EQ(DecodeWavesOf(Recording(tenPast12 + 1200, tenPast12 + 1200 + 900, 4.0)), "");
}

TEST(SwellfixDecodeWavesTest, BadLinesAreReportedAndOthersSkipped) {
  const std::string invalid = "Caught exception std::invalid_argument '";
  // The DISCARD line and the complete SYSGPS line produce no output. The PACKET and SYSGPS lines
  // that are one field short are each reported, and reading goes on after the first error.
  EXPECT_EQ(DecodeWavesOf("DISCARD,2013/06/05,12:00:00,000000,3\n"
                          "PACKET,a,b,c\n"
                          "SYSGPS,2013/06/05,12:00:00,000000,59.5\n"
                          "SYSGPS,2013/06/05,12:00:00,000000,59.5,10.25\n"),
            invalid + "Invalid number of arguments for PACKET line'\n" + invalid +
                "Invalid number of arguments for SYSGPS line'\n");
  // An empty packet is no packet.
  EXPECT_EQ(Count(DecodeWavesOf("PACKET,a,b,c,\n"), "Caught exception "), 1);
}

TEST(SwellfixDecodeWavesTest, OptionsAreRefusedBeforeAnyInputIsRead) {
  std::istringstream in("never read");
  std::ostringstream out;
  // An unknown option and a repeated one are both refused by an exception.
  EXPECT_THROW(DecodeWaves({"--xml"}, in, out), std::invalid_argument);
  EXPECT_THROW(DecodeWaves({"--csv", "--csv"}, in, out), std::invalid_argument);
  // The option is accepted in capitals too, and the output then begins with an AHRS line.
  DecodeWaves csv({"--CSV"}, in, out);
  EXPECT_EQ(out.str().rfind("AHRS,", 0), 0u);
}

TEST(SwellfixBenchDefaultsTest, ArgumentsFallBackToThisProgramsDefaults) {
  using Brinewright::Inertial3DXGXXLib::BenchArguments;
  // With no arguments, the port, the run time and the message specification all come from the
  // defaults.
  const BenchArguments none({}, BenchDefaults());
  EXPECT_EQ(none.portName, "/dev/ttyLX4");
  EXPECT_EQ(none.runSeconds, 10);
  EXPECT_EQ(none.specification.find("eulerAngles"), std::string::npos);
  // "60" holds neither "AHRS:" nor "GPS:": it is the run time.
  const BenchArguments sixty({"/dev/ttyS1", "60"}, BenchDefaults());
  EXPECT_EQ(sixty.runSeconds, 60);
  // Giving a run time leaves the default specification in place.
  EXPECT_EQ(sixty.specification, BenchDefaults().specification);
  // An argument that is neither a specification nor a number is refused; it does not fall back to
  // the default run time.
  EXPECT_THROW(BenchArguments({"/dev/ttyS1", "abc"}, BenchDefaults()),
               BenchArguments::RunLengthNotANumber);
}
