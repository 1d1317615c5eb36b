/*
 * Drives a FileSet through its life: Init, writes into a work file, rolls to archives, and
 * Shutdown, with the disk, the directory or a subscriber failing along the way. With a queue limit
 * of 0 a write is in the file on return and is checked directly; with a queue a writer thread does
 * the work, so those tests poll with WaitUntil. Signals and the recording logger show what the set
 * tells its callers. Shutdown archives the work file, so its content is looked for under another
 * name afterwards. Full disks and a killed program are played by forked children under file size
 * limits or signals.
 */
#include "TarvoFramework/filesets/FileSet.h"

#include "FileSetTesting.h"
#include "TarvoTesting/ThreadWatch.h"

#include "TarvoTesting/RecordingLogger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace Brinewright::TarvoFramework;
using namespace FileSetTesting;
using Brinewright::Testing::ThreadWatch;
using Brinewright::Testing::WaitUntil;

namespace {

class FileSetTest : public Brinewright::Testing::TempDirTest {
protected:
  // Leaves the queue limit at its default of 10000 bytes, so writes go through the writer thread.
  FileSetSettings Settings() const {
    return FileSetSettings(tmp.Path(), "FILE", ".DAT", 10, 1000000);
  }
  // A queue limit of 0 makes Write finish the file work before it returns, which lets a test
  // choose small size limits and know exactly which write causes a roll.
  FileSetSettings SyncSettings(std::uint32_t maxFileSize) const {
    FileSetSettings s = Settings();
    s.SetMaxBytesQueued(0);
    s.SetMaxFileSize(maxFileSize);
    return s;
  }
  std::string WorkFile() const { return tmp.File("FILE.DAT"); }
  // In the order ArchiveNames gives; the roll test relies on the older archive coming first.
  std::vector<std::uintmax_t> ArchiveSizes() const {
    std::vector<std::uintmax_t> sizes;
    for (const std::string &name : ArchiveNames(tmp.Path()))
      sizes.push_back(SizeOf(tmp.File(name)));
    return sizes;
  }
};
// A gate that a test opens to let a blocked slot go on.
class Gate {
public:
  // Reports the arrival, then blocks. The wait gives up the mutex, so Entered and Open can be
  // called meanwhile. Nothing sets open back to false, so once opened the gate lets later callers
  // straight through.
  void Enter() {
    std::unique_lock<std::mutex> lock(mutex);
    entered = true;
    changed.notify_all();
    changed.wait(lock, [this] { return open; });
  }
  bool Entered() {
    std::lock_guard<std::mutex> lock(mutex);
    return entered;
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex);
    open = true;
    changed.notify_all();
  }

private:
  // Guards entered and open, which the test thread and the blocked thread share.
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool open = false;
};

} // namespace

// One sequence of block sizes and the sizes it must leave behind: one archive and the work file in
// use after the last write.
struct RollCase {
  const char *name;
  bool keepWritesTogether;
  std::vector<std::size_t> writes;
  std::uintmax_t archive;
  std::uintmax_t workFile;
};

class FileSetRollTest : public FileSetTest, public ::testing::WithParamInterface<RollCase> {};

// The default limit of 1000000 bytes, queued writes.
TEST_P(FileSetRollTest, RollsBeforeTheWriteThatWouldPassTheLimit) {
  const RollCase &c = GetParam();
  // Archive times are UTC: a local zone twelve hours away would show.
  ScopedEnv zone("TZ", "NZST-12");
  ::tzset();
  FileSetSettings settings = Settings();
  settings.SetKeepWritesTogether(c.keepWritesTogether);
  FileSet set(settings);
  SignalRecorder recorder(set);
  set.Init();
  const std::time_t before = std::time(nullptr);
  for (std::size_t size : c.writes)
    set.Write(std::string(size, 'x'));

  // Both conditions are awaited together, because the archive can appear before the writer thread
  // has finished the blocks that follow it. It is an ASSERT since front() below needs an archive.
  ASSERT_TRUE(WaitUntil([&] {
    return ArchiveNames(tmp.Path()).size() == 1 && SizeOf(WorkFile()) == c.workFile;
  })) << "archives "
      << ArchiveNames(tmp.Path()).size() << ", work file " << SizeOf(WorkFile());
  const std::string archive = ArchiveNames(tmp.Path()).front();
  EXPECT_TRUE(IsTimeArchiveName(archive, "FILE", "\\.DAT")) << archive;
  EXPECT_EQ(c.archive, SizeOf(tmp.File(archive)));
  std::tm fields{};
  // "FILE-" takes five characters and the first time stamp the next 14, year to second. timegm
  // reads them as UTC, so a name made from local time would be twelve hours off and fail the
  // bounds, which allow one second either way.
  ASSERT_TRUE(strptime(archive.substr(5, 14).c_str(), "%Y%m%d%H%M%S", &fields));
  const std::time_t named = timegm(&fields);
  EXPECT_LE(before - 1, named);
  EXPECT_GE(std::time(nullptr) + 1, named);

  EXPECT_EQ((std::vector<std::string>{"complete " + WorkFile() + " -> " + tmp.File(archive)}),
            recorder.Events("complete"));
  EXPECT_EQ((std::vector<std::string>{"rename " + WorkFile() + " -> " + tmp.File(archive)}),
            recorder.Events("rename"));
  // One for the first work file and one for the file begun after the roll.
  EXPECT_EQ(2u, recorder.Events("new").size());
  EXPECT_EQ(1u, set.GetFileList()->size());

  set.Shutdown();
  // Shutdown rolls what is left, so the last work file becomes the second archive.
  EXPECT_EQ((std::vector<std::uintmax_t>{c.archive, c.workFile}), ArchiveSizes());
  EXPECT_FALSE(std::filesystem::exists(WorkFile()));
}

