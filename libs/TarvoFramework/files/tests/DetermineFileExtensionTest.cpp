/*
 * Checks how the kind of a file or data block is found and turned into an extension. The table
 * tests feed in descriptions directly, without running a command; the fixture tests then make real
 * archives with the shell tools and check both file names and blocks of bytes. A block needs a
 * temporary file for the archive checks, which the last test shows by taking the temporary
 * directory away. What cannot be recognized, including a missing file, ends as ".BIN" or false,
 * not as an exception.
 */
#include "TarvoFramework/files/DetermineFileExtension.h"

#include "TarvoFramework/files/CommonFileUtilities.h"

#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/Scoped.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace Brinewright::TarvoFramework;
using Brinewright::Testing::ScopedEnv;
using Brinewright::Testing::ScopedWorkingDirectory;

namespace {

// Takes a std::string, not a bare pointer, so that null bytes inside archives survive.
ByteArray Bytes(const std::string &text) {
  return ByteArray(text.data(), text.size());
}

// The order of the checks matters. A description with both tar and a compression must give the
// combined extension, so that pair has to be tried before either word alone. Compression also has
// to win over text: "ASCII text (gzip compressed data" describes the content first but is a ".GZ".
TEST(DetermineFileExtensionTable, DescriptionToExtension) {
  const struct {
    const char *description;
    const char *extension;
  } cases[] = {
      {"", ".BIN"},
      {"data", ".BIN"},
      {"ELF 64-bit LSB executable", ".BIN"},
      {"POSIX tar archive (GNU) (gzip compressed data, from Unix)", ".TGZ"},
      {"POSIX tar archive (GNU) (bzip2 compressed data, block size = 900k)", ".TBZ"},
      {"tar lzma", ".TXZ"},
      {"POSIX tar archive (GNU) (XZ compressed data, checksum CRC64)", ".TXZ"},
      {"POSIX tar archive (GNU)", ".TAR"},
      {"gzip compressed data, from Unix", ".GZ"},
      {"ASCII text (gzip compressed data, was \"b\")", ".GZ"},
      {"bzip2 compressed data, block size = 900k", ".BZ2"},
      {"LZMA compressed data, streamed", ".XZ"},
      {"ASCII text (XZ compressed data, checksum CRC64)", ".XZ"},
      {"Zip archive data, at least v2.0 to extract", ".ZIP"},
      {"JPEG image data, JFIF standard 1.01", ".JPG"},
      {"GIF image data, version 89a, 1 x 1", ".GIF"},
      {"PNG image data, 8 x 8, 8-bit/color RGB", ".PNG"},
      {"TIFF image data, little-endian", ".TIF"},
      {"PC bitmap, Windows 3.x format", ".BMP"},
      {"Netpbm image data", ".IMG"},
      {"ASCII text", ".TXT"},
      {"UTF-8 Unicode text", ".TXT"},
      {"gzipped stuff", ".BIN"},     // whole tokens only
      {"GZIP compressed", ".GZ"},    // any letter case
      {"{gzip}", ".GZ"},             // braces separate
      {"ASCII\ntext", ".BIN"},       // a line end is no separator
      {"compressed text\n", ".BIN"}, // the last word keeps its line end
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.extension, DetermineFileExtensionFromFileCommandResult(c.description))
        << c.description;
}

TEST(DetermineFileExtensionTable, ScanForTokenIgnoresCase) {
  EXPECT_TRUE(ScanForToken({"a", "GzIp"}, "gzip"));
  EXPECT_FALSE(ScanForToken({"", "gzipped"}, "gzip"));
  // An empty list holds no token, not even the empty one.
  EXPECT_FALSE(ScanForToken({}, ""));
}

// Printable characters, tab, line feed, carriage return, form feed and vertical tab pass. A null
// byte, 0x7f or a byte above it fails the whole block, and so does an empty block, which has
// nothing to show that it is text.
TEST(DetermineFileExtensionAscii, DataBlocks) {
  EXPECT_FALSE(IsASCIIFormat(ByteArray()));
  EXPECT_TRUE(IsASCIIFormat(Bytes("\n")));
  EXPECT_TRUE(IsASCIIFormat(Bytes("Line one\r\n\tTwo ~\f\v")));
  EXPECT_FALSE(IsASCIIFormat(Bytes(std::string("a\0b", 3))));
  EXPECT_FALSE(IsASCIIFormat(Bytes("caf\xc3\xa9")));
  EXPECT_FALSE(IsASCIIFormat(Bytes("\x7f")));
}

class DetermineFileExtensionTest : public Brinewright::Testing::TempDirTest {
protected:
  // Runs a shell command in the test directory.
  void Shell(const std::string &command) const {
    // The cd happens in the child shell, so the test's own working directory stays as it is. A
    // failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(CommonFileUtilities::RunCommand(
        "cd " + CommonFileUtilities::QuotedFileName(tmp.Path()) + " && " + command, true));
  }
  std::string Read(const std::string &name) const {
    return Brinewright::Testing::ReadFile(tmp.File(name));
  }
};

