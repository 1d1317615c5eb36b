/*
 * Runs the file helpers against the real shell, cp, gzip and bzip2, mostly with names that hold
 * blanks and quotes. Quoting comes first, since the other helpers put file names into command
 * lines; then come running commands, copying and decompressing, and last the classes that work on
 * private temporary copies. Failures are checked in both modes: a quiet false or empty result, and
 * an exception with an exact or partial text. Tests that redirect TMPDIR do so before they
 * construct the object under test, because temporary names are drawn at construction.
 */
#include "TarvoFramework/files/CommonFileUtilities.h"

#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/Scoped.h"
#include "TarvoTesting/TempDir.h"
#include "TarvoTesting/ThrownText.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <iterator>
#include <string>
#include <sys/stat.h>

using namespace Brinewright::TarvoFramework;
using Brinewright::Testing::ReadFile;
using Brinewright::Testing::ScopedEnv;
using Brinewright::Testing::ThrownText;

namespace {

using Utilities = CommonFileUtilities;

bool Exists(const std::string &path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

// A directory that cannot be opened also counts as 0, so a caller that expects 0 must know that
// the directory exists.
int CountEntries(const std::string &directory) {
  int count = 0;
  if (DIR *dir = ::opendir(directory.c_str())) {
    while (const dirent *entry = ::readdir(dir))
      count += std::string(entry->d_name) != "." && std::string(entry->d_name) != "..";
    ::closedir(dir);
  }
  return count;
}

class CommonFileUtilitiesTest : public Brinewright::Testing::TempDirTest {
protected:
  // A file whose name holds a blank and a single quote.
  std::string AwkwardFile(const std::string &content, const std::string &name = "it's a") const {
    return tmp.Write(name + " file.txt", content);
  }
  // Compresses a new file of that content in place; the path of the result.
  std::string Compressed(const std::string &program, const std::string &content) const {
    // The program's name goes into the file name, so gzip and bzip2 work on separate files, and
    // the single quote tests the quoting.
    const std::string path = AwkwardFile(content, program + "'s");
    // EXPECT is used because ASSERT cannot stand in a function that returns a value. The
    // compressor replaces the file with one that has its own extension, and -f lets it overwrite
    // an earlier result.
    EXPECT_TRUE(Utilities::RunCommand(program + " -f " + Utilities::QuotedFileName(path), true));
    return path + (program == "gzip" ? ".gz" : ".bz2");
  }
};

// Nothing can be escaped inside single quotes, so a quote in the name ends the quoted part, stands
// alone in double quotes, and a new part begins: a'b becomes 'a', "'" and 'b' without blanks
// between. Empty parts are left out, so a lone quote gives just "'", but an empty name still needs
// '' to remain an argument.
TEST(CommonFileUtilitiesQuoting, QuotedFileNameGivesOneShellWord) {
  const struct {
    const char *name;
    const char *quoted;
  } cases[] = {
      {"abc", "'abc'"}, {"a b", "'a b'"},         {"a'b", "'a'\"'\"'b'"},
      {"'", "\"'\""},   {"it's", "'it'\"'\"'s'"}, {"$(rm -rf x) `y` \\z", "'$(rm -rf x) `y` \\z'"},
      {"", "''"}, // still one (empty) word
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.quoted, Utilities::QuotedFileName(c.name)) << c.name;
}

TEST_F(CommonFileUtilitiesTest, QuotedNameReachesTheCommandUnchanged) {
  const std::string name = "a 'b' $c \"d\"";
  // printf repeats its format for each argument, so a name split into several words would show up
  // as several bars.
  const std::string output =
      Utilities::GetCmdOutput("printf '%s|' " + Utilities::QuotedFileName(name), true);
  EXPECT_EQ(name + "|", output);
}

TEST(CommonFileUtilitiesCommands, RunCommandReportsExitStatus) {
  EXPECT_TRUE(Utilities::RunCommand("true", false));
  EXPECT_FALSE(Utilities::RunCommand("exit 1", false));
  EXPECT_EQ("system() failed with exit status 1 for command: exit 1",
            ThrownText<std::runtime_error>([] { Utilities::RunCommand("exit 1", true); }));
  // $$ is the process number of the shell itself, which therefore dies by a signal and leaves no
  // exit status to report; hence the different message.
  EXPECT_FALSE(Utilities::RunCommand("kill -9 $$", false));
  EXPECT_EQ("system() exited abnormally for command: kill -9 $$",
            ThrownText<std::runtime_error>([] { Utilities::RunCommand("kill -9 $$", true); }));
}

TEST(CommonFileUtilitiesCommands, GetCmdOutputReturnsAllBytes) {
  // The exit status 3 is ignored even with the throwing flag. The length 4 is needed because the
  // expected text holds a null byte, at which a plain literal would end.
  EXPECT_EQ(std::string("a\0b\n", 4), Utilities::GetCmdOutput("printf 'a\\000b\\n'; exit 3", true));
  EXPECT_EQ("", Utilities::GetCmdOutput("true", false));
}

TEST_F(CommonFileUtilitiesTest, MakeFileCopyHandlesAwkwardNames) {
  const std::string source = AwkwardFile("content\n");
  const std::string destination = tmp.File("copy of 'it'");
  EXPECT_TRUE(Utilities::MakeFileCopy(source, destination, true));
  EXPECT_EQ("content\n", ReadFile(destination));
  // The destination still exists from the first copy, so only the missing source can make cp fail.
  EXPECT_FALSE(Utilities::MakeFileCopy(tmp.File("missing"), destination, false));
  EXPECT_NE(std::string::npos, ThrownText([&] {
                                 Utilities::MakeFileCopy(tmp.File("missing"), destination, true);
                               }).find("system() failed with exit status 1 for command: cp "));
}

TEST_F(CommonFileUtilitiesTest, DecompressFileOfPlainFileReturnsSource) {
  const std::string source = AwkwardFile("plain text\n");
  const std::string destination = tmp.Write("destination", "untouched");
  // For a file that is not compressed the result is the source's own name and the destination is
  // not written, so callers must go on with the returned name.
  EXPECT_EQ(source, Utilities::DecompressFile(source, destination, true));
  EXPECT_EQ("untouched", ReadFile(destination));
}

TEST_F(CommonFileUtilitiesTest, DecompressFileOfCompressedFiles) {
  for (const std::string program : {"gzip", "bzip2"}) {
    const std::string source = Compressed(program, "line one\nline two\n");
    const std::string destination = tmp.File("plain 'copy'");
    // The second pass finds the destination already there from the first and has to write over it.
    EXPECT_EQ(destination, Utilities::DecompressFile(source, destination, true)) << program;
    EXPECT_EQ("line one\nline two\n", ReadFile(destination)) << program;
  }
}

TEST_F(CommonFileUtilitiesTest, DecompressFileWithEmptyNameRunsNothing) {
  const std::string source = Compressed("gzip", "x");
  // An empty name on either side gives an empty result without an exception, even with the
  // throwing flag set.
  EXPECT_EQ("", Utilities::DecompressFile(source, "", true));
  EXPECT_EQ("", Utilities::DecompressFile("", tmp.File("d"), true));
  EXPECT_FALSE(Exists(tmp.File("d")));
}

TEST_F(CommonFileUtilitiesTest, DecompressFileOfDamagedArchiveFails) {
  // The length must be given because of the null byte in the middle; 12 is the 11 bytes written
  // out plus the literal's closing null.
  const std::string source = tmp.Write("bad.gz", std::string("\x1f\x8b\x08\x00garbage", 12));
  EXPECT_EQ("", Utilities::DecompressFile(source, tmp.File("out"), false));
  EXPECT_NE(std::string::npos, ThrownText([&] {
                                 Utilities::DecompressFile(source, tmp.File("out"), true);
                               }).find("system() failed with exit status"));
}

TEST_F(CommonFileUtilitiesTest, PlainTextFileReadsPrivateDecompressedCopies) {
  const std::string content = "a,b\nc,d\n";
  for (const std::string &source :
       {AwkwardFile(content), Compressed("gzip", content), Compressed("bzip2", content)}) {
    PlainTextFile file(source);
    ASSERT_TRUE(file.Initialize(true)) << source;
    // Even an uncompressed source is read from a private copy: the copy is what gets decompressed,
    // so the plain name can be the copy's but never the source's.
    EXPECT_NE(source, file.decompressed.plainName);
    EXPECT_NE(source, file.copy.tempName);
    std::string read((std::istreambuf_iterator<char>(file.stream)),
                     std::istreambuf_iterator<char>());
    EXPECT_EQ(content, read) << source;
  }
}

TEST_F(CommonFileUtilitiesTest, PlainTextFileOfMissingFileLeavesNoTemporaryFile) {
  const std::string temporaries = tmp.File("temporaries");
  ASSERT_EQ(0, ::mkdir(temporaries.c_str(), 0700));
  ScopedEnv redirect("TMPDIR", temporaries);
  {
    PlainTextFile file(tmp.File("missing"));
    EXPECT_FALSE(file.Initialize(false));
    EXPECT_EQ(2, CountEntries(temporaries)); // the copy's and the decompressed file's
  }
  // Leaving the block destroyed the object, which removes both files although Initialize had
  // failed.
  EXPECT_EQ(0, CountEntries(temporaries));
  PlainTextFile file(tmp.File("missing"));
  EXPECT_EQ("Failed to copy original file name (" + tmp.File("missing") + ") to temp file (" +
                file.copy.tempName + ")",
            ThrownText([&] { file.Initialize(true); }));
}

TEST_F(CommonFileUtilitiesTest, InitializeWithoutTemporaryFileFails) {
  const std::string source = AwkwardFile("x");
  // With TMPDIR naming a directory that does not exist every create fails. The constructors stay
  // silent about it and leave the name empty; only Initialize reports it.
  ScopedEnv redirect("TMPDIR", tmp.File("missing"));
  TempCopiedFile copy(source);
  EXPECT_EQ("", copy.tempName);
  EXPECT_FALSE(copy.Initialize(false));
  EXPECT_EQ("Failed to create temporary file", ThrownText([&] { copy.Initialize(true); }));
  DecompressedFile decompressed(source);
  EXPECT_EQ("Failed to create temporary file", ThrownText([&] { decompressed.Initialize(true); }));
}

// Fourteen digits, from year to second, are read from the position on. "x-20240131235959" has 16
// characters, so position 2 leaves 14 and position 3 only 13, which gives -1. Zero is a real
// result, the epoch itself, so callers must test for -1. A position beyond the end, 20 in a text
// of 14, also gives -1 instead of throwing.
TEST(DecodeTimestamp, DecodesUtcSecondsOrMinusOne) {
  const struct {
    const char *text;
    std::string::size_type position;
    long seconds;
  } cases[] = {
      {"x-20240131235959", 2, 1706745599},
      {"x-20240131235959", 3, -1}, // too short
      {"19700101000000", 0, 0},
      {"20380101000000", 0, 2145916800}, // the last time accepted
      {"20380101000001", 0, -1},
      {"19691231235959", 0, -1},
      {"20240229120000", 0, 1709208000}, // leap day
      {"20230229120000", 0, -1},         // no such day
      {"20241301000000", 0, -1},
      {"20240101240000", 0, -1},
      {"2024013123595x", 0, -1},
      {"2024-1-31 2359", 0, -1},
      {"", 0, -1},
      {"20240131235959", 20, -1},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.seconds, DecodeTimestamp(c.text, c.position)) << c.text << " @" << c.position;
}

} // namespace