// With a limit of 1000000, three blocks make 900000 and the fourth would reach 1200000. Kept
// together, it goes to a new file, which ends at 600000 after the fifth. In the split case it
// still joins the first file, and the fifth block starts the next one with 300000. A block larger
// than the limit is written whole: into the current file if that is empty, otherwise after a roll.
INSTANTIATE_TEST_SUITE_P(
    Writes, FileSetRollTest,
    ::testing::Values(
        RollCase{"KeepTogether", true, {300000, 300000, 300000, 300000, 300000}, 900000, 600000},
        RollCase{"Split", false, {300000, 300000, 300000, 300000, 300000}, 1200000, 300000},
        RollCase{"OversizedWriteFillsAnEmptyFile", true, {2000000, 10}, 2000000, 10},
        RollCase{"OversizedWriteStartsANewFile", true, {100, 2000000}, 100, 2000000}),
    [](const ::testing::TestParamInfo<RollCase> &info) { return info.param.name; });

TEST_F(FileSetTest, NamesFollowPrefixAndExtension) {
  // A dot is put before the extension unless it has one. An empty prefix gives a work file without
  // a leading dot, yet its archives keep the dash and the dot; an empty extension adds no dot.
  const struct {
    const char *prefix;
    const char *extension;
    const char *workName;
    const char *archivePattern;
  } cases[] = {{"LOG", "TXT", "LOG.TXT", "LOG-[0-9]{14}-[0-9]{6}\\.TXT"},
               {"LOG", ".TXT", "LOG.TXT", "LOG-[0-9]{14}-[0-9]{6}\\.TXT"},
               {"", "TXT", "TXT", "-[0-9]{14}-[0-9]{6}\\.TXT"},
               {"LOG", "", "LOG", "LOG-[0-9]{14}-[0-9]{6}"}};
  for (const auto &c : cases) {
    Brinewright::Testing::TempDir dir;
    FileSetSettings settings(dir.Path(), c.prefix, c.extension, 10, 10);
    settings.SetMaxBytesQueued(0);
    FileSet set(settings);
    EXPECT_EQ(dir.File(c.workName), set.GetWorkfilePath());
    set.Init();
    // Exactly the limit of 10 bytes, which does not count as passing it. The three bytes that
    // follow would make 13, so they cause the roll.
    set.Write(std::string("0123456789"));
    set.Write(std::string("abc"));
    EXPECT_EQ("abc", Content(dir.File(c.workName)));
    const auto names = FileNames(dir.Path());
    ASSERT_EQ(2u, names.size()) << c.workName;
    // The archive may be listed before or after the work file, depending on the names, so it is
    // picked as the one that is not the work file.
    const std::string archive = names[0] == c.workName ? names[1] : names[0];
    EXPECT_TRUE(std::regex_match(archive, std::regex(c.archivePattern))) << archive;
    EXPECT_EQ("0123456789", Content(dir.File(archive)));
    set.Shutdown();
  }
}

TEST_F(FileSetTest, SynchronousWritesAreInTheFileOnReturn) {
  FileSet set(SyncSettings(1000000));
  set.Init();
  set.Write(std::string("first "));
  EXPECT_EQ("first ", Content(WorkFile()));
  set.WriteLine("line");
  EXPECT_EQ("first line\n", Content(WorkFile()));
  const unsigned char bytes[] = {0, 1, 2};
  set.Write(ByteArray(bytes, 3));
  // The length is given because the text contains a zero byte, which would end a plain C string:
  // 11 bytes of text and 3 of binary data make 14.
  EXPECT_EQ(std::string("first line\n\0\1\2", 14), Content(WorkFile()));
  set.Write(std::string());
  EXPECT_EQ(14u, SizeOf(WorkFile()));
  set.Shutdown();
}

