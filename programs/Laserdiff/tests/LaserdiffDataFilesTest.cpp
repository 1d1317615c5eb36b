/*
 * Checks how forty texts become numbers and a log record, how the sample and raw data files grow
 * and roll into archives, and how the outcome of an external command is logged. The sample tests
 * call free functions directly. The file tests write through a LaserdiffDataFiles over a temporary
 * directory, then look at what is left on disk and at what the recording logger holds. Writing a
 * record also rolls a file that has grown past the byte limit: it is renamed with a time stamp and
 * handed to tar, found through PATH, which lets one test put a fake in its place.
 */
#include "LaserdiffDataFiles.h"

#include "TarvoTesting/FakeCommand.h"
#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/Scoped.h"
#include "TarvoTesting/SmallFileSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

using namespace Brinewright::Laserdiff;
using Brinewright::TarvoFramework::Logger;
using Brinewright::Testing::FakeCommand;
using Brinewright::Testing::ReadFile;
using Brinewright::Testing::RecordingLogger;
using Brinewright::Testing::ScopedEnv;
using Brinewright::Testing::TempDirTest;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> OneToForty() {
  std::vector<std::string> sample;
  for (int i = 1; i <= 40; ++i)
    sample.push_back(std::to_string(i));
  return sample;
}

// Builds the record apart from the tested code: the first 32 values are rings and come out divided
// by ten, the last eight unscaled, so 12 gives "1.2 " and 33 gives "33.0 ". A blank also follows
// the last value, before the newline.
std::string Expected1To40() {
  std::string record;
  for (int i = 1; i <= 32; ++i) {
    char value[16];
    std::snprintf(value, sizeof value, "%.1f ", i / 10.0);
    record += value;
  }
  for (int i = 33; i <= 40; ++i)
    record += std::to_string(i) + ".0 ";
  return record + "\n";
}

// True only for a std::runtime_error with exactly this text; an exception of another type leaves
// the function and fails the calling test.
bool ProcessSampleFails(const std::vector<std::string> &sample) {
  try {
    ProcessSample(sample);
    return false;
  } catch (const std::runtime_error &e) {
    return std::string(e.what()) == "ProcessSample error";
  }
}

TEST(LaserdiffSampleTest, RecordOfOneToForty) {
  EXPECT_EQ("0.1 0.2 0.3 ", Expected1To40().substr(0, 12));
  EXPECT_EQ(Expected1To40(), ProcessSampleForLog(OneToForty()));
}

TEST(LaserdiffSampleTest, ValueTexts) {
  // The number must fill the whole text: a leading blank, "0x10" and "nan(1)" are refused although
  // strtod would take them. The value column is not used for refused texts.
  const struct {
    const char *text;
    bool valid;
    double value; // as given, before the rings' scaling
  } cases[] = {{"12", true, 12},        {"-3.5", true, -3.5},
               {"1e3", true, 1000},     {"+7", true, 7},
               {"nan", true, NAN},      {"-NaN", true, NAN},
               {"inf", true, INFINITY}, {"-Infinity", true, -INFINITY},
               {"12abc", false, 0},     {"1e", false, 0},
               {"1E+", false, 0},       {"5-", false, 0},
               {"", false, 0},          {" 5", false, 0},
               {"0x10", false, 0},      {"nan(1)", false, 0}};
  for (const auto &c : cases) {
    std::vector<std::string> sample = OneToForty();
    sample[35] = c.text; // not a ring: unscaled
    if (!c.valid) {
      EXPECT_TRUE(ProcessSampleFails(sample)) << c.text;
      continue;
    }
    const double value = ProcessSample(sample)[35];
    // NaN is unequal even to itself, so EXPECT_EQ could not pass for it.
    if (std::isnan(c.value))
      EXPECT_TRUE(std::isnan(value)) << c.text;
    else
      EXPECT_EQ(c.value, value) << c.text;
  }
  std::vector<std::string> sample = OneToForty();
  sample[0] = "nan";
  EXPECT_EQ("nan 0.2 ", ProcessSampleForLog(sample).substr(0, 8));
}

TEST(LaserdiffSampleTest, FortyValuesAreRead) {
  std::vector<std::string> sample = OneToForty();
  sample.push_back("extra");
  EXPECT_EQ(40u, ProcessSample(sample).size());
  // Goes from 41 texts to 39, dropping the extra one and the fortieth value: a surplus is ignored,
  // a missing value is an error.
  sample.resize(39);
  EXPECT_TRUE(ProcessSampleFails(sample));
  EXPECT_TRUE(ProcessSampleFails({}));
}

