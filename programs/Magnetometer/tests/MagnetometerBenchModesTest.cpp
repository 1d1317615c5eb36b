/*
 * Tests the bench modes from the choice of mode to what each one prints or writes. The modes
 * report on standard output, so the tests capture it and compare it as lines or patterns. The
 * dialogue mode runs against a simulated instrument reached through a link in a temporary
 * directory, and the writer's archives are unpacked again to count their records. Times of the
 * current clock are checked by form and by difference, since their values are not known
 * beforehand.
 */
#include "MagnetometerBenchModes.h"

#include "MagnetometerSimulator.h"
#include "MagnetometerTesting.h"

#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/TimeValue.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using namespace Brinewright;
using namespace Brinewright::Magnetometer;
using Brinewright::MagSim::MagnetometerSimulator;
using Brinewright::Testing::ReadFile;
using Brinewright::Testing::Time;

namespace {

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline drops the line ends, so a final newline adds no empty line to the result.
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// A quick wake-up: the full one is the protocol's own business.
MagnetometerProtocol::WakeUpTiming QuickWakeUp() {
  MagnetometerProtocol::WakeUpTiming quick;
  // Two writes with pauses of 10 ms and a settling time of 200 ms keep the test short.
  quick.writes = 2;
  quick.pause = boost::posix_time::milliseconds(10);
  quick.settle = boost::posix_time::milliseconds(200);
  return quick;
}

} // namespace

TEST(SampleTimeToStringsTest, MillisecondsRoundWithoutCarry) {
  const long noon = 1401624000; // 2014/06/01 12:00:00 UTC
  struct Case {
    timeval time;
    const char *text;
  };
  // Microseconds are rounded to the nearest millisecond: 499 gives 000 and 500 gives 001. The
  // result stays within the second, so 999600, which would round to 1000, is held at 999, and a
  // negative value is shown as 000.
  const Case cases[] = {
      {Time(noon, 999600), "2014/06/01 12:00:00.999"},
      {Time(noon, 499), "2014/06/01 12:00:00.000"},
      {Time(noon, 500), "2014/06/01 12:00:00.001"},
      {Time(noon, 123456), "2014/06/01 12:00:00.123"},
      {Time(noon, -5), "2014/06/01 12:00:00.000"},
      {Time(0, 0), "1970/01/01 00:00:00.000"},
      {Time(2145916799, 999999), "2037/12/31 23:59:59.999"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(SampleTimeToStrings(c.time).ToString(), c.text);
  // 61 seconds after noon is 12:01:01, and 7000 microseconds are padded to "007".
  const SampleTimeToStrings parts(Time(noon + 61, 7000));
  EXPECT_EQ(parts.date, "2014/06/01");
  EXPECT_EQ(parts.time, "12:01:01");
  EXPECT_EQ(parts.milliseconds, "007");
}

TEST(BenchModeChoiceTest, TheWholeWordInAnyCase) {
  // The second item is the expected mode in lower case, however the argument was written; an empty
  // one means that no mode was chosen. Longer words such as "tests" must not match by their
  // beginning.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"Magnetometer", "test"}, "test"},
      {{"Magnetometer", "TEST"}, "test"},
      {{"Magnetometer", "TestWriter", "more"}, "testwriter"},
      {{"Magnetometer", "testtimecode"}, "testtimecode"},
      {{"Magnetometer", "TESTTIMECODE2"}, "testtimecode2"},
      {{"Magnetometer", "tests"}, ""},
      {{"Magnetometer", "testtimecode3"}, ""},
      {{"Magnetometer", "--test"}, ""},
      {{"Magnetometer", ""}, ""},
      {{"Magnetometer"}, ""},
  };
  for (const auto &c : cases) {
    std::vector<char *> argv;
    // The pointers refer to strings in the table, which outlives argv. The cast is needed because
    // main's arguments are not const.
    for (const std::string &argument : c.first)
      argv.push_back(const_cast<char *>(argument.c_str()));
    // A real argv ends in a null pointer that argc does not count.
    argv.push_back(nullptr);
    const int argc = static_cast<int>(c.first.size());
    EXPECT_EQ(FindBenchMode(argc, argv.data()), c.second) << (argc > 1 ? argv[1] : "(none)");
    // Only the rows without a mode go on to RunBenchMode; the others would start the mode itself.
    if (c.second.empty()) {
      // Starts as true, so that the check fails unless RunBenchMode sets it to false.
      bool ran = true;
      EXPECT_EQ(RunBenchMode(argc, argv.data(), ran), 0);
      EXPECT_FALSE(ran);
    }
  }
}

class BenchTestModeTest : public Brinewright::Testing::TempDirTest {};

TEST_F(BenchTestModeTest, RunsTheDialogueAgainstAnInstrument) {
  MagnetometerSimulator simulator(tmp.File("magnetometer"));
  // An easily recognised value that has to come back in the printed zeroPressureMV line below.
  simulator.SetZeroPressure(37);
  ::testing::internal::CaptureStdout();
  // Starts at -1, so that a 0 can only have come from the mode.
  int result = -1;
  try {
    result = Magnetometer::Test(simulator.LinkPath(), boost::posix_time::milliseconds(2500),
                                QuickWakeUp())
                 .Result();
  } catch (...) {
    // Without this the captured output would be lost with the exception; fetching it also ends the
    // capture, so later tests can start their own.
    std::cerr << ::testing::internal::GetCapturedStdout();
    throw;
  }
  const std::string output = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(simulator.IsCycling());
  EXPECT_GE(simulator.RecordsSent(), 1u);

  const std::string port = "PortName=" + simulator.LinkPath() +
                           " BaudRate=9600 Parity=NONE CharacterSize=8 StopBits=1 "
                           "FlowControl=NONE Rts=1 Dtr=1 BreakTimeoutMultiplier=1";
  const std::vector<std::string> lines = Lines(output);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], port);
  // The port settings are expected twice, as the first two lines, in identical form.
  EXPECT_EQ(lines[1], port);
  for (const char *prefix : {"", "New "}) {
    SCOPED_TRACE(prefix);
    const std::string p = prefix;
    // These patterns allow hexadecimal digits, in which year 14 is 0e and day 152 is 098. The
    // seconds are decimal.
    EXPECT_TRUE(std::regex_search(output, std::regex(p + "TimeComponents\\.year = [0-9a-f]{2}\n")));
    EXPECT_TRUE(
        std::regex_search(output, std::regex(p + "TimeComponents\\.julianDay = [0-9a-f]{3}\n")));
    EXPECT_TRUE(
        std::regex_search(output, std::regex(p + "TimeComponents\\.hours = [0-9a-f]{2}\n")));
    EXPECT_TRUE(
        std::regex_search(output, std::regex(p + "TimeComponents\\.minutes = [0-9a-f]{2}\n")));
    EXPECT_TRUE(std::regex_search(output, std::regex(p + "TimeComponents\\.seconds = [0-9.]+\n")));
  }
  // The newlines on both sides make this a whole line, so 370 would not pass for 37.
  EXPECT_NE(output.find("\nzeroPressureMV = 37\n"), std::string::npos);
  const std::string stamp = "\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}";
  EXPECT_TRUE(std::regex_search(
      output, std::regex("Received synch message \\(" + stamp + "\\): Time: \\d{2}\\.\\d{3}/")))
      << output;
  EXPECT_TRUE(
      std::regex_search(output, std::regex("Received Asynch message \\(" + stamp + "\\): \\*")))
      << output;
}

