// The pure parts of the fluorometer driver: settings files, calibration,
// data lines and their conversion, the export selection and the header rule.
#include "ChlorosenseCalibrationSettings.h"
#include "ChlorosenseCodec.h"
#include "ChlorosenseController.h"
#include "ChlorosenseControllerSettings.h"
#include "ChlorosenseSelectExport.h"
#include "ChlorosenseSimulator.h"

#include "TarvoFramework/values/LineMachine.h"

#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/FramerFeeds.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/ThrownText.h"

#include <boost/algorithm/string/replace.hpp>

#include <cmath>
#include <ctime>
#include <gtest/gtest.h>

using namespace Brinewright;
using namespace Brinewright::Chlorosense;
using Brinewright::Testing::ReadFile;
using Brinewright::Testing::RecordingLogger;
using Brinewright::Testing::ThrownText;

namespace {

class ChlorosenseSettingsTest : public Brinewright::Testing::TempDirTest {};

// No two numbers or strings written here are equal, so a setting saved under or read from
// another's element shows up as a wrong value.
TEST_F(ChlorosenseSettingsTest, ControllerSettingsRoundTrip) {
  ChlorosenseControllerSettings written;
  ChlorosenseControllerSettingsAccess::SetPelmTarget(written, true);
  ChlorosenseControllerSettingsAccess::SetInternalMemory(written, true);
  written.SetPowerOnVerb("power on 3");
  written.SetPowerOffVerb("power off 3");
  written.SetNoResponseTries(5);
  written.SetResponseTimeoutSeconds(7);
  written.SetRawFileName("raw data.csv");
  written.SetHeaderInterval(15);
  written.SetPowerDelaySeconds(2);
  written.SetExportFileName("export.csv");
  written.SetExportCount(-1);
  written.SetExportSamples(4);
  written.SetAutoStart(true);
  written.SetCalibrationFileName("calib.xml");
  written.SetHeaderDuration(75);
  written.SetRawFileSize(12345);
  written.SetDefaultTarFile("/data/roll");
  written.SetDefaultTarDir("/mnt/XDATA/fluoro");
  const std::string file = tmp.File("controller.xml");
  written.Save(file, false);

  ChlorosenseControllerSettings read;
  read.Load(file, false);
  EXPECT_TRUE(read.GetPelmTarget());
  EXPECT_TRUE(read.GetInternalMemory());
  EXPECT_EQ(read.GetPowerOnVerb(), "power on 3");
  EXPECT_EQ(read.GetPowerOffVerb(), "power off 3");
  EXPECT_EQ(read.GetNoResponseTries(), 5);
  EXPECT_EQ(read.GetResponseTimeoutSeconds(), 7);
  EXPECT_EQ(read.GetRawFileName(), "raw data.csv");
  EXPECT_EQ(read.GetHeaderInterval(), 15);
  EXPECT_EQ(read.GetPowerDelaySeconds(), 2);
  EXPECT_EQ(read.GetExportFileName(), "export.csv");
  EXPECT_EQ(read.GetExportCount(), -1);
  EXPECT_EQ(read.GetExportSamples(), 4);
  EXPECT_TRUE(read.GetAutoStart());
  EXPECT_EQ(read.GetCalibrationFileName(), "calib.xml");
  EXPECT_EQ(read.GetHeaderDuration(), 75);
  EXPECT_EQ(read.GetRawFileSize(), 12345);
  EXPECT_EQ(read.GetDefaultTarFile(), "/data/roll");
  EXPECT_EQ(read.GetDefaultTarDir(), "/mnt/XDATA/fluoro");
  // headerDuration lies between calibrationFileName and rawFileSize.
  const std::string text = ReadFile(file);
  EXPECT_LT(text.find("<calibrationFileName>"), text.find("<headerDuration>"));
  EXPECT_LT(text.find("<headerDuration>"), text.find("<rawFileSize>"));
}

// The setter and Load both refuse an interval below one, and a refusal leaves the settings as they
// were: the interval stays at its default of 60, and the failed load does not touch the raw file
// name.
TEST_F(ChlorosenseSettingsTest, HeaderIntervalBelowOneIsRefused) {
  ChlorosenseControllerSettings settings;
  for (int bad : {0, -15}) {
    EXPECT_THROW(settings.SetHeaderInterval(bad), std::invalid_argument) << bad;
    EXPECT_EQ(settings.GetHeaderInterval(), 60);
  }
  const std::string file = tmp.File("controller.xml");
  settings.Save(file, false);
  std::string text = ReadFile(file);
  boost::algorithm::replace_first(text, "<headerInterval>60<", "<headerInterval>0<");
  tmp.Write("controller.xml", text);
  ChlorosenseControllerSettings loaded;
  loaded.SetRawFileName("kept");
  EXPECT_NE(ThrownText([&] { loaded.Load(file, false); }).find("headerInterval"),
            std::string::npos);
  EXPECT_EQ(loaded.GetRawFileName(), "kept");
}

// A negative setting counts as zero milliseconds. The result is unsigned, so -3000 converted as it
// stands to 32 bits would be 4294964296 ms, a wait of about 49 days.
TEST_F(ChlorosenseSettingsTest, NegativeTimeoutWaitsNotAtAll) {
  ChlorosenseControllerSettings settings;
  settings.SetResponseTimeoutSeconds(-3);
  EXPECT_EQ(settings.ResponseTimeoutMs(), 0u);
  settings.SetResponseTimeoutSeconds(2);
  EXPECT_EQ(settings.ResponseTimeoutMs(), 2000u);
}

TEST_F(ChlorosenseSettingsTest, CalibrationRoundTripAndEmptyFileGetsDefaults) {
  ChlorosenseCalibrationSettings written;
  written.SetSerial("155-0042");
  written.SetTemperature1(1e-6);
  written.SetFluoroRef2(0.0025);
  written.SetFluoroSig3(-7);
  written.Save(tmp.File("calib.xml"), false);
  ChlorosenseCalibrationSettings read;
  read.Load(tmp.File("calib.xml"), false);
  EXPECT_EQ(read.GetSerial(), "155-0042");
  EXPECT_DOUBLE_EQ(read.GetTemperature1(), 1e-6);
  EXPECT_DOUBLE_EQ(read.GetFluoroRef2(), 0.0025);
  EXPECT_DOUBLE_EQ(read.GetFluoroSig3(), -7);

  // A file with no content is accepted and filled with the defaults, as the element found in it
  // afterwards shows, whereas a path that does not exist throws.
  tmp.Write("empty.xml", "");
  ChlorosenseCalibrationSettings empty;
  empty.Load(tmp.File("empty.xml"), false);
  EXPECT_EQ(empty.GetSerial(), "");
  EXPECT_NE(ReadFile(tmp.File("empty.xml")).find("<fluoroSig3>"), std::string::npos);
  EXPECT_THROW(empty.Load(tmp.File("missing.xml"), false), std::invalid_argument);
}

// Zero stands for not set: readiness needs the three temperature coefficients and the second
// signal coefficient to be nonzero, whatever their sign. A true coefficient of exactly 0 therefore
// counts as missing.
TEST(ChlorosenseCalibrationTest, ReadinessTable) {
  struct Case {
    const char *name;
    double t1, t2, t3, s2, others;
    bool ready;
  } cases[] = {
      {"all four tested values set", 1, 2, 3, 4, 0, true},
      {"temperature3 missing", 1, 2, 0, 4, 9, false},
      {"temperature1 missing", 0, 2, 3, 4, 9, false},
      {"temperature2 missing", 1, 0, 3, 4, 9, false},
      {"signal gain missing", 1, 2, 3, 0, 9, false},
      {"negative values count as set", -1, -2, -3, -4, 0, true},
      {"nothing set", 0, 0, 0, 0, 0, false},
  };
  for (const Case &c : cases) {
    ChlorosenseCalibrationSettings calibration;
    calibration.SetTemperature1(c.t1);
    calibration.SetTemperature2(c.t2);
    calibration.SetTemperature3(c.t3);
    calibration.SetFluoroSig2(c.s2);
    calibration.SetFluoroSig1(c.others);
    calibration.SetFluoroRef1(c.others);
    EXPECT_EQ(calibration.IsReady(), c.ready) << c.name;
  }
}

TEST(ChlorosenseDataLineTest, RecognisesTheInstrumentLayout) {
  // Read once, so that the line and the month searched for in it agree even if the month turns
  // during the test.
  const std::time_t now = std::time(nullptr);
  const std::string line = ChloroSim::ChlorosenseSimulator::FormatDataLine(now, 1234, 2345, 567);
  EXPECT_TRUE(DataLine::HasSampleLayout(line)) << line;
  EXPECT_NE(line.find(DataLine::MonthYearText(now)), std::string::npos) << line;
  // The prompt in front moves the commas: the layout is tested on the line as received.
  EXPECT_FALSE(DataLine::HasSampleLayout("L: " + line));
  EXPECT_EQ(DataLine::WithoutPrompt("L: " + line), line);
  EXPECT_EQ(DataLine::WithoutPrompt(line), line);
  EXPECT_FALSE(DataLine::HasSampleLayout(line.substr(0, 40)));

  const DataLine::Readings readings = DataLine::Parse(line);
  EXPECT_DOUBLE_EQ(readings.rawTemperature, 1234);
  EXPECT_DOUBLE_EQ(readings.reference, 2345);
  EXPECT_DOUBLE_EQ(readings.signal, 567);
}

// The data lines the controller's receive path takes (the line framer, then the lines
// holding this month's date), as the raw file keeps them, each with its signal reading.
std::vector<std::string> DataLinesOf(const std::vector<std::string> &reads, std::time_t now) {
  // One framer serves all the reads, because it holds the unfinished end of one read until a later
  // one completes the line.
  TarvoFramework::LineMachine lines;
  std::vector<std::string> finished;
  for (const std::string &read : reads)
    lines.Feed(TarvoFramework::ByteArray(read.data(), read.size()), finished);
  // A line without this month's date, such as the "Ver 1.0" reply, is dropped before Parse, which
  // would throw on it.
  std::vector<std::string> taken;
  for (const std::string &line : finished)
    if (line.find(DataLine::MonthYearText(now)) != std::string::npos)
      taken.push_back(DataLine::WithoutPrompt(line) + " signal " +
                      std::to_string(DataLine::Parse(line).signal));
  return taken;
}

TEST(ChlorosenseDataLineTest, FourFeedsGiveTheDataLinesOfTheMessages) {
  const std::time_t now = std::time(nullptr);
  auto data = [&](int signal) {
    return ChloroSim::ChlorosenseSimulator::FormatDataLine(now, 1234, 2345, signal);
  };
  const std::vector<std::string> messages{data(1) + "\r\n", "L: " + data(2) + "\r\n",
                                          "Ver 1.0\r\nL: ", data(3) + "\r\n",
                                          data(4) + "\r\n" + data(5) + "\n"};
  const std::vector<std::string> expected = DataLinesOf(messages, now);
  // Checked on its own because expected comes from the code under test: an empty list would
  // otherwise match empty results from the feeds.
  ASSERT_EQ(expected.size(), 5u);
  // The framer joins the "L: " that ended the message before with data(3), and WithoutPrompt takes
  // it off again; std::to_string prints the signal 3 as 3.000000.
  EXPECT_EQ(expected[2], data(3) + " signal 3.000000") << "the prompt before a line is kept out";
  // The length of 7 is given because the text starts with a zero byte; without it the string would
  // end there and be empty.
  const std::string garbage("\x00\xfe~12\r\n", 7);
  std::vector<Testing::FramerFeed> feeds = Testing::FramerFeedsWithPauses(messages, garbage);
  feeds.push_back(Testing::RecordPerTransferFeed(messages, "\n"));
  feeds.push_back(Testing::AdapterTransferFeed(messages));
  for (const Testing::FramerFeed &feed : feeds) {
    SCOPED_TRACE(feed.name);
    EXPECT_EQ(DataLinesOf(feed.reads, now), expected);
  }
}

// A data line the line cuts short (gone and back, or opened in its middle) is dropped and the
// next is whole. A line has no start mark: one that begins again before the last ended joins
// it, which no framer can see.
TEST(ChlorosenseDataLineTest, ACutDataLineIsDroppedNeverJoined) {
  const std::time_t now = std::time(nullptr);
  std::vector<std::string> whole;
  for (int signal = 1; signal <= 4; ++signal)
    whole.push_back(ChloroSim::ChlorosenseSimulator::FormatDataLine(now, 1234, 2345, signal));
  const std::vector<std::string> messages{whole[0] + "\r\n", "L: " + whole[1] + "\r\n",
                                          whole[2] + "\r\n", whole[3] + "\n"};
  // The cuts fall inside the prompt, inside the line, and three bytes from the end, which loses
  // the last character of the data and its CR LF.
  for (std::size_t cutAt : {std::size_t(1), std::size_t(20), messages[1].size() - 3}) {
    for (const Testing::FramerFeed &feed : Testing::CutRecordFeedsInPieces(messages, 1, cutAt)) {
      SCOPED_TRACE(feed.name + " at " + std::to_string(cutAt));
      TarvoFramework::LineMachine lines;
      std::vector<std::string> taken;
      // PlayFeed hands reads to the first function and cuts to the second, which passes them on to
      // the framer so that it can drop an unfinished line.
      Testing::PlayFeed(
          feed,
          [&](const std::string &read) {
            std::vector<std::string> out;
            lines.Feed(TarvoFramework::ByteArray(read.data(), read.size()), out);
            for (const std::string &line : out)
              if (line.find(DataLine::MonthYearText(now)) != std::string::npos)
                taken.push_back(DataLine::WithoutPrompt(line));
          },
          [&](bool midRecord) { lines.Cut(midRecord); });
      // In these feeds the next record follows the cut piece directly, so the piece and whole[2]
      // come out as one line. It still holds the month and passes the filter, which leaves three
      // lines here too. For the other feeds, only the cut record is missing.
      if (feed.name.rfind("CutNextRecordBegins", 0) == 0)
        EXPECT_EQ(taken,
                  (std::vector<std::string>{
                      whole[0], DataLine::WithoutPrompt(messages[1].substr(0, cutAt) + whole[2]),
                      whole[3]}));
      else
        EXPECT_EQ(taken, Testing::AllBut(whole, 1));
    }
  }
}

// The result is month and two-digit year, the part "03-14" of a line dated 05-03-14. The receive
// path keeps only lines that hold it, so the zone used here decides which lines survive around the
// turn of a month.
TEST(ChlorosenseDataLineTest, MonthYearIsUtc) {
  // 2026-12-31 23:30 UTC, which is already January in some zones.
  EXPECT_EQ(DataLine::MonthYearText(1798759800), "12-26");
  EXPECT_EQ(DataLine::MonthYearText(1394020800), "03-14"); // 5 March 2014
}

TEST(ChlorosenseDataLineTest, MalformedLinesAreRefused) {
  // 0x2A5 is worth its place because strtod, for one, would accept it as hexadecimal 677; Parse
  // must refuse it.
  const char *const bad[] = {
      "05-03-14,12:00:00.00,01234,02345",          // too few fields
      "05-03-14,12:00:00.00,01234,0x2A5,00567,12", // not a number
      "05-03-14,12:00:00.00,,02345,00567,123",     // empty field
      "",
  };
  for (const char *line : bad)
    EXPECT_THROW(DataLine::Parse(line), std::invalid_argument) << line;
}

// Worked through: 500 / 2000 = 0.25, times 12 is 3, minus 0.1 gives a concentration of 2.9, with
// the first coefficient 9 unused. For the temperature, 1e-6 * 100 * 100 = 0.01, plus 0.25, minus 5
// gives -4.74.
TEST(ChlorosenseDataLineTest, Conversions) {
  DataLine::Readings readings;
  readings.rawTemperature = 100;
  readings.reference = 2000;
  readings.signal = 500;
  // concentration = signal / reference * s[1] + s[2]
  EXPECT_DOUBLE_EQ(DataLine::Concentration(readings, {9, 12, -0.1}), 500.0 / 2000 * 12 - 0.1);
  // temperature = t[0] * raw^2 + t[1] * raw + t[2]
  EXPECT_DOUBLE_EQ(DataLine::Temperature(readings, {1e-6, 2.5e-3, -5}),
                   1e-6 * 10000 + 2.5e-3 * 100 - 5);
  // Too few coefficients throw rather than read past the end of the vector, so a caller has to
  // expect std::out_of_range from an incomplete list.
  EXPECT_THROW(DataLine::Concentration(readings, {}), std::out_of_range);
  EXPECT_THROW(DataLine::Temperature(readings, {1, 2}), std::out_of_range);
  // A reference of 0 does not throw: the floating-point division gives infinity, which is passed
  // on as the concentration.
  readings.reference = 0;
  EXPECT_TRUE(std::isinf(DataLine::Concentration(readings, {0, 1, 0})));
}

// Positions keep their digits, -45.67891234 included, while the concentration is rounded to six
// significant digits, 1.23456789 becoming 1.23457. The position text ends with a comma so that
// further columns can follow it.
TEST(ChlorosenseDataLineTest, FileColumns) {
  EXPECT_EQ(DataLine::PositionColumns(100.0, 200.0), "100,200,");
  EXPECT_EQ(DataLine::PositionColumns(12.3456789, -45.67891234), "12.3456789,-45.67891234,");
  DataLine::Readings readings;
  readings.rawTemperature = 1234;
  readings.reference = 2345;
  readings.signal = 567;
  EXPECT_EQ(DataLine::ExportRecord("L: line", readings, 1.23456789, 1000),
            "L: line,567,2345,1234,1.23457,1000");
}

// A header is due when the minute is a multiple of the interval and at least duration minutes have
// passed since the last one. Interval 15 at minute 30, with the last header 3600 s ago, is due for
// a duration of 60, since 3600 >= 60 * 60; at 3599.5 s it is not.
TEST(ChlorosenseHeaderRuleTest, DueMinutes) {
  const double now = 1800000000.0;
  struct Case {
    int interval, minute;
    double last;
    int duration;
    bool due;
  } cases[] = {
      {60, 0, 0.0, 60, true},   // first header at the full hour
      {60, 15, 0.0, 60, false}, // only minute 0 for an interval of 60
      {15, 45, 0.0, 60, true},  // 0, 15, 30, 45
      {15, 50, 0.0, 60, false},
      {15, 30, now - 3600, 60, true},    // a full duration ago
      {15, 30, now - 3599.5, 60, false}, // a fraction short of it
      {1, 7, now - 120, 1, true},
      {0, 0, 0.0, 60, false}, // refused interval: never due
  };
  for (const Case &c : cases)
    EXPECT_EQ(ChlorosenseController::IsHeaderDue(c.interval, c.minute, c.last, now, c.duration),
              c.due)
        << c.interval << " " << c.minute << " " << c.last;
}

// Distance1 takes whole numbers of 1/600000 degree and Distance2 takes degrees, which is why
// 600000 and 1.0 both give 111121.939 m. One unit is then 111121.939 / 600000 = 0.185 m, as in the
// fourth row.
TEST(ChlorosenseDistanceTest, Table) {
  struct Case {
    long lat1, lon1, lat2, lon2;
    double distance, bearing;
  } cases[] = {
      {0, 0, 600000, 0, 111121.939, 0}, {0, 0, 0, 600000, 111121.939, 90},  {0, 0, 0, 0, 0, 0},
      {0, 0, 1, 0, 0.185, 0},           {600000, 0, 0, 0, 111121.939, 180},
  };
  for (const Case &c : cases) {
    double bearing = -1;
    EXPECT_NEAR(Distance1(c.lat1, c.lon1, c.lat2, c.lon2, &bearing), c.distance, 0.0005);
    EXPECT_NEAR(bearing, c.bearing, 1e-9);
    EXPECT_NEAR(Distance1(c.lat1, c.lon1, c.lat2, c.lon2, nullptr), c.distance, 0.0005);
  }
  // From the "no position" mark to 0, 0.
  EXPECT_NEAR(Distance2(1000.0, 1000.0, 0.0, 0.0, nullptr), 9808962.36, 0.005);
  EXPECT_NEAR(Distance2(0.0, 0.0, 1.0, 0.0, nullptr), 111121.939, 0.0005);
}

class ChlorosenseSelectExportTest : public Brinewright::Testing::TempDirTest {
protected:
  // Builds the selection from settings, so a test that wants a rule from the settings sets it
  // before this call. The clock function reads the member upTime, so a later assignment to it
  // moves the time.
  ChlorosenseSelectExport &Make() {
    settings.SetExportFileName(tmp.File("export.csv"));
    selection =
        std::make_unique<ChlorosenseSelectExport>(settings, logger, [this] { return upTime; });
    return *selection;
  }
  // Which of the next n samples at the origin are exported, numbered from 1.
  std::vector<int> Exported(int n) {
    std::vector<int> numbers;
    for (int i = 1; i <= n; ++i)
      if (selection->IsTimeToExport(0.0, 0.0))
        numbers.push_back(i);
    return numbers;
  }

