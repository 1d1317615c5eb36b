/*
 * Pins down the settings of a file set: defaults, copying, enumeration and time texts, and the XML
 * file they are saved to and loaded from. NonDefaultSettings supplies a value unlike the default
 * in each field, and ExpectSameFields compares two objects getter by getter, so a field that is
 * forgotten in a copy, a save or a load shows up by name. The load tests edit the saved text and
 * load it again, which covers empty files, other letter cases and unknown names.
 */
#include "TarvoFramework/filesets/FileSetSettings.h"

#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/Scoped.h"
#include "TarvoTesting/ThrownText.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <unistd.h>

using namespace Brinewright::TarvoFramework;
using boost::posix_time::hours;
using boost::posix_time::microseconds;
using boost::posix_time::minutes;
using boost::posix_time::seconds;
using boost::posix_time::time_duration;
using Brinewright::Testing::ScopedWorkingDirectory;
using Brinewright::Testing::ThrownText;

namespace {

class FileSetSettingsTest : public Brinewright::Testing::TempDirTest {};

// Some values also test the XML: the quote in the prefix needs escaping, the working directory
// holds a space, and the retain time runs past 24 hours and has microseconds. The paths are only
// stored and compared here. A new setting needs a non-default value here and a line in
// ExpectSameFields, or the copy and load tests will not notice it.
FileSetSettings NonDefaultSettings() {
  FileSetSettings s("/var/data/run 1", "MAG'X", "csv", 7, 4096);
  s.SetArchiveCompressionType(IFileSetSettings::CT_GZIP);
  s.SetArchiveDirectory("/var/data/archive");
  s.SetKeepWritesTogether(false);
  s.SetMaxBytesQueued(0);
  s.SetMaxRetainTime(hours(49) + minutes(2) + seconds(3) + microseconds(456789));
  s.SetPurgeStrategy(IFileSetSettings::PS_NONE);
  return s;
}

void ExpectSameFields(const FileSetSettings &expected, const FileSetSettings &actual) {
  EXPECT_EQ(expected.GetArchiveCompressionType(), actual.GetArchiveCompressionType());
  EXPECT_EQ(expected.GetArchiveDirectory(), actual.GetArchiveDirectory());
  EXPECT_EQ(expected.GetExtension(), actual.GetExtension());
  EXPECT_EQ(expected.GetKeepWritesTogether(), actual.GetKeepWritesTogether());
  EXPECT_EQ(expected.GetMaxBytesQueued(), actual.GetMaxBytesQueued());
  EXPECT_EQ(expected.GetMaxFileSize(), actual.GetMaxFileSize());
  EXPECT_EQ(expected.GetMaxFiles(), actual.GetMaxFiles());
  EXPECT_EQ(expected.GetMaxRetainTime(), actual.GetMaxRetainTime());
  EXPECT_EQ(expected.GetPrefix(), actual.GetPrefix());
  EXPECT_EQ(expected.GetPurgeStrategy(), actual.GetPurgeStrategy());
  EXPECT_EQ(expected.GetWorkingDirectory(), actual.GetWorkingDirectory());
}

} // namespace

TEST_F(FileSetSettingsTest, DefaultsTakeTheCurrentDirectoryWhenBuilt) {
  // Must come before the settings are built, because the default constructor takes the current
  // directory at that moment.
  const ScopedWorkingDirectory here(tmp.Path());
  const FileSetSettings s;
  EXPECT_EQ(IFileSetSettings::CT_NONE, s.GetArchiveCompressionType());
  EXPECT_EQ("", s.GetArchiveDirectory());
  EXPECT_EQ(".DAT", s.GetExtension());
  EXPECT_TRUE(s.GetKeepWritesTogether());
  EXPECT_EQ(10000u, s.GetMaxBytesQueued());
  EXPECT_EQ(1000000u, s.GetMaxFileSize());
  EXPECT_EQ(10u, s.GetMaxFiles());
  EXPECT_EQ(time_duration(0, 0, 0), s.GetMaxRetainTime());
  EXPECT_EQ("FILE", s.GetPrefix());
  EXPECT_EQ(IFileSetSettings::PS_OLDEST, s.GetPurgeStrategy());
  // Compared with CurrentDirectory() and not tmp.Path(), so the test does not depend on both
  // spelling the same directory alike.
  EXPECT_EQ(CurrentDirectory(), s.GetWorkingDirectory());
  // The whole text is fixed, including the order of the fields: strings stand in quotes, while
  // numbers, enumeration names and the time span do not.
  EXPECT_EQ("archiveCompressionType=NONE archiveDirectory='' extension='.DAT' "
            "keepWritesTogether=1 maxBytesQueued=10000 maxFileSize=1000000 maxFiles=10 "
            "maxRetainTime=00:00:00 prefix='FILE' purgeStrategy=OLDEST workingDirectory='" +
                CurrentDirectory() + "'",
            s.ToString());
}