TEST_F(FileSetTest, BlocksThatCannotBeWrittenAreReportedOncePerEpisodeAndCounted) {
  // A directory below a regular file cannot be made usable, not even by root.
  for (const std::uint32_t maxBytesQueued : {0u, 10000u}) {
    SCOPED_TRACE("maxBytesQueued " + std::to_string(maxBytesQueued));
    Brinewright::Testing::TempDir dir;
    dir.Write("blocked", "");
    FileSetSettings settings(dir.File("blocked/data"), "FILE", ".DAT", 10, 1000000);
    settings.SetMaxBytesQueued(maxBytesQueued);
    Brinewright::Testing::RecordingLogger logger;
    FileSet set(settings);
    set.SetLogger(logger);
    set.Init();
    // Init succeeds although the directory is unusable. The set counts as writing until a block
    // has really failed.
    EXPECT_TRUE(set.IsWriting());

    for (const char *block : {"one\n", "two\n", "three\n"})
      set.Write(std::string(block));
    ASSERT_TRUE(WaitUntil([&] { return set.GetLostBlockCount() == 3; }));
    EXPECT_FALSE(set.IsWriting());
    const std::string workFile = dir.File("blocked/data/FILE.DAT");
    // Three lost blocks, one error line: the message marks the start of the episode and the
    // counter does the rest.
    EXPECT_EQ(std::vector<std::string>{"FileSet " + workFile +
                                       ": a block could not be written (it cannot be opened for"
                                       " appending: Not a directory); blocks are dropped until one"
                                       " can be written again"},
              logger.Lines(Logger::LT_ERROR));

    // Once the directory can be used, writing resumes and the episode ends.
    std::filesystem::remove(dir.File("blocked"));
    std::filesystem::create_directories(dir.File("blocked/data"));
    set.Write(std::string("four\n"));
    ASSERT_TRUE(WaitUntil([&] { return Content(workFile) == "four\n"; }));
    // On the queued path the bytes can be seen in the file before the writer thread has updated
    // its state, so the flag is polled as well.
    EXPECT_TRUE(WaitUntil([&] { return set.IsWriting(); }));
    // The count runs over the life of the set; recovering does not reset it.
    EXPECT_EQ(3u, set.GetLostBlockCount());
    EXPECT_TRUE(WaitUntil([&] {
      return logger.Lines(Logger::LT_NOTICE) ==
             std::vector<std::string>{"FileSet " + workFile +
                                      ": writing again after 3 lost block(s)"};
    }));
    EXPECT_EQ(1u, logger.Lines(Logger::LT_ERROR).size());
    set.Shutdown();
  }
}

TEST_F(FileSetTest, ABlockTheDiskTakesOnlyPartOfIsCutOffWhole) {
  // A child whose files may not grow past 100 bytes stands for a full disk: the write that
  // crosses the limit is short (SIGXFSZ ignored), as on a file system that runs full.
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // Soft and hard limit are both 100, since this child never needs to raise it again.
    const rlimit limit{100, 100};
    std::signal(SIGXFSZ, SIG_IGN);
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
      ::_exit(10);
    FileSet set(SyncSettings(1000000));
    set.Init();
    set.Write(std::string(60, 'a'));
    // 60 bytes are in the file, so only 40 of these fit. The set has to cut them off again, count
    // one lost block and leave the file at 60.
    set.Write(std::string(60, 'b')); // would end at 120
    const bool refused = set.GetLostBlockCount() == 1;
    // 60 and 30 make 90, under the limit. Had the 40 bytes stayed, this block would not fit, and
    // the parent would not find the 'c' bytes right behind the 'a' bytes.
    set.Write(std::string(30, 'c')); // fits after the whole first block
    // No shutdown: it would archive the work file. Synchronous writes are on disk already.
    ::_exit(refused && set.GetLostBlockCount() == 1 ? 0 : 11);
  }
  // Exit code 10 means that the limit could not be set, 11 that the lost count was wrong. The file
  // itself is checked in the parent, where test failures are recorded.
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(0, WEXITSTATUS(status));
  EXPECT_EQ(std::string(60, 'a') + std::string(30, 'c'), Content(WorkFile()));
}

TEST_F(FileSetTest, BufferedBlocksCountAsWrittenOnlyOnceTheyReachTheFile) {
  // A full disk, as in the test above: the child's files may not grow past 100 bytes until
  // it lifts the limit. Two blocks queued together reach the stream before either is
  // flushed; neither may be told as written, and both count as lost.
  const std::string report = tmp.File("report");
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // The hard limit stays open so that the child can lift the soft one later, which plays the
    // disk getting room again.
    rlimit limit{100, RLIM_INFINITY};
    std::signal(SIGXFSZ, SIG_IGN);
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
      ::_exit(10);
    Brinewright::Testing::RecordingLogger logger;
    FileSet set(Settings());
    set.SetLogger(logger);
    set.Init();
    set.Write(std::string(100, 'a')); // fills the file to its limit
    // Waits until the file is exactly full, so that the next block meets a file with no room left.
    WaitUntil([&] { return SizeOf(WorkFile()) == 100; });
    set.Write(std::string("one\n"));
    // Waiting for the first loss keeps this block apart from the pair below, which has to be taken
    // from the queue together.
    WaitUntil([&] { return set.GetLostBlockCount() == 1; });
    {
      // Held, the set's lock keeps the writer thread from taking the first block before
      // the second is queued.
      boost::unique_lock<FileSet> held(set);
      set.Write(std::string("two\n"));
      set.Write(std::string("three\n"));
    }
    WaitUntil([&] { return set.GetLostBlockCount() == 3; });
    // Taken while the limit still holds, so the number shows the losses were counted before any
    // recovery.
    std::string text = "lost " + std::to_string(set.GetLostBlockCount()) + "\n";
    limit.rlim_cur = RLIM_INFINITY;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
      ::_exit(11);
    set.Write(std::string("four\n"));
    WaitUntil([&] { return set.IsWriting() && !logger.Lines(Logger::LT_NOTICE).empty(); });
    // Sorted by type and not by time: the error line comes first in the report, then the notice.
    for (Logger::LogType type : {Logger::LT_ERROR, Logger::LT_NOTICE})
      for (const std::string &line : logger.Lines(type))
        text += line + "\n";
    // The temporary stream is flushed and closed at the end of this statement. That matters
    // because _exit runs no destructors.
    std::ofstream(report) << text;
    // No shutdown: it would archive the work file.
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status)) << status;
  ASSERT_EQ(0, WEXITSTATUS(status));
  const std::string where = "FileSet " + WorkFile() + ": ";
  EXPECT_EQ("lost 3\n" + where +
                "a block could not be written (writing failed: File too large);"
                " blocks are dropped until one can be written again\n" +
                where + "writing again after 3 lost block(s)\n",
            Content(report));
  // Nothing of the three lost blocks may stand between the full first block and the one written
  // after the limit was lifted.
  EXPECT_EQ(std::string(100, 'a') + "four\n", Content(WorkFile()));
}

