// The controller against a scripted instrument on a pseudo-terminal: data
// lines, raw files and their archives, power verbs and the every-minute header.
#include "ChlorosenseTesting.h"

#include "ChlorosenseSimulator.h"

#include "TarvoTesting/FakeCommand.h"
#include "TarvoTesting/MemorySerialPort.h"
#include "TarvoTesting/PtyInstrument.h"
#include "TarvoTesting/Scoped.h"
#include "TarvoTesting/TalkingReopenings.h"
#include "TarvoTesting/ThrownText.h"

#include <boost/make_shared.hpp>

#include <cmath>
#include <ctime>
#include <future>
#include <gtest/gtest.h>
#include <set>
#include <sstream>

using namespace Brinewright;
using namespace Brinewright::Chlorosense;
using namespace Brinewright::Chlorosense::Testing;
using Brinewright::Testing::FakeCommand;
using Brinewright::Testing::ReadFile;
using Brinewright::Testing::WaitUntil;
using TarvoFramework::Logger;

namespace {

// The scripted answers end with this prompt, and a bare carriage return is answered by it alone.
const char *const prompt = "L: \r\n";

// The arguments are raw temperature, reference and signal, in that order. The time is the real
// one, without the clock offset of the fixture.
std::string DataLine(int t = 1234, int r = 2345, int s = 567) {
  return ChloroSim::ChlorosenseSimulator::FormatDataLine(std::time(nullptr), t, r, s);
}

class ChlorosenseControllerTest : public ControllerFixture {
protected:
  // The answers are scripted before a test calls Initialize, because initialization wakes the
  // instrument with a carriage return and then asks for its version.
  ChlorosenseControllerTest() {
    Configure(instrument.DevicePath());
    instrument.Answer("\r", prompt);
    instrument.Answer("V\r", std::string("Chelsea Aquatracka Mk III v2.1\r\n") + prompt);
  }

  // Counts line ends, so a row still being written is not counted until it is complete.
  std::size_t Lines(const std::string &file) {
    const std::string text = ReadFile(file);
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  }

  Brinewright::Testing::PtyInstrument instrument;
};

TEST_F(ChlorosenseControllerTest, DataLinesReachTheRawFileAndTheSampleSignal) {
  Initialize();
  // A new raw file holds the header line alone until data arrives.
  EXPECT_EQ(ReadFile(tmp.File("raw.csv")),
            std::string(ChlorosenseController::rawFileHeader) + "\n");
  EXPECT_EQ(controller->GetHeader().version, "Mk III v2.1");
  EXPECT_TRUE(logger.Contains(Logger::LT_INFO, "Initialization is done"));

  const std::string line = DataLine();
  instrument.Send(line + "\r\n");
  // The tests wait for the sample and then read the raw file at once. They rely on a line being
  // filed before its sample is signalled.
  ASSERT_TRUE(WaitUntil([&] { return Samples().size() == 1; }));
  const Sample sample = Samples()[0];
  EXPECT_DOUBLE_EQ(sample.signal, 567);
  EXPECT_DOUBLE_EQ(sample.reference, 2345);
  EXPECT_DOUBLE_EQ(sample.rawTemperature, 1234);
  // 567 / 2345 is 0.2418; times 12 less 0.1 gives about 2.80. The temperature is 1.5228 + 3.085 -
  // 5, about -0.39.
  EXPECT_DOUBLE_EQ(sample.concentration, 567.0 / 2345 * 12 - 0.1);
  EXPECT_DOUBLE_EQ(sample.temperature, 1e-6 * 1234 * 1234 + 2.5e-3 * 1234 - 5);
  // No start was sent in this test: the arrival of a data line is enough to set the state to
  // running.
  EXPECT_EQ(controller->GetSensorState(), 1);

  // Behind the prompt: the raw file keeps it without the prompt.
  instrument.Send("L: " + line + "\r\n");
  ASSERT_TRUE(WaitUntil([&] { return Samples().size() == 2; }));
  EXPECT_EQ(ReadFile(tmp.File("raw.csv")), std::string(ChlorosenseController::rawFileHeader) +
                                               "\n100,200," + line + "\n100,200," + line + "\n");
}

// The same controller on an in-memory line that answers like the instrument.
class ChlorosenseMemoryLineTest : public ControllerFixture {
protected:
  // The hook hands out the same in-memory port whatever the settings say, so "memory" is just a
  // name. The test and the controller share that port. A write other than these two gets an empty
  // answer.
  ChlorosenseMemoryLineTest() {
    Configure("memory");
    line->Respond([](const std::string &written) -> std::string {
      if (written == "\r")
        return prompt;
      if (written == "V\r")
        return std::string("Chelsea Aquatracka Mk III v2.1\r\n") + prompt;
      return "";
    });
    openPort = [this](const TarvoFramework::SerialPortSettings &, Logger &) { return line; };
  }