TEST(LaserdiffSampleTest, NamesOfStampedFilesAndArchives) {
  // The stamp goes in before the first dot, so "data.tar.gz" keeps its double ending; a name
  // without a dot has no place for it and throws.
  EXPECT_EQ("data_2024-03-05-14-07-09.txt", StampedFileName("data.txt", "_2024-03-05-14-07-09"));
  EXPECT_EQ("data_S.tar.gz", StampedFileName("data.tar.gz", "_S"));
  EXPECT_EQ("data_2024-03-05-14-07-09.tar.bzip2", ArchiveFileName("data_2024-03-05-14-07-09.txt"));
  EXPECT_THROW(StampedFileName("data", "_S"), std::invalid_argument);
  // Checks the shape, not the value: month 19 would match too. The tens digit of the seconds may
  // be 6 for a leap second, written as 60.
  EXPECT_TRUE(std::regex_match(
      GetCurrentTime(),
      std::regex("20[0-9]{2}-[01][0-9]-[0-3][0-9]-[0-2][0-9]-[0-5][0-9]-[0-6][0-9]")));
}

class LaserdiffDataFilesTest : public TempDirTest {
protected:
  LaserdiffDataFilesTest() { fs::create_directories(Directory()); }

  // A directory with a "." in its name, where the stamp must not go.
  std::string Directory() const { return tmp.File("data.d") + "/"; }

  // Each call makes a new object over the same directory, so what carries over between two objects
  // is in the files alone. The limit applies to each file on its own.
  std::unique_ptr<LaserdiffDataFiles> Files(std::uint32_t limit) {
    auto files = std::make_unique<LaserdiffDataFiles>(logger, Directory(), limit);
    files->SetSampleFileName("sample.txt");
    files->SetRawFileName("raw.log");
    return files;
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(Directory()))
      names.push_back(entry.path().filename().string());
    // A directory iterator has no set order; sorting lets tests pick names by index and compare
    // whole lists.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Gives the full path of the first match in name order, or an empty string. The size check must
  // come before substr(): size() is unsigned, and a name shorter than the ten characters of the
  // ending would wrap the position round.
  std::string Archive(const std::string &prefix) const {
    for (const std::string &name : Names())
      if (name.compare(0, prefix.size(), prefix) == 0 && name.size() > 10 &&
          name.substr(name.size() - 10) == ".tar.bzip2")
        return Directory() + name;
    return "";
  }

  RecordingLogger logger;
};

TEST_F(LaserdiffDataFilesTest, RecordsOfBothFiles) {
  LaserdiffRawStamp stamp;
  stamp.serialNumber = "1234";
  Files(1000000)->WriteSample("1.0 2.0 \n", stamp);
  stamp.latitude = 59.5;
  stamp.longitude = -10.123456;
  Files(1000000)->WriteSample("3.0 \n", stamp);

  // The sample file gets a CR LF after the record's own newline, the raw file does not. Raw
  // coordinates are rounded to five decimals: -10.123456 becomes -10.12346.
  EXPECT_EQ("1.0 2.0 \n\r\n3.0 \n\r\n", ReadFile(Directory() + "sample.txt"));
  const std::string raw = ReadFile(Directory() + "raw.log");
  EXPECT_TRUE(std::regex_match(raw, std::regex("[-0-9]{19} 0.00000 0.00000 1234 1.0 2.0 \n"
                                               "[-0-9]{19} 59.50000 -10.12346 1234 3.0 \n")))
      << raw;
}