TEST_F(FileSetTest, AFailedCutLetsNoBlockFollowTheFragment) {
  FileSet set(SyncSettings(1000000));
  set.Init();
  set.Write(std::string("one\n"));
  {
    // The disk takes two bytes of the next block, and its tail cannot be cut off.
    Brinewright::Testing::ScopedAppendOnly appendOnly(WorkFile());
    // An append-only file takes new bytes but cannot be shortened, which is what makes the cut
    // fail. Where the attribute cannot be set, the test is skipped.
    if (!appendOnly.Set())
      GTEST_SKIP() << appendOnly.Why();
    {
      // "one\n" is 4 bytes, so the limit is 6 and just "tw" of the next block gets in.
      Brinewright::Testing::ScopedFileSizeLimit limit(SizeOf(WorkFile()) + 2);
      set.Write(std::string("two\n"));
    }
    // The size limit is gone, yet the block is refused: appending it would join it to the fragment
    // as "twthree". It counts as the second loss.
    set.Write(std::string("three\n"));
    EXPECT_EQ("one\ntw", Content(WorkFile()));
    EXPECT_EQ(2u, set.GetLostBlockCount());
  }
  // The file can be shortened again, so the set first removes "tw" and then writes; no trace of
  // the fragment remains.
  set.Write(std::string("four\n"));
  EXPECT_EQ("one\nfour\n", Content(WorkFile()));
  EXPECT_TRUE(set.IsWriting());
  set.Shutdown();
}

// The work file removed, or its directory: told once, and the next work file made where
// the settings say (with its header) once it can be.
TEST_F(FileSetTest, ARemovedWorkFileOrDirectoryIsToldOnceAndMadeAgain) {
  for (const std::uint32_t maxBytesQueued : {0u, 10000u}) {
    SCOPED_TRACE("maxBytesQueued " + std::to_string(maxBytesQueued));
    Brinewright::Testing::TempDir dir;
    const std::string data = dir.File("data");
    std::filesystem::create_directory(data);
    FileSetSettings settings(data, "FILE", ".DAT", 10, 1000000);
    settings.SetMaxBytesQueued(maxBytesQueued);
    Brinewright::Testing::RecordingLogger logger;
    FileSet set(settings);
    set.SetLogger(logger);
    // The header shows whether a work file was newly made, because it is placed ahead of the first
    // block of a new file.
    const auto connection =
        set.SubscribeNewFileSignal([](FileSet &, const std::string &, ByteArray &header) {
          const std::string text = "HEADER\n";
          header.assign(text.data(), text.size());
        });
    set.Init();
    const std::string workFile = data + "/FILE.DAT";
    set.Write(std::string("one\n"));
    ASSERT_TRUE(WaitUntil([&] { return Content(workFile) == "HEADER\none\n"; }));

    std::filesystem::remove(workFile);
    // The block that meets the removed file is not lost; it becomes the first one in the new file,
    // behind a fresh header.
    set.Write(std::string("two\n"));
    ASSERT_TRUE(WaitUntil([&] { return Content(workFile) == "HEADER\ntwo\n"; }));
    // Told when the set still held it open: a file closed meanwhile is made again by the
    // next write, told only when the new file has another inode.
    const std::vector<std::string> removed{"FileSet " + workFile +
                                           ": the work file was removed; writing to a new one"};
    if (maxBytesQueued == 0) {
      EXPECT_EQ(logger.Lines(Logger::LT_WARNING), removed) << logger.Dump();
    }

    // Unlike a removed file, a removed directory is not made again by the set: both blocks below
    // are lost, with a single error.
    std::filesystem::remove_all(data);
    set.Write(std::string("three\n"));
    set.Write(std::string("four\n"));
    ASSERT_TRUE(WaitUntil([&] { return set.GetLostBlockCount() == 2; }));
    ASSERT_TRUE(WaitUntil([&] { return logger.Lines(Logger::LT_ERROR).size() == 1; }));
    EXPECT_NE(logger.Lines(Logger::LT_ERROR)[0].find("its directory '" + data + "' is gone"),
              std::string::npos)
        << logger.Dump();

    std::filesystem::create_directory(data);
    set.Write(std::string("five\n"));
    ASSERT_TRUE(WaitUntil([&] { return Content(workFile) == "HEADER\nfive\n"; }));
    EXPECT_TRUE(WaitUntil([&] {
      // The number covers this episode's two blocks. The block written after the file was removed
      // is not among them.
      return logger.Lines(Logger::LT_NOTICE) ==
             std::vector<std::string>{"FileSet " + workFile +
                                      ": writing again after 2 lost block(s)"};
    })) << logger.Dump();
    EXPECT_EQ(1u, logger.Lines(Logger::LT_ERROR).size()) << logger.Dump();
    EXPECT_LE(logger.Lines(Logger::LT_WARNING).size(), 1u) << logger.Dump();
    set.Shutdown();
  }
}

