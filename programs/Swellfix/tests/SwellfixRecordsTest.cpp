/*
 * Checks the text of the records and the way they reach their files. The record tests compare
 * strings from Records with literal values. The file tests take settings with three file names in
 * a temporary directory, change them where a case needs it, build a SwellfixDataFiles on them, and
 * then read back both the files and the lines the logger kept. Raw data goes through
 * OpenRawDataFile and WriteOutput, the other files are written by name through WriteFile, and both
 * paths must tell a loss once and recover by themselves.
 */
#include "SwellfixRecords.h"
#include "SwellfixDataFiles.h"

#include "TarvoFramework/values/ByteArray.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/SmallFileSystem.h"
#include "TarvoTesting/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>

using namespace Brinewright::Swellfix;
using Brinewright::TarvoFramework::ByteArray;
using Brinewright::TarvoFramework::Logger;
using Brinewright::Testing::ReadFile;
using Brinewright::Testing::RecordingLogger;
using Brinewright::Testing::SmallFileSystem;
using Brinewright::Testing::TempDir;

namespace {

// Takes what stands between the last comma and the final character, which is dropped as the
// newline. For "PACKET,a,b,c,0A\n" the comma is at 12 and the size is 16, so 16 - 12 - 2 = 2
// characters are taken, "0A". A record ending in ",\n" gives an empty string.
std::string HexField(const std::string &record) {
  const std::size_t comma = record.rfind(',');
  return record.substr(comma + 1, record.size() - comma - 2);
}

class SwellfixDataFilesTest : public ::testing::Test {
protected:
  // Tests that need other names change the settings before they build their SwellfixDataFiles.
  SwellfixDataFilesTest() {
    settings.outputFileName = dir.File("raw.txt");
    settings.processedDataFileName = dir.File("processed.txt");
    settings.spectrumFileName = dir.File("spectrum.txt");
  }

  // As members of the fixture, the directory and the logger outlive the SwellfixDataFiles that a
  // test holds as a local, so its destructor still finds both.
  TempDir dir;
  RecordingLogger logger;
  SwellfixControllerSettings settings;
};

} // namespace

TEST(SwellfixRecordsTest, APacketRecordCarriesAtMostAThousandBytesAsHex) {
  ByteArray bytes(1000, 0x0A);
  const std::string thousand = Records::PacketRecord(bytes.begin(), bytes.end());
  EXPECT_EQ(thousand.rfind("PACKET,", 0), 0u);
  std::string hex;
  for (int i = 0; i < 1000; ++i)
    hex += "0A"; // two upper-case digits per byte, always
  EXPECT_EQ(HexField(thousand), hex);

  // With 1001 bytes the hex field is left empty rather than cut at the limit, and the record keeps
  // its other fields and its newline.
  bytes.push_back(0xFF);
  const std::string tooLong = Records::PacketRecord(bytes.begin(), bytes.end());
  EXPECT_EQ(HexField(tooLong), "");
  EXPECT_EQ(tooLong.substr(tooLong.size() - 2), ",\n");
  // "PACKET", date, time, microseconds, hex
  EXPECT_EQ(std::count(tooLong.begin(), tooLong.end(), ','), 4);
}

TEST(SwellfixRecordsTest, UtcTimesPrintMicrosecondsAndTheSensorsTimePrintsMilliseconds) {
  // The fraction .5 is exact in a double, so the six digits are not subject to rounding.
  EXPECT_EQ(Records::GetTimestamp(1000000000.5), "2001/09/09,01:46:40,500000");
  // Seven microseconds must be padded to 000007; unpadded, the field would read as a different
  // fraction.
  EXPECT_EQ(Records::GetTimestamp(timeval{1000000000, 7}), "2001/09/09,01:46:40,000007");
  Brinewright::Inertial3DXGXXLib::Inertial3DMGXXProtocol::GPSUTCTime time;
  time.year = 2013;
  time.month = 6;
  time.day = 5;
  time.hour = 4;
  time.minute = 3;
  time.second = 2;
  time.milliseconds = 250;
  // The last field has four digits here, 250 giving 0250, unlike the six digits of the UTC
  // timestamps above.
  EXPECT_EQ(Records::GPSReportTimestamp(time), "2013/06/05,04:03:02,0250");
}

