/*
 * Fixes the rules by which a file name given by a caller becomes a path. The tests go from the
 * check of a bare name, through joining it to a configured directory, to refusing paths that lead
 * to the program's own files or their side files. The last test covers the choice of a name that
 * is not taken yet. Refusals are read as the text of a std::invalid_argument, and real files are
 * made only in temporary directories.
 */
#include "TarvoFramework/files/CallerFileName.h"

#include "TarvoTesting/TempDir.h"
#include "TarvoTesting/ThrownText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace Brinewright::TarvoFramework;
using Brinewright::Testing::TempDir;
using Brinewright::Testing::ThrownText;

namespace {

TEST(CallerFileNameTest, OnlyPlainNamesPass) {
  const struct {
    const char *name;
    bool plain;
  } cases[] = {{"data.csv", true}, {"a-b.txt", true}, {".hidden", true},          {"", false},
               {".", false},       {"..", false},     {"/etc/passwd", false},     {"../x", false},
               {"dir/x", false},   {"-rf", false},    {"--index-file=idx", false}};
  // The fault text is empty for an accepted name, so empty() is compared with the expected
  // verdict.
  for (const auto &c : cases)
    EXPECT_EQ(c.plain, PlainFileNameFault(c.name).empty()) << c.name;
}

TEST(CallerFileNameTest, NameLandsInTheConfiguredDirectory) {
  // A path without a slash has the empty directory, which joins to a name without adding a slash;
  // otherwise the closing slash is kept.
  EXPECT_EQ("", DirectoryOf("raw.csv"));
  EXPECT_EQ("/data/", DirectoryOf("/data/raw.csv"));
  EXPECT_EQ("/data/x.csv", CallerFilePath(DirectoryOf("/data/raw.csv"), "x.csv"));
  EXPECT_EQ("x.csv", CallerFilePath("", "x.csv"));
  EXPECT_EQ("file name must be a plain name, without a directory: /etc/passwd",
            ThrownText<std::invalid_argument>([] { CallerFilePath("/data", "/etc/passwd"); }));
  // A data path a peer gives is taken as it stands; a plain name still lands beside.
  EXPECT_EQ("/peer/x.csv", CallerDataPath("/data/", "/peer/x.csv"));
  // A slash anywhere makes the value a path, even a relative one, so it is not joined to "/data/".
  EXPECT_EQ("../x.csv", CallerDataPath("/data/", "../x.csv"));
  EXPECT_EQ("/data/x.csv", CallerDataPath("/data/", "x.csv"));
  // The leading dash is refused here too, although paths are let through.
  EXPECT_EQ("file name must not start with \"-\": -x",
            ThrownText<std::invalid_argument>([] { CallerDataPath("/data/", "-x"); }));
}

TEST(CallerFileNameTest, OwnFilesAreNeverATargetWhateverTheSpelling) {
  TempDir dir;
  const std::string settings = dir.Write("Prog-config.xml", "<x/>");
  // The empty entry stands for no file and must not disturb the comparison. state.rec is listed
  // but never created, so the refusal cannot depend on the file being there.
  const std::vector<std::string> own = {"", settings, dir.Path() + "/state.rec"};
  EXPECT_NE("(nothing thrown)", ThrownText<std::invalid_argument>([&] {
              CallerFilePath(dir.Path() + "/", "Prog-config.xml", own);
            }));
  EXPECT_NE("(nothing thrown)", ThrownText<std::invalid_argument>([&] {
              // "sub" does not exist either; the path still has to reduce to the same directory.
              CallerFilePath(dir.Path() + "/./sub/..", "state.rec", own);
            }));
  // Through a relative directory, from the working directory.
  const std::filesystem::path before = std::filesystem::current_path();
  // The working directory belongs to the whole process, so the thrown text is only stored here and
  // checked once the old directory is back.
  std::filesystem::current_path(dir.Path());
  const std::string thrown =
      ThrownText<std::invalid_argument>([&] { CallerFilePath("", "Prog-config.xml", own); });
  std::filesystem::current_path(before);
  EXPECT_EQ("file name names one of the program's own files: Prog-config.xml", thrown);
  EXPECT_EQ(dir.Path() + "/other.xml", CallerFilePath(dir.Path(), "other.xml", own));
  EXPECT_NE("(nothing thrown)", ThrownText<std::invalid_argument>([&] {
              CallerDataPath("/elsewhere/", dir.Path() + "/sub/../state.rec", own);
            }));
}

TEST(CallerFileNameTest, SideFilesOfOwnFilesAreOwnFilesToo) {
  TempDir dir;
  const std::vector<std::string> own = {dir.File("Prog-config.xml"), dir.File("state.rec")};
  // An own name followed by "." or "~" is a side file. "state.record" also begins with "state.rec"
  // but goes on with a letter, so it passes, as does "Prog-config.md5", which lacks the ".xml".
  const struct {
    const char *name;
    bool own;
  } cases[] = {{"Prog-config.xml.md5", true},    {"Prog-config.xml.upgraded", true},
               {"state.rec.tmp123-0", true},     {"state.rec~", true},
               {"Prog-config.xml.loaded", true}, {"Prog-config.xmlx", false},
               {"Prog-config.md5", false},       {"state.record", false},
               {"other.xml.md5", false}};
  for (const auto &c : cases) {
    const std::string thrown =
        ThrownText<std::invalid_argument>([&] { CallerFilePath(dir.Path(), c.name, own); });
    // The whole text is compared, so a refusal for another reason does not count as a match.
    EXPECT_EQ(c.own,
              thrown == std::string("file name names one of the program's own files: ") + c.name)
        << c.name << ": " << thrown;
  }
}

TEST(CallerFileNameTest, UnusedNameAddsASuffixBeforeTheExtensions) {
  TempDir dir;
  const std::string first = dir.File("roll_20261218_103000.tar.bz2");
  EXPECT_EQ(first, UnusedFileName(first));
  dir.Write("roll_20261218_103000.tar.bz2", "a");
  // The number goes before the first dot of ".tar.bz2", not before the last, so the double
  // extension stays whole.
  EXPECT_EQ(dir.File("roll_20261218_103000-1.tar.bz2"), UnusedFileName(first));
  dir.Write("roll_20261218_103000-1.tar.bz2", "b");
  EXPECT_EQ(dir.File("roll_20261218_103000-2.tar.bz2"), UnusedFileName(first));
  dir.Write("plain", "c");
  EXPECT_EQ(dir.File("plain-1"), UnusedFileName(dir.File("plain")));
}

} // namespace