TEST_F(FileSetTest, WriterWaitsWhileTheQueueIsFull) {
  // maxBytesQueued 10000. A blocked NewFile subscriber holds up the writer thread (and
  // the set's lock); a first write larger than the limit is still taken, the second
  // writer waits until the writer thread goes on.
  FileSet set(Settings());
  Gate gate;
  const auto connection = set.SubscribeNewFileSignal(
      [&](FileSet &, const std::string &, ByteArray &) { gate.Enter(); });
  set.Init();
  // 12000 bytes exceed the limit of 10000 but go into an empty queue. Otherwise a block larger
  // than the limit could never be written.
  set.Write(std::string(12000, 'a'));
  ASSERT_TRUE(WaitUntil([&] { return gate.Entered(); }));

  // openedFirst keeps what opened was at the moment the second Write returned, so the order of
  // events can be checked after the join.
  std::atomic<bool> started{false}, returned{false}, openedFirst{false};
  std::atomic<bool> opened{false};
  std::thread second([&] {
    started = true;
    set.Write(std::string(10, 'b'));
    openedFirst = opened.load();
    returned = true;
  });
  ASSERT_TRUE(WaitUntil([&] { return started.load(); }));
  // Expects the wait to run out: 200 milliseconds pass without the second Write returning.
  EXPECT_FALSE(WaitUntil([&] { return returned.load(); }, std::chrono::milliseconds(200)));
  // Set before the gate opens. The other way round, the second writer could return in between and
  // read false although it had waited properly.
  opened = true;
  gate.Open();
  ASSERT_TRUE(WaitUntil([&] { return returned.load(); }));
  second.join();
  EXPECT_TRUE(openedFirst);
  set.Shutdown();
  // The waiting block comes after the large one, so the order of the calls survives the full
  // queue.
  EXPECT_EQ(std::string(12000, 'a') + std::string(10, 'b'),
            Content(tmp.File(ArchiveNames(tmp.Path()).front())));
}

TEST_F(FileSetTest, ShutdownWritesQueuedBytesRollsAndCompresses) {
  FileSetSettings settings = Settings();
  settings.SetArchiveCompressionType(IFileSetSettings::CT_GZIP);
  FileSet set(settings);
  set.Init();
  std::string expected;
  for (int i = 0; i < 1000; ++i) {
    const std::string line = "line " + std::to_string(i);
    set.WriteLine(line);
    expected += line + "\n";
  }
  set.Shutdown();

  // No polling here: Shutdown returns only after the queue is written, the file is rolled and the
  // archive is compressed. One name in the directory means that neither the work file nor the
  // uncompressed archive is left.
  const auto names = FileNames(tmp.Path());
  ASSERT_EQ(1u, names.size());
  EXPECT_TRUE(IsTimeArchiveName(names[0], "FILE", "\\.DAT\\.gz")) << names[0];
  EXPECT_EQ(expected, Gunzip(tmp.File(names[0])));

  EXPECT_FALSE(set.Initialized());
  // After Shutdown the set throws the same error as one that was never started.
  EXPECT_EQ("This FileSet instance has not been initialized",
            ThrownText<FileSet::NotInitialized>([&] { set.Write(std::string("x")); }));
  EXPECT_EQ("This FileSet instance has not been initialized",
            ThrownText<FileSet::NotInitialized>([&] { set.GetFileList(); }));
  set.Shutdown(); // returns at once
  // The workers are gone for good: a new start fails and leaves the set down.
  EXPECT_ANY_THROW(set.Init());
  EXPECT_FALSE(set.Initialized());
}

TEST_F(FileSetTest, LifeCycleErrors) {
  FileSet set(Settings());
  const std::string notInitialized = "This FileSet instance has not been initialized";
  EXPECT_EQ(notInitialized,
            ThrownText<FileSet::NotInitialized>([&] { set.Write(std::string("x")); }));
  EXPECT_EQ(notInitialized, ThrownText<FileSet::NotInitialized>([&] { set.WriteLine("x"); }));
  // Even an empty block is refused, so the state is checked before the content.
  EXPECT_EQ(notInitialized, ThrownText<FileSet::NotInitialized>([&] { set.Write(ByteArray()); }));
  EXPECT_EQ(notInitialized, ThrownText<FileSet::NotInitialized>([&] { set.GetFileList(); }));
  set.Shutdown(); // nothing to do
  EXPECT_FALSE(set.Initialized());

  set.Init();
  EXPECT_TRUE(set.Initialized());
  EXPECT_EQ("This FileSet instance has already been initialized",
            ThrownText<FileSet::AlreadyInitialized>([&] { set.Init(); }));
  // New settings are not taken while the set runs.
  EXPECT_EQ("This FileSet instance has already been initialized",
            ThrownText<FileSet::AlreadyInitialized>([&] { set.WriteSettings(Settings()); }));
  set.Shutdown();
  EXPECT_TRUE(FileNames(tmp.Path()).empty()) << "nothing written, nothing rolled";
}

