/*
 * Tests how settings objects are saved to and loaded from boost XML files, and how MD5 side files
 * guard them. Many load tests take the text that BoostXmlDetail::Render gives for an object,
 * change one piece of it, write it to a temporary directory and load it; they then check the
 * values read, or the wording of the exception, and often whether an ".upgraded" file appeared.
 * The MD5 tests check results and side files, partly against the md5sum program itself. The sample
 * classes have fixed defaults, which tell an untouched object from a loaded one.
 */
#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"
#include "TarvoFramework/settings/SerializeBooleanText.h"

#include "TarvoTesting/ChildProcess.h"
#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/Scoped.h"
#include "TarvoTesting/ThrownText.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/replace.hpp>
#include <boost/archive/archive_exception.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/vector.hpp>
#include <boost/serialization/version.hpp>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gmock/gmock.h>
#include <map>
#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace Brinewright::TarvoFramework;
using namespace Brinewright::Testing;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// A settings class whose version 1 added "ratio".
struct SampleSettings {
  // These defaults are repeated as literals in the tests, both as expected values and as text to
  // replace, such as "<count>7</count>". A changed default has to be changed there too, or a
  // replacement finds nothing and the file loads as it was.
  int count = 7;
  std::string name = "sample";
  double ratio = 0.5;

  template <class Archive> void serialize(Archive &archive, const unsigned int version) {
    archive &BOOST_SERIALIZATION_NVP(count) & BOOST_SERIALIZATION_NVP(name);
    // On a load, version is the number stored in the file. A version 0 file has no <ratio>, so the
    // member is not read and keeps its 0.5.
    if (version >= 1)
      archive &BOOST_SERIALIZATION_NVP(ratio);
  }
  void Save(const std::string &fileName) const { SaveBoostXml(fileName, *this); }
  void Load(const std::string &fileName) { LoadBoostXml(fileName, *this, true); }
};

// The same settings as an older program wrote them.
struct SampleSettingsV0 {
  // This class has no BOOST_CLASS_VERSION, so its files carry version 0. The values 3 and "old"
  // differ from the defaults of SampleSettings, so a test can tell that they came from the file.
  int count = 3;
  std::string name = "old";

  template <class Archive> void serialize(Archive &archive, const unsigned int) {
    archive &BOOST_SERIALIZATION_NVP(count) & BOOST_SERIALIZATION_NVP(name);
  }
  void Save(const std::string &fileName) const { SaveBoostXml(fileName, *this); }
};

// A class with an MD5 side file: Save(file, bool).
struct CheckedSettings {
  int value = 11;

  template <class Archive> void serialize(Archive &archive, const unsigned int) {
    archive &BOOST_SERIALIZATION_NVP(value);
  }
  void Save(const std::string &fileName, bool withMd5) const {
    // The save has to come first, because the digest is taken from the file on disk.
    SaveBoostXml(fileName, *this);
    if (withMd5)
      CreateBoostXmlMD5(fileName, true);
  }
};

// A nested class of numbers alone, so that the archive reads one element's value in place
// of another's without a complaint about the value.
struct LinkLayout {
  unsigned linkCheckSeconds = 3;
  unsigned publishQueueLimit = 1000;
  unsigned publishTimeoutSeconds = 20;

  template <class Archive> void serialize(Archive &archive, const unsigned int) {
    archive &BOOST_SERIALIZATION_NVP(linkCheckSeconds) &
        BOOST_SERIALIZATION_NVP(publishQueueLimit) & BOOST_SERIALIZATION_NVP(publishTimeoutSeconds);
  }
};

// Names of different lengths, as hand-edited files mix them up; version 1 dropped "legacy".
struct LayoutSettings {
  int id = 1;
  int killTimeSeconds = 10;
  std::vector<int> limits;
  LinkLayout link;

  template <class Archive> void serialize(Archive &archive, const unsigned int version) {
    archive &BOOST_SERIALIZATION_NVP(id);
    // The archive reads elements strictly in sequence, so the dropped element still has to be read
    // from a version 0 file, here into a local that is thrown away. Without it the number in
    // <legacy> would be taken for killTimeSeconds. A save passes the current version 1 and so
    // never writes it.
    if (version == 0) {
      int legacy = 0;
      archive &BOOST_SERIALIZATION_NVP(legacy);
    }
    archive &BOOST_SERIALIZATION_NVP(killTimeSeconds) & BOOST_SERIALIZATION_NVP(limits) &
        BOOST_SERIALIZATION_NVP(link);
  }
};

} // namespace

// The macro specializes a template in boost's own namespace, so it has to stand outside the
// unnamed namespace, which is closed for it and opened again below. It also has to come before the
// first save or load of these classes, which would otherwise use version 0.
BOOST_CLASS_VERSION(SampleSettings, 1)
BOOST_CLASS_VERSION(LayoutSettings, 1)