TEST_F(LaserdiffDataFilesTest, AFilePastTheLimitRollsIntoAnArchive) {
  // The limit itself still fits: 997 + 1 + 2 = 1000 bytes stay, and one more byte makes the file
  // roll.
  auto files = Files(1000);
  Brinewright::Testing::WriteFile(Directory() + "sample.txt", std::string(997, 'x'));
  files->WriteSample("\n", LaserdiffRawStamp()); // with CR LF: exactly 1000 bytes
  EXPECT_EQ(1000u, fs::file_size(Directory() + "sample.txt"));
  EXPECT_EQ("", Archive("sample_"));

  // The temporary stream closes at the end of this statement, so the byte is in the file before
  // Roll() looks at the size.
  std::ofstream(Directory() + "sample.txt", std::ios::app) << 'y';
  files->Roll(); // 1001 bytes
  const std::string archive = Archive("sample_");
  ASSERT_NE("", archive) << logger.Dump();
  EXPECT_FALSE(fs::exists(Directory() + "sample.txt"));
  // The raw data file has its own size.
  EXPECT_TRUE(fs::exists(Directory() + "raw.log"));
  // Turns the archive name back into the name the data file had between renaming and archiving.
  // After tar succeeds, that file must be gone.
  const std::string stamped =
      archive.substr(0, archive.size() - std::string("tar.bzip2").size()) + "txt";
  EXPECT_FALSE(fs::exists(stamped));

  FILE *list = ::popen(("tar -tPjf '" + archive + "'").c_str(), "r");
  ASSERT_NE(nullptr, list);
  char line[1024] = {};
  ASSERT_NE(nullptr, std::fgets(line, sizeof line, list));
  EXPECT_EQ(0, ::pclose(list));
  // Stored under its absolute path (tar keeps it whole with -P).
  EXPECT_EQ(stamped + "\n", line);

  files->WriteSample("next\n", LaserdiffRawStamp());
  EXPECT_EQ("next\n\r\n", ReadFile(Directory() + "sample.txt"));
}

TEST_F(LaserdiffDataFilesTest, AFailingArchiverKeepsTheStampedFile) {
  FakeCommand tar(tmp.Path(), "tar");
  tar.Answer("", 2);
  // PATH has to change before the write below, which already passes the limit of ten bytes in both
  // files and runs the archiver.
  ScopedEnv path("PATH", tar.SearchPath());
  auto files = Files(10);
  files->WriteSample("0123456789\n", LaserdiffRawStamp());

  ASSERT_EQ(2u, tar.Calls().size()); // one for each file
  EXPECT_EQ("", Archive("sample_"));
  std::vector<std::string> stamped;
  for (const std::string &name : Names())
    if (name != "sample.txt" && name != "raw.log")
      stamped.push_back(name);
  ASSERT_EQ(2u, stamped.size()) << logger.Dump();
  EXPECT_EQ(0u, stamped[0].find("raw_"));
  EXPECT_EQ(0u, stamped[1].find("sample_"));
  EXPECT_EQ("0123456789\n\r\n", ReadFile(Directory() + stamped[1]));
  // The sample file is rolled first, although its name sorts last. The "--" ends tar's options, so
  // the file name after it cannot be taken for one.
  EXPECT_EQ("-cvjPf " + Directory() + ArchiveFileName(stamped[1]) + " -- " + Directory() +
                stamped[1],
            tar.Calls()[0]);
  EXPECT_EQ(2u, logger.Matching(Logger::LT_WARNING, "' exited with status 2").size());
}

TEST_F(LaserdiffDataFilesTest, RollsInOneSecondKeepBothArchives) {
  // Both contents are longer than the limit of 5 and get the same stamp, as two rolls within one
  // second would. The second finds the archive name taken and adds "-1" instead of overwriting.
  for (const char *content : {"first roll\n", "second roll\n"}) {
    Brinewright::Testing::WriteFile(Directory() + "sample.txt", content);
    RollDataFile(logger, Directory(), "sample.txt", 5, "_S");
  }
  // '-' sorts before '.', so the second archive comes first. The list also shows that no data file
  // is left, renamed or not.
  EXPECT_EQ((std::vector<std::string>{"sample_S-1.tar.bzip2", "sample_S.tar.bzip2"}), Names())
      << logger.Dump();
  const auto content = [&](const std::string &archive) {
    FILE *out = ::popen(("tar -xOPjf '" + Directory() + archive + "'").c_str(), "r");
    char line[64] = {};
    const bool read = out && std::fgets(line, sizeof line, out);
    if (out)
      ::pclose(out);
    return read ? std::string(line) : std::string();
  };
  EXPECT_EQ("first roll\n", content("sample_S.tar.bzip2"));
  EXPECT_EQ("second roll\n", content("sample_S-1.tar.bzip2"));
}

TEST_F(LaserdiffDataFilesTest, ANameWithoutADotCannotRoll) {
  auto files = Files(5);
  files->SetSampleFileName("samples");
  files->WriteSample("0123456789\n", LaserdiffRawStamp());
  files->WriteSample("0123456789\n", LaserdiffRawStamp());
  // Each of the two writes logs the exception instead of passing it on, and the file keeps
  // growing: two records of 11 + 2 bytes make 26.
  EXPECT_EQ(
      2u, logger.Matching(Logger::LT_ERROR, "ManageLaserdiffData() std::invalid_argument").size());
  EXPECT_EQ(26u, fs::file_size(Directory() + "samples"));
  EXPECT_NE("", Archive("raw_")); // the other file still rolls
}