TEST_F(FileSetTest, NewFileHeaderStartsEveryWorkFile) {
  // The header's 7 bytes count towards the limit of 30: 7 + 10 + 10 is 27, and a third block would
  // make 37, so each file holds two blocks. Without the header in the sum, three blocks would fit
  // exactly.
  FileSet set(SyncSettings(30));
  const auto connection =
      set.SubscribeNewFileSignal([](FileSet &, const std::string &, ByteArray &header) {
        const std::string text = "HEADER\n";
        header.assign(text.data(), text.size());
      });
  set.Init();
  for (int i = 0; i < 4; ++i)
    set.Write(std::string(10, static_cast<char>('a' + i)));
  set.Shutdown();
  const auto names = ArchiveNames(tmp.Path());
  ASSERT_EQ(2u, names.size());
  EXPECT_EQ("HEADER\n" + std::string(10, 'a') + std::string(10, 'b'), Content(tmp.File(names[0])));
  EXPECT_EQ("HEADER\n" + std::string(10, 'c') + std::string(10, 'd'), Content(tmp.File(names[1])));
}

TEST_F(FileSetTest, FailingNewFileSubscriberCostsOnlyTheHeader) {
  FileSet set(SyncSettings(1000));
  const auto connection =
      set.SubscribeNewFileSignal([](FileSet &, const std::string &, ByteArray &header) {
        header.push_back('H');
        throw std::runtime_error("subscriber failed");
      });
  set.Init();
  set.Write(std::string("data"));
  set.Write(std::string("more"));
  // The 'H' is not in the file, and the exception did not come out of Write, which would have
  // ended the test.
  EXPECT_EQ("datamore", Content(WorkFile()));
  set.Shutdown();
}

TEST_F(FileSetTest, LeftOverWorkFileIsAppendedTo) {
  tmp.Write("FILE.DAT", std::string(500, 'o'));
  FileSet set(SyncSettings(1000));
  SignalRecorder recorder(set);
  set.Init();
  EXPECT_EQ(500u, SizeOf(WorkFile())) << "Init neither rolls nor truncates";
  set.Write(std::string("new"));
  EXPECT_EQ(std::string(500, 'o') + "new", Content(WorkFile()));
  // Appending to a file that was already there sends no NewFile signal, so such a file gets no
  // second header.
  EXPECT_TRUE(recorder.Events("new").empty());
  // Its size counts towards the limit.
  set.Write(std::string(600, 'n'));
  ASSERT_EQ(1u, ArchiveNames(tmp.Path()).size());
  // 500 + 3 are in the file and 600 more would make 1103, past the limit of 1000, so the roll
  // happens before the last block.
  EXPECT_EQ(503u, SizeOf(tmp.File(ArchiveNames(tmp.Path()).front())));
  set.Shutdown();
}

TEST_F(FileSetTest, VolumeCompleteSubscriberChoosesTheArchivePath) {
  Brinewright::Testing::TempDir other;
  const std::string target = other.File("y.DAT");
  FileSet set(SyncSettings(1000));
  SignalRecorder recorder(set);
  // The archive path is passed by reference and holds the set's own proposal; what the subscriber
  // leaves in it is where the file goes, even in another directory.
  const auto connection = set.SubscribeFileVolumeCompleteSignal(
      [&](FileSet &, const std::string &, std::string &archive) { archive = target; });
  set.Init();
  set.Write(std::string("volume"));
  set.Shutdown();
  EXPECT_EQ("volume", Content(target));
  EXPECT_FALSE(std::filesystem::exists(WorkFile()));
  EXPECT_EQ((std::vector<std::string>{"rename " + WorkFile() + " -> " + target}),
            recorder.Events("rename"));
}