namespace {

// A file that is written anew beside the old one and renamed over it has another inode. Equal
// inodes before and after a load therefore show that the file was not replaced in that way.
ino_t Inode(const std::string &path) {
  struct stat info;
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_ino;
}

class LoadSaveBoostXmlTest : public TempDirTest {};

TEST_F(LoadSaveBoostXmlTest, SavedFileIsAnArchiveWithRootlevelAndLoadsBack) {
  const std::string file = tmp.File("settings.xml");
  SampleSettings saved;
  saved.count = -12;
  // Holds characters with a meaning in XML markup, so the round trip works only if they are
  // escaped on saving and restored on loading.
  saved.name = "a <b> & 'c'";
  // 2.25 has an exact binary form, and so the comparison after loading can be for equality.
  saved.ratio = 2.25;
  SaveBoostXml(file, saved);
  const std::string text = ReadFile(file);
  EXPECT_THAT(text, StartsWith("<?xml version=\"1.0\""));
  EXPECT_THAT(text, HasSubstr("<!DOCTYPE boost_serialization>"));
  // The version here is the one given by BOOST_CLASS_VERSION; a load hands it back to serialize,
  // which decides by it whether <ratio> is read.
  EXPECT_THAT(text, HasSubstr("<rootlevel class_id=\"0\" tracking_level=\"0\" version=\"1\">"));
  EXPECT_THAT(text, HasSubstr("<count>-12</count>"));

  SampleSettings loaded;
  LoadBoostXml(file, loaded, true);
  EXPECT_EQ(loaded.count, -12);
  EXPECT_EQ(loaded.name, saved.name);
  EXPECT_EQ(loaded.ratio, 2.25);
  EXPECT_FALSE(std::filesystem::exists(file + ".upgraded"));
  // Nothing but the file itself is left in the directory.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.Path()), {}), 1);
}

TEST_F(LoadSaveBoostXmlTest, MissingFileFailsAndCreatesNothing) {
  const std::string file = tmp.File("missing.xml");
  SampleSettings settings;
  // Only std::invalid_argument is caught, so an exception of another type fails the test as well.
  // The message has to hold the system's reason, not just the file name.
  try {
    LoadBoostXml(file, settings, true);
    FAIL() << "no exception";
  } catch (const std::invalid_argument &e) {
    EXPECT_THAT(e.what(), StartsWith("Load<"));
    EXPECT_THAT(e.what(), HasSubstr("> could not read the size for '" + file +
                                    "': No such file or directory"));
  }
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(std::filesystem::exists(file + ".upgraded"));
}

TEST_F(LoadSaveBoostXmlTest, EmptyFileReceivesTheDefaultsAndNoUpgrade) {
  const std::string file = tmp.Write("empty.xml", "");
  SampleSettings settings;
  // Differs from the default 7, so the check after the load shows that an empty file resets the
  // object rather than leaving what it held.
  settings.count = 99;
  LoadBoostXml(file, settings, true);
  EXPECT_EQ(settings.count, 7);
  EXPECT_EQ(settings.name, "sample");
  EXPECT_EQ(ReadFile(file), BoostXmlDetail::Render(SampleSettings()));
  EXPECT_FALSE(std::filesystem::exists(file + ".upgraded"));
}

TEST_F(LoadSaveBoostXmlTest, EmptyFileOfAnMd5ClassIsSavedWithoutSideFile) {
  const std::string file = tmp.Write("checked.xml", "");
  // This class offers only the Save with a flag, which writes a side file when the flag is true.
  // The missing ".md5" shows that filling the empty file with the defaults did not write one.
  CheckedSettings settings;
  LoadBoostXml(file, settings, true);
  EXPECT_EQ(settings.value, 11);
  EXPECT_FALSE(std::filesystem::exists(file + ".md5"));
}

TEST_F(LoadSaveBoostXmlTest, CurrentRenderingWithBlanksAroundWritesNoUpgrade) {
  // Blank space before and after the archive does not make a file count as outdated: only a
  // difference in the rendering itself calls for an upgrade file.
  const std::string file =
      tmp.Write("current.xml", "\n  " + BoostXmlDetail::Render(SampleSettings()) + "\n\n");
  SampleSettings settings;
  LoadBoostXml(file, settings, true);
  EXPECT_FALSE(std::filesystem::exists(file + ".upgraded"));
}

TEST_F(LoadSaveBoostXmlTest, OlderLayoutLeavesFileAndWritesUpgradeOnce) {
  const std::string file = tmp.File("old.xml");
  SampleSettingsV0().Save(file);
  const std::string original = ReadFile(file);

  SampleSettings settings;
  LoadBoostXml(file, settings, true);
  EXPECT_EQ(settings.count, 3);
  EXPECT_EQ(settings.name, "old");
  // The old file says nothing about ratio, so this is the default of the object passed in, and it
  // is also what the upgrade file then holds.
  EXPECT_EQ(settings.ratio, 0.5);
  EXPECT_EQ(ReadFile(file), original);
  const std::string upgraded = file + ".upgraded";
  ASSERT_TRUE(std::filesystem::exists(upgraded));
  EXPECT_EQ(ReadFile(upgraded), BoostXmlDetail::Render(settings));
  // boost writes a double in scientific notation, so 0.5 appears as 5.0... with the exponent -01.
  EXPECT_THAT(ReadFile(upgraded), HasSubstr("<ratio>5.0"));

  // A second load finds the rendering already there and leaves the upgrade file alone.
  const ino_t before = Inode(upgraded);
  SampleSettings again;
  LoadBoostXml(file, again, true);
  EXPECT_EQ(Inode(upgraded), before);

  // A stale upgrade file is replaced.
  tmp.Write("old.xml.upgraded", "stale");
  LoadBoostXml(file, again, true);
  EXPECT_EQ(ReadFile(upgraded), BoostXmlDetail::Render(settings));
}

TEST_F(LoadSaveBoostXmlTest, UpgradeFlagOffNeverTouchesTheUpgradeFile) {
  const std::string file = tmp.File("old.xml");
  SampleSettingsV0().Save(file);
  // Text that is no rendering at all: with the flag on it would be replaced, as the test above
  // shows for a stale file. Finding it unchanged proves that the file is neither rewritten nor
  // removed.
  tmp.Write("old.xml.upgraded", "left alone");
  SampleSettings settings;
  LoadBoostXml(file, settings, false);
  EXPECT_EQ(settings.count, 3);
  EXPECT_EQ(ReadFile(file + ".upgraded"), "left alone");
}

TEST_F(LoadSaveBoostXmlTest, UpgradeGoesToTheNamedFile) {
  const std::string file = tmp.File("old.xml");
  SampleSettingsV0().Save(file);
  SampleSettings settings;
  // The named file takes the place of the default name, the settings file's name plus ".upgraded",
  // rather than being written in addition to it. That is why both paths are checked.
  LoadBoostXml(file, settings, tmp.File("elsewhere.xml"), true);
  EXPECT_TRUE(std::filesystem::exists(tmp.File("elsewhere.xml")));
  EXPECT_FALSE(std::filesystem::exists(file + ".upgraded"));
}

TEST_F(LoadSaveBoostXmlTest, MalformedFilesThrowTheArchiveError) {
  // Three ways to be no archive: text without markup, well-formed XML with a foreign root element,
  // and the current rendering cut to its first 200 characters, which leaves elements unclosed. In
  // none of them may the load rewrite the file, although an empty file is filled with the
  // defaults.
  for (const std::string &text :
       {std::string("this is not xml"), std::string("<?xml version=\"1.0\"?><a></a>"),
        BoostXmlDetail::Render(SampleSettings()).substr(0, 200)}) {
    const std::string file = tmp.Write("bad.xml", text);
    SampleSettings settings;
    EXPECT_THROW(LoadBoostXml(file, settings, true), std::exception) << text;
    EXPECT_EQ(ReadFile(file), text);
    EXPECT_FALSE(std::filesystem::exists(file + ".upgraded"));
  }
}

// What the archive would read in another place than it stands is refused before the
// archive reads it, with the file and the element named; an element that is missing or
// unknown is told as such where the archive stumbles on it, never as the tag mismatch the
// archive meets.
TEST_F(LoadSaveBoostXmlTest, ElementsOutOfOrderAreRefusedByName) {
  LayoutSettings saved;
  // Three different items, so the rendering has <count>3</count> and a replacement aimed at
  // <item>6</item> hits just one element.
  saved.limits = {4, 5, 6};
  const std::string canonical = BoostXmlDetail::Render(saved);
  const std::string idLine = "<id>1</id>";
  const std::string killLine = "<killTimeSeconds>10</killTimeSeconds>";
  // Cuts the first match of the pattern out of the rendering. The patterns begin with \s* so that
  // the line break and indentation before the element go with it. The check inside catches a
  // pattern that no longer matches, which would leave a valid file and make the case fail for a
  // misleading reason.
  const auto without = [&canonical](const std::string &pattern) {
    const std::string text = std::regex_replace(canonical, std::regex(pattern), "",
                                                std::regex_constants::format_first_only);
    EXPECT_NE(text, canonical) << pattern;
    return text;
  };
  const std::string killLineNumber = std::to_string(
      1 + std::count(canonical.begin(),
                     canonical.begin() + static_cast<std::ptrdiff_t>(canonical.find(killLine)),
                     '\n'));
  struct Case {
    std::string name;
    std::string text;
    std::string message;
    // An empty text is found in every string, so cases that leave this out pass the second check
    // without effect.
    std::string alsoSaid = "";
  };
  // The message for an element out of order names the one it should have preceded, not its
  // neighbour. In the collection case <count> is put right behind <item>6</item>, yet the text
  // speaks of <item_version>, which follows <count> in the rendering. Missing elements are placed
  // by the sibling before them, or by the start of the parent when there is none.
  const Case cases[] = {
      {"longer name first",
       boost::algorithm::replace_first_copy(
           boost::algorithm::replace_first_copy(canonical, idLine, "@@"), killLine,
           killLine + idLine),
       "element <id> in boost_serialization/rootlevel stands after <killTimeSeconds>"},
      {"collection before its count",
       boost::algorithm::replace_first_copy(
           boost::algorithm::replace_first_copy(canonical, "<count>3</count>", ""),
           "<item>6</item>", "<item>6</item><count>3</count>"),
       "element <count> in boost_serialization/rootlevel/limits stands after <item_version>"},
      {"not XML", "<boost_serialization><rootlevel>", "the file is not XML: "},
      {"not XML, placed by line",
       boost::algorithm::replace_first_copy(canonical, killLine, "<killTimeSeconds>10</killTime>"),
       "the file is not XML: Start-end tags mismatch at offset ",
       " (line " + killLineNumber + ", column "},
      // Unknown to the layout check: the archive meets it where it expects "id", and the
      // error names the unknown element, not the one expected there.
      {"longer unknown name in place of a known one",
       boost::algorithm::replace_first_copy(canonical, idLine,
                                            "<identifierOfTheProgram>1</identifierOfTheProgram>"),
       "element <identifierOfTheProgram> in boost_serialization/rootlevel is not a setting this "
       "program knows: check its spelling"},
      // Missing: the archive reads the next element in its place, or the end of its parent.
      {"missing in the middle of a nested class",
       without("\\s*<publishQueueLimit>1000</publishQueueLimit>"),
       "element <publishQueueLimit> in boost_serialization/rootlevel/link is missing (after "
       "<linkCheckSeconds>)"},
      {"missing first of a nested class", without("\\s*<linkCheckSeconds>3</linkCheckSeconds>"),
       "element <linkCheckSeconds> in boost_serialization/rootlevel/link is missing (at the start "
       "of <link>)"},
      {"missing last of a nested class",
       without("\\s*<publishTimeoutSeconds>20</publishTimeoutSeconds>"),
       "element <publishTimeoutSeconds> in boost_serialization/rootlevel/link is missing (after "
       "<publishQueueLimit>)"},
      {"missing first of the file", without("\\s*<id>1</id>"),
       "element <id> in boost_serialization/rootlevel is missing (at the start of <rootlevel>)"},
      {"missing collection", without("\\s*<limits>[\\s\\S]*?</limits>"),
       "element <limits> in boost_serialization/rootlevel is missing (after <killTimeSeconds>)"},
      {"missing last of the file", without("\\s*<link [\\s\\S]*?</link>"),
       "element <link> in boost_serialization/rootlevel is missing (after <limits>)"},
      // A misspelt name is both: the unknown one and the one it stands for.
      {"misspelt in a nested class",
       boost::algorithm::replace_all_copy(canonical, "publishQueueLimit>", "publishQueueLimt>"),
       "element <publishQueueLimt> in boost_serialization/rootlevel/link, after "
       "<linkCheckSeconds>, is not a setting this program knows: check its spelling"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = tmp.Write("layout.xml", c.text);
    LayoutSettings loaded;
    try {
      LoadBoostXml(file, loaded, true);
      ADD_FAILURE() << "loaded";
    } catch (const std::runtime_error &e) {
      EXPECT_THAT(e.what(), StartsWith("Load<"));
      EXPECT_THAT(e.what(), HasSubstr("LayoutSettings> could not read '" + file + "': "));
      EXPECT_THAT(e.what(), HasSubstr(c.message));
      EXPECT_THAT(e.what(), HasSubstr(c.alsoSaid));
      // boost words its tag error "XML start/end tag mismatch - " and the name. The pattern
      // includes the dash, so it does not hit the wanted text "Start-end tags mismatch at offset"
      // of the case placed by line.
      EXPECT_THAT(e.what(), ::testing::Not(HasSubstr("mismatch - ")));
    }
    EXPECT_FALSE(std::filesystem::exists(file + ".upgraded"));
  }
}

TEST_F(LoadSaveBoostXmlTest, LayoutCheckKeepsOlderVersionsAndCollections) {
  LayoutSettings saved;
  // Four items against the empty default list: repeated <item> elements must not be taken for
  // elements out of order or unknown ones.
  saved.limits = {4, 5, 6, 7};
  const std::string file = tmp.Write("layout.xml", BoostXmlDetail::Render(saved));
  LayoutSettings loaded;
  LoadBoostXml(file, loaded, true);
  EXPECT_EQ(loaded.limits, saved.limits);

  // Version 0 held "legacy", which the current layout does not know.
  std::string old = BoostXmlDetail::Render(LayoutSettings());
  // The closing quote is part of the pattern, so version="1.0" in the XML declaration is passed
  // over and the first match is the attribute of <rootlevel>.
  boost::algorithm::replace_first(old, "version=\"1\"", "version=\"0\"");
  // <legacy> goes where serialize reads it for version 0, between id and killTimeSeconds. The 3
  // shows that the file was read, and the 10 below that the 9 was not taken for the next number.
  boost::algorithm::replace_first(old, "<id>1</id>", "<id>3</id><legacy>9</legacy>");
  tmp.Write("old.xml", old);
  LoadBoostXml(tmp.File("old.xml"), loaded, true);
  EXPECT_EQ(loaded.id, 3);
  EXPECT_EQ(loaded.killTimeSeconds, 10);
}

// The archive's own failures name the file, the element and their reason, never a stale
// errno.
TEST_F(LoadSaveBoostXmlTest, UnreadableValuesNameTheFileAndTheElement) {
  struct Case {
    const char *name;
    const char *from;
    const char *to;
    const char *reason;
  };
  // Two sources give the place. A refused value is placed by the archive's own path, which starts
  // at rootlevel, the first name passed to load_start. A misnamed or missing element is placed in
  // the XML tree, which starts at boost_serialization.
  const Case cases[] = {
      {"NotANumber", "<count>7</count>", "<count>many</count>",
       "element rootlevel/count: the value \"many\" is not a whole number from -2147483648 to "
       "2147483647"},
      {"MisnamedElement", "<name>sample</name>", "<nam>sample</nam>",
       "element <nam> in boost_serialization/rootlevel, after <count>, is not a setting this "
       "program knows: check its spelling"},
      // The archive reads the next element's text as the missing number.
      {"MissingElement", "<count>7</count>", "",
       "element <count> in boost_serialization/rootlevel is missing (at the start of "
       "<rootlevel>): add it there"},
  };
  for (const Case &c : cases) {
    const std::string file = tmp.Write(std::string(c.name) + ".xml",
                                       boost::algorithm::replace_first_copy(
                                           BoostXmlDetail::Render(SampleSettings()), c.from, c.to));
    // Plants the error whose system text is "No such file or directory", so the last check in the
    // loop catches a message built from an errno that has nothing to do with this load.
    errno = ENOENT;
    SampleSettings settings;
    try {
      LoadBoostXml(file, settings, true);
      ADD_FAILURE() << c.name << ": loaded";
    } catch (const std::runtime_error &e) {
      EXPECT_THAT(e.what(), HasSubstr("SampleSettings> could not read '" + file + "': " + c.reason))
          << c.name;
      EXPECT_THAT(e.what(), ::testing::Not(HasSubstr("No such file"))) << c.name;
    }
  }
}

// One element of every integer width a settings class holds, inside a nested class so that
// the path is checked too, and a boolean in words.
struct Numbers {
  // boost writes the char types as numbers in text archives, so 1 stands in the file as "1" and
  // not as the character with that code.
  unsigned char boardID = 1;
  signed char offset = 0;
  unsigned short port = 2;
  short level = 0;
  unsigned seconds = 3;
  int delta = 0;
  unsigned long long total = 4;
  long long big = 0;
  bool enabled = true;

  template <class Archive> void serialize(Archive &archive, const unsigned int) {
    archive &BOOST_SERIALIZATION_NVP(boardID) & BOOST_SERIALIZATION_NVP(offset) &
        BOOST_SERIALIZATION_NVP(port) & BOOST_SERIALIZATION_NVP(level) &
        BOOST_SERIALIZATION_NVP(seconds) & BOOST_SERIALIZATION_NVP(delta) &
        BOOST_SERIALIZATION_NVP(total) & BOOST_SERIALIZATION_NVP(big);
    // Stored as a word: the default gives <enabled>true</enabled>, whereas a plain bool is written
    // as 0 or 1.
    SerializeBooleanText(archive, "enabled", enabled);
  }
};

struct NumberSettings {
  Numbers numbers;
  template <class Archive> void serialize(Archive &archive, const unsigned int) {
    archive &BOOST_SERIALIZATION_NVP(numbers);
  }
};

// A number is read whole and within its type: never wrapped, never cut to its low bits.
TEST_F(LoadSaveBoostXmlTest, NumbersOutsideTheirTypeAreRefusedWithTheRange) {
  struct Case {
    const char *element;
    const char *text;
    const char *range; // empty: loads, as the value below
    // A long double lets one column hold negative numbers as well as 18446744073709551615.
    long double value;
  };
  // Where a limit is tested, the number just outside is refused and, for several types, the limit
  // itself loads. 65536 fits the wide type that LoadInteger parses into and fails the comparison
  // with 65535; 18446744073709551616 already overflows the wide type and fails in from_chars.
  // "0x10" and "2.5" parse as 0 and 2 but leave characters over, and "-0" is refused because
  // from_chars takes no minus sign for an unsigned type. " 8 " loads because ValueText strips the
  // blanks.
  const Case cases[] = {
      {"boardID", "300", "0 to 255", 0},
      {"boardID", "-1", "0 to 255", 0},
      {"boardID", "255", "", 255},
      {"offset", "128", "-128 to 127", 0},
      {"offset", "-128", "", -128},
      {"port", "65536", "0 to 65535", 0},
      {"port", "-2", "0 to 65535", 0},
      {"level", "-32769", "-32768 to 32767", 0},
      {"seconds", "-1", "0 to 4294967295", 0},
      {"seconds", "4294967296", "0 to 4294967295", 0},
      {"seconds", "+-1", "0 to 4294967295", 0},
      {"seconds", "-0", "0 to 4294967295", 0},
      {"seconds", "0x10", "0 to 4294967295", 0},
      {"seconds", "2.5", "0 to 4294967295", 0},
      {"seconds", "", "0 to 4294967295", 0},
      {"seconds", "4294967295", "", 4294967295.0L},
      {"seconds", "+7", "", 7},
      {"seconds", " 8 ", "", 8},
      {"delta", "2147483648", "-2147483648 to 2147483647", 0},
      {"delta", "-2147483648", "", -2147483648.0L},
      {"total", "-1", "0 to 18446744073709551615", 0},
      {"total", "18446744073709551616", "0 to 18446744073709551615", 0},
      {"total", "18446744073709551615", "", 18446744073709551615.0L},
      {"big", "9223372036854775808", "-9223372036854775808 to 9223372036854775807", 0},
  };
  const std::string defaults = BoostXmlDetail::Render(NumberSettings());
  int n = 0;
  for (const Case &c : cases) {
    const std::string open = std::string("<") + c.element + ">";
    std::string text = defaults;
    const std::size_t from = text.find(open) + open.size();
    // Replaces what stands between the opening tag and the next "<", whatever the default is: for
    // boardID the "1" becomes "300". The tags stay as they are, so only the value can be at fault.
    text.replace(from, text.find('<', from) - from, c.text);
    const std::string file = tmp.Write("numbers-" + std::to_string(++n) + ".xml", text);
    const std::string what = std::string(c.element) + " \"" + c.text + "\"";
    NumberSettings settings;
    // Both outcomes are checked against the same column: a load is right only when range is empty,
    // a refusal only when it is not. A case that goes the wrong way therefore fails in either
    // branch.
    try {
      LoadBoostXml(file, settings, false);
      EXPECT_STREQ(c.range, "") << what << ": loaded";
      const Numbers &v = settings.numbers;
      const std::map<std::string, long double> loaded = {
          {"boardID", v.boardID}, {"offset", v.offset}, {"port", v.port},   {"level", v.level},
          {"seconds", v.seconds}, {"delta", v.delta},   {"total", v.total}, {"big", v.big}};
      EXPECT_EQ(loaded.at(c.element), c.value) << what;
    } catch (const std::runtime_error &e) {
      EXPECT_STRNE(c.range, "") << what << ": " << e.what();
      EXPECT_THAT(e.what(), HasSubstr("could not read '" + file + "': element rootlevel/numbers/" +
                                      c.element + ": the value \"" + c.text +
                                      "\" is not a whole number from " + c.range))
          << what;
    }
  }
}

// A 0/1 setting, as boost writes a bool, inside a nested class.
struct SwitchSettings {
  struct Switch {
    bool receiveEnable = false;
    template <class Archive> void serialize(Archive &archive, const unsigned int) {
      archive &BOOST_SERIALIZATION_NVP(receiveEnable);
    }
  } numbers;
  template <class Archive> void serialize(Archive &archive, const unsigned int) {
    archive &BOOST_SERIALIZATION_NVP(numbers);
  }
};

// A bool is written 0 or 1: anything else is refused with what to write.
TEST_F(LoadSaveBoostXmlTest, ASwitchTakesOnly0Or1) {
  struct Case {
    const char *text;
    bool refused;
    bool value;
  };
  // The text is compared as text once the blanks are stripped, not as a number. So " 1 " loads,
  // while "01" is refused although it equals 1, and "-1" is refused here although
  // SerializeBooleanText takes it.
  const Case cases[] = {
      {"0", false, false},  {"1", false, true},  {" 1 ", false, true},
      {"yes", true, false}, {"2", true, false},  {"true", true, false},
      {"", true, false},    {"-1", true, false}, {"01", true, false},
  };
  SwitchSettings defaults;
  // Makes the rendering contain a 1, the text the cases replace. The assertion below stops the
  // test if it is not there, since the replacements would then change nothing.
  defaults.numbers.receiveEnable = true;
  const std::string written = BoostXmlDetail::Render(defaults);
  ASSERT_THAT(written, HasSubstr("<receiveEnable>1</receiveEnable>"));
  int n = 0;
  for (const Case &c : cases) {
    const std::string file =
        tmp.Write("switch-" + std::to_string(++n) + ".xml",
                  boost::algorithm::replace_first_copy(
                      written, "<receiveEnable>1<", std::string("<receiveEnable>") + c.text + "<"));
    SwitchSettings settings;
    // Starts from the opposite of the expected value, so a load that leaves the member alone does
    // not pass for a correct one.
    settings.numbers.receiveEnable = !c.value;
    try {
      LoadBoostXml(file, settings, false);
      EXPECT_FALSE(c.refused) << "\"" << c.text << "\" loaded";
      EXPECT_EQ(settings.numbers.receiveEnable, c.value) << c.text;
    } catch (const std::runtime_error &e) {
      EXPECT_TRUE(c.refused) << c.text << ": " << e.what();
      EXPECT_THAT(e.what(), HasSubstr("could not read '" + file +
                                      "': element rootlevel/numbers/receiveEnable: the value \"" +
                                      c.text + "\" must be 0 (off) or 1 (on)"));
    }
  }
}

// A boolean in words that is none of them is named as any other value.
TEST_F(LoadSaveBoostXmlTest, ABooleanThatIsNoWordNamesTheFileAndTheElement) {
  // enabled goes through SerializeBooleanText, so the message lists the accepted words instead of
  // the 0 or 1 of a plain bool. File and element are named in the same form as for a refused
  // number.
  const std::string file = tmp.Write(
      "maybe.xml",
      boost::algorithm::replace_first_copy(BoostXmlDetail::Render(NumberSettings()),
                                           "<enabled>true</enabled>", "<enabled>maybe</enabled>"));
  NumberSettings settings;
  EXPECT_THAT(ThrownText<std::runtime_error>([&] { LoadBoostXml(file, settings, false); }),
              HasSubstr("could not read '" + file +
                        "': element rootlevel/numbers/enabled: the value \"maybe\" is not one "
                        "of true, false, t, f, yes, no, y, n, on, off, 0, 1 or -1"));
}

TEST_F(LoadSaveBoostXmlTest, SaveIntoMissingDirectoryNamesTheFile) {
  // Neither "no" nor "no/such" has been made in the temporary directory, so the failure also shows
  // that a save creates no directories on its way.
  const std::string file = tmp.File("no/such/dir.xml");
  try {
    SaveBoostXml(file, SampleSettings());
    FAIL() << "no exception";
  } catch (const std::invalid_argument &e) {
    EXPECT_THAT(e.what(), StartsWith("Save<"));
    EXPECT_THAT(e.what(), HasSubstr("SampleSettings> could not open '" + file + "' for write"));
  }
}

TEST_F(LoadSaveBoostXmlTest, SaveKeepsPermissionsAndFollowsLinks) {
  const std::string file = tmp.Write("settings.xml", "old", 0600);
  std::filesystem::create_symlink(file, tmp.File("link.xml"));
  // The save is given the link, but the target has to receive the text. A plain rename onto the
  // given path would turn the link into a regular file and leave "old" in the target. The mode
  // 0600 must survive too, as no mode is passed.
  SaveBoostXml(tmp.File("link.xml"), SampleSettings());
  EXPECT_TRUE(std::filesystem::is_symlink(tmp.File("link.xml")));
  EXPECT_EQ(ReadFile(file), BoostXmlDetail::Render(SampleSettings()));
  EXPECT_EQ(std::filesystem::status(file).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(LoadSaveBoostXmlTest, AGivenModeIsTheNewFilesModeWhateverTheOldOne) {
  const auto ownerOnly = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
  const std::string old = tmp.Write("old.xml", "old", 0644);
  // The mode argument wins over the rule of the test above: the old file's 0644 is not kept but
  // narrowed to 0600.
  SaveBoostXml(old, SampleSettings(), 0600);
  EXPECT_EQ(ReadFile(old), BoostXmlDetail::Render(SampleSettings()));
  EXPECT_EQ(std::filesystem::status(old).permissions(), ownerOnly);
  // Here there is no old file to take a mode from, so the argument alone decides.
  SaveBoostXml(tmp.File("new.xml"), SampleSettings(), 0600);
  EXPECT_EQ(std::filesystem::status(tmp.File("new.xml")).permissions(), ownerOnly);
}

// The vehicle's power is cut by command: a save interrupted at any moment must leave a file
// that loads, holding either the old or the new settings.
TEST_F(LoadSaveBoostXmlTest, SaveKilledAtAnyMomentLeavesALoadableFile) {
  const std::string file = tmp.File("killed.xml");
  SampleSettings first;
  first.name = std::string(20000, 'a');
  // Gives the file a loadable state before the first child starts, so a child killed before it has
  // finished a save leaves this one. Its 20000 equal letters meet the checks below as well.
  SaveBoostXml(file, first);
  // The wait is spread over 1000 to 20999 microseconds and is the same in each run: round 1 waits
  // 1000 + 7919 = 8919, round 3 waits 1000 + 23757 % 20000 = 4757. The rounds share one file, so
  // each starts from what the last kill left.
  for (int round = 0; round < 20; ++round) {
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      SampleSettings settings;
      // The child saves without end and is stopped only by the signal, so it never returns into
      // the test framework, where it would run the remaining tests a second time.
      for (int i = 0;; ++i) {
        settings.count = i;
        // One letter repeated, with length and letter changing from save to save: i = 0 gives
        // 20000 times 'a', i = 27 gives 20027 times 'b'. A file mixed from two saves would show
        // two letters or a broken end.
        settings.name = std::string(20000 + i % 7000, static_cast<char>('a' + i % 26));
        SaveBoostXml(file, settings);
      }
    }
    ::usleep(static_cast<useconds_t>(1000 + (round * 7919) % 20000)); // varies the moment
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    // Waits until the child is gone, so that nothing writes to the file while it is loaded, and no
    // zombie process is left behind.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    SampleSettings loaded;
    ASSERT_NO_THROW(LoadBoostXml(file, loaded, false)) << "round " << round;
    ASSERT_GE(loaded.name.size(), 20000u);
    // Looks for a character other than the first; finding none means that the whole name comes
    // from a single save.
    EXPECT_EQ(loaded.name.find_first_not_of(loaded.name[0]), std::string::npos);
  }
}

class Md5Test : public TempDirTest {};

TEST_F(Md5Test, HostileNamesWorkAndRunNothing) {
  // So that a command run by mistake leaves traces here.
  const ScopedWorkingDirectory here(tmp.Path());
  // Names with a meaning to a shell, to an option parser or to the line format of the side file.
  // Passed through a shell, "$(touch pwned).xml" would create the file that is looked for after
  // the loop.
  for (const std::string name :
       {"plain.xml", "with blank.xml", "it's.xml", "$(touch pwned).xml", "`touch pwned2`.xml",
        "-dash.xml", "semi;colon&amp.xml", "quote\"d.xml", "a'b'c\".xml", "new\nline.xml"}) {
    const std::string file = tmp.Write(name, "content of " + name);
    EXPECT_TRUE(CreateBoostXmlMD5(file, true)) << name;
    const std::string side = ReadFile(file + ".md5");
    EXPECT_EQ(side.back(), '\n') << name;
    EXPECT_TRUE(CheckBoostXmlMD5(file, true)) << name;
    // The side file still holds the digest of the old content, so the check has to fail now;
    // without this step a check that accepts everything would pass the loop.
    tmp.Write(name, "changed content");
    EXPECT_FALSE(CheckBoostXmlMD5(file, false)) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(tmp.File("pwned")));
  EXPECT_FALSE(std::filesystem::exists(tmp.File("pwned2")));
}

TEST_F(Md5Test, SideFileIsInMd5sumCheckFormat) {
  const std::string file = tmp.Write("settings.xml", "abc");
  ASSERT_TRUE(CreateBoostXmlMD5(file, true));
  // The digits are the well-known MD5 digest of "abc". Two blanks follow: the first separates, the
  // second marks text mode, where "*" would mark binary mode. The name is written just as it was
  // passed in.
  EXPECT_EQ(ReadFile(file + ".md5"), "900150983cd24fb0d6963f7d28e17f72  " + file + "\n");
}

TEST_F(Md5Test, FailedChecksReturnFalseOrThrow) {
  const std::string file = tmp.Write("settings.xml", "abc");
  EXPECT_FALSE(CheckBoostXmlMD5(file, false)); // no side file
  try {
    CheckBoostXmlMD5(file, true);
    FAIL() << "no exception";
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ(e.what(), ("MD5 check of " + file + " failed").c_str());
  }
  ASSERT_TRUE(CreateBoostXmlMD5(file, true));
  // The side file stays, so the next failure comes from the missing settings file and not from a
  // missing digest.
  std::filesystem::remove(file);
  EXPECT_FALSE(CheckBoostXmlMD5(file, false)); // no settings file
  EXPECT_FALSE(CreateBoostXmlMD5(tmp.File("missing.xml"), false));
  EXPECT_FALSE(std::filesystem::exists(tmp.File("missing.xml.md5")));
}

TEST_F(Md5Test, UnreadableFileGivesFalseOrTheCreateText) {
  const std::string file = tmp.File("directory.xml");
  // A directory exists under the name but cannot be read as a file, which is a different failure
  // from the missing file in the test above. It too must leave no side file behind.
  std::filesystem::create_directory(file);
  EXPECT_FALSE(CreateBoostXmlMD5(file, false));
  try {
    CreateBoostXmlMD5(file, true);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ(e.what(), ("MD5 could not be created for " + file).c_str());
  }
  EXPECT_FALSE(std::filesystem::exists(file + ".md5"));
  EXPECT_FALSE(CheckBoostXmlMD5(file, false));
}

// A save and a load start no program: an md5sum first on the path is never run.
TEST_F(Md5Test, SaveAndCheckRunNoProgram) {
  const std::string file = tmp.Write("settings.xml", "abc");
  tmp.Write("bin/md5sum", "#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\nexit 1\n", 0755);
  const ScopedEnv path("PATH", tmp.File("bin") + ":" + std::getenv("PATH"));
  EXPECT_TRUE(CreateBoostXmlMD5(file, true));
  EXPECT_TRUE(CheckBoostXmlMD5(file, true));
  tmp.Write("settings.xml", "abd");
  EXPECT_FALSE(CheckBoostXmlMD5(file, false));
  EXPECT_FALSE(std::filesystem::exists(tmp.File("bin/ran")));
}

// A fresh start has no side file yet: the check fails without the tool, which would
// complain about the missing file on the program's output.
TEST_F(Md5Test, MissingSideFileFailsWithoutRunningMd5sum) {
  const std::string file = tmp.Write("settings.xml", "abc");
  tmp.Write("bin/md5sum", "#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\nexit 1\n", 0755);
  const ScopedEnv path("PATH", tmp.File("bin") + ":" + std::getenv("PATH"));
  // Asked both ways, because the flag only chooses between false and an exception; neither way may
  // start the tool.
  EXPECT_FALSE(CheckBoostXmlMD5(file, false));
  EXPECT_THROW(CheckBoostXmlMD5(file, true), std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(tmp.File("bin/ran")));
}

// md5sum itself, run in the temporary directory with its output into the file output (a path
// relative to that directory, or an absolute one); its exit code.
int RunMd5sum(const TempDir &tmp, std::vector<std::string> args, const std::string &output) {
  // The program's name becomes argv[0]. The list is taken by value, so the caller's arguments do
  // not change.
  args.insert(args.begin(), "md5sum");
  ChildProcess md5sum(args, output[0] == '/' ? output : tmp.File(output), tmp.Path());
  return md5sum.WaitExitCode(60000);
}

// Side files written before the check ran in process were md5sum's own: they load, names
// escaped by md5sum included, and a file changed since fails as it failed md5sum's check.
TEST_F(Md5Test, SideFilesWrittenByMd5sumLoadAndFailWhenChanged) {
  // The calls in this process and the md5sum child both resolve the relative names, so both have
  // to run in the same directory.
  const ScopedWorkingDirectory here(tmp.Path());
  for (const std::string name : {"plain.xml", "with blank.xml", "back\\slash.xml", "new\nline.xml",
                                 "carriage\rreturn.xml", "it's \"quoted\".xml"}) {
    SCOPED_TRACE(name);
    // Relative, as the programs name their settings files, and absolute.
    for (const std::string &file : {name, tmp.File(name)}) {
      SampleSettings saved;
      saved.count = 41;
      SaveBoostXml(file, saved);
      // The relative and the absolute name lead to the same file, so the second pass finds the
      // side file of the first. It is removed so that the one loaded below is certainly md5sum's.
      std::filesystem::remove(file + ".md5");
      ASSERT_EQ(RunMd5sum(tmp, {"--", file}, file + ".md5"), 0);
      const std::string written = ReadFile(file + ".md5");

      SampleSettings loaded;
      EXPECT_TRUE(LoadBoostXmlMD5(file, loaded, true));
      EXPECT_EQ(loaded.count, 41);
      ASSERT_TRUE(CreateBoostXmlMD5(file, true));
      // The side file written in process has to match md5sum's byte for byte, which includes the
      // leading backslash and the escapes it uses for names with a backslash or a newline.
      EXPECT_EQ(ReadFile(file + ".md5"), written);

      saved.count = 42;
      // Only the settings are saved again; the side file still describes the file with 41. md5sum
      // and the load both have to notice, and the object keeps its default 7.
      SaveBoostXml(file, saved);
      EXPECT_NE(RunMd5sum(tmp, {"-c", "--", file + ".md5"}, "check.log"), 0);
      SampleSettings untouched;
      EXPECT_FALSE(LoadBoostXmlMD5(file, untouched, false));
      EXPECT_EQ(untouched.count, 7);
    }
  }
}

// Side files edited by hand: the check decides as "md5sum -c" decides.
TEST_F(Md5Test, CheckDecidesAsMd5sumOnSideFilesItReads) {
  const ScopedWorkingDirectory here(tmp.Path());
  tmp.Write("f.xml", "content");
  tmp.Write("b\\s.xml", "content");
  ASSERT_EQ(RunMd5sum(tmp, {"f.xml"}, "digest"), 0);
  // An MD5 digest is 32 hexadecimal digits, so this cuts off the blanks and the name.
  const std::string d = ReadFile(tmp.File("digest")).substr(0, 32);
  const std::string upper = boost::algorithm::to_upper_copy(d);
  // The digits in reverse order are still a well-formed digest, so these lines are read and then
  // fail on the comparison instead of being skipped as unreadable.
  const std::string wrong = std::string(d.rbegin(), d.rend());
  struct Case {
    const char *name;
    std::string side;
    bool passes;
  };
  // Unreadable lines are passed over as long as one good line remains, while one readable line
  // that fails spoils the whole file. The order of the two mixed cases matters. After a text line,
  // the reversed line counts as unreadable and is skipped. After a reversed line, one blank ends
  // the digest, so the second blank belongs to the name and the missing file " f.xml" is looked
  // for.
  const Case cases[] = {
      {"text mode", d + "  f.xml\n", true},
      {"binary mode", d + " *f.xml\n", true},
      {"upper-case digest", upper + "  f.xml\n", true},
      {"reversed form", d + " f.xml\n", true},
      {"tagged form", "MD5 (f.xml) = " + d + "\n", true},
      {"tagged form without blanks", "MD5(f.xml)=" + d + "\n", true},
      {"blanks before the digest", " \t" + d + "  f.xml\n", true},
      {"comments, blank lines and CR LF", "# saved\n\n" + d + "  f.xml\r\n\n", true},
      {"no final newline", d + "  f.xml", true},
      {"escaped backslash", "\\" + d + "  b\\\\s.xml\n", true},
      {"an unreadable line beside a good one", "garbage\n" + d + "  f.xml\n", true},
      {"reversed form after the text form", d + "  f.xml\n" + d + " f.xml\n", true},
      {"text form after the reversed form", d + " f.xml\n" + d + "  f.xml\n", false},
      {"wrong digest", wrong + "  f.xml\n", false},
      {"one wrong line of two", d + "  f.xml\n" + wrong + "  f.xml\n", false},
      {"short digest", d.substr(1) + "  f.xml\n", false},
      {"missing file", d + "  missing.xml\n", false},
      {"blank after the name", d + "  f.xml \n", false},
      {"unknown escape", "\\" + d + "  b\\s.xml\n", false},
      {"nothing but comments", "# none\n", false},
      {"empty", "", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    tmp.Write("f.xml.md5", c.side);
    // md5sum itself judges the same side file, so the expected column is checked against the
    // installed tool and not only against the code under test.
    EXPECT_EQ(RunMd5sum(tmp, {"-c", "--", "f.xml.md5"}, "check.log") == 0, c.passes);
    EXPECT_EQ(CheckBoostXmlMD5("f.xml", false), c.passes);
  }
}

TEST_F(Md5Test, LoadWithFailedCheckLeavesTheObjectAlone) {
  const std::string file = tmp.File("settings.xml");
  SampleSettings saved;
  saved.count = 42;
  SaveBoostXml(file, saved);
  ASSERT_TRUE(CreateBoostXmlMD5(file, true));

  SampleSettings loaded;
  EXPECT_TRUE(LoadBoostXmlMD5(file, loaded, true));
  EXPECT_EQ(loaded.count, 42);

  // The new settings are saved without a new side file, so the digest on disk still belongs to the
  // file with 42. The load has to check before it reads: both the false and the exception must
  // leave the default 7 in place.
  saved.count = 43;
  SaveBoostXml(file, saved);
  SampleSettings untouched;
  EXPECT_FALSE(LoadBoostXmlMD5(file, untouched, false));
  EXPECT_EQ(untouched.count, 7);
  EXPECT_THROW(LoadBoostXmlMD5(file, untouched, true), std::runtime_error);
  EXPECT_EQ(untouched.count, 7);
}

TEST(ReadToStringTest, MissingFileReadsEmptyAndStreamsRewind) {
  EXPECT_EQ(ReadEntireFileToString("/nonexistent/dir/file", true), "");
  std::istringstream stream("hello world");
  std::string word;
  // Three reads for two words: the last one fails and leaves the stream at its end with its error
  // flags set. Reading everything afterwards works only if the flags are cleared as well as the
  // position reset.
  stream >> word >> word >> word; // runs into end of stream
  EXPECT_EQ(ReadStreamToString(stream, true, true), "hello world");
  std::istringstream rest("hello world");
  rest >> word;
  // Without the rewind, reading goes on where the extraction stopped, right after "hello", so the
  // blank before "world" is part of the result.
  EXPECT_EQ(ReadStreamToString(rest, false, true), " world");
}

} // namespace
