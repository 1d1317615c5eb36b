/*
 * Runs a FileSet on real files in a temporary directory and checks which archives it finds at
 * start-up, purges, compresses and lists. The fixture gives archives a chosen modification time,
 * counted back or forward from one shared start time, and forces a roll by writing two blocks that
 * do not fit in one work file. Results are compared on several sides: the list the set returns,
 * the names left on disk and the events a recorder collects. The recorder has to be attached
 * before Init, because the start-up purge already erases files. The last tests cover shell
 * quoting, the independence of returned lists and the entry made for a single file.
 */
#include "TarvoFramework/filesets/FileSet.h"

#include "FileSetTesting.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/filesystem/exception.hpp>
#include <gtest/gtest.h>

#include <ctime>
#include <sys/time.h>

using namespace Brinewright::TarvoFramework;
using namespace FileSetTesting;
using Brinewright::Testing::WaitUntil;
namespace pt = boost::posix_time;

namespace {

class FileSetArchivesTest : public Brinewright::Testing::TempDirTest {
protected:
  // Synchronous writes and small files, so that each test rolls when it wants to.
  FileSetSettings Settings(unsigned maxFiles = 10) const {
    // The file limit counts the work file too: a limit of 3 leaves room for two archives. The
    // final 10 is the size limit in bytes, which the ten-character blocks of the tests fill
    // exactly.
    FileSetSettings s(tmp.Path(), "FILE", ".DAT", maxFiles, 10);
    s.SetMaxBytesQueued(0);
    return s;
  }

  // An archive modified at the given time.
  std::string MakeFile(const std::string &name, std::time_t modified) {
    const std::string path = tmp.Write(name, "content of " + name);
    // utimes takes the access time first and the modification time second. Whole seconds let the
    // tests compare lastWriteTime for equality.
    const timeval times[2] = {{modified, 0}, {modified, 0}};
    // An ASSERT macro returns without a value, so it cannot be used in a function that returns the
    // path.
    EXPECT_EQ(0, ::utimes(path.c_str(), times));
    return path;
  }

  // Writes a block that fills a fresh work file and another one, which rolls the first
  // into an archive.
  static void Roll(FileSet &set) {
    // The archive gets the ten 'r' and the work file keeps the ten 'n', which is how tests tell
    // them apart. On a work file that is already full the first write would roll as well, giving
    // two archives instead of one.
    set.Write(std::string(10, 'r'));
    set.Write(std::string(10, 'n'));
  }
};

// Read once at program start, so it lies slightly before the clock a FileSet sees; the ages used
// leave a wide margin for that.
const std::time_t now = std::time(nullptr);

} // namespace

TEST_F(FileSetArchivesTest, StartUpScanSelectsArchivesOldestFirst) {
  MakeFile("FILE-1.DAT", now - 300);
  MakeFile("FILE-2.DAT.bz2", now - 100);
  MakeFile("FILE-3.DAT.gz", now - 500);
  MakeFile("FILE-7.DAT", now - 100); // same time as FILE-2.DAT.bz2, sorts after it
  // From here on nothing may be selected: the work file itself, another base name, another
  // extension, an unknown compression suffix and a directory. The files among them are the oldest,
  // so one picked by mistake would head the list.
  MakeFile("FILE.DAT", now - 900);
  MakeFile("OTHER-4.DAT", now - 900);
  MakeFile("FILE-5.TXT", now - 900);
  MakeFile("FILE-8.DAT.xz", now - 900);
  std::filesystem::create_directory(tmp.File("FILE-6.DAT"));

  FileSet set(Settings());
  set.Init();
  const auto list = set.GetFileList();
  EXPECT_EQ(
      (std::vector<std::string>{"FILE-3.DAT.gz", "FILE-1.DAT", "FILE-2.DAT.bz2", "FILE-7.DAT"}),
      EntryNames(*list));
  const auto &first = *list->front();
  EXPECT_EQ(tmp.Path(), first.directory);
  EXPECT_EQ(SizeOf(tmp.File("FILE-3.DAT.gz")), first.size);
  EXPECT_EQ(now - 500, first.lastWriteTime);
  set.Shutdown();
}