TEST_F(FileSetTest, ArchiveNameClashesNeverReplaceAnArchive) {
  // A caller that names archives to the second asks twice for the same name; an archive
  // already compressed under it counts as taken too.
  const std::string fixed = tmp.File("FILE-20240131100000-20240131105959.DAT");
  tmp.Write("FILE-20240131100000-20240131105959-1.DAT.bz2", "older, compressed");
  FileSet set(SyncSettings(10));
  SignalRecorder recorder(set);
  const auto connection = set.SubscribeFileVolumeCompleteSignal(
      [&](FileSet &, const std::string &, std::string &archive) { archive = fixed; });
  set.Init();
  // Each block is longer than the limit of 10, so every write after the first rolls the file
  // before it, and Shutdown rolls the last.
  for (const char *block : {"first", "second", "third"})
    set.Write(std::string(block) + std::string(10, '.'));
  set.Shutdown();

  EXPECT_EQ("first..........", Content(fixed));
  // The plain name is taken by the first archive and -1 by the compressed file made above, so the
  // second gets -2 and the third goes on to -3.
  EXPECT_EQ("second..........", Content(tmp.File("FILE-20240131100000-20240131105959-2.DAT")));
  EXPECT_EQ("third..........", Content(tmp.File("FILE-20240131100000-20240131105959-3.DAT")));
  EXPECT_EQ("older, compressed", Content(tmp.File("FILE-20240131100000-20240131105959-1.DAT.bz2")));

  // The start-up scan finds every one of them again.
  FileSet again(Settings());
  again.Init();
  // Three archives from this run and the compressed one that was there before it.
  EXPECT_EQ(4u, again.GetFileList()->size());
  again.Shutdown();
}

TEST_F(FileSetTest, WorkFileThatCannotBeMovedKeepsItsData) {
  FileSetSettings settings = SyncSettings(10);
  // This directory is never created, so each attempt to move the work file fails.
  settings.SetArchiveDirectory(tmp.File("missing"));
  FileSet set(settings);
  SignalRecorder recorder(set);
  set.Init();
  std::string expected;
  for (int i = 0; i < 3; ++i) {
    const std::string block = "block " + std::to_string(i) + ";";
    set.Write(block);
    expected += block;
  }
  // Each block has 8 bytes, so the second would already pass the limit of 10. As the roll fails,
  // the file simply grows past the limit, in order and without loss.
  EXPECT_EQ(expected, Content(WorkFile()));
  EXPECT_TRUE(recorder.Events("rename").empty());
  EXPECT_TRUE(set.GetFileList()->empty());
  set.Shutdown();
  // Shutdown cannot move the file either and leaves it where it is.
  EXPECT_EQ(expected, Content(WorkFile()));
}