  const boost::shared_ptr<Brinewright::Testing::MemorySerialPort> line =
      boost::make_shared<Brinewright::Testing::MemorySerialPort>();
};

TEST_F(ChlorosenseMemoryLineTest, AnsweredCommandsAndDataLinesInPieces) {
  Initialize();
  EXPECT_EQ(controller->GetHeader().version, "Mk III v2.1");
  EXPECT_NE(line->Written().find("V\r"), std::string::npos);

  // A line split across reads, then two lines in one.
  const std::string first = DataLine(1234, 2345, 567), second = DataLine(1000, 2000, 500);
  // The first seven characters have no line end and must wait for the rest. The second piece
  // completes that line and brings two more, so three samples are due from two reads.
  line->Feed(first.substr(0, 7));
  line->Feed(first.substr(7) + "\r\n" + second + "\r\n" + second + "\r\n");
  ASSERT_TRUE(WaitUntil([&] { return Samples().size() == 3; }));
  EXPECT_DOUBLE_EQ(Samples()[0].signal, 567);
  EXPECT_DOUBLE_EQ(Samples()[1].reference, 2000);
  EXPECT_DOUBLE_EQ(Samples()[2].rawTemperature, 1000);
  EXPECT_EQ(ReadFile(tmp.File("raw.csv")), std::string(ChlorosenseController::rawFileHeader) +
                                               "\n100,200," + first + "\n100,200," + second +
                                               "\n100,200," + second + "\n");
}

// An instrument that hangs up inside a data line and comes back under the same name still
// talking, 16 bytes per 16 ms, 30 times: every row of the raw file is a line sent whole.
class ChlorosenseReopeningTest : public ControllerFixture {
protected:
  // The instrument sits behind a link with a fixed name, so the configured path still leads to it
  // after a hang-up. Its answers serve the initialization.
  ChlorosenseReopeningTest() {
    Configure(instrument.DevicePath());
    instrument.Answer("\r", prompt);
    instrument.Answer("V\r", std::string("Chelsea Aquatracka Mk III v2.1\r\n") + prompt);
  }
  Brinewright::Testing::PtyInstrument instrument{
      Brinewright::Testing::PtyInstrument::AtLink{tmp.File("ttyChl")}};
};

TEST_F(ChlorosenseReopeningTest, ReopeningsIntoATalkingInstrumentFileNoWrongRow) {
  Initialize();
  // The start sent again at each return is not answered: this instrument's answers would be
  // written into the middle of its own lines, which a real one never does.
  instrument.SetSilent(true);
  // The controller's log tells where it stands: more hang-ups than returns means that the port is
  // gone, equal numbers mean that it is open again.
  const auto hungUp = [&] { return logger.Count("has hung up"); };
  const auto back = [&] { return logger.Count("is back after"); };
  // The line number goes into all three readings, so no two lines are alike. A row joined from the
  // pieces of two lines therefore matches nothing that was sent.
  const Brinewright::Testing::TalkingReopenings sent = Brinewright::Testing::TalkThroughReopenings(
      instrument,
      [](unsigned n) {
        return DataLine(1000 + static_cast<int>(n), 2000 + static_cast<int>(n),
                        500 + static_cast<int>(n)) +
               "\r\n";
      },
      30, [&] { return hungUp() > back(); }, [&] { return hungUp() == back(); });
  // Without a hang-up and a return actually seen, the rows below would prove nothing.
  ASSERT_TRUE(sent.gone && sent.back);
  // Rows are compared as they stand in the file: with the two leading fields and without the two
  // characters of the line end.
  std::set<std::string> whole;
  for (const std::string &line : sent.whole)
    whole.insert("100,200," + line.substr(0, line.size() - 2));
  // The last whole line marks the end. Once it is filed, the lines before it have been dealt with.
  const std::string last = "100,200," + sent.whole.back().substr(0, sent.whole.back().size() - 2);
  ASSERT_TRUE(
      WaitUntil([&] { return ReadFile(tmp.File("raw.csv")).find(last) != std::string::npos; }));
  std::istringstream rows(ReadFile(tmp.File("raw.csv")));
  std::string row;
  std::getline(rows, row); // the header
  std::size_t filed = 0, wrong = 0;
  // Lines lost during a hang-up are allowed; a row that was not sent is an error. The count of
  // rows makes sure that an empty file cannot pass.
  while (std::getline(rows, row)) {
    ++filed;
    if (whole.count(row) == 0) {
      ++wrong;
      ADD_FAILURE() << "a row that was never sent: " << row;
    }
  }
  EXPECT_EQ(wrong, 0u);
  EXPECT_GT(filed, 0u);
}

// The raw file keeps what arrives, well-formed or not, while a sample needs a line that can be
// read. The file grows by header, short line, good line, bad line and short line again, which
// makes five.
TEST_F(ChlorosenseControllerTest, MalformedLinesPublishNoStaleSample) {
  Initialize();
  const std::string good = DataLine();
  // The month and year but not the layout, while stopped: the raw file only.
  const std::string notYet = good.substr(0, 20);
  // While the sensor counts as stopped, a short line is no error. The total of two caught errors
  // further down confirms it, since this line would have made three.
  instrument.Send(notYet + "\r\n");
  ASSERT_TRUE(WaitUntil([&] { return Lines(tmp.File("raw.csv")) == 2; }));
  EXPECT_TRUE(Samples().empty());

  instrument.Send(good + "\r\n");
  ASSERT_TRUE(WaitUntil([&] { return Samples().size() == 1; }));
  std::string bad = good;
  bad.replace(27, 5, "x2345"); // the reference is no number
  instrument.Send(bad + "\r\n" + notYet + "\r\n");
  ASSERT_TRUE(WaitUntil([&] { return Lines(tmp.File("raw.csv")) == 5; }));
  ASSERT_TRUE(WaitUntil([&] { return logger.Count("ReceivedDataString caught") == 2; },
                        std::chrono::seconds(5)));
  // The readings of the good line must not be signalled a second time for the lines that failed
  // after it.
  EXPECT_EQ(Samples().size(), 1u);
  EXPECT_NE(ReadFile(tmp.File("raw.csv")).find(bad), std::string::npos);
}

TEST_F(ChlorosenseControllerTest, EmptyCoefficientListsStillSignalTheReadings) {
  // The instrument keeps its own calibration and reports no coefficient lines.
  ChlorosenseControllerSettingsAccess::SetInternalMemory(settings, true);
  // The answer holds the serial number and then the prompt, so the coefficient lists stay empty.
  instrument.Answer("O\r", std::string("155-0042 Aquatracka\r\n") + prompt);
  Initialize();
  EXPECT_EQ(controller->GetSerial(), "155-0042 Aquatracka");
  EXPECT_TRUE(controller->GetSignalParams().empty());
  instrument.Send(DataLine() + "\r\n");
  ASSERT_TRUE(WaitUntil([&] { return Samples().size() == 1; }));
  EXPECT_DOUBLE_EQ(Samples()[0].signal, 567);
  // Without coefficients the concentration stays 0 and the temperature 1000. The sample is still
  // signalled with its raw readings, and the reason is logged as a warning.
  EXPECT_EQ(Samples()[0].concentration, 0.0);
  EXPECT_EQ(Samples()[0].temperature, 1000.0);
  EXPECT_TRUE(logger.Contains(Logger::LT_WARNING, "ReceivedDataString caught"));
}

TEST_F(ChlorosenseControllerTest, CoefficientListsHoldThreeValues) {
  Make();
  // The fourth value does not push out the oldest: a full list is emptied first, so 1, 2, 3 and
  // then 4 leave {4}. A text that is no number throws and leaves the list as it was.
  for (const char *text : {"1", "2", "3", "4"})
    controller->SetTemperatureParam(text);
  EXPECT_EQ(controller->GetTemperatureParams(), std::vector<double>{4.0});
  EXPECT_THROW(controller->SetTemperatureParam("four"), std::exception);
  EXPECT_EQ(controller->GetTemperatureParams(), std::vector<double>{4.0});
}

TEST_F(ChlorosenseControllerTest, RawFilesRollIntoArchives) {
  FakeCommand sudo(tmp.Path(), "sudo");
  Brinewright::Testing::ScopedEnv path("PATH", sudo.SearchPath());
  // The names contain blanks to show that the paths survive the shell commands which pack them.
  settings.SetRawFileName(tmp.File("raw data.csv"));
  settings.SetDefaultTarFile(tmp.File("rolled file"));
  settings.SetDefaultTarDir(tmp.File("fluoro archive"));
  std::filesystem::create_directories(tmp.File("fluoro archive"));
  // With a size limit of 0 any content is too much, so the file is rolled before each line is
  // written.
  settings.SetRawFileSize(0);
  Initialize();
  EXPECT_EQ(Lines(tmp.File("raw data.csv")), 1u);

  const std::string line = DataLine();
  instrument.Send(line + "\r\n");
  ASSERT_TRUE(WaitUntil([&] { return Samples().size() == 1; }));
  // The header alone went to the archive; the line starts a file without header.
  EXPECT_EQ(ReadFile(tmp.File("raw data.csv")), "100,200," + line + "\n");
  std::vector<std::string> archives;
  for (const auto &entry : std::filesystem::directory_iterator(tmp.File("fluoro archive")))
    archives.push_back(entry.path().string());
  ASSERT_EQ(archives.size(), 1u);
  EXPECT_NE(archives[0].find("rolled file_"), std::string::npos);
  // ".tar.bzip2" has ten characters.
  EXPECT_EQ(archives[0].substr(archives[0].size() - 10), ".tar.bzip2");
  const std::string listing = tmp.File("listing");
  ASSERT_EQ(std::system(("tar -tjf '" + archives[0] + "' > '" + listing + "'").c_str()), 0);
  EXPECT_NE(ReadFile(listing).find("rolled file_"), std::string::npos) << ReadFile(listing);
  // Neither the rolled file nor the archive stays beside the raw file.
  std::size_t left = 0;
  // The comparison adds one for each name that starts with the rolled file's name.
  for (const auto &entry : std::filesystem::directory_iterator(tmp.Path()))
    left += entry.path().filename().string().rfind("rolled file_", 0) == 0;
  EXPECT_EQ(left, 0u);
  // The parent directory is asked for before the archive directory. "-n" keeps sudo from waiting
  // for a password, and "--" ends the options so that a path cannot be taken for one.
  ASSERT_GE(sudo.Calls().size(), 2u);
  EXPECT_EQ(sudo.Calls()[0], "-n mkdir -- /mnt/XDATA");
  EXPECT_EQ(sudo.Calls()[1], "-n mkdir -- " + tmp.File("fluoro archive"));
}

// Archive names carry a time stamp of one second, so several rolls in a second compete for one
// name. Each must end in an archive of its own, and an existing one must not be overwritten.
TEST_F(ChlorosenseControllerTest, RollsInOneSecondKeepEveryArchive) {
  FakeCommand sudo(tmp.Path(), "sudo");
  Brinewright::Testing::ScopedEnv path("PATH", sudo.SearchPath());
  // Archives of this second and the next minute exist already, as an earlier roll in the
  // same second leaves them.
  const std::time_t start = std::time(nullptr);
  const std::string archive = tmp.File("archive");
  std::vector<std::string> earlier;
  // From two seconds before the start to 59 after it makes 62 names, so the plain name is taken
  // whenever the roll comes within that minute. The stamp is local time, in the format the
  // archives use.
  for (std::time_t second = start - 2; second < start + 60; ++second) {
    std::tm local{};
    localtime_r(&second, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
    earlier.push_back(tmp.Write(std::string("archive/roll_") + stamp + ".tar.bzip2", "earlier"));
  }
  settings.SetRawFileSize(0);
  Initialize();
  // Before each line the file is rolled: first the header goes, then the first line, then the
  // second. The third line stays in the raw file.
  for (int i = 0; i < 3; ++i)
    instrument.Send(DataLine(1000 + i) + "\r\n");
  ASSERT_TRUE(WaitUntil([&] { return Samples().size() == 3; }));
  // The header and two lines, each in an archive of its own.
  std::size_t archives = 0, lines = 0;
  // The new archives are told from the earlier ones by content, since their names follow the same
  // pattern. Unpacking to standard output lets the rows be counted without writing the packed
  // file.
  for (const auto &entry : std::filesystem::directory_iterator(archive)) {
    if (ReadFile(entry.path().string()) == "earlier")
      continue;
    ++archives;
    const std::string listing = tmp.File("listing");
    ASSERT_EQ(
        std::system(("tar -xOjf '" + entry.path().string() + "' > '" + listing + "'").c_str()), 0);
    lines += Lines(listing);
  }
  EXPECT_EQ(archives, 3u);
  EXPECT_EQ(lines, 3u);
  for (const std::string &file : earlier)
    EXPECT_EQ(ReadFile(file), "earlier") << file;
}

// The directory lies under the temporary directory, so it is enough that the path contains
// "mnt/XDATA". No mkdir is called then, but the archive is still written there.
TEST_F(ChlorosenseControllerTest, ArchiveDirectoryUnderXdataIsNotCreated) {
  FakeCommand sudo(tmp.Path(), "sudo");
  Brinewright::Testing::ScopedEnv path("PATH", sudo.SearchPath());
  settings.SetDefaultTarDir(tmp.File("mnt/XDATA/fluoro"));
  std::filesystem::create_directories(tmp.File("mnt/XDATA/fluoro"));
  settings.SetRawFileSize(0);
  Initialize();
  instrument.Send(DataLine() + "\r\n");
  ASSERT_TRUE(WaitUntil([&] { return Samples().size() == 1; }));
  EXPECT_TRUE(sudo.Calls().empty());
  EXPECT_FALSE(std::filesystem::is_empty(tmp.File("mnt/XDATA/fluoro")));
}

// A file made by CreateFile starts with data, unlike the one made at initialization. The result is
// 0 on success. On failure it is -1 and the controller keeps writing to the previous file.
TEST_F(ChlorosenseControllerTest, CreatedRawFileHasNoHeaderLine) {
  Initialize();
  EXPECT_EQ(controller->CreateFile(tmp.File("second.csv")), 0);
  EXPECT_EQ(controller->GetRawFileName(), tmp.File("second.csv"));
  instrument.Send(DataLine() + "\r\n");
  ASSERT_TRUE(WaitUntil([&] { return Lines(tmp.File("second.csv")) == 1; }));
  EXPECT_EQ(ReadFile(tmp.File("second.csv")).rfind("100,200,", 0), 0u);
  EXPECT_EQ(controller->CreateFile(tmp.File("missing/third.csv")), -1);
  EXPECT_EQ(controller->GetRawFileName(), tmp.File("second.csv"));
}

// A raw file that cannot be opened stops neither the initialization nor the samples. Both lines
// are counted as not written, but the log reports the trouble once and not per line.
TEST_F(ChlorosenseControllerTest, UnwritableRawFileIsReportedOnce) {
  settings.SetRawFileName(tmp.File("missing/raw.csv"));
  Initialize();
  instrument.Send(DataLine() + "\r\n" + DataLine() + "\r\n");
  ASSERT_TRUE(WaitUntil([&] { return Samples().size() == 2; }));
  EXPECT_EQ(controller->GetLinesNotWritten(), 2u);
  EXPECT_EQ(logger.Count("Data lines cannot be written to '" + tmp.File("missing/raw.csv")), 1u);
}

TEST_F(ChlorosenseControllerTest, PowerVerbs) {
  ChlorosenseControllerSettingsAccess::SetPelmTarget(settings, true);
  settings.SetPowerOnVerb("echo on >> '" + tmp.File("power") + "'");
  settings.SetPowerOffVerb("echo off >> '" + tmp.File("power") + "'");
  // Initialization switches off first and then on, so that it ends in a known state.
  Initialize();
  EXPECT_EQ(ReadFile(tmp.File("power")), "off\non\n");
  EXPECT_EQ(controller->PowerOn(), 0); // believed on: no verb
  EXPECT_EQ(ReadFile(tmp.File("power")), "off\non\n");
}

TEST_F(ChlorosenseControllerTest, FailingPowerVerbFailsInitialize) {
  ChlorosenseControllerSettingsAccess::SetPelmTarget(settings, true);
  // The verb for switching on would succeed. Initialization still fails as "Power on failed",
  // because switching off is its first step; the log names the verb and its exit code.
  settings.SetPowerOffVerb("exit 1");
  settings.SetPowerOnVerb("true");
  Make();
  EXPECT_EQ(Brinewright::Testing::ThrownText([&] { controller->Initialize(); }), "Power on failed");
  EXPECT_TRUE(logger.Contains(Logger::LT_ERROR, "Power off verb returned 1"));
  // Nothing is left running: the port is closed and commands are refused.
  EXPECT_FALSE(controller->Initialized());
  EXPECT_THROW(controller->Send("V\r"), std::exception);
}

// Unlike a calibration file without constants, which is noticed at the start command, a file that
// is not there ends the initialization.
TEST_F(ChlorosenseControllerTest, MissingCalibrationFileFailsInitialize) {
  settings.SetCalibrationFileName(tmp.File("none.xml"));
  Make();
  EXPECT_THROW(controller->Initialize(), std::invalid_argument);
  EXPECT_FALSE(controller->Initialized());
}

TEST_F(ChlorosenseControllerTest, ShutdownJoinsTheEveryMinuteThread) {
  Initialize();
  // The wait makes sure that the thread is running before it is told to end. After Shutdown the
  // exit message is looked for without waiting, as the thread has been joined by then.
  ASSERT_TRUE(
      WaitUntil([&] { return logger.Contains(Logger::LT_NOTICE, "Starting every-minute"); }));
  controller->Shutdown();
  EXPECT_TRUE(logger.Contains(Logger::LT_NOTICE, "Exiting every-minute thread"));
  controller->Shutdown(); // a second time does nothing
}

TEST_F(ChlorosenseControllerTest, TimedHeaderWaitsForTheRunningCommand) {
  settings.SetHeaderDuration(0);
  // Four tries of one second each make the command outlast the three seconds to the full hour.
  settings.SetNoResponseTries(4);
  settings.SetResponseTimeoutSeconds(1);
  // Three seconds before a full hour (UTC).
  const double now = std::time(nullptr);
  // Example: at 7250 the next full hour is 10800, so the offset is 10800 - 3 - 7250 = 3547 and the
  // controller reads 10797.
  const double hour = std::floor(now / 3600) * 3600 + 3600;
  clockOffset = hour - 3.0 - now;
  Initialize();
  ASSERT_EQ(HeaderCount(), 1u); // the header of the initialisation
  // Just the version request goes unanswered. The wake-up still works, so the command gets as far
  // as its own tries.
  instrument.Ignore("V\r");
  const auto started = std::chrono::steady_clock::now();
  // Four unanswered tries of a second each: the command runs across the full hour.
  EXPECT_THROW(Send("Chlorosense --version"), std::runtime_error);
  ASSERT_TRUE(WaitUntil([&] { return HeaderCount() == 2; }, std::chrono::seconds(10)));
  // The hour came less than three seconds after the start; the header waited for the
  // command's four seconds.
  std::lock_guard<std::mutex> guard(mutex);
  // A header sent at the hour itself would come within 3000 ms. The limit lies 100 ms below the
  // command's four seconds to allow for timing.
  EXPECT_GE(headerTimes[1] - started, std::chrono::milliseconds(3900));
}

} // namespace