TEST_F(FileSetArchivesTest, StartUpScanLooksInTheArchiveDirectoryWhenItExists) {
  MakeFile("FILE-1.DAT", now - 10);
  MakeFile("archive/FILE-2.DAT", now - 10);
  const struct {
    std::string archiveDirectory;
    std::vector<std::string> found;
  } cases[] = {{tmp.File("archive"), {"FILE-2.DAT"}},
               {tmp.File("missing"), {"FILE-1.DAT"}},
               {"", {"FILE-1.DAT"}}};
  // An archive directory that is missing or empty falls back to the working directory. The limit
  // of 10 purges nothing, so the same two files serve all three cases.
  for (const auto &c : cases) {
    FileSetSettings settings = Settings();
    settings.SetArchiveDirectory(c.archiveDirectory);
    FileSet set(settings);
    set.Init();
    EXPECT_EQ(c.found, EntryNames(*set.GetFileList())) << c.archiveDirectory;
    set.Shutdown();
  }
}

TEST_F(FileSetArchivesTest, OldestArchivesArePurgedOldestFirst) {
  for (int i = 1; i <= 5; ++i)
    MakeFile("FILE-" + std::to_string(i) + ".DAT", now - 1000 + i);
  // Five archives and room for two: Init erases the three oldest.
  FileSet set(Settings(3));
  SignalRecorder recorder(set);
  set.Init();
  EXPECT_EQ((std::vector<std::string>{"erase " + tmp.File("FILE-1.DAT"),
                                      "erase " + tmp.File("FILE-2.DAT"),
                                      "erase " + tmp.File("FILE-3.DAT")}),
            recorder.Events("erase"));
  EXPECT_EQ((std::vector<std::string>{"FILE-4.DAT", "FILE-5.DAT"}), ArchiveNames(tmp.Path()));

  const std::string block(10, 'b'); // fills a work file: every write after the first rolls
  set.Write(block);
  for (int roll = 0; roll < 3; ++roll) {
    set.Write(block);
    EXPECT_EQ(2u, set.GetFileList()->size());
    EXPECT_EQ(2u, ArchiveNames(tmp.Path()).size());
    EXPECT_TRUE(std::filesystem::exists(tmp.File("FILE.DAT")));
  }
  // Three erased by Init and one by each of the three rolls.
  EXPECT_EQ(6u, recorder.Events("erase").size());
  set.Shutdown();
}

TEST_F(FileSetArchivesTest, MaxFilesBelowTwoKeepsNoArchive) {
  for (unsigned maxFiles : {0u, 1u}) {
    // Both values need a directory of their own, since Roll counts on a fresh work file and the
    // event count on exactly one old archive.
    Brinewright::Testing::TempDir dir;
    FileSetSettings settings = Settings(maxFiles);
    settings.SetWorkingDirectory(dir.Path());
    dir.Write("FILE-1.DAT", "old");
    FileSet set(settings);
    SignalRecorder recorder(set);
    set.Init();
    EXPECT_TRUE(set.GetFileList()->empty()) << maxFiles;
    Roll(set);
    EXPECT_TRUE(set.GetFileList()->empty()) << maxFiles;
    EXPECT_EQ(std::vector<std::string>{"FILE.DAT"}, FileNames(dir.Path())) << maxFiles;
    // One event for FILE-1.DAT at Init, one for the archive that Roll has just made.
    EXPECT_EQ(2u, recorder.Events("erase").size()) << maxFiles;
    set.Shutdown();
  }
}

TEST_F(FileSetArchivesTest, PurgeStrategyNoneKeepsEveryArchive) {
  for (int i = 1; i <= 5; ++i)
    MakeFile("FILE-" + std::to_string(i) + ".DAT", now - 1000 + i);
  FileSetSettings settings = Settings(3);
  settings.SetPurgeStrategy(IFileSetSettings::PS_NONE);
  FileSet set(settings);
  set.Init();
  EXPECT_EQ(5u, set.GetFileList()->size());
  Roll(set);
  // Roll left the work file full, so this single write makes the second new archive: 5 + 1 + 1 =
  // 7, far above the limit of 3.
  set.Write(std::string(10, 'b'));
  EXPECT_EQ(7u, set.GetFileList()->size());
  EXPECT_EQ(7u, ArchiveNames(tmp.Path()).size());
  set.Shutdown();
}

