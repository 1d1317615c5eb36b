/*
 * Tests CSVSampleFileSet, which stores typed CSV records with time and position in rolling files
 * and answers queries by type, column and time. Some tests call single steps directly, such as the
 * header block, the archive name or the filter for one file; others write real files into a
 * temporary directory and query them. The fixture notes each record it writes, so the expected
 * output of a query can be put together from the same list. Most tests write synchronously, so
 * that a file can be read back as soon as the write returns.
 */
#include "TarvoFramework/filesets/CSVSampleFileSet.h"

#include "TarvoFramework/files/CommonFileUtilities.h"

#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/ThrownText.h"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

using namespace Brinewright::TarvoFramework;
using Brinewright::Testing::ThrownText;
namespace fs = boost::filesystem;

namespace {

// 2024-01-31 10:00:00 UTC.
const long t0 = 1706695200;

// The default fraction of a quarter second shows up as "250" in the Millisec column.
timeval At(long seconds, long microseconds = 250000) {
  return TimeRange::TimeWithFraction(seconds, microseconds);
}

// Reads archives as well as the work file: the end-to-end test compares bzip2 and gzip files as
// plain text through it. A file that cannot be opened gives a marker that fails the caller's
// comparison.
std::string PlainContent(const std::string &path) {
  PlainTextFile file(path);
  if (!file.Initialize(false))
    return "(unreadable)";
  return std::string(std::istreambuf_iterator<char>(file.stream), std::istreambuf_iterator<char>());
}

// The search goes on one character after each hit, so overlapping hits count too: "aa" occurs
// twice in "aaa".
std::size_t Occurrences(const std::string &text, const std::string &part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

class CSVSampleFileSetTest : public Brinewright::Testing::TempDirTest {
protected:
  // Small files: a header block and a handful of records each.
  FileSetSettings Settings(IFileSetSettings::ECompressionType compression, bool synchronous) const {
    // The two header lines take 86 bytes and a pair of two-digit records 82, so about seven
    // records fit into 400 bytes. The limit of 100 files lies far above what the tests produce, so
    // no archive is purged for its number.
    FileSetSettings settings(tmp.Path(), "CSV", ".DAT", 100, 400);
    settings.SetArchiveCompressionType(compression);
    if (synchronous)
      settings.SetMaxBytesQueued(0);
    return settings;
  }

  // B is registered before A so that the name order of the header block cannot come from the order
  // of the calls. The last argument asks for the standard columns from Date to Longitude.
  static void RegisterTypes(CSVSampleFileSet &set) {
    set.RegisterSampleHeaders("B", CSVSample(std::vector<std::string>{"z"}), true);
    set.RegisterSampleHeaders("A", CSVSample(std::vector<std::string>{"x", "y"}), true);
  }

  // Writes records i = first .. last - 1: type A for even i, B for odd, at t0 + i seconds.
  void WriteRecords(CSVSampleFileSet &set, int first, int last) {
    // Expected uses a record's number as its index into written, so the first call in a test must
    // start at 0 and each later one where the last one ended.
    for (int i = first; i < last; ++i) {
      const std::string n = std::to_string(i);
      if (i % 2 == 0) {
        set.WriteSample("A", At(t0 + i), 47.5, -122.25,
                        CSVSample(std::vector<std::string>{"x" + n, "y" + n}));
        written.push_back("A,2024/01/31," + TimeOfDay(i) + ",250,47.5,-122.25,x" + n + ",y" + n +
                          "\n");
      } else {
        set.WriteSample("B", At(t0 + i), -1, 2, CSVSample(std::vector<std::string>{"z" + n}));
        written.push_back("B,2024/01/31," + TimeOfDay(i) + ",250,-1,2,z" + n + "\n");
      }
    }
  }

  static std::string TimeOfDay(int i) {
    char text[32];
    // The hour is fixed at 10, which holds for i below 3600: 61 gives "10:01:01".
    std::snprintf(text, sizeof text, "10:%02d:%02d", i / 60, i % 60);
    return text;
  }

  // The records written with indexes in [first, last] whose line starts with the prefix.
  std::string Expected(const std::string &prefix, int first, int last) const {
    std::string text;
    // Here last is included, unlike in WriteRecords: Expected("A", 0, 3) joins records 0 and 2. An
    // empty prefix matches every record, and the size test stops a range that goes past the
    // records written.
    for (int i = first; i <= last && i < static_cast<int>(written.size()); ++i)
      if (written[i].compare(0, prefix.size(), prefix) == 0)
        text += written[i];
    return text;
  }

  std::vector<std::string> FilesIn(const std::string &directory) const {
    std::vector<std::string> names;
    for (const fs::directory_entry &entry : fs::directory_iterator(directory))
      names.push_back(entry.path().filename().string());
    // A directory iterator promises no order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
  }

  const std::string headerA = "A,Date,Time,Millisec,Latitude,Longitude,x,y\n";
  const std::string headerB = "B,Date,Time,Millisec,Latitude,Longitude,z\n";
  std::vector<std::string> written;
};

TEST_F(CSVSampleFileSetTest, HeaderBlockListsTypesInNameOrder) {
  CSVSampleFileSet set(Settings(IFileSetSettings::CT_NONE, true));
  FileSet unused;
  // Earlier content tells a header left alone from one that was emptied.
  ByteArray header(std::string("keep").data(), 4);
  set.OnNewFile(unused, "work", header);
  EXPECT_EQ("keep", header.ToASCIIString()); // nothing registered: left alone

  RegisterTypes(set);
  // Without the standard columns the line holds just the type and its own field, quoted because of
  // the comma inside it.
  set.RegisterSampleHeaders("C", CSVSample(std::vector<std::string>{"a,b"}), false);
  set.OnNewFile(unused, "work", header);
  EXPECT_EQ(headerA + headerB + "C,\"a,b\"\n", header.ToASCIIString());
}

TEST_F(CSVSampleFileSetTest, WritesRecordsWithStandardColumns) {
  CSVSampleFileSet set(Settings(IFileSetSettings::CT_NONE, true));
  RegisterTypes(set);
  set.Initialize();
  ASSERT_TRUE(set.IsInitialized());
  // Milliseconds are cut off and not rounded: 999600 microseconds become 999, where rounding would
  // give 1000. The coordinates are rounded to seven decimals, so 47.123456789 becomes 47.1234568.
  set.WriteSample("A", At(1706745599, 999600), 47.123456789, -122.1234567891,
                  CSVSample(std::vector<std::string>{"1", "two, three"}));
  // An empty sample still gives a record, made of the type and the standard columns.
  set.WriteSample("B", At(1706745599, 123456), 0, 0, CSVSample(0, 0));
  // A sample passed alone is written as it stands, without time or position, and its first field
  // serves as the type.
  set.WriteSample(CSVSample(std::vector<std::string>{"B", "raw"}));
  EXPECT_EQ(headerA + headerB +
                "A,2024/01/31,23:59:59,999,47.1234568,-122.1234568,1,\"two, three\"\n"
                "B,2024/01/31,23:59:59,123,0,0\n"
                "B,raw\n",
            Brinewright::Testing::ReadFile(tmp.File("CSV.DAT")));
}

TEST_F(CSVSampleFileSetTest, WithoutRunningFileSetWritesAndQueriesThrow) {
  CSVSampleFileSet set(Settings(IFileSetSettings::CT_NONE, true));
  EXPECT_FALSE(set.IsInitialized());
  std::ostringstream out;
  EXPECT_EQ("CSVSampleFileSet::WriteSample: no file set is running",
            ThrownText<FileSet::NotInitialized>(
                [&] { set.WriteSample("A", At(t0), 0, 0, CSVSample(0, 0)); }));
  EXPECT_EQ(
      "CSVSampleFileSet::FilterSamples: no file set is running",
      ThrownText<FileSet::NotInitialized>([&] { set.FilterSamples("A", TimeRange(true), out); }));
  set.Initialize();
  set.Initialize(); // while running: nothing changes
  EXPECT_TRUE(set.IsInitialized());
  set.Shutdown();
  EXPECT_FALSE(set.IsInitialized());
  EXPECT_THROW(set.WriteSample(CSVSample(std::vector<std::string>{"A"})), FileSet::NotInitialized);
  EXPECT_THROW(set.FilterSamples("", TimeRange(true), out), FileSet::NotInitialized);
  set.Shutdown(); // again: nothing
  // After a shutdown the object can start a new file set.
  RegisterTypes(set);
  set.Initialize();
  ASSERT_TRUE(set.IsInitialized());
  WriteRecords(set, 0, 1);
  set.FilterSamples("A", TimeRange(true), out);
  // The same stream was handed to the queries that threw, so this also shows that they wrote
  // nothing into it.
  EXPECT_EQ(headerA + written[0], out.str());
}

TEST_F(CSVSampleFileSetTest, RecordsThatCannotBeWrittenAreReportedToItsLogger) {
  // An ordinary file stands where the working directory needs a parent directory, so nothing can
  // be created below it.
  tmp.Write("blocked", "");
  FileSetSettings settings = Settings(IFileSetSettings::CT_NONE, true);
  settings.SetWorkingDirectory(tmp.File("blocked/data"));
  CSVSampleFileSet set(settings);
  EXPECT_FALSE(set.IsWriting()); // no file set yet
  Brinewright::Testing::RecordingLogger logger;
  set.SetLogger(logger);
  set.Initialize();
  // Initialize succeeds although the directory cannot be used; the trouble shows up with the first
  // records.
  ASSERT_TRUE(set.IsInitialized());
  EXPECT_TRUE(set.IsWriting());
  RegisterTypes(set);
  WriteRecords(set, 0, 2);
  EXPECT_FALSE(set.IsWriting());
  // Both records count as lost, but the error is logged once and not for each block.
  EXPECT_EQ(2u, set.GetLostBlockCount());
  EXPECT_EQ(1u, logger.Matching(Logger::LT_ERROR, "a block could not be written").size());
}

TEST_F(CSVSampleFileSetTest, TimeRangeFromFileName) {
  const CSVSampleFileSet set(Settings(IFileSetSettings::CT_NONE, true));
  // The directory and the compression suffix play no part in reading the name.
  const TimeRange range =
      set.GetTimeRangeFromFileName("/some/dir/CSV-20240131100000-20240131105959.DAT.bz2");
  ASSERT_TRUE(bool(range));
  EXPECT_EQ(t0, range.GetMin().tv_sec);
  EXPECT_EQ(0, range.GetMin().tv_usec);
  EXPECT_EQ(t0 + 3599, range.GetMax().tv_sec);
  // The name holds whole seconds, so the end is stretched to the last microsecond of its second. A
  // record at 10:59:59.999 would otherwise lie outside the range of its own archive.
  EXPECT_EQ(999999, range.GetMax().tv_usec);
  for (const char *name : {
           "OTHER-20240131100000-20240131105959.DAT", // another prefix
           "CSV-20240131100000-2024013110595",        // too short
           "CSV-20240131100000-20240131105960.DAT",   // no such time
           "CSV_20240131100000-20240131105959.DAT", "CSV-20240131100000_20240131105959.DAT",
           "CSV-20240131100000-123456.DAT", // the file set's own archive name
       })
    EXPECT_FALSE(bool(set.GetTimeRangeFromFileName(name))) << name;
}

TEST_F(CSVSampleFileSetTest, TimeRangeFromFileContent) {
  const CSVSampleFileSet set(Settings(IFileSetSettings::CT_NONE, true));
  // The earliest record stands after a later one, so the range cannot be taken from the first and
  // last lines: 09:59:59 gives t0 - 1. The record with the bad time is skipped.
  const std::string path = tmp.Write("file.DAT", headerA + "A,2024/01/31,10:00:05,250,0,0,x,y\n"
                                                           "A,2024/01/31,bad,250,0,0,x,y\n"
                                                           "A,2024/01/31,09:59:59,000,0,0,x,y\n"
                                                           "A,2024/01/31,11:00:00,000,0,0,x,y");
  const TimeRange range = set.GetTimeRangeFromFileContent(path);
  ASSERT_TRUE(bool(range));
  EXPECT_EQ(t0 - 1, range.GetMin().tv_sec);
  EXPECT_EQ(0, range.GetMin().tv_usec);
  EXPECT_EQ(t0 + 5, range.GetMax().tv_sec); // the unterminated last record counts for nothing
  EXPECT_EQ(250000, range.GetMax().tv_usec);
  // A file with headers alone and a missing file both give an empty range, and neither throws.
  EXPECT_FALSE(bool(set.GetTimeRangeFromFileContent(tmp.Write("empty.DAT", headerA))));
  EXPECT_FALSE(bool(set.GetTimeRangeFromFileContent(tmp.File("missing.DAT"))));
}

TEST_F(CSVSampleFileSetTest, VolumeCompleteNamesArchiveAfterRecordTimes) {
  CSVSampleFileSet set(Settings(IFileSetSettings::CT_NONE, true));
  FileSet unused;
  const std::string work = tmp.Write("CSV.DAT", headerA + "A,2024/01/31,10:00:00,000,0,0,x,y\n"
                                                          "A,2024/01/31,10:59:59,999,0,0,x,y\n");
  // The archive name goes in as the file set proposes it and comes back changed: the directory
  // stays, while the times of the first and last records replace the stamp and number.
  std::string archive = tmp.File("archives/CSV-20240131120000-000001.DAT");
  set.OnFileVolumeComplete(unused, work, archive);
  EXPECT_EQ(tmp.File("archives/CSV-20240131100000-20240131105959.DAT"), archive);

  const std::string empty = tmp.Write("EMPTY.DAT", headerA);
  // Without a record there is no time range to build a name from, so the proposed name has to
  // survive.
  archive = "unchanged";
  set.OnFileVolumeComplete(unused, empty, archive);
  EXPECT_EQ("unchanged", archive);

  // The work file holds a good record but has no extension, and here too the name stays as it was.
  const std::string noExtension = tmp.Write("CSV", headerA + "A,2024/01/31,10:00:00,0,0,0,x,y\n");
  set.OnFileVolumeComplete(unused, noExtension, archive);
  EXPECT_EQ("unchanged", archive);
}

TEST_F(CSVSampleFileSetTest, FilterPlainTextFileByTypeColumnsAndTime) {
  const CSVSampleFileSet set(Settings(IFileSetSettings::CT_NONE, true));
  const std::string path =
      tmp.Write("file.DAT", headerA + headerB +
                                "A,2024/01/31,10:00:01,000,1,2,x1,y1\n"
                                "B,2024/01/31,10:00:02,000,1,2,z2\n"
                                "A,2024/01/31,10:00:03,000,1,2\n"         // short record
                                "A,2024/02/30,10:00:04,000,1,2,x4,y4\n"   // no such date
                                "A,2024/01/31,10:00:09,000,1,2,x9,y9\n"); // after the range
  const TimeRange range(t0, t0 + 5, true);
  // An empty set of columns or types means no restriction. A chosen column that a short record
  // lacks comes out as an empty field, as in "A,". When no chosen column exists, as with "nope",
  // not even a header is written.
  const struct {
    std::set<std::string> columns, types;
    bool headers;
    std::string output;
  } cases[] = {
      {{},
       {"A"},
       true,
       headerA + "A,2024/01/31,10:00:01,000,1,2,x1,y1\nA,2024/01/31,10:00:03,000,1,2\n"},
      {{}, {"A"}, false, "A,2024/01/31,10:00:01,000,1,2,x1,y1\nA,2024/01/31,10:00:03,000,1,2\n"},
      {{"y"}, {"A"}, true, "A,y\nA,y1\nA,\n"},
      {{"z", "Time"}, {}, true, "A,Time\nB,Time,z\nA,10:00:01\nB,10:00:02,z2\nA,10:00:03\n"},
      {{"nope"}, {}, true, ""},
      {{}, {"C"}, true, ""},
  };
  for (const auto &c : cases) {
    std::ostringstream out;
    // The return value tells whether the file gave any output, so it must agree with the expected
    // text being empty or not.
    EXPECT_EQ(!c.output.empty(),
              set.FilterSamplesPlainTextFile(c.columns, c.types, range, path, out, c.headers));
    EXPECT_EQ(c.output, out.str());
  }
  std::ostringstream out;
  EXPECT_FALSE(set.FilterSamplesPlainTextFile({}, {}, range, tmp.File("missing"), out, true));
}

TEST_F(CSVSampleFileSetTest, HeaderBlockAndTimesReadBack) {
  // The empty line ends the header block. The last line is a B record without date and time.
  std::istringstream in(headerA + headerB + "\nA,2024/01/31,10:00:01,500,1,2,x,y\nB,rest\n");
  CSVSampleFileSet::FileRecordTypeToInfoMap types;
  types.GetFromStream(in);
  ASSERT_EQ(2u, types.size());
  EXPECT_EQ((std::vector<std::string>{"Date", "Time", "Millisec", "Latitude", "Longitude", "z"}),
            types["B"]->fieldNames);
  // Indexes count the type as field 0, so Date is 1, Longitude 5 and x 6, while fieldNames leaves
  // the type out.
  EXPECT_EQ(6u, types["A"]->fieldIndexes["x"]);
  CSVSample record;
  record.ParseCSV(in); // the stream stands at the first data record
  EXPECT_EQ("A", record[0]);
  const timeval time = CSVSampleFileSet::GetTimeFromSample(record, types);
  EXPECT_EQ(t0 + 1, time.tv_sec);
  EXPECT_EQ(500000, time.tv_usec);
  record.ParseCSV(in);
  // A tv_sec of -1 stands for no time. The three cases are a record too short for a time, an empty
  // record, and a record of the unknown type Q whose fields would otherwise read as one.
  EXPECT_EQ(-1, CSVSampleFileSet::GetTimeFromSample(record, types).tv_sec);
  EXPECT_EQ(-1, CSVSampleFileSet::GetTimeFromSample(CSVSample(0, 0), types).tv_sec);
  EXPECT_EQ(-1, CSVSampleFileSet::GetTimeFromSample(
                    CSVSample(std::vector<std::string>{"Q", "2024/01/31", "10:00:00", "0"}), types)
                    .tv_sec);
}

// Records written across many small files in three runs (bzip2, gzip and no compression,
// the first through the writer thread), then queried.
TEST_F(CSVSampleFileSetTest, EndToEndAcrossArchivesAndWorkFile) {
  // Each run starts where the one before ended, as the indexes into written require. A run of
  // about 20 records fills more than one file.
  const struct {
    IFileSetSettings::ECompressionType compression;
    bool synchronous;
    int first, last;
  } runs[] = {{IFileSetSettings::CT_BZIP2, false, 0, 20},
              {IFileSetSettings::CT_GZIP, true, 20, 40},
              {IFileSetSettings::CT_NONE, true, 40, 62}};
  std::unique_ptr<CSVSampleFileSet> set;
  for (const auto &run : runs) {
    // The new object is built before the assignment destroys the old one, and both work in the
    // same directory, so the old one is stopped first.
    if (set)
      set->Shutdown();
    set = std::make_unique<CSVSampleFileSet>(Settings(run.compression, run.synchronous));
    RegisterTypes(*set);
    set->Initialize();
    ASSERT_TRUE(set->IsInitialized());
    WriteRecords(*set, run.first, run.last);
  }

  // Every archive is named after its records' time range and starts with the header block.
  int bz2 = 0, gz = 0, plain = 0;
  for (const std::string &name : FilesIn(tmp.Path())) {
    const std::string content = PlainContent(tmp.File(name));
    EXPECT_EQ(0u, content.find(headerA + headerB)) << name;
    // A second header block inside a file would turn up in query output as data, so it must occur
    // exactly once.
    EXPECT_EQ(1u, Occurrences(content, headerA)) << name;
    // The work file bears no times in its name and is left out of the comparison of ranges.
    if (name == "CSV.DAT")
      continue;
    const TimeRange byName = set->GetTimeRangeFromFileName(name);
    const TimeRange byContent = set->GetTimeRangeFromFileContent(tmp.File(name));
    ASSERT_TRUE(byName && byContent) << name;
    EXPECT_EQ(byName.GetMin().tv_sec, byContent.GetMin().tv_sec) << name;
    EXPECT_EQ(byName.GetMax().tv_sec, byContent.GetMax().tv_sec) << name;
    // The last suffix decides: a name ending in ".DAT.bz2" counts as bzip2, and ".DAT" is left for
    // archives without compression.
    const std::string suffix = name.substr(name.rfind('.'));
    bz2 += suffix == ".bz2";
    gz += suffix == ".gz";
    plain += suffix == ".DAT";
  }
  // Stopping a file set archives its work file, so one archive for each kind would not prove that
  // files roll by size; two do.
  EXPECT_GE(bz2, 2);
  EXPECT_GE(gz, 2);
  EXPECT_GE(plain, 2);
  EXPECT_NE("", Expected("", 60, 61)); // the last records are still in the work file
  // The last run is still going, so its newest record lies in the work file, and the queries below
  // must read that as well as the archives.
  EXPECT_NE(std::string::npos,
            Brinewright::Testing::ReadFile(tmp.File("CSV.DAT")).find(Expected("", 61, 61)));

  std::ostringstream all;
  set->FilterSamples("", TimeRange(true), all);
  // The records come from many files, each with its own header block, yet the output has the
  // headers once and the records in the order of writing.
  EXPECT_EQ(headerA + headerB + Expected("", 0, 61), all.str());

  std::ostringstream typeA;
  set->FilterSamples("A", TimeRange(true), typeA);
  EXPECT_EQ(headerA + Expected("A", 0, 61), typeA.str());

  // Seconds 15 .. 45 span a bzip2, a gzip and a plain archive.
  std::ostringstream columns;
  set->FilterSamples({"y", "Time"}, {"A"}, TimeRange(t0 + 15, t0 + 45, true), columns);
  std::string expected = "A,Time,y\n";
  // Type A has the even numbers, so the range from 15 to 45 takes in 16 to 44, fifteen records.
  for (int i = 16; i <= 44; i += 2)
    expected += "A," + TimeOfDay(i) + ",y" + std::to_string(i) + "\n";
  EXPECT_EQ(expected, columns.str());

  std::ostringstream none;
  // The range begins after the last record, at 61 seconds, and an empty result has no header line
  // either.
  set->FilterSamples("B", TimeRange(t0 + 100, t0 + 200, true), none);
  EXPECT_EQ("", none.str());
}

TEST_F(CSVSampleFileSetTest, ArchivesGoToTheArchiveDirectory) {
  const std::string archives = tmp.File("archives");
  fs::create_directory(archives);
  FileSetSettings settings = Settings(IFileSetSettings::CT_GZIP, true);
  settings.SetArchiveDirectory(archives);
  auto set = std::make_unique<CSVSampleFileSet>(settings);
  RegisterTypes(*set);
  set->Initialize();
  WriteRecords(*set, 0, 20);
  set->Shutdown();

  // Shutdown has moved the work file away too, so nothing but the archive directory is left here.
  EXPECT_EQ(std::vector<std::string>{"archives"}, FilesIn(tmp.Path()));
  const std::vector<std::string> names = FilesIn(archives);
  // At about seven records a file, 20 records need three: two that rolled and the rest archived by
  // Shutdown.
  ASSERT_GE(names.size(), 3u);
  for (const std::string &name : names)
    EXPECT_TRUE(set->GetTimeRangeFromFileName(name)) << name;

  // A new start finds them, and queries search them.
  set = std::make_unique<CSVSampleFileSet>(settings);
  // Registered types belong to the object, so the new one needs them again before it writes.
  RegisterTypes(*set);
  set->Initialize();
  WriteRecords(*set, 20, 22);
  std::ostringstream out;
  set->FilterSamples("B", TimeRange(true), out);
  // The ten B records up to 19 come from the archives of the first start, and number 21 from the
  // new one.
  EXPECT_EQ(headerB + Expected("B", 0, 21), out.str());
}

} // namespace