TEST(SwellfixRecordsTest, ASystemFixRecordHasItsUtcTimeAndSixteenDigitPosition) {
  GPSSample sample;
  // The latitude has more digits than are printed: two before the point and fourteen after it
  // remain. The longitude shows that no zeros are added to fill up the sixteen.
  sample.UpdateGPS(timeval{1000000000, 250000}, 59.123456789012345, -10.5);
  EXPECT_EQ(Records::SysGpsRecord(sample),
            "SYSGPS,2001/09/09,01:46:40,250000,59.12345678901234,-10.5\n");
}

TEST_F(SwellfixDataFilesTest, HeadersGoOnlyIntoNewFiles) {
  // The raw data file exists before the first header call, so that call must leave it alone.
  Brinewright::Testing::WriteFile(settings.outputFileName, "earlier\n");
  SwellfixDataFiles files(settings, logger);
  files.FileHeaderComment(files.RawDataFileName());
  files.FileHeaderComment(files.ProcessedDataFileName());
  files.FileHeaderComment(files.SpectrumFileName());
  // A second call for a file that already has its header; a repeated header would break the
  // comparison below.
  files.FileHeaderComment(files.ProcessedDataFileName());

  EXPECT_EQ(ReadFile(settings.outputFileName), "earlier\n");
  EXPECT_EQ(ReadFile(settings.processedDataFileName), Records::ProcessedDataHeader());
  EXPECT_EQ(ReadFile(settings.spectrumFileName), Records::SpectrumHeader());
  EXPECT_EQ(Records::SpectrumHeader().rfind("PERIOD, FirstSampleDate", 0), 0u);

  // Opening must append: truncating the file would lose the earlier line.
  files.OpenRawDataFile();
  files.WriteOutput("PACKET,x\n", false);
  files.CloseRawDataFile();
  EXPECT_EQ(ReadFile(settings.outputFileName), "earlier\nPACKET,x\n");
}

// A record left in the stream's buffer would be lost to a kill.
TEST_F(SwellfixDataFilesTest, ARecordIsInTheFileAsSoonAsItIsWritten) {
  SwellfixDataFiles files(settings, logger);
  files.OpenRawDataFile();
  files.WriteOutput("PACKET,1\n", false);
  // Read while the file is still open, with no CloseRawDataFile before it, so only a flush after
  // the write can make this pass.
  const std::string written = ReadFile(settings.outputFileName);
  // Compares the last nine bytes, the length of "PACKET,1\n", whatever stands before them. The
  // minimum keeps the start from wrapping below zero when the file is shorter.
  EXPECT_EQ(written.substr(written.size() - std::min<std::size_t>(written.size(), 9)),
            "PACKET,1\n");
}

// When one file serves all three purposes, the raw data header wins, and the repeated calls add
// nothing.
TEST_F(SwellfixDataFilesTest, WithAllNamesEqualOnlyTheRawHeaderIsWritten) {
  settings.processedDataFileName = settings.outputFileName;
  settings.spectrumFileName = settings.outputFileName;
  SwellfixDataFiles files(settings, logger);
  for (int i = 0; i < 3; ++i)
    files.FileHeaderComment(settings.outputFileName);
  EXPECT_EQ(ReadFile(settings.outputFileName), Records::RawDataHeader());
}