TEST_F(FileSetSettingsTest, FiveArgumentConstructorKeepsTheOtherDefaults) {
  const FileSetSettings s("/d", "LOG", "TXT", 5, 2048);
  EXPECT_EQ("/d", s.GetWorkingDirectory());
  EXPECT_EQ("LOG", s.GetPrefix());
  EXPECT_EQ("TXT", s.GetExtension()); // the dot is added where names are made
  EXPECT_EQ(5u, s.GetMaxFiles());
  EXPECT_EQ(2048u, s.GetMaxFileSize());
  EXPECT_TRUE(s.GetKeepWritesTogether());
  EXPECT_EQ(10000u, s.GetMaxBytesQueued());
  EXPECT_EQ(IFileSetSettings::CT_NONE, s.GetArchiveCompressionType());
  EXPECT_EQ(IFileSetSettings::PS_OLDEST, s.GetPurgeStrategy());
  EXPECT_EQ("", s.GetArchiveDirectory());
  EXPECT_EQ(time_duration(0, 0, 0), s.GetMaxRetainTime());
}

TEST_F(FileSetSettingsTest, CopyAndAssignmentCopyEveryField) {
  const FileSetSettings source = NonDefaultSettings();
  // Starts from defaults, which differ from the source in each compared field, so a field that
  // assignment skips cannot match by chance.
  FileSetSettings target;
  target = source;
  ExpectSameFields(source, target);
  const FileSetSettings copy(source);
  ExpectSameFields(source, copy);
  // Self-assignment through a reference, which avoids the warning some compilers give for a plain
  // target = target. The fields must survive it.
  const FileSetSettings &self = target;
  target = self;
  ExpectSameFields(source, target);
}

TEST(FileSetSettingsTexts, EnumerationTextsInBothDirections) {
  using S = IFileSetSettings;
  EXPECT_EQ("NONE", S::CompressionTypeToString(S::CT_NONE));
  EXPECT_EQ("BZIP2", S::CompressionTypeToString(S::CT_BZIP2));
  EXPECT_EQ("GZIP", S::CompressionTypeToString(S::CT_GZIP));
  EXPECT_EQ("NONE", S::PurgeStrategyToString(S::PS_NONE));
  EXPECT_EQ("OLDEST", S::PurgeStrategyToString(S::PS_OLDEST));

  // Letter case is ignored when reading, while the ToString functions give upper case.
  const struct {
    const char *text;
    S::ECompressionType type;
  } compression[] = {{"gzip", S::CT_GZIP},
                     {"Gzip", S::CT_GZIP},
                     {"GZIP", S::CT_GZIP},
                     {"bZiP2", S::CT_BZIP2},
                     {"none", S::CT_NONE}};
  for (const auto &c : compression)
    EXPECT_EQ(c.type, S::CompressionTypeFromString(c.text)) << c.text;
  EXPECT_EQ(S::PS_OLDEST, S::PurgeStrategyFromString("oldest"));
  EXPECT_EQ(S::PS_NONE, S::PurgeStrategyFromString("None"));

  // The whole text has to match: "GZIP2" only begins with a valid name, and "OLD" below is only
  // the beginning of one. The empty text is refused too and does not stand for a default.
  EXPECT_EQ("ECompressType has no match for 'GZIP2'",
            ThrownText<std::invalid_argument>([] { S::CompressionTypeFromString("GZIP2"); }));
  EXPECT_EQ("ECompressType has no match for ''",
            ThrownText<std::invalid_argument>([] { S::CompressionTypeFromString(""); }));
  EXPECT_EQ("EPurgeStrategy has no match for 'OLD'",
            ThrownText<std::invalid_argument>([] { S::PurgeStrategyFromString("OLD"); }));
  // Casts make values that the enumerations do not have; the functions throw and name the number
  // instead of returning some text for it.
  EXPECT_EQ("EPurgeStrategy does not have an enumerated value of 2",
            ThrownText<std::invalid_argument>(
                [] { S::PurgeStrategyToString(static_cast<S::EPurgeStrategy>(2)); }));
  EXPECT_EQ("ECompressType does not have an enumerated value of 3",
            ThrownText<std::invalid_argument>(
                [] { S::CompressionTypeToString(static_cast<S::ECompressionType>(3)); }));
}