TEST_F(FileSetArchivesTest, ArchivesOlderThanTheRetainTimeArePurged) {
  const struct {
    const char *name;
    pt::time_duration retain;
    std::vector<std::string> kept;
  } cases[] = {
      {"one hour", pt::hours(1), {"FILE-c.DAT", "FILE-d.DAT"}},
      {"half a second switches the limit off",
       pt::milliseconds(500),
       {"FILE-a.DAT", "FILE-b.DAT", "FILE-c.DAT", "FILE-d.DAT"}},
      {"no limit",
       pt::time_duration(pt::pos_infin),
       {"FILE-a.DAT", "FILE-b.DAT", "FILE-c.DAT", "FILE-d.DAT"}},
      {"minus infinity removes everything before now",
       pt::time_duration(pt::neg_infin),
       {"FILE-d.DAT"}},
  };
  for (const auto &c : cases) {
    Brinewright::Testing::TempDir dir;
    FileSetSettings settings = Settings();
    settings.SetWorkingDirectory(dir.Path());
    settings.SetMaxRetainTime(c.retain);
    // With one hour the cut is at 3600 s: 7200 and 3700 go, 1800 stays. FILE-d.DAT lies in the
    // future, so even a cut at the present moment keeps it. Four files stay below the limit of 10,
    // so age alone decides.
    const std::pair<const char *, std::time_t> files[] = {{"FILE-a.DAT", now - 7200},
                                                          {"FILE-b.DAT", now - 3700},
                                                          {"FILE-c.DAT", now - 1800},
                                                          {"FILE-d.DAT", now + 600}};
    for (const auto &file : files) {
      const std::string path = dir.Write(file.first, "x");
      const timeval times[2] = {{file.second, 0}, {file.second, 0}};
      ASSERT_EQ(0, ::utimes(path.c_str(), times));
    }
    FileSet set(settings);
    set.Init();
    EXPECT_EQ(c.kept, EntryNames(*set.GetFileList())) << c.name;
    EXPECT_EQ(c.kept, ArchiveNames(dir.Path())) << c.name;
    set.Shutdown();
  }
}

struct CompressionCase {
  const char *name;
  IFileSetSettings::ECompressionType type;
  const char *suffix;
  // Returns the unpacked content of the file at the given path.
  std::string (*decompress)(const std::string &);
};

class FileSetCompressionTest : public FileSetArchivesTest,
                               public ::testing::WithParamInterface<CompressionCase> {};

TEST_P(FileSetCompressionTest, ArchivesAreCompressedInADirectoryWithAwkwardName) {
  const CompressionCase &c = GetParam();
  // Blanks, both kinds of quotes and a variable name: a shell command with the path badly quoted
  // would split it, end it early or expand it.
  const std::string directory = tmp.File("sensor data's \"dir\" $HOME");
  std::filesystem::create_directory(directory);
  FileSetSettings settings = Settings();
  settings.SetWorkingDirectory(directory);
  settings.SetArchiveCompressionType(c.type);
  FileSet set(settings);
  SignalRecorder recorder(set);
  set.Init();
  Roll(set);
  // Compression may finish after Write has returned, so the test waits for the entry. It has to
  // stop here on a timeout, because front() of an empty list is undefined.
  ASSERT_TRUE(WaitUntil([&] { return set.GetFileList()->size() == 1; }));

  const auto entry = set.GetFileList()->front();
  EXPECT_EQ(directory, entry->directory);
  // The backslash at the end of the pattern escapes the dot that begins the suffix, giving
  // \.DAT\.bz2 for bzip2.
  EXPECT_TRUE(IsTimeArchiveName(entry->name, "FILE", std::string("\\.DAT\\") + c.suffix))
      << entry->name;
  const std::string compressed = directory + "/" + entry->name;
  const std::string archive = compressed.substr(0, compressed.size() - std::strlen(c.suffix));
  const std::string work = directory + "/FILE.DAT";
  // The order matters: the work file first becomes a plain archive, and that one is then reported
  // as renamed to its compressed name.
  EXPECT_EQ((std::vector<std::string>{"rename " + work + " -> " + archive,
                                      "rename " + archive + " -> " + compressed}),
            recorder.Events("rename"));
  EXPECT_FALSE(std::filesystem::exists(archive));
  EXPECT_EQ(std::string(10, 'r'), c.decompress(compressed));
  set.Shutdown();
}

INSTANTIATE_TEST_SUITE_P(
    Tools, FileSetCompressionTest,
    ::testing::Values(CompressionCase{"bzip2", IFileSetSettings::CT_BZIP2, ".bz2", &Bunzip2},
                      CompressionCase{"gzip", IFileSetSettings::CT_GZIP, ".gz", &Gunzip}),
    [](const ::testing::TestParamInfo<CompressionCase> &info) {
      // Becomes the end of the test's name, where GoogleTest accepts only letters, digits and
      // underscores, and no duplicates.
      return std::string(info.param.name);
    });