TEST_F(SwellfixDataFilesTest, AFileThatCannotBeWrittenIsLoggedAsAnErrorOnce) {
  settings.processedDataFileName = dir.File("missing/processed.txt");
  SwellfixDataFiles files(settings, logger);
  // A failed write returns 0 and does not throw, and the second failure on the same file adds no
  // second error line.
  EXPECT_EQ(files.WriteFile(0, "PERIOD,1\n", settings.processedDataFileName), 0);
  EXPECT_EQ(files.WriteFile(0, "PERIOD,2\n", settings.processedDataFileName), 0);
  EXPECT_EQ(logger.Matching(Logger::LT_ERROR, settings.processedDataFileName).size(), 1u)
      << logger.Dump();

  // Once the directory exists the next write succeeds without any reset. The two earlier records
  // are not kept for later, so the file holds the third alone.
  ASSERT_EQ(mkdir(dir.File("missing").c_str(), 0755), 0);
  files.WriteFile(0, "PERIOD,3\n", settings.processedDataFileName);
  EXPECT_EQ(ReadFile(settings.processedDataFileName), "PERIOD,3\n");
  EXPECT_TRUE(logger.Contains(Logger::LT_NOTICE, "is written again"));
}

TEST_F(SwellfixDataFilesTest, AnUnopenableRawDataFileIsToldOnceAndAReopeningOnlyWhenItOpens) {
  settings.outputFileName = dir.File("missing/raw.txt");
  const std::string reopened = "File stream is now re-opened to '" + settings.outputFileName + "'";
  SwellfixDataFiles files(settings, logger);
  // Must not throw although the directory is missing; the failure shows only in the log.
  files.OpenRawDataFile();
  files.WriteOutput("PACKET,1\n", false);
  files.WriteOutput("PACKET,2\n", false);
  // The whole list is compared, so the failed opening and the two failed writes together may give
  // just one error line.
  EXPECT_EQ(logger.Lines(Logger::LT_ERROR),
            std::vector<std::string>{"Cannot write '" + settings.outputFileName +
                                     "' (its directory '" + dir.File("missing") +
                                     "' is gone): its records are lost"});
  EXPECT_EQ(logger.Count(reopened), 0u) << logger.Dump();
  EXPECT_FALSE(logger.Contains(Logger::LT_INFO, "File stream is now open to")) << logger.Dump();

  // No new call of OpenRawDataFile follows: the next WriteOutput has to open the file itself.
  ASSERT_EQ(mkdir(dir.File("missing").c_str(), 0755), 0);
  files.WriteOutput("PACKET,3\n", false);
  files.WriteOutput("PACKET,4\n", false);
  EXPECT_EQ(ReadFile(settings.outputFileName), "PACKET,3\nPACKET,4\n");
  EXPECT_EQ(logger.Count(reopened), 1u) << logger.Dump();
  EXPECT_TRUE(logger.Contains(Logger::LT_NOTICE, "is written again"));
  EXPECT_EQ(logger.Lines(Logger::LT_ERROR).size(), 1u);
}

// /dev/full opens and refuses every write, as a full disk does.
TEST_F(SwellfixDataFilesTest, ARawDataFileThatCannotBeWrittenIsToldOncePerEpisode) {
  settings.outputFileName = "/dev/full";
  SwellfixDataFiles files(settings, logger);
  files.OpenRawDataFile();
  for (const char *record : {"PACKET,1\n", "PACKET,2\n", "PACKET,3\n"})
    files.WriteOutput(record, false);
  EXPECT_EQ(logger.Lines(Logger::LT_ERROR),
            std::vector<std::string>{"Cannot write '/dev/full' (writing failed: No space left on"
                                     " device): its records are lost"});
  // This file can be opened though not written, so one message of a re-opening is accepted, but
  // not one for each record.
  EXPECT_LE(logger.Count("File stream is now re-opened to '/dev/full'"), 1u) << logger.Dump();
}

TEST_F(SwellfixDataFilesTest, AnEmptyRawDataFileNameIsRefused) {
  settings.outputFileName.clear();
  SwellfixDataFiles files(settings, logger);
  // The refusal comes from the opening; building the object with an empty name must not throw.
  EXPECT_THROW(files.OpenRawDataFile(), std::invalid_argument);
}