TEST_F(FileSetTest, ArchiveOnAnotherFileSystemIsCopied) {
  struct stat here {
  }, shm{};
  // Different device numbers are needed, because a rename works only within one file system and
  // would otherwise hide the copying.
  if (::stat(tmp.Path().c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 ||
      here.st_dev == shm.st_dev)
    GTEST_SKIP() << "no second file system at /dev/shm";
  char pattern[] = "/dev/shm/tarvo-test-XXXXXX";
  ASSERT_NE(nullptr, ::mkdtemp(pattern));
  const std::string archiveDir = pattern;

  FileSetSettings settings = SyncSettings(10);
  settings.SetArchiveDirectory(archiveDir);
  FileSet set(settings);
  set.Init();
  // 12 bytes go into the empty file despite the limit of 10; the next write then has to roll it
  // across to the other file system.
  set.Write(std::string("cross-device"));
  set.Write(std::string("next"));
  const auto archives = ArchiveNames(archiveDir);
  ASSERT_EQ(1u, archives.size());
  EXPECT_EQ("cross-device", Content(archiveDir + "/" + archives[0]));
  EXPECT_EQ("next", Content(WorkFile()));
  EXPECT_EQ(1u, set.GetFileList()->size());
  set.Shutdown();
  // Made with mkdtemp outside the fixture's directory, so it is removed by hand.
  std::filesystem::remove_all(archiveDir);
}

namespace {

// Hands its bytes to the set through GetData and records each path given to OnWritten. The pointer
// may be null, which a test uses to make a blob that Write must refuse.
class Blob : public FileSet::IUserBlob {
public:
  explicit Blob(boost::shared_ptr<ByteArray> bytes) : bytes(std::move(bytes)) {}
  boost::shared_ptr<ByteArray> GetData() override { return bytes; }
  void OnWritten(const std::string &path) override {
    // With a queue, OnWritten can run on the set's thread while the test polls Written, so both
    // take the mutex.
    std::lock_guard<std::mutex> lock(mutex);
    written.push_back(path);
  }
  // Returns a copy made under the lock, so the caller can go through it while more paths arrive.
  std::vector<std::string> Written() {
    std::lock_guard<std::mutex> lock(mutex);
    return written;
  }

private:
  boost::shared_ptr<ByteArray> bytes;
  std::mutex mutex;
  std::vector<std::string> written;
};

boost::shared_ptr<ByteArray> Bytes(const std::string &text) {
  return boost::make_shared<ByteArray>(text.data(), text.size());
}

} // namespace

TEST_F(FileSetTest, UserBlobs) {
  for (std::uint32_t maxBytesQueued : {0u, 10000u}) {
    Brinewright::Testing::TempDir dir;
    FileSetSettings settings(dir.Path(), "FILE", ".DAT", 10, 1000000);
    settings.SetMaxBytesQueued(maxBytesQueued);
    FileSet set(settings);
    set.Init();
    const std::string invalid = "User blob is not initialized properly";
    // A null blob and a blob without data are refused in the calling thread, with or without a
    // queue. A failure found only by the writer thread could not reach the caller as an exception.
    EXPECT_EQ(invalid, ThrownText<std::invalid_argument>(
                           [&] { set.Write(boost::shared_ptr<FileSet::IUserBlob>()); }));
    EXPECT_EQ(invalid, ThrownText<std::invalid_argument>([&] {
                set.Write(boost::make_shared<Blob>(boost::shared_ptr<ByteArray>()));
              }));
    // Empty data is valid, unlike null data, but nothing is written for it and OnWritten is not
    // called.
    auto empty = boost::make_shared<Blob>(boost::make_shared<ByteArray>());
    set.Write(empty);
    auto blob = boost::make_shared<Blob>(Bytes("blob bytes"));
    set.Write(blob);
    ASSERT_TRUE(WaitUntil([&] { return !blob->Written().empty(); }));
    EXPECT_EQ(std::vector<std::string>{dir.File("FILE.DAT")}, blob->Written());
    // Checked after the later blob was written, so the empty one has had its turn by then.
    EXPECT_TRUE(empty->Written().empty());
    EXPECT_EQ("blob bytes", Content(dir.File("FILE.DAT")));
    set.Shutdown();
  }
}

TEST_F(FileSetTest, DestroyingAnInitialisedSetStopsItsThreadsAndKeepsQueuedBytes) {
  // Built before the set, so that the set's threads count as started after it.
  const ThreadWatch threads;
  {
    FileSetSettings settings = Settings();
    settings.SetArchiveCompressionType(IFileSetSettings::CT_GZIP);
    FileSet set(settings);
    set.Init();
    EXPECT_EQ(2u, threads.Started());
    for (int i = 0; i < 100; ++i)
      set.WriteLine("line " + std::to_string(i));
  }
  EXPECT_TRUE(threads.AllEnded());
  const std::string content = Content(WorkFile());
  // The first line stands at the very start and the last one is present, so the destructor wrote
  // out the queue before the threads ended.
  EXPECT_EQ(0u, content.find("line 0\n"));
  EXPECT_NE(std::string::npos, content.find("line 99\n"));
  EXPECT_TRUE(ArchiveNames(tmp.Path()).empty()) << "the destructor does not roll";
}

// A program killed while writing loses only what was still queued: every line that reached
// the files is whole and in order, and the next start appends to the work file and lists
// every archive.
TEST_F(FileSetTest, RestartAfterSigkillFindsEverything) {
  FileSetSettings settings = Settings();
  // Small enough for several rolls in a short time: a line has 9 bytes, so 2222 lines, 19998
  // bytes, fit in one file.
  settings.SetMaxFileSize(20000);
  // Purging would delete old archives and leave a gap in the numbering checked below.
  settings.SetPurgeStrategy(IFileSetSettings::PS_NONE);
  const pid_t child = ::fork();
  ASSERT_NE(-1, child);
  if (child == 0) {
    try {
      FileSet set(settings);
      set.Init();
      // Has no end of its own: the child writes until the parent kills it, so the kill can fall at
      // any point of a write or a roll.
      for (unsigned i = 0;; ++i) {
        char line[16];
        std::snprintf(line, sizeof line, "%08u\n", i);
        set.Write(std::string(line));
        const timespec pause{0, 100000};
        ::nanosleep(&pause, nullptr);
      }
    } catch (...) {
    }
    ::_exit(1);
  }
  // The result is kept and asserted only after the child has been killed and waited for, so a
  // failure here leaves no process writing into the directory.
  const bool archived = WaitUntil([&] { return ArchiveNames(tmp.Path()).size() >= 3; });
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(archived);
  // Proves that the signal ended the child and not the _exit(1) after an exception.
  ASSERT_TRUE(WIFSIGNALED(status));

  const std::vector<std::string> archives = ArchiveNames(tmp.Path());
  std::string all;
  // Joined oldest first, with the work file last, the content must read as one unbroken sequence.
  for (const std::string &name : archives)
    all += Content(tmp.File(name));
  // May be 0, when the kill came before anything reached the current work file. The checks after
  // the restart allow for that.
  const std::uintmax_t workSize = SizeOf(WorkFile());
  all += Content(WorkFile());
  ASSERT_EQ(0u, all.size() % 9) << "a partial line";
  for (std::size_t i = 0; i < all.size() / 9; ++i) {
    char expected[32];
    std::snprintf(expected, sizeof expected, "%08zu\n", i);
    // Line i must hold the number i, so a lost, repeated or swapped line shows at its exact place,
    // even across the border between two files.
    ASSERT_EQ(expected, all.substr(i * 9, 9)) << "line " << i;
  }

  settings.SetMaxBytesQueued(0);
  FileSet set(settings);
  SignalRecorder recorder(set);
  set.Init();
  // The start-up scan must list the archives found on disk, by the same names and in the same
  // order, without any record left by the killed program.
  EXPECT_EQ(archives, EntryNames(*set.GetFileList()));
  set.Write(std::string("restarted\n"));
  // "restarted\n" is 10 bytes, added to what the killed run left in the file.
  EXPECT_EQ(workSize + 10, SizeOf(WorkFile()));
  // A NewFile signal is due only if the run before left no bytes in a work file; otherwise the old
  // file is continued without one.
  EXPECT_EQ(workSize == 0 ? 1u : 0u, recorder.Events("new").size());
  set.Shutdown();
}