  ChlorosenseControllerSettings settings;
  RecordingLogger logger;
  float upTime = 500.0f;
  std::unique_ptr<ChlorosenseSelectExport> selection;
};

// With no count set the budget is zero, and a samples rule of 1 alone exports nothing. A count of
// -1 lifts the limit until StopExporting.
TEST_F(ChlorosenseSelectExportTest, BudgetZeroExportsNothing) {
  settings.SetExportSamples(1);
  ChlorosenseSelectExport &s = Make();
  EXPECT_EQ(Exported(5), std::vector<int>{});
  s.SetExportCount(-1);
  EXPECT_EQ(Exported(3), (std::vector<int>{1, 2, 3}));
  s.StopExporting();
  EXPECT_EQ(Exported(3), std::vector<int>{});
}

TEST_F(ChlorosenseSelectExportTest, SamplesRuleWithinBudget) {
  ChlorosenseSelectExport &s = Make();
  s.SetSelectSamples(2);
  s.SetExportCount(3);
  EXPECT_EQ(Exported(10), (std::vector<int>{2, 4, 6}));
  EXPECT_EQ(s.GetExportCounter(), 3);
  // The budget of three was spent on samples 2, 4 and 6. A new count of 1 lets the second of the
  // next four through, and the fourth finds nothing left.
  s.SetExportCount(1);
  EXPECT_EQ(Exported(4), (std::vector<int>{2}));
}

TEST_F(ChlorosenseSelectExportTest, TimeRuleFollowsUpTime) {
  ChlorosenseSelectExport &s = Make();
  s.SetExportCount(-1);
  s.SetSelectTime(10);
  upTime = 509.5f;
  EXPECT_FALSE(s.IsTimeToExport(0, 0));
  upTime = 510.0f;
  EXPECT_TRUE(s.IsTimeToExport(0, 0));
  upTime = 519.9f;
  EXPECT_FALSE(s.IsTimeToExport(0, 0));
  // 10.7 s after the export at 510, so it is due. The export is remembered as 520, which makes
  // 530.0 due below although only 9.3 s have passed.
  upTime = 520.7f;
  EXPECT_TRUE(s.IsTimeToExport(0, 0));
  // Measured from the whole second of the last export.
  upTime = 530.0f;
  EXPECT_TRUE(s.IsTimeToExport(0, 0));
  s.SetSelectTime(0); // all rules off
  upTime = 900.0f;
  EXPECT_FALSE(s.IsTimeToExport(0, 0));
}

// The distance is cut to whole metres before it is compared with 0.5: 0.9 m becomes 0 and is not
// enough, 1.2 m becomes 1 and is. It is measured from the last exported position, so the refused
// step to 0.9 m does not move the start; from there, 1.2 m would be only 0.3 m further.
TEST_F(ChlorosenseSelectExportTest, DistanceRuleCountsWholeMetres) {
  ChlorosenseSelectExport &s = Make();
  s.SetExportCount(-1);
  s.SetSelectDistance(0.5);
  EXPECT_TRUE(s.IsTimeToExport(0.0, 0.0)); // the first from the "no position" mark
  const double metre = 1.0 / 111121.939;   // degrees of latitude
  EXPECT_FALSE(s.IsTimeToExport(0.9 * metre, 0.0));
  EXPECT_TRUE(s.IsTimeToExport(1.2 * metre, 0.0));
}

// A negative value is ignored, so the samples rule of 1 stays in force. That differs from zero,
// which switches the rules off in TimeRuleFollowsUpTime.
TEST_F(ChlorosenseSelectExportTest, NegativeRulesChangeNothing) {
  ChlorosenseSelectExport &s = Make();
  s.SetExportCount(-1);
  s.SetSelectSamples(1);
  s.SetSelectDistance(-5);
  s.SetSelectTime(-1);
  s.SetSelectSamples(-2);
  EXPECT_EQ(Exported(2), (std::vector<int>{1, 2}));
}

TEST_F(ChlorosenseSelectExportTest, ExportFileChanges) {
  ChlorosenseSelectExport &s = Make();
  EXPECT_EQ(s.GetExportFileName(), tmp.File("export.csv"));
  // The directory does not exist, so the change fails with -1 and the previous file name stays.
  EXPECT_EQ(s.SetExportOutput(tmp.File("missing/export.csv")), -1);
  EXPECT_EQ(s.GetExportFileName(), tmp.File("export.csv"));
  EXPECT_EQ(s.SetExportOutput(""), 0);
  EXPECT_TRUE(
      logger.Contains(TarvoFramework::Logger::LT_WARNING, "Reuse file " + tmp.File("export.csv")));
  EXPECT_EQ(s.SetExportOutput(tmp.File("other file.csv")), 0);
  EXPECT_EQ(s.GetExportFileName(), tmp.File("other file.csv"));
}

} // namespace