TEST_F(SwellfixDataFilesTest, SetOutputFileWithTheConfiguredNameInOtherCaseChangesNothing) {
  SwellfixDataFiles files(settings, logger);
  files.OpenRawDataFile();
  std::string upper = settings.outputFileName;
  // Only the last seven characters, "raw.txt", change case; the directory part stays as it was.
  upper.replace(upper.size() - 7, 7, "RAW.TXT");
  files.SetOutputFile(upper);
  EXPECT_TRUE(logger.Contains(Logger::LT_INFO, "): no change in filename"));

  const std::string other = dir.File("other.txt");
  // A name that really differs takes effect at once: the next record goes there without a call of
  // OpenRawDataFile.
  files.SetOutputFile(other);
  files.WriteOutput("PACKET,redirected\n", false);
  files.CloseRawDataFile();
  EXPECT_EQ(ReadFile(other), "PACKET,redirected\n");
}

// A full disk filled and freed under each of the writers: every line in the file is one whole
// record, the loss is told once with its cause and the return once with the count lost.
TEST_F(SwellfixDataFilesTest, AFullDiskLeavesOnlyWholeRecordsAndIsToldOncePerEpisode) {
  SmallFileSystem disk(dir.File("disk"), 64 * 1024);
  // Where the small file system cannot be mounted the test is skipped, not failed.
  if (!disk.Mounted())
    GTEST_SKIP() << disk.Why();
  settings.outputFileName = disk.File("raw.txt");
  settings.processedDataFileName = disk.File("processed.txt");
  const struct {
    const char *name;
    std::string file;
    std::function<void(SwellfixDataFiles &, const std::string &)> write;
  } cases[] = {
      {"the raw data file", settings.outputFileName,
       [](SwellfixDataFiles &files, const std::string &record) {
         files.WriteOutput(record, false);
       }},
      {"a processed data file", settings.processedDataFileName,
       [](SwellfixDataFiles &files, const std::string &record) {
         files.WriteFile(0, record, files.ProcessedDataFileName());
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own logger, so that the exact lists of lines below hold no messages of the
    // other case.
    RecordingLogger caseLogger;
    SwellfixDataFiles files(settings, caseLogger);
    files.OpenRawDataFile();
    std::vector<std::string> records;
    for (int n = 0; n < 400; ++n) {
      // Records 0 to 19 meet a free disk, those from 20 on a filled one, and the last ten, 390 to
      // 399, a disk with space again.
      if (n == 20)
        disk.Fill();
      if (n == 390)
        disk.Free();
      // One length, so that a record that did not fit is not followed by a shorter one
      // that fits the space its cut freed, which would end the episode.
      ByteArray bytes(37, n % 256);
      // Kept exactly as written, its time included, since the lines of the file are compared with
      // this list.
      records.push_back(Records::PacketRecord(bytes.begin(), bytes.end()));
      c.write(files, records.back());
    }
    files.CloseRawDataFile();
    const std::string text = ReadFile(c.file);
    EXPECT_EQ(Brinewright::Testing::LinesNotRecords(text, records), std::vector<std::string>());
    // The last record must close the file, which shows that writing resumed after the space came
    // back.
    EXPECT_EQ(text.substr(text.size() - records.back().size()), records.back());
    // Every record has one newline, so the lines are the records that survived. With 30 lines of
    // 400 records, the notice would have to name 370 as lost.
    const std::size_t lines = std::count(text.begin(), text.end(), '\n');
    const std::string lost = std::to_string(records.size() - lines);
    EXPECT_EQ(caseLogger.Lines(Logger::LT_ERROR),
              std::vector<std::string>{"Cannot write '" + c.file +
                                       "' (writing failed: No space left on device): its "
                                       "records are lost"});
    EXPECT_EQ(caseLogger.Lines(Logger::LT_NOTICE),
              std::vector<std::string>{"'" + c.file + "' is written again after " + lost +
                                       " lost record(s)"});
  }
}
