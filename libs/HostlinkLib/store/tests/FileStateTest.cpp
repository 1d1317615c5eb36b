#include "StorageTestSupport.h"

#include "TarvoTesting/LocatedText.h"
#include "TarvoTesting/ThrownText.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <iostream>

using namespace Brinewright::Hostlink;
using namespace Brinewright::Hostlink::Tests;
using Brinewright::TarvoFramework::ByteArray;
using Brinewright::Testing::IsLocated;
using Brinewright::Testing::ReadFile;
using Brinewright::Testing::ThrownText;

namespace {

const std::string source = "StorageControllerFileState.cpp";

class FileStateTest : public StorageTest {};

TEST_F(FileStateTest, ANewFileIsCreatedAtItsSizeFilledWithZeros) {
  const FileState state = NewState("LOGFILE TXT", 7, "0123456789");
  EXPECT_EQ("LOGFILE.TXT", state.GetActualFileName());
  EXPECT_EQ(std::string(10, '\0'), ReadFile(StoredPath("LOGFILE.TXT")));
  EXPECT_TRUE(state.GetFirstCheckIncomplete());
  EXPECT_FALSE(state.GetFileChecked());
  EXPECT_FALSE(state.GetChanged());
  EXPECT_EQ(std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
            std::filesystem::status(StoredPath("LOGFILE.TXT")).permissions());
}

TEST_F(FileStateTest, BlocksInAnyOrderThenCheckThenRead) {
  const std::string content = "The quick brown fox jumps over the lazy dog";
  FileState state = NewState("FOX     TXT", 1, content);
  for (const uint32_t offset : {40u, 10u, 0u, 30u, 20u})
    state.WriteFile(Files(), offset, Bytes(content.substr(offset, 10)));
  ByteArray out;
  EXPECT_TRUE(IsLocated(ThrownText<FileState::FileHasNotBeenChecked>(
                            [&] { state.ReadFile(out, Files(), 0, 100, true); }),
                        source,
                        "Read from '" + StoredPath("FOX.TXT") +
                            "' was requested, but the file has not been checked"));
  state.CheckFile(Files());
  EXPECT_TRUE(state.GetFileChecked());
  EXPECT_FALSE(state.GetFirstCheckIncomplete());
  EXPECT_EQ(CrcOf(content), state.GetCalculatedCRC());
  EXPECT_EQ(DigestOf(content), state.GetCalculatedMD5());
  state.ReadFile(out, Files(), 0, 1000, true);
  EXPECT_EQ(content, Text(out));
  state.ReadFile(out, Files(), 40, 1000, true);
  EXPECT_EQ("dog", Text(out));
}

TEST_F(FileStateTest, AnEmptyFileReadsAsNothingOnceChecked) {
  FileState state = NewState("EMPTY   BIN", 2, "");
  EXPECT_EQ("", ReadFile(StoredPath("EMPTY.BIN")));
  ByteArray out;
  EXPECT_THROW(state.ReadFile(out, Files(), 0, 10, true), FileState::FileHasNotBeenChecked);
  state.CheckFile(Files());
  state.ReadFile(out, Files(), 0, 10, true);
  EXPECT_TRUE(out.empty());
}

// Offsets and lengths are compared in 64 bits: an offset near 2^32 does not wrap into the file.
TEST_F(FileStateTest, WritesAndReadsStayInsideTheFile) {
  FileState state = NewState("BOUNDS  BIN", 3, "0123456789");
  const std::string path = StoredPath("BOUNDS.BIN");
  struct Case {
    uint32_t offset;
    std::string data;
    std::string error; // empty: written
  };
  const Case writes[] = {
      {8, "ab", ""},
      {9, "ab", "Cannot write 2 bytes at offset 9, which would exceed the file size (10) for "},
      {10, "a", "Cannot write 1 bytes at offset 10, which would exceed the file size (10) for "},
      {0xFFFFFFFF, "ab",
       "Cannot write 2 bytes at offset 4294967295, which would exceed the file size (10) for "},
      {0xFFFFFFF8, std::string(10, 'x'),
       "Cannot write 10 bytes at offset 4294967288, which would exceed the file size (10) for "},
      {10, "", ""},
  };
  for (const Case &c : writes) {
    SCOPED_TRACE(c.offset);
    const std::string thrown = ThrownText<FileState::FileBoundsError>(
        [&] { state.WriteFile(Files(), c.offset, Bytes(c.data)); });
    if (c.error.empty())
      EXPECT_EQ("(nothing thrown)", thrown);
    else
      EXPECT_TRUE(IsLocated(thrown, source, c.error + path));
  }
  EXPECT_EQ(std::string(8, '\0') + "ab", ReadFile(path));

  state.WriteFile(Files(), 0, Bytes("0123456789"));
  state.CheckFile(Files()); // reference values are those of "0123456789"
  ByteArray out;
  EXPECT_TRUE(IsLocated(
      ThrownText<FileState::FileBoundsError>([&] { state.ReadFile(out, Files(), 10, 1, true); }),
      source, "Cannot read beyond the file size (10) for " + path));
  EXPECT_THROW(state.ReadFile(out, Files(), 0xFFFFFFFF, 1, true), FileState::FileBoundsError);
  state.ReadFile(out, Files(), 7, 0xFFFFFFFF, true);
  EXPECT_EQ("789", Text(out));
  state.ReadFile(out, Files(), 9, 0, true);
  EXPECT_TRUE(out.empty());
}

TEST_F(FileStateTest, AReadOnlyFileTakesBlocksUntilItsFirstCheck) {
  FileState state = NewState("RDONLY  TXT", 4, "abcd", true);
  state.WriteFile(Files(), 0, Bytes("abcd"));
  const auto timeBefore = state.GetModifiedTime();
  state.CheckFile(Files());
  EXPECT_EQ(timeBefore, state.GetModifiedTime());
  EXPECT_TRUE(IsLocated(ThrownText<FileState::CannotOverwriteReadOnly>(
                            [&] { state.WriteFile(Files(), 0, Bytes("x")); }),
                        source,
                        "A read-only file already exists at \"" + StoredPath("RDONLY.TXT") + "\""));
  EXPECT_EQ("abcd", ReadFile(StoredPath("RDONLY.TXT")));
}

TEST_F(FileStateTest, AWriteAfterTheCheckNeedsANewCheck) {
  FileState state = NewState("REWRITE TXT", 5, "abcd");
  state.WriteFile(Files(), 0, Bytes("abcd"));
  state.CheckFile(Files());
  state.ClearChanged();
  state.WriteFile(Files(), 0, Bytes("abcd"));
  EXPECT_FALSE(state.GetFileChecked());
  EXPECT_TRUE(state.GetChanged());
  EXPECT_NE(
      boost::posix_time::ptime(boost::gregorian::date(2014, 3, 5), boost::posix_time::hours(17)),
      state.GetModifiedTime());
  ByteArray out;
  EXPECT_THROW(state.ReadFile(out, Files(), 0, 4, true), FileState::FileHasNotBeenChecked);
}

TEST_F(FileStateTest, AChangedFileFailsItsCheckOnTheCrcFirstAndKeepsTheValues) {
  FileState state = NewState("CHANGED TXT", 6, "abcd");
  state.WriteFile(Files(), 0, Bytes("abce"));
  std::ostringstream expected;
  expected << "CRC check failed: ref=" << CrcOf("abcd") << " file=" << CrcOf("abce");
  EXPECT_TRUE(IsLocated(ThrownText<FileState::FileCRCCheckError>([&] { state.CheckFile(Files()); }),
                        source, expected.str()));
  EXPECT_FALSE(state.GetFileChecked());
  EXPECT_TRUE(state.GetFirstCheckIncomplete());

  // Same CRC-16, other content: only the digest tells them apart.
  state.SetCRC(CrcOf("abce"));
  std::ostringstream md5Text;
  md5Text << "MD5 check failed: ref=" << DigestOf("abcd") << " file=" << DigestOf("abce");
  EXPECT_TRUE(IsLocated(ThrownText<FileState::FileMD5CheckError>([&] { state.CheckFile(Files()); }),
                        source, md5Text.str()));
}

TEST_F(FileStateTest, ANameOnDiskIsPermuted) {
  Brinewright::Testing::WriteFile(StoredPath("LOGFILE.TXT"), "old");
  Brinewright::Testing::WriteFile(StoredPath("LOGF0000.TXT"), "old");
  const FileState state = NewState("LOGFILE TXT", 8, "new");
  EXPECT_EQ("LOGF0001.TXT", state.GetActualFileName());
  EXPECT_EQ("old", ReadFile(StoredPath("LOGFILE.TXT")));
}

TEST_F(FileStateTest, PermutedNames) {
  struct Case {
    std::string base, extension;
    long n;
    bool ok;
    std::string name;
  };
  const Case cases[] = {
      {"LOGFILE", "TXT", 0, true, "LOGF0000.TXT"},
      {"LOGFILE", "TXT", 1, true, "LOGF0001.TXT"},
      {"LOGFILE", "TXT", 37, true, "LOGF0011.TXT"},
      {"AB", "", 0, true, "AB__0000"},
      {"ABCD", "X", 1679615, true, "ABCDZZZZ.X"},
      {"ABCD", "X", 1679616, false, ""},
      {"ABCD", "X", -1, false, ""},
  };
  for (const Case &c : cases) {
    std::string name;
    EXPECT_EQ(c.ok, FileState::PermutedFileName(c.base, c.extension, c.n, name)) << c.n;
    EXPECT_EQ(c.name, name) << c.n;
  }
}

TEST_F(FileStateTest, ReportedNamesAreSuggestedFromActualNames) {
  StorageController::NameIndex index;
  EXPECT_EQ("my_repordat", FileState::SuggestReportedFileName("my report.data", index));
  EXPECT_EQ("a       b  ", FileState::SuggestReportedFileName("a..b.c", index));
  index["my_repordat"] = nullptr;
  index["my_r0000dat"] = nullptr;
  EXPECT_EQ("my_r0001dat", FileState::SuggestReportedFileName("my report.data", index));
  EXPECT_TRUE(IsLocated(
      ThrownText<std::invalid_argument>([&] { FileState::SuggestReportedFileName("...", index); }),
      source, "Empty string passed to SuggestReportedFileName"));
}

TEST_F(FileStateTest, InvalidNamesAreRefused) {
  FileState state;
  EXPECT_TRUE(IsLocated(ThrownText<std::invalid_argument>(
                            [&] { state.SetActualFileName(static_cast<const char *>(nullptr)); }),
                        source, "SetActualFileName newValue is NULL"));
  EXPECT_TRUE(IsLocated(ThrownText<std::invalid_argument>(
                            [&] { state.SetReportedFileName(static_cast<const char *>(nullptr)); }),
                        source, "SetReportedFileName newValue is NULL"));
  for (const std::string reported : {"A/B     TXT", "..      TXT", "           "})
    EXPECT_THROW(NewState(reported, 9, "x"), std::invalid_argument) << reported;
  EXPECT_TRUE(std::filesystem::is_empty(Files()));
}

TEST_F(FileStateTest, AMissingStorageDirectoryIsNamed) {
  const std::string missing = tmp.File("gone");
  const std::string text = ThrownText<FileState::MissingSCDirectory>(
      [&] { FileState::GetActualFilePath(missing, "x", false, false, false, false, false); });
  EXPECT_TRUE(
      IsLocated(text, source, "Storage controller directory '" + missing + "' does not exist"));
  EXPECT_TRUE(IsLocated(ThrownText<FileState::MissingSCDirectory>([&] {
                          FileState::SuggestActualFileName("A       TXT", missing, true);
                        }),
                        source, "SC directory '\"" + missing + "\"' does not exist"));
}

// Error texts are never cut; the kept path member is, at 300 characters.
TEST_F(FileStateTest, LongPathsArriveWholeInTexts) {
  const std::string deep = tmp.File(std::string(150, 'd') + "/" + std::string(150, 'e'));
  std::filesystem::create_directories(deep);
  const std::string missing = deep + "/gone";
  try {
    FileState::GetActualFilePath(missing, "x", false, false, false, false, false);
    FAIL() << "nothing thrown";
  } catch (const FileState::MissingSCDirectory &error) {
    EXPECT_GT(missing.size(), 300u);
    EXPECT_TRUE(IsLocated(error.what(), source,
                          "Storage controller directory '" + missing + "' does not exist"));
    EXPECT_EQ(missing.substr(0, 300), error.GetPath());
  }
  EXPECT_TRUE(IsLocated(ThrownText<FileState::FileNotFound>([&] {
                          FileState::GetActualFilePath(deep, "none", false, true, false, false,
                                                       false);
                        }),
                        source, "No file exists at \"" + deep + "/none\""));
}

// Files may grow to 1000 bytes in this process; a write past that stores what fits.
void LimitFileSize() {
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{1000, 1000};
  setrlimit(RLIMIT_FSIZE, &limit);
}

// Ends the (forked) process with 0 when the text is as expected, reporting it on stderr.
[[noreturn]] void ExitWith(bool ok, const std::string &text) {
  std::cerr << text << (ok ? " [as expected]" : " [unexpected]") << std::endl;
  std::exit(ok ? 0 : 1);
}

// A disk that fills up during the zero fill: the half-made file is removed.
TEST_F(FileStateTest, AFullDiskDuringCreationRemovesTheFile) {
  const auto create = [this] {
    LimitFileSize();
    const std::string text = ThrownText<FileState::FileSystemFull>(
        [&] { NewState("BIG     BIN", 10, std::string(4096, 'x')); });
    ExitWith(IsLocated(text, source, "Filesystem full during file initialization") &&
                 !std::filesystem::exists(StoredPath("BIG.BIN")),
             text);
  };
  EXPECT_EXIT(create(), ::testing::ExitedWithCode(0), "as expected");
  EXPECT_FALSE(std::filesystem::exists(StoredPath("BIG.BIN")));
}

TEST_F(FileStateTest, AFullDiskDuringABlockWriteIsReported) {
  FileState state = NewState("BLOCK   BIN", 11, std::string(4096, '\0'));
  const auto write = [&] {
    LimitFileSize();
    const std::string text = ThrownText<FileState::FileSystemFull>(
        [&] { state.WriteFile(Files(), 900, Bytes(std::string(200, 'x'))); });
    ExitWith(IsLocated(text, source, "Write at offset 900 wrote 100 bytes; but 200 were expected"),
             text);
  };
  EXPECT_EXIT(write(), ::testing::ExitedWithCode(0), "as expected");
}

TEST_F(FileStateTest, ExistingFilesStartChecked) {
  Brinewright::Testing::WriteFile(StoredPath("my report.data"), "hello");
  const FileState state(*controller, "my report.data", false);
  EXPECT_EQ("my_repordat", state.GetReportedFileName());
  EXPECT_EQ(5u, state.GetFileSize());
  EXPECT_EQ(FileState::defaultFileID, state.GetFileID());
  EXPECT_TRUE(state.GetFileChecked());
  EXPECT_EQ(CrcOf("hello"), state.GetCRC());
  EXPECT_EQ(DigestOf("hello"), state.GetCalculatedMD5());
  EXPECT_EQ(state.GetCreationTime(), state.GetModifiedTime());
  EXPECT_THROW(FileState(*controller, "absent", false), FileState::FileNotFound);
}

TEST_F(FileStateTest, CopiesStartUnchangedAndAssignmentsChange) {
  FileState state = NewState("COPY    TXT", 12, "abc");
  state.SetFileSize(4);
  ASSERT_TRUE(state.GetChanged());
  FileState copy(state);
  EXPECT_FALSE(copy.GetChanged());
  EXPECT_EQ(state, copy);
  FileState assigned;
  assigned = copy;
  EXPECT_TRUE(assigned.GetChanged());
  copy.SetActualFileName("OTHER.TXT");
  EXPECT_FALSE(copy.GetCRCSet());
  EXPECT_TRUE(
      IsLocated(ThrownText<FileState::FileCheckValuesNotEstablished>([&] { copy.GetCRC(); }),
                source, "File CRC check value not set yet"));
}

} // namespace