TEST(FileSetSettingsTexts, TimeSpans) {
  EXPECT_EQ("00:00:00", FileSetSettings::TimeSpanToString(time_duration(0, 0, 0)));
  // Hours are not folded into days, so two days stay 48:00:00. The fraction appears only when it
  // is not zero, and then with six digits: 1500000 microseconds give 00:00:01.500000.
  EXPECT_EQ("48:00:00", FileSetSettings::TimeSpanToString(hours(48)));
  EXPECT_EQ("00:00:01.500000", FileSetSettings::TimeSpanToString(microseconds(1500000)));
  EXPECT_EQ("+infinity",
            FileSetSettings::TimeSpanToString(time_duration(boost::posix_time::pos_infin)));

  // Empty text means a zero span.
  EXPECT_EQ(time_duration(0, 0, 0), FileSetSettings::TimeSpanFromString(""));
  EXPECT_EQ(minutes(90), FileSetSettings::TimeSpanFromString("01:30:00"));
  // The digits after the point are microseconds when there are six of them: .000250 is 250.
  EXPECT_EQ(hours(48) + microseconds(250), FileSetSettings::TimeSpanFromString("48:00:00.000250"));
  // Only the absence of an exception is fixed for text that is no time; the value that comes back
  // is left open.
  EXPECT_NO_THROW(FileSetSettings::TimeSpanFromString("one hour"));
}

TEST_F(FileSetSettingsTest, SaveAndLoadGiveBackEveryField) {
  const FileSetSettings saved = NonDefaultSettings();
  const std::string file = tmp.File("settings.xml");
  saved.Save(file);
  // Unlike the saved settings in each compared field, so Load has to set every one of them for the
  // comparison to pass.
  FileSetSettings loaded("/elsewhere", "X", ".Y", 1, 1);
  loaded.Load(file);
  ExpectSameFields(saved, loaded);

  const std::string text = Brinewright::Testing::ReadFile(file);
  // Most fragments run from the element name to the "<" after the value, so "maxFiles>7<" would
  // not accept 70. The list follows the order in the file.
  const char *elements[] = {"archiveCompressionType>GZIP<",
                            "archiveDirectory>",
                            "extension>csv<",
                            "keepWritesTogether>0<",
                            "maxBytesQueued>0<",
                            "maxFileSize>4096<",
                            "maxFiles>7<",
                            "maxRetainTime>49:02:03.456789<",
                            "prefix>MAG&apos;X<",
                            "purgeStrategy>NONE<",
                            "workingDirectory>/var/data/run 1<"};
  // Each search starts where the last element was found, so an element that stands too early is
  // missed and reported like an absent one.
  std::string::size_type at = 0;
  for (const char *element : elements) {
    const auto found = text.find(element, at);
    ASSERT_NE(std::string::npos, found) << element << " missing or out of order in\n" << text;
    at = found;
  }
}

TEST_F(FileSetSettingsTest, LoadingAnEmptyFileWritesTheDefaults) {
  const std::string file = tmp.Write("empty.xml", "");
  // Non-default values beforehand show that Load puts the defaults into the object as well as into
  // the file.
  FileSetSettings loaded = NonDefaultSettings();
  loaded.Load(file);
  EXPECT_EQ("FILE", loaded.GetPrefix());
  EXPECT_EQ(IFileSetSettings::PS_OLDEST, loaded.GetPurgeStrategy());
  EXPECT_NE(std::string::npos, Brinewright::Testing::ReadFile(file).find("<prefix>FILE</prefix>"));
}

TEST_F(FileSetSettingsTest, LoadAcceptsAnyCaseAndRefusesUnknownTexts) {
  const std::string file = tmp.File("settings.xml");
  NonDefaultSettings().Save(file);
  std::string text = Brinewright::Testing::ReadFile(file);
  // The brackets tie the search to an element's value, and 6 is the length of ">GZIP<" with them.
  text.replace(text.find(">GZIP<"), 6, ">bzip2<");
  tmp.Write("settings.xml", text);
  FileSetSettings loaded;
  loaded.Load(file);
  EXPECT_EQ(IFileSetSettings::CT_BZIP2, loaded.GetArchiveCompressionType());
  // The differing text gets the settings' own rendering beside it.
  EXPECT_NE(std::string::npos, Brinewright::Testing::ReadFile(file + ".upgraded").find(">BZIP2<"));

  // The compression type stands first in the file, but it is now bzip2, so the first ">NONE<" is
  // the purge strategy. With compression left at NONE this would change the wrong element.
  text.replace(text.find(">NONE<"), 6, ">NEWEST<");
  tmp.Write("settings.xml", text);
  // The file, the element and the texts it takes.
  EXPECT_NE(ThrownText<std::runtime_error>([&] { loaded.Load(file); })
                .find("could not read '" + file +
                      "': element rootlevel/purgeStrategy: "
                      "EPurgeStrategy has no match for 'NEWEST': the strategies are OLDEST, NONE"),
            std::string::npos);
}