TEST_F(DetermineFileExtensionTest, RealFiles) {
  tmp.Write("it's a text", "hello, world\n");
  tmp.Write("empty", "");
  tmp.Write("-binary", std::string("\x01\x02\x03\xff\x00", 5));
  // The text is first copied to "plain", so the archive commands need no quoting for their input.
  // The lzma results are expected under the same extensions as xz: ".XZ" alone and ".TXZ" around a
  // tar.
  Shell("cp \"it's a text\" plain && tar cf archive.tar plain"
        " && gzip -c plain > 'a b.gz' && bzip2 -c plain > c.bz2 && lzma -c plain > d.lzma"
        " && gzip -c archive.tar > e.tgz && bzip2 -c archive.tar > f.tbz"
        " && xz -c archive.tar > g.txz && lzma -c archive.tar > h.tlz");
  const struct {
    const char *name;
    const char *extension;
  } cases[] = {
      {"it's a text", ".TXT"}, {"empty", ".BIN"}, {"-binary", ".BIN"}, {"archive.tar", ".TAR"},
      {"a b.gz", ".GZ"},       {"c.bz2", ".BZ2"}, {"d.lzma", ".XZ"},   {"e.tgz", ".TGZ"},
      {"f.tbz", ".TBZ"},       {"g.txz", ".TXZ"}, {"h.tlz", ".TXZ"},   {"missing", ".BIN"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.extension, DetermineFileExtension(tmp.File(c.name))) << c.name;
}

TEST_F(DetermineFileExtensionTest, RelativeNameStartingWithDash) {
  tmp.Write("-text", "not an option\n");
  // The other tests pass full paths, where a dash is never the first character. Only a relative
  // name can be mistaken for an option, so the test has to move into the directory.
  const ScopedWorkingDirectory here(tmp.Path());
  // The explicit std::string selects the check of a file by name; the same function also takes a
  // block of data.
  EXPECT_EQ(".TXT", DetermineFileExtension(std::string("-text")));
  EXPECT_TRUE(IsASCIIFormat(std::string("-text")));
}

TEST_F(DetermineFileExtensionTest, RunFileCommandStripsTheName) {
  const std::string path = tmp.Write("a 'quoted' name", "text\n");
  // Only the name and its colon are stripped: the blank after them and the line end stay, so
  // callers must expect both. The flag switches to the MIME form.
  EXPECT_EQ(" ASCII text\n", DetermineFileExtensionDetail::RunFileCommand(path, false));
  EXPECT_EQ(" text/plain; charset=us-ascii\n",
            DetermineFileExtensionDetail::RunFileCommand(path, true));
}

TEST_F(DetermineFileExtensionTest, DataBlocks) {
  // Each compressor is told to keep its input with -k; without it gzip would remove "plain" and
  // the next command would find nothing.
  Shell("printf 'some text\\n' > plain && tar cf archive.tar plain && gzip -k plain"
        " && bzip2 -k plain && lzma -k plain");
  const ByteArray text = Bytes(Read("plain"));
  const ByteArray tar = Bytes(Read("archive.tar"));
  const ByteArray gz = Bytes(Read("plain.gz"));
  const ByteArray bz2 = Bytes(Read("plain.bz2"));
  const ByteArray lzma = Bytes(Read("plain.lzma"));

  EXPECT_EQ(".TXT", DetermineFileExtension(text));
  EXPECT_EQ(".GZ", DetermineFileExtension(gz));
  EXPECT_EQ(".BIN", DetermineFileExtension(ByteArray()));

  EXPECT_TRUE(IsValidGZip(gz));
  EXPECT_FALSE(IsValidGZip(text));
  // Without its last four bytes the data still begins like a good gzip file, so only a check that
  // reads to the end can refuse it.
  EXPECT_FALSE(IsValidGZip(ByteArray(gz.begin(), gz.end() - 4)));
  EXPECT_TRUE(IsValidBZip2(bz2));
  EXPECT_FALSE(IsValidBZip2(gz));
  EXPECT_TRUE(IsValidLZMA(lzma));
  EXPECT_FALSE(IsValidLZMA(bz2));
  EXPECT_TRUE(IsTarFormat(tar));
  EXPECT_FALSE(IsTarFormat(text));
}

TEST_F(DetermineFileExtensionTest, ChecksOnAwkwardFileNames) {
  // The name with the leading dash is made by redirection, where the shell takes it literally; as
  // an argument gzip would read it as options.
  Shell("printf 'x\\n' > \"it's\" && gzip -c \"it's\" > \"-it's.gz\" && tar cf 'a b.tar' \"it's\"");
  EXPECT_TRUE(IsValidGZip(tmp.File("-it's.gz")));
  EXPECT_TRUE(IsTarFormat(tmp.File("a b.tar")));
  EXPECT_FALSE(IsValidGZip(tmp.File("missing")));
  EXPECT_TRUE(IsASCIIFormat(tmp.File("it's")));
  EXPECT_FALSE(IsASCIIFormat(tmp.File("-it's.gz")));
  EXPECT_FALSE(IsASCIIFormat(tmp.File("missing")));
}

TEST_F(DetermineFileExtensionTest, DecompressLZMAAppends) {
  // "p" is kept because the last check below needs a file that is not compressed.
  Shell("printf 'payload' > p && lzma -k p && printf 'head:' > out");
  EXPECT_TRUE(DecompressLZMA(tmp.File("p.lzma"), tmp.File("out")));
  // The output is added after the bytes already there, so a caller that wants only the payload
  // must start with an empty or new file.
  EXPECT_EQ("head:payload", Read("out"));
  EXPECT_FALSE(DecompressLZMA(tmp.File("p"), tmp.File("out2")));
}

TEST_F(DetermineFileExtensionTest, WithoutTemporaryFileDataChecksFail) {
  Shell("printf 'x' > p && gzip p");
  const ByteArray gz = Bytes(Read("p.gz"));
  ScopedEnv redirect("TMPDIR", tmp.File("missing"));
  // The same kind of data passes when a temporary file can be made, so false here means "could not
  // be checked" as well as "not valid".
  EXPECT_FALSE(IsValidGZip(gz));
  EXPECT_FALSE(IsTarFormat(gz));
  EXPECT_EQ(".BIN", DetermineFileExtension(gz));
}

} // namespace