TEST_F(FileSetArchivesTest, ArchiveStaysUncompressedWithoutAWorkingTool) {
  // A failing bzip2 first on the PATH (it records its arguments), then no bzip2 at all.
  const std::string failing = tmp.File("failing");
  // The script logs the argument count and then the arguments, a bar after each. A path split at
  // its blank would therefore log 2 instead of 1.
  tmp.Write("failing/bzip2", "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" >> \"$0.log\"\nexit 1\n", 0755);
  std::filesystem::create_directory(tmp.File("empty"));
  for (const std::string &path : {failing, tmp.File("empty")}) {
    // Replaces the whole search path, so an installed bzip2 cannot be found in either case.
    ScopedEnv pathVariable("PATH", path);
    Brinewright::Testing::TempDir dir;
    const std::string directory = dir.File("it's here");
    std::filesystem::create_directory(directory);
    FileSetSettings settings = Settings();
    settings.SetWorkingDirectory(directory);
    settings.SetArchiveCompressionType(IFileSetSettings::CT_BZIP2);
    FileSet set(settings);
    SignalRecorder recorder(set);
    set.Init();
    Roll(set);
    ASSERT_TRUE(WaitUntil([&] { return set.GetFileList()->size() == 1; })) << path;
    const auto entry = set.GetFileList()->front();
    EXPECT_TRUE(IsTimeArchiveName(entry->name, "FILE", "\\.DAT")) << entry->name;
    // The roll is the one rename; a failed compression reports none and leaves the content as it
    // was.
    EXPECT_EQ(1u, recorder.Events("rename").size());
    EXPECT_EQ(std::string(10, 'r'), Content(directory + "/" + entry->name));
    if (path == failing) {
      EXPECT_EQ("1|" + directory + "/" + entry->name + "|", Content(failing + "/bzip2.log"));
    }
    set.Shutdown();
  }
}

TEST(FileSetQuoteName, QuotesForTheShell) {
  const struct {
    std::string text;
    char quote;
    std::string quoted;
  } cases[] = {{"a'b", '\'', "'a'\"'\"'b'"},
               {"", '\'', "''"},
               {"plain name", '\'', "'plain name'"},
               {"'", '\'', "''\"'\"''"},
               {"a\"b", '"', "\"a\"'\"'\"b\""}};
  // A quote inside the text closes the quoted part, stands between quotes of the other kind and
  // opens a new part: a'b becomes 'a', "'" and 'b' joined together. Empty text still gives a pair
  // of quotes, so it remains an argument.
  for (const auto &c : cases)
    EXPECT_EQ(c.quoted, FileSet::QuoteName(c.text, c.quote)) << c.text;
}

TEST_F(FileSetArchivesTest, FileListIsACopy) {
  MakeFile("FILE-1.DAT", now - 20);
  MakeFile("FILE-2.DAT", now - 10);
  FileSet set(Settings(3));
  set.Init();
  // Taken before the roll, whose new archive is one too many beside these two.
  const auto before = set.GetFileList();
  Roll(set); // purges FILE-1.DAT
  EXPECT_EQ((std::vector<std::string>{"FILE-1.DAT", "FILE-2.DAT"}), EntryNames(*before));
  EXPECT_EQ("FILE-2.DAT", set.GetFileList()->front()->name);
  // Changing an entry through one returned list must not show in the next, so the entries have to
  // be copied along with the list.
  set.GetFileList()->front()->name = "changed";
  EXPECT_EQ("FILE-2.DAT", set.GetFileList()->front()->name);
  set.Shutdown();
}

TEST_F(FileSetArchivesTest, FileEntryOfAFile) {
  const std::string path = MakeFile("some file.txt", now - 42);
  const auto entry = FileSet::GetFileEntry(path);
  EXPECT_EQ(tmp.Path(), entry->directory);
  EXPECT_EQ("some file.txt", entry->name);
  EXPECT_EQ(SizeOf(path), entry->size);
  EXPECT_EQ(now - 42, entry->lastWriteTime);
  // A missing file is reported by an exception, not by an empty entry.
  EXPECT_THROW(FileSet::GetFileEntry(tmp.File("missing")), boost::filesystem::filesystem_error);
}
