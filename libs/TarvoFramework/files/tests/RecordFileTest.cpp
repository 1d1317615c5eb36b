#include "TarvoFramework/files/RecordFile.h"

#include "TarvoTesting/Scoped.h"
#include "TarvoTesting/SmallFileSystem.h"
#include "TarvoTesting/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using namespace Brinewright::TarvoFramework;
using Brinewright::Testing::ReadFile;
using Brinewright::Testing::ScopedAppendOnly;
using Brinewright::Testing::ScopedFileSizeLimit;
using Brinewright::Testing::SmallFileSystem;
using Brinewright::Testing::TempDir;

namespace {

// Records of changing lengths, so that a full disk tears them at changing places.
std::string Record(int n) {
  return "REC," + std::to_string(n) + "," + std::string(20 + n % 17, 'x') + ",END\n";
}

// The lines of the file that are not one whole record.
std::vector<std::string> TornLines(const std::string &text) {
  std::vector<std::string> torn;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t second = line.find(',', 4);
    const std::string number = line.substr(4, second == std::string::npos ? 0 : second - 4);
    if (line.compare(0, 4, "REC,") != 0 || number.empty() ||
        number.find_first_not_of("0123456789") != std::string::npos ||
        line + "\n" != Record(std::stoi(number)))
      torn.push_back(line);
  }
  if (!text.empty() && text.back() != '\n')
    torn.push_back("(no line end at the end)");
  return torn;
}

// A full disk under a writer that keeps its file open, and the disk freed again: every record
// that was told written is in the file whole, the others not at all.
TEST(RecordFileTest, AFullDiskCutsBackToTheLastWholeRecord) {
  TempDir dir;
  SmallFileSystem disk(dir.File("disk"), 64 * 1024);
  if (!disk.Mounted())
    GTEST_SKIP() << disk.Why();
  RecordFile file(disk.File("records.txt"));
  std::vector<int> written;
  int n = 0;
  for (; n < 20; ++n)
    if (file.Append(Record(n)))
      written.push_back(n);
  disk.Fill();
  int lost = 0;
  for (; n < 400; ++n) {
    if (file.Append(Record(n)))
      written.push_back(n);
    else
      ++lost;
  }
  EXPECT_GT(lost, 0);
  EXPECT_NE(file.Failure().find("writing failed"), std::string::npos) << file.Failure();
  disk.Free();
  for (const int more : {1000, 1001})
    if (file.Append(Record(more)))
      written.push_back(more);
  file.Close();

  const std::string text = ReadFile(file.Path());
  EXPECT_EQ(TornLines(text), std::vector<std::string>());
  std::string expected;
  for (const int record : written)
    expected += Record(record);
  EXPECT_EQ(text, expected);
  EXPECT_EQ(written.back(), 1001);
}

// The same with a file opened for each record, as the writers of results do.
TEST(RecordFileTest, AppendToOpensForEachRecordAndCutsBackToo) {
  TempDir dir;
  SmallFileSystem disk(dir.File("disk"), 64 * 1024);
  if (!disk.Mounted())
    GTEST_SKIP() << disk.Why();
  const std::string path = disk.File("results.txt");
  std::string expected, failure;
  int lost = 0;
  for (int n = 0; n < 300; ++n) {
    if (n == 10)
      disk.Fill();
    if (n == 290)
      disk.Free();
    if (RecordFile::AppendTo(path, Record(n), failure)) {
      expected += Record(n);
      EXPECT_EQ(failure, "");
    } else {
      ++lost;
      EXPECT_NE(failure, "");
    }
  }
  EXPECT_GT(lost, 0);
  EXPECT_EQ(ReadFile(path), expected);
}

