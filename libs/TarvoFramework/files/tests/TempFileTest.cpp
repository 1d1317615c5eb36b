/*
 * Checks the life of a temporary file object: creation within a limited number of attempts,
 * private permissions, appending writes, whole-content reads, and removal on destruction. A failed
 * creation shows in IsOpen rather than as an exception, so several tests assert that first.
 * Existence and permissions are checked with stat on the name, independently of the object under
 * test.
 */
#include "TarvoFramework/files/TempFile.h"

#include "TarvoTesting/Scoped.h"
#include "TarvoTesting/TempDir.h"
#include "TarvoTesting/ThrownText.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace Brinewright::TarvoFramework;
using Brinewright::Testing::ScopedEnv;
using Brinewright::Testing::ThrownText;

namespace {

bool TempFileExists(const std::string &path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

ByteArray TempFileBytes(const std::string &text) {
  return ByteArray(text.data(), text.size());
}

// The inner scope ends the object's life before the last check, and name is copied out because the
// object is gone by then.
TEST(TempFileTest, CreatesPrivateFileAndRemovesItOnDestruction) {
  std::string name;
  {
    TempFile file(10);
    ASSERT_TRUE(file.IsOpen());
    name = file.GetName();
    struct stat info;
    ASSERT_EQ(0, ::stat(name.c_str(), &info));
    // The mask drops the file type bits, leaving read and write for the owner and nothing for
    // group and others.
    EXPECT_EQ(0600u, info.st_mode & 0777);
    EXPECT_EQ(0, info.st_size);
    // The file stays on disk after Close, under the same name.
    file.Close();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(name, file.GetName());
    EXPECT_TRUE(TempFileExists(name));
  }
  EXPECT_FALSE(TempFileExists(name));
}

TEST(TempFileTest, ZeroAttemptsCreatesNothing) {
  TempFile file(0);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ("", file.GetName());
  EXPECT_EQ(-1, file.GetSize(false));
}

TEST(TempFileTest, FailedCreationKeepsLastNameAndRemovesNothing) {
  Brinewright::Testing::TempDir tmp;
  const std::string missing = tmp.File("missing");
  // The lambda confines the TMPDIR redirect to construction; the directory does not exist yet, so
  // all three attempts fail.
  auto file = [&] {
    ScopedEnv redirect("TMPDIR", missing);
    return std::make_unique<TempFile>(3);
  }();
  EXPECT_FALSE(file->IsOpen());
  const std::string name = file->GetName();
  ASSERT_EQ(missing + "/", name.substr(0, missing.size() + 1));
  // Someone else's file under the last name tried survives the failed object.
  ASSERT_EQ(0, ::mkdir(missing.c_str(), 0700));
  tmp.Write("missing/" + name.substr(missing.size() + 1), "keep");
  file.reset();
  EXPECT_TRUE(TempFileExists(name));
}

TEST(TempFileTest, EachObjectGetsItsOwnFile) {
  TempFile a(10), b(10);
  ASSERT_TRUE(a.IsOpen());
  ASSERT_TRUE(b.IsOpen());
  EXPECT_NE(a.GetName(), b.GetName());
}

TEST(TempFileTest, WriteAppendsAndGetSizeKeepsPosition) {
  TempFile file(10);
  ASSERT_TRUE(file.IsOpen());
  file.Write(TempFileBytes("abc"));
  file.Write(ByteArray()); // nothing
  // Neither size query may move the write position: after three bytes, "de" must land at offset 3
  // to give "abcde".
  EXPECT_EQ(3, file.GetSize(false));
  EXPECT_EQ(3, file.GetSize(true));
  file.Write(TempFileBytes("de"));
  // The array starts out longer than the file, so a read that only overwrote its front would fail
  // the comparison.
  ByteArray content = TempFileBytes("a longer array than the file holds");
  file.GetContent(content);
  EXPECT_EQ(TempFileBytes("abcde"), content);
  // GetContent leaves the position at the end: writes still append.
  file.Write(TempFileBytes("f"));
  file.GetContent(content);
  EXPECT_EQ(TempFileBytes("abcdef"), content);
}

TEST(TempFileTest, GetContentOfEmptyFileEmptiesArray) {
  TempFile file(10);
  ByteArray content = TempFileBytes("old");
  file.GetContent(content);
  EXPECT_TRUE(content.empty());
}

TEST(TempFileTest, ClosedObjectRefusesFileOperations) {
  TempFile file(10);
  file.Close();
  ByteArray content;
  EXPECT_EQ("Temp file is not open", ThrownText([&] { file.Write(TempFileBytes("x")); }));
  EXPECT_EQ("Temp file is not open", ThrownText([&] { file.GetContent(content); }));
  // The flag decides how a closed file is reported: true throws, false returns -1.
  EXPECT_EQ("Temp file is not open", ThrownText([&] { file.GetSize(true); }));
  EXPECT_EQ(-1, file.GetSize(false));
  file.Close(); // again: nothing
}

} // namespace
