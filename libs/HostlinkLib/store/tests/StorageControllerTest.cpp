/*
 * Runs a StorageController on real files and checks its answers, its exceptions and what is left
 * on disk. Most tests start with Store, which creates, writes and checks a file, because reading
 * is refused until a check has passed. The controller is itself a lockable object with a nesting
 * level, and it saves its list of files to the state file when the outermost lock is released.
 * Some tests open a second controller on the same configuration to see what was really saved.
 */
#include "StorageTestSupport.h"

#include "TarvoTesting/LocatedText.h"
#include "TarvoTesting/ThrownText.h"
#include "TarvoTesting/Wait.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

using namespace Brinewright::Hostlink;
using namespace Brinewright::Hostlink::Tests;
using Brinewright::TarvoFramework::ByteArray;
using Brinewright::Testing::IsLocated;
using Brinewright::Testing::ReadFile;
using Brinewright::Testing::ThrownText;

namespace {

const std::string controllerSource = "StorageController.cpp";

class StorageControllerTest : public StorageTest {
protected:
  // The default ID together with an empty name selects the whole store. An empty store gives an
  // empty list here, whereas a given name that matches nothing throws.
  std::vector<std::string> ReportedNames() {
    std::vector<std::string> names;
    for (const auto &state : controller->GetFileStateList(FileState::defaultFileID, ""))
      names.push_back(state->GetReportedFileName());
    return names;
  }
  bool StateFileExists() const { return std::filesystem::exists(config.GetStateFileName()); }
  // The state file is replaced and not rewritten in place, so a new inode number means that it was
  // saved again. The status is zeroed first, so a missing file gives 0; check that the file exists
  // before comparing.
  ino_t StateFileInode() const {
    struct stat status {};
    ::stat(config.GetStateFileName().c_str(), &status);
    return status.st_ino;
  }
};

TEST_F(StorageControllerTest, TheStateFileIsWrittenOncePerOutermostLock) {
  // Constructing the controller in SetUp does not yet write a state file.
  EXPECT_FALSE(StateFileExists());
  {
    // Holds the outer nesting level, so the calls below return without reaching level zero and the
    // list is saved once, at the end of the scope.
    std::unique_lock<StorageController> lock(*controller);
    controller->CreateFile(NewState("FIRST   TXT", 1, "abcd"), false);
    // The blocks at offsets 0 and 2 together make up the four bytes that the state declares.
    controller->WriteFile(1, "", 0, Bytes("ab"));
    controller->WriteFile(1, "", 2, Bytes("cd"));
    EXPECT_FALSE(StateFileExists());
  }
  ASSERT_TRUE(StateFileExists());
  const ino_t written = StateFileInode();
  controller->GetFileStateList(FileState::defaultFileID, ""); // nothing changes
  EXPECT_EQ(written, StateFileInode());
  // A passed check changes the recorded state of the file, so the list is saved again even though
  // the content is the same.
  controller->CheckFile(1, "", false);
  EXPECT_NE(written, StateFileInode());

  StorageController reloaded(config, logger);
  const auto before = controller->GetFileStateList(FileState::defaultFileID, "");
  const auto after = reloaded.GetFileStateList(FileState::defaultFileID, "");
  ASSERT_EQ(1u, after.size());
  EXPECT_EQ(*before.front(), *after.front());
  EXPECT_EQ(before.front()->GetCalculatedMD5(), after.front()->GetCalculatedMD5());
  ByteArray out;
  // Asking for 100 bytes gives the four that exist. That the read is allowed at all shows that the
  // checked mark was saved too.
  reloaded.ReadFile(out, 1, 0, 100);
  EXPECT_EQ("abcd", Text(out));
  EXPECT_TRUE(logger.Lines().empty());
  EXPECT_NE(std::string::npos, ReadFile(config.GetStateFileName()).find("<fileStateList"));
}

TEST_F(StorageControllerTest, AnUnlockWithoutALockIsRefused) {
  EXPECT_TRUE(IsLocated(ThrownText<std::runtime_error>([&] { controller->unlock(); }),
                        controllerSource, "Unlocking instance with a zero nesting level"));
  controller->lock();
  // The same thread may lock again: the level goes from 1 to 2, two unlocks bring it back to 0 and
  // the third is refused.
  EXPECT_TRUE(controller->try_lock());
  controller->unlock();
  controller->unlock();
  EXPECT_THROW(controller->unlock(), std::runtime_error);
}

TEST_F(StorageControllerTest, FilesAreFoundByIDThenByName) {
  // A reported name is eight characters padded with blanks and a three-character extension without
  // a dot. On disk "ONE     TXT" becomes ONE.TXT.
  Store("ONE     TXT", 1, "one");
  Store("TWO     TXT", 2, "two");
  ByteArray out;
  controller->ReadFile(out, "TWO     TXT", 0, 10);
  EXPECT_EQ("two", Text(out));
  controller->ReadFile(out, 1, 0, 10);
  EXPECT_EQ("one", Text(out));
  // The ID wins over the name.
  EXPECT_EQ("ONE     TXT",
            controller->GetFileStateList(1, "TWO     TXT").front()->GetReportedFileName());
  EXPECT_EQ((std::vector<std::string>{"ONE     TXT", "TWO     TXT"}), ReportedNames());
  // A name of blanks alone counts as no name, so both files are returned.
  EXPECT_EQ(2u, controller->GetFileStateList(FileState::defaultFileID, "    ").size());
  EXPECT_TRUE(IsLocated(ThrownText<FileState::FileNotFound>([&] {
                          controller->GetFileStateList(FileState::defaultFileID, "NONE    TXT");
                        }),
                        controllerSource,
                        "Could not find fileID=0xFFFFFFFF fileName='NONE    TXT'"));
  EXPECT_TRUE(
      IsLocated(ThrownText<FileState::FileNotFound>([&] { controller->ReadFile(out, 3, 0, 10); }),
                controllerSource, "Could not find fileID=0x00000003 fileName=''"));
  // This lookup takes the name on disk, with its dot, and not the padded reported name.
  EXPECT_TRUE(IsLocated(
      ThrownText<FileState::FileNotFound>([&] { controller->GetFileState("NONE.TXT"); }),
      controllerSource, "Could not find state information for actualFileName='NONE.TXT'"));
}

TEST_F(StorageControllerTest, ARefusedCreationLeavesNoOrphan) {
  Store("SAME    TXT", 1, "old");
  // The ID 2 is free, so the name alone causes the refusal; further down the name is new and the
  // ID 1 is taken.
  const std::string text = ThrownText<FileState::CannotCreateFileExists>(
      [&] { controller->CreateFile(NewState("SAME    TXT", 2, "new!"), false); });
  EXPECT_TRUE(IsLocated(text, controllerSource,
                        "A file with Reported File Name=SAME    TXT already exists in storage "
                        "controller at " +
                            Files()));
  EXPECT_EQ("old", ReadFile(StoredPath("SAME.TXT")));
  // A second file under a numbered variant of the name must not be left behind either.
  EXPECT_FALSE(std::filesystem::exists(StoredPath("SAME0000.TXT")));
  EXPECT_EQ(1u, ReportedNames().size());

  EXPECT_TRUE(
      IsLocated(ThrownText<FileState::CannotCreateFileExists>(
                    [&] { controller->CreateFile(NewState("OTHER   TXT", 1, "x"), false); }),
                controllerSource,
                "A file with File ID=00000001 already exists in storage controller at " + Files()));
  EXPECT_FALSE(std::filesystem::exists(StoredPath("OTHER.TXT")));
}

TEST_F(StorageControllerTest, OverwriteReplacesUnlessReadOnly) {
  Store("SAME    TXT", 1, "old");
  controller->CreateFile(NewState("SAME    TXT", 2, "new!"), true);
  // The old file disappears during CreateFile, before any new content is written, although the new
  // one has a different ID.
  EXPECT_FALSE(std::filesystem::exists(StoredPath("SAME.TXT")));
  controller->WriteFile(2, "", 0, Bytes("new!"));
  controller->CheckFile(2, "", false);
  ByteArray out;
  controller->ReadFile(out, "SAME    TXT", 0, 10);
  EXPECT_EQ("new!", Text(out));
  EXPECT_EQ(1u, ReportedNames().size());

  Store("LOCKED  TXT", 3, "keep", true);
  // The overwrite flag does not outrank the read-only mark, and the old content stays as it was.
  EXPECT_THROW(controller->CreateFile(NewState("LOCKED  TXT", 4, "x"), true),
               FileState::CannotOverwriteReadOnly);
  EXPECT_EQ("keep", ReadFile(StoredPath("LOCKED.TXT")));
}

TEST_F(StorageControllerTest, DeletingAReadOnlyFileNeedsForce) {
  Store("LOCKED  TXT", 3, "keep", true);
  EXPECT_TRUE(IsLocated(
      ThrownText<FileState::CannotOverwriteReadOnly>([&] { controller->DeleteFile(3, "", false); }),
      controllerSource, "Could not delete file with ID=0x00000003 fileName=''"));
  controller->DeleteFile(3, "", true);
  EXPECT_FALSE(std::filesystem::exists(StoredPath("LOCKED.TXT")));
  EXPECT_TRUE(ReportedNames().empty());
}

TEST_F(StorageControllerTest, VanishedFilesAreDroppedOnlyWhereAsked) {
  Store("GONE    TXT", 1, "gone");
  std::filesystem::remove(StoredPath("GONE.TXT"));
  // CheckFile reports the vanished file but keeps its entry, even with the removal flag set.
  // DeleteFile then drops the entry without complaining that there is nothing on disk.
  EXPECT_TRUE(IsLocated(
      ThrownText<FileState::FileNotFound>([&] { controller->CheckFile(1, "", true); }),
      "StorageControllerFileState.cpp", "No file exists at \"" + StoredPath("GONE.TXT") + "\""));
  EXPECT_EQ(1u, ReportedNames().size());
  controller->DeleteFile(1, "", false);
  EXPECT_TRUE(ReportedNames().empty());
}

TEST_F(StorageControllerTest, CheckAllFilesChecksEveryFileBeforeReporting) {
  Store("BADCRC  TXT", 1, "abcd");
  Store("GOOD    TXT", 2, "good");
  Store("MISSING TXT", 3, "miss");
  // The length stays four bytes, so the mismatch lies in the content and not in the size.
  Brinewright::Testing::WriteFile(StoredPath("BADCRC.TXT"), "abce");
  std::filesystem::remove(StoredPath("MISSING.TXT"));
  // The bad file has the lowest ID, yet the missing one is dropped as well: the walk goes on after
  // a failure and one exception is thrown at the end.
  EXPECT_TRUE(
      IsLocated(ThrownText<FileState::FileCRCCheckError>([&] { controller->CheckAllFiles(true); }),
                controllerSource, "One or more files failed CRC check"));
  EXPECT_EQ((std::vector<std::string>{"GOOD    TXT"}), ReportedNames());
  EXPECT_FALSE(std::filesystem::exists(StoredPath("BADCRC.TXT")));
  // Only the good file is left, so a second pass has nothing to report.
  EXPECT_NO_THROW(controller->CheckAllFiles(true));
}

TEST_F(StorageControllerTest, AFailedCheckCanRemoveTheFile) {
  Store("BAD     TXT", 1, "abcd");
  Brinewright::Testing::WriteFile(StoredPath("BAD.TXT"), "abce");
  // Without the removal flag the file stays listed but loses the checked mark it got in Store,
  // which is why the read below is refused.
  EXPECT_THROW(controller->CheckFile(1, "", false), FileState::FileCRCCheckError);
  ByteArray out;
  EXPECT_THROW(controller->ReadFile(out, 1, 0, 4), FileState::FileHasNotBeenChecked);
  // With the flag the exception is still thrown, but the entry and the stored file are gone
  // afterwards.
  EXPECT_THROW(controller->CheckFile(1, "", true), FileState::FileCRCCheckError);
  EXPECT_TRUE(ReportedNames().empty());
  EXPECT_FALSE(std::filesystem::exists(StoredPath("BAD.TXT")));
}

TEST_F(StorageControllerTest, AddedFilesAreRegisteredChecked) {
  // AddFile registers a file that is already in the storage directory, so it has to be put there
  // first. The ID 42 is 2A in hexadecimal.
  Brinewright::Testing::WriteFile(StoredPath("0000002A.TXT"), "answer");
  controller->AddFile("0000002A.TXT", 42);
  ByteArray out;
  controller->ReadFile(out, 42, 0, 100);
  EXPECT_EQ("answer", Text(out));
  // The reported name is derived from the name on disk: 0000002A already fills the eight
  // characters, so no blanks are added before TXT.
  EXPECT_EQ("0000002ATXT", controller->GetFileState("0000002A.TXT")->GetReportedFileName());
  EXPECT_TRUE(IsLocated(
      ThrownText<FileState::CannotCreateFileExists>(
          [&] { controller->AddFile("0000002A.TXT", 43); }),
      "StorageControllerFileState.cpp",
      "A file with actualFileName='0000002A.TXT' already exists in the storage controller at " +
          Files()));
  // No file "x" exists, yet the taken ID is what gets reported, so the ID is tested first.
  EXPECT_TRUE(IsLocated(
      ThrownText<FileState::CannotCreateFileExists>([&] { controller->AddFile("x", 42); }),
      controllerSource,
      "A file with fileID=0000002A already exists in storage controller at " + Files()));
}

TEST_F(StorageControllerTest, ResultsAreCopies) {
  Store("ONE     TXT", 1, "one");
  // Marks the returned object only. If it were shared with the store, the unforced deletion below
  // would throw CannotOverwriteReadOnly.
  controller->GetFileState("ONE.TXT")->SetReadOnly(true);
  controller->DeleteFile(1, "", false); // still writable in the store
  EXPECT_TRUE(ReportedNames().empty());
}

// A state file that cannot be written or read is told in one whole line of the log each time,
// none run into the next.
TEST_F(StorageControllerTest, AStateFileThatFailsIsToldInWholeLines) {
  const std::string state = config.GetStateFileName();
  std::filesystem::create_directory(state); // it cannot be replaced
  // The failed save is logged and does not make CreateFile throw.
  controller->CreateFile(NewState("FIRST   TXT", 1, "abcd"), false);
  std::filesystem::remove(state);
  { std::ofstream(state) << "not a list of file states"; }
  // An unreadable list, in contrast, is both logged and thrown from the constructor.
  EXPECT_ANY_THROW(StorageController(config, logger));
  const auto errors = logger.Lines(Brinewright::TarvoFramework::Logger::LT_ERROR);
  ASSERT_EQ(errors.size(), 2u) << logger.Dump() << logger.Raw();
  // Searching backwards from position 0 can match only at the start, so this tests a prefix; the
  // system's reason after it is left open.
  EXPECT_EQ(
      errors[0].rfind("Could not write the state file '" + state + "' of the file store: ", 0), 0u)
      << errors[0];
  EXPECT_EQ(errors[1].rfind("Could not read the state file '" + state + "' of the file store: ", 0),
            0u)
      << errors[1];
  EXPECT_EQ(logger.Raw(), "");
}

// The state file is replaced whole: a writer killed at any moment leaves a readable list.
TEST_F(StorageControllerTest, AWriterKilledDuringTheStateWriteLeavesTheOldStateLoadable) {
  Store("FIRST   TXT", 1, "first");
  // The child uses this pipe to tell the parent that enough files have been stored.
  int ready[2];
  ASSERT_EQ(0, ::pipe(ready));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    // The loop has no exit, so the child never returns into the test framework; the kill ends it.
    // A new controller in each round loads the list the previous round saved and adds one file.
    for (uint32_t id = 100;; ++id) {
      Brinewright::Testing::RecordingLogger childLogger;
      StorageController store(config, childLogger);
      // The remainder has at most seven digits, so the name has at most eight characters and the
      // padding to 11 cannot go negative. ID 100 gives "F100" and seven blanks.
      const std::string name = "F" + std::to_string(id % 10000000);
      store.CreateFile(
          NewState(name + std::string(11 - name.size(), ' '), id, std::string(100, 'x')), false);
      if (id == 120)
        (void)!::write(ready[1], "r", 1);
    }
  }
  ::close(ready[1]);
  char signal = 0;
  // Blocks until the child has written its byte. The parent has closed its own writing end, so a
  // child that dies early gives end of file and a failure here, not an endless wait.
  ASSERT_EQ(1, ::read(ready[0], &signal, 1));
  ::close(ready[0]);
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  EXPECT_TRUE(WIFSIGNALED(status));

  StorageController reloaded(config, logger);
  const auto states = reloaded.GetFileStateList(FileState::defaultFileID, "");
  // The byte is sent after IDs 100 to 120 have been stored, which makes 21 files; more may follow
  // before the kill arrives, hence a lower bound.
  EXPECT_GE(states.size(), 21u);
  EXPECT_TRUE(logger.Lines().empty());
}

} // namespace