TEST(RecordFileTest, FailuresNameTheirCause) {
  TempDir dir;
  const struct {
    const char *name;
    std::string path;
    const char *cause;
  } cases[] = {
      {"no name", "", "no file name is given"},
      {"a missing directory", dir.File("missing/records.txt"), "its directory '"},
      {"a directory", dir.Path(), "it cannot be opened for appending"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    RecordFile file(c.path);
    EXPECT_FALSE(file.Append("line\n"));
    EXPECT_NE(file.Failure().find(c.cause), std::string::npos) << file.Failure();
    EXPECT_FALSE(file.IsOpen());
  }
  // An empty record needs no file.
  RecordFile none(dir.File("missing/records.txt"));
  EXPECT_TRUE(none.Append(""));
}

TEST(RecordFileTest, SetPathMovesTheNextWriteToAnotherFile) {
  TempDir dir;
  RecordFile file(dir.File("a.txt"));
  ASSERT_TRUE(file.Append("one\n"));
  file.SetPath(dir.File("b.txt"));
  EXPECT_FALSE(file.IsOpen());
  ASSERT_TRUE(file.Append("two\n"));
  ASSERT_TRUE(RecordFile(dir.File("b.txt")).Append("three\n"));
  EXPECT_EQ(ReadFile(dir.File("a.txt")), "one\n");
  EXPECT_EQ(ReadFile(dir.File("b.txt")), "two\nthree\n");
}

// A cut that fails (the file may no longer be shortened) leaves its fragment owed by the file:
// no record follows it, from the writer that tore it nor from one that opens the file for each
// record, until the cut can be made.
TEST(RecordFileTest, AFailedCutLetsNoRecordFollowTheFragment) {
  for (const bool sameWriter : {true, false}) {
    SCOPED_TRACE(sameWriter ? "the same writer" : "another writer");
    TempDir dir;
    const std::string path = dir.File("records.txt");
    RecordFile file(path);
    ASSERT_TRUE(file.Append(Record(0)));
    ScopedAppendOnly appendOnly(path);
    if (!appendOnly.Set())
      GTEST_SKIP() << appendOnly.Why();
    {
      // The next record finds room for ten bytes only.
      ScopedFileSizeLimit limit(file.Size() + 10);
      EXPECT_FALSE(file.Append(Record(1)));
      EXPECT_NE(file.Failure().find("cannot be cut off"), std::string::npos) << file.Failure();
    }
    const auto append = [&](int n) {
      std::string failure;
      return sameWriter ? file.Append(Record(n)) : RecordFile::AppendTo(path, Record(n), failure);
    };
    EXPECT_FALSE(append(2));
    EXPECT_EQ(ReadFile(path), Record(0) + Record(1).substr(0, 10));
    appendOnly.Lift();
    EXPECT_TRUE(append(3));
    EXPECT_TRUE(append(4));
    EXPECT_EQ(ReadFile(path), Record(0) + Record(3) + Record(4));
  }
}

// A file removed under a writer that keeps it open is made again at its path, with its header,
// and told once; with its directory gone the records are lost until the directory is back.
TEST(RecordFileTest, AFileRemovedUnderTheWriterIsMadeAgainWhereItsPathSays) {
  TempDir dir;
  const std::string data = dir.File("data");
  const std::string path = data + "/records.txt";
  std::filesystem::create_directory(data);
  RecordFile file(path);
  file.SetHeaderSource([](const std::string &) { return std::string("HEADER\n"); });
  ASSERT_TRUE(file.Append(Record(0)));
  EXPECT_FALSE(file.TakeRemoved());

  std::filesystem::remove(path);
  ASSERT_TRUE(file.Append(Record(1)));
  EXPECT_TRUE(file.TakeRemoved());
  EXPECT_FALSE(file.TakeRemoved());
  EXPECT_EQ(ReadFile(path), "HEADER\n" + Record(1));

  std::filesystem::remove_all(data);
  EXPECT_FALSE(file.Append(Record(2)));
  EXPECT_EQ(file.Failure(),
            "it was removed and cannot be made again: its directory '" + data + "' is gone");
  EXPECT_TRUE(file.TakeRemoved());
  EXPECT_FALSE(file.Append(Record(3)));
  EXPECT_EQ(file.Failure(), "its directory '" + data + "' is gone");
  EXPECT_FALSE(file.TakeRemoved());

  std::filesystem::create_directory(data);
  ASSERT_TRUE(file.Append(Record(4)));
  EXPECT_FALSE(file.TakeRemoved());
  EXPECT_EQ(ReadFile(path), "HEADER\n" + Record(4));
}

TEST(WriteEpisodeTest, TellsTheStartOnceAndTheEndWithItsCount) {
  WriteEpisode episode;
  std::uint64_t lost = 99;
  EXPECT_FALSE(episode.Written(lost));
  EXPECT_EQ(lost, 0u);
  EXPECT_TRUE(episode.Lost());
  EXPECT_FALSE(episode.Lost());
  EXPECT_FALSE(episode.Lost());
  EXPECT_TRUE(episode.Failing());
  EXPECT_TRUE(episode.Written(lost));
  EXPECT_EQ(lost, 3u);
  EXPECT_FALSE(episode.Written(lost));
  EXPECT_FALSE(episode.Failing());
  // A file that cannot be opened starts an episode without losing a record.
  EXPECT_TRUE(episode.Lost(0));
  EXPECT_FALSE(episode.Lost());
  EXPECT_TRUE(episode.Written(lost));
  EXPECT_EQ(lost, 1u);
  EXPECT_EQ(episode.TotalLost(), 4u);
}

} // namespace