TEST_F(BenchTestModeTest, APortThatCannotBeOpenedFails) {
  ::testing::internal::CaptureStdout();
  // The port settings must be printed before the port is opened, since the output still has to
  // name the port, while nothing of the instrument's time may appear.
  EXPECT_THROW(Magnetometer::Test(tmp.File("no-such-port"), boost::posix_time::milliseconds(100),
                                  QuickWakeUp()),
               std::exception);
  const std::string output = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(output.find("PortName=" + tmp.File("no-such-port")), std::string::npos);
  EXPECT_EQ(output.find("TimeComponents"), std::string::npos);
}

TEST_F(BenchTestModeTest, WriterRollsIntoCompressedArchives) {
  const std::string directory = tmp.File("out/testwriter"); // made by the mode
  // At about 30 records a file, 100 records fill three files, so the writer has to roll more than
  // once.
  const std::size_t records = 100;
  EXPECT_EQ(TestWriter(directory, records).Result(), 0);

  std::vector<std::string> archives;
  for (const auto &entry : std::filesystem::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    // Each entry in the directory has to be a finished archive: a plain file still open when the
    // mode returns would fail here.
    EXPECT_TRUE(std::regex_match(name, std::regex("TMPDATA-\\d{14}-\\d{14}\\.csv\\.bz2"))) << name;
    archives.push_back(entry.path().string());
  }
  // About 30 records fit in 1500 bytes.
  EXPECT_GE(archives.size(), 3u);

  const std::string header = "A,Date,Time,Millisec,Latitude,Longitude,Speed,Elevation";
  // A matching line has 48 characters, 49 with its newline, so after the header some 29 fit in
  // 1500 bytes.
  const std::regex record("A,\\d{4}/\\d{2}/\\d{2},\\d{2}:\\d{2}:\\d{2},\\d{3},1\\.001,2\\.002,"
                          "speed,elev");
  std::size_t found = 0;
  for (const std::string &archive : archives) {
    SCOPED_TRACE(archive);
    const std::vector<std::string> lines = Lines(Magnetometer::Testing::Bunzip2(ReadFile(archive)));
    // Stops the test before lines[0] is read from an empty list.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], header);
    // Each archive repeats the header, so counting starts at the second line.
    for (std::size_t i = 1; i < lines.size(); ++i) {
      EXPECT_TRUE(std::regex_match(lines[i], record)) << lines[i];
      ++found;
    }
  }
  EXPECT_EQ(found, records); // none lost, none twice
}

TEST(BenchTimeCodeTest, PrintsTheTimeOfDay) {
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(TestTimeCode(2).Result(), 0);
  const std::vector<std::string> lines = Lines(::testing::internal::GetCapturedStdout());
  ASSERT_EQ(lines.size(), 2u);
  const std::regex stamp("\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}");
  for (const std::string &line : lines)
    EXPECT_TRUE(std::regex_match(line, stamp)) << line;
  // The fields have fixed widths and run from year to millisecond, so comparing the strings
  // compares the times. The two lines must differ by at least a millisecond.
  EXPECT_LT(lines[0], lines[1]);
}

TEST(BenchTimeCodeTest, PrintsTheClockBesideItPlusOneAndAHalfSeconds) {
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(TestTimeCode2(2).Result(), 0);
  const std::vector<std::string> lines = Lines(::testing::internal::GetCapturedStdout());
  ASSERT_EQ(lines.size(), 2u);
  for (const std::string &line : lines) {
    const std::size_t separator = line.find(" // ");
    ASSERT_NE(separator, std::string::npos) << line;
    const auto now = boost::posix_time::time_from_string(line.substr(0, separator));
    // The separator is four characters long. Both sides are parsed because adding 1.5 s may carry:
    // 12:00:59.123 becomes 12:01:00.623.
    const auto later = boost::posix_time::time_from_string(line.substr(separator + 4));
    EXPECT_EQ(later - now, boost::posix_time::milliseconds(1500)) << line;
  }
}