TEST_F(LaserdiffDataFilesTest, AnUnwritableFileLosesItsRecordOnly) {
  fs::create_directories(Directory() + "sample.txt"); // a directory cannot be appended to
  Files(1000000)->WriteSample("1.0 \n", LaserdiffRawStamp());
  EXPECT_TRUE(logger.Contains(Logger::LT_WARNING,
                              " WriteSampleToFile(): unable to open sampleFile=sample.txt"));
  EXPECT_NE(std::string::npos, ReadFile(Directory() + "raw.log").find(" 1.0 \n"));
}

// A full disk filled and freed under both files: each holds only whole records, and each
// file's loss is told once, and its return once.
TEST_F(LaserdiffDataFilesTest, AFullDiskLeavesOnlyWholeRecords) {
  Brinewright::Testing::SmallFileSystem disk(tmp.File("disk"), 64 * 1024);
  if (!disk.Mounted())
    GTEST_SKIP() << disk.Why();
  LaserdiffDataFiles files(logger, disk.Path() + "/", 1000000);
  files.SetSampleFileName("sample.txt");
  files.SetRawFileName("raw.log");
  const std::string record = "0.1 0.2 0.3 0.4 0.5 0.6 0.7\n";
  // Records 0 to 9 and 290 to 299 find room, the 280 between them a full disk. So at least 20 raw
  // lines must be there; more are allowed, if some still fitted.
  for (int n = 0; n < 300; ++n) {
    if (n == 10)
      disk.Fill();
    if (n == 290)
      disk.Free();
    files.WriteSample(record, LaserdiffRawStamp());
  }
  const std::string unit = record + "\r\n";
  const std::string samples = ReadFile(disk.File("sample.txt"));
  ASSERT_EQ(samples.size() % unit.size(), 0u) << samples;
  for (std::size_t at = 0; at < samples.size(); at += unit.size())
    EXPECT_EQ(samples.substr(at, unit.size()), unit) << at;
  std::istringstream raw(ReadFile(disk.File("raw.log")));
  std::size_t rawLines = 0;
  // The serial number is empty, which leaves two blanks in a row before the record. getline()
  // takes the newline off, so the pattern drops it too.
  for (std::string line; std::getline(raw, line); ++rawLines)
    EXPECT_TRUE(std::regex_match(
        line, std::regex("\\S+ 0\\.00000 0\\.00000  " + record.substr(0, record.size() - 1))))
        << line;
  EXPECT_GE(rawLines, 20u);
  for (const char *name : {"sampleFile=sample.txt", "rawFileName=raw.log"}) {
    EXPECT_EQ(logger.Matching(Logger::LT_WARNING, std::string("unable to open ") + name).size(), 1u)
        << logger.Dump();
    EXPECT_EQ(logger.Matching(Logger::LT_NOTICE, std::string(name) + " is written again").size(),
              1u)
        << logger.Dump();
  }
}

TEST_F(LaserdiffDataFilesTest, RunAndLogTellsEveryOutcome) {
  FakeCommand fails(tmp.Path(), "fails");
  fails.Answer("", 3);
  FakeCommand killed(tmp.Path(), "killed");
  // The script kills its own shell, so the process ends by a signal and has no exit status to
  // report.
  killed.Run("kill -9 $$");
  // Both fakes lie in the same directory, so the search path of one finds both; "true" must be
  // found through it as well.
  ScopedEnv path("PATH", fails.SearchPath());

  EXPECT_TRUE(RunAndLog(logger, {"true"}));
  EXPECT_TRUE(logger.Contains(Logger::LT_DEBUG, "Command 'true' succeeded"));
  EXPECT_FALSE(RunAndLog(logger, {"fails", "a b"}));
  EXPECT_TRUE(logger.Contains(Logger::LT_WARNING, "Command 'fails a b' exited with status 3"));
  EXPECT_FALSE(RunAndLog(logger, {"killed"}));
  EXPECT_TRUE(logger.Contains(Logger::LT_WARNING, "Command 'killed' terminated abnormally"));
  EXPECT_FALSE(RunAndLog(logger, {"no-such-program-here"}));
  EXPECT_EQ(1u, fails.Calls().size());
  EXPECT_EQ("a b", fails.Calls()[0]);
}

} // namespace
