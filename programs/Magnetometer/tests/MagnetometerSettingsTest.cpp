/*
 * Checks how the controller settings and the persistent auto-start flag come through being saved
 * to XML and loaded again. OldFile builds the text of older settings files by hand, so that
 * loading can be tried on forms that Save no longer writes. The tests then follow a load to its
 * three outcomes: a file in the current form is left alone, an older one gains an ".upgraded" file
 * beside it, and an empty one is filled in place. The last test covers the side file with the
 * checksum, which has to match the settings file when a load asks for the check.
 */
#include "MagnetometerControllerPersistentSettings.h"
#include "MagnetometerControllerSettings.h"

#include "TarvoTesting/Fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>

using namespace Brinewright::Magnetometer;
using boost::posix_time::time_duration;
using Brinewright::Testing::ReadFile;
using Brinewright::Testing::TempDirTest;

namespace {

// A "controllerSettings" file as a given class version wrote it: the
// elements that version had, with boost's class ids in order of appearance.
struct OldFile {
  // Class version of the root element, kept apart from the protocol settings' own version below
  // because the two are numbered separately: the "version 2" case pairs root version 2 with
  // protocol version 2, the "version 3" case 3 with 3.
  int version;
  int protocolVersion;
  std::string autoClockSyncSeconds; // empty: no such element
  std::string selectedFilter;       // empty: no such element
  // Counted in boost's default tick, the microsecond: "500" here with "0" hours loads as an
  // interval of 500 microseconds.
  std::string fractionalSeconds = "0";
  std::string hours = "24";

  // The id counter is local, so repeated calls give the same text; the upgrade test relies on this
  // when it compares the file on disk with a second call.
  std::string Text() const {
    int classId = 0;
    // Each call takes the next class id, so the calls must run in the order of the elements.
    // Without a filter element the ids run from rootlevel 0 and clockUpdateInterval 1 to
    // fileSetSettings 5; with one, the filter takes 5 and fileSetSettings moves to 6.
    const auto open = [&](const std::string &name, int classVersion) {
      return "<" + name + " class_id=\"" + std::to_string(classId++) +
             "\" tracking_level=\"0\" version=\"" + std::to_string(classVersion) + "\">";
    };
    std::ostringstream xml;
    xml << "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
        << "<!DOCTYPE boost_serialization>\n"
        << "<boost_serialization signature=\"serialization::archive\" version=\"18\">\n"
        << open("rootlevel", version) << "\n"
        << "<powerOnVerb>on.sh</powerOnVerb>\n<powerOffVerb>off.sh</powerOffVerb>\n"
        << "<autoStart>1</autoStart>\n"
        << open("clockUpdateInterval", 1) << "<is_special>0</is_special>"
        << "<time_duration_hours>" << hours << "</time_duration_hours>"
        << "<time_duration_minutes>0</time_duration_minutes>"
        << "<time_duration_seconds>0</time_duration_seconds>"
        << "<time_duration_fractional_seconds>" << fractionalSeconds
        << "</time_duration_fractional_seconds></clockUpdateInterval>\n";
    if (!autoClockSyncSeconds.empty())
      xml << "<autoClockSyncSeconds>" << autoClockSyncSeconds << "</autoClockSyncSeconds>\n";
    xml << open("magnetometerProtocolSettings", protocolVersion)
        << "<ackTimeoutMS>1500</ackTimeoutMS><maxTries>4</maxTries>";
    // The value 70 differs from the default of 69, so a loaded length shows whether it was read or
    // filled in.
    if (protocolVersion >= 3)
      xml << "<messageLength>70</messageLength>";
    // Two ids are taken within this one statement. They come out in element order because C++17
    // evaluates the left side of << before the right.
    xml << open("serialPortSettings", 0)
        << "<portName>/dev/ttyMAG</portName><baudRate>19200</baudRate><parity>NONE</parity>"
        << "<characterSize>8</characterSize><stopBits>1</stopBits><flowControl>NONE</flowControl>"
        << "<rts>1</rts><dtr>0</dtr><breakTimeoutMultiplier>1.0</breakTimeoutMultiplier>"
        << "</serialPortSettings>" << open("serialListenerSettings", 0)
        << "<maxReadSize>1024</maxReadSize><intercharacterGapTimeoutMs>20"
        << "</intercharacterGapTimeoutMs></serialListenerSettings>"
        << "</magnetometerProtocolSettings>\n";
    if (!selectedFilter.empty())
      xml << open("magDataFilterSettings", 1) << "<selectedFilter>" << selectedFilter
          << "</selectedFilter></magDataFilterSettings>\n";
    xml << open("fileSetSettings", 0) << "<archiveCompressionType>BZIP2</archiveCompressionType>"
        << "<archiveDirectory></archiveDirectory><extension>.csv</extension>"
        << "<keepWritesTogether>1</keepWritesTogether><maxBytesQueued>10000</maxBytesQueued>"
        << "<maxFileSize>1000000</maxFileSize><maxFiles>10</maxFiles>"
        << "<maxRetainTime>00:00:00</maxRetainTime><prefix>MAG</prefix>"
        << "<purgeStrategy>OLDEST</purgeStrategy><workingDirectory>/data</workingDirectory>"
        << "</fileSetSettings>\n</rootlevel>\n</boost_serialization>\n";
    return xml.str();
  }
};

class MagnetometerSettingsTest : public TempDirTest {};

TEST_F(MagnetometerSettingsTest, ControllerSettingsRoundTripInTheirElementOrder) {
  MagnetometerControllerSettings settings;
  settings.SetPowerOnVerb("gpio-on 4");
  settings.SetPowerOffVerb("gpio-off 4");
  settings.SetAutoStart(true);
  settings.SetClockUpdateInterval(boost::posix_time::seconds(30));
  MagnetometerProtocolSettings protocol;
  protocol.SetAckTimeoutMS(1234);
  protocol.SetMaxTries(7);
  Brinewright::TarvoFramework::SerialPortSettings port;
  port.SetPortName("/dev/ttyUSB1");
  protocol.SetSerialPortSettings(port);
  settings.SetMagnetometerProtocolSettings(protocol);
  Brinewright::TarvoFramework::FileSetSettings files(tmp.Path(), "MAG", ".csv", 5, 2000);
  settings.SetFileSetSettings(files);

  const std::string file = tmp.File("controller.xml");
  settings.Save(file, false);
  MagnetometerControllerSettings loaded;
  loaded.Load(file, false);

  EXPECT_EQ(loaded.GetPowerOnVerb(), "gpio-on 4");
  EXPECT_EQ(loaded.GetPowerOffVerb(), "gpio-off 4");
  EXPECT_TRUE(loaded.GetAutoStart());
  EXPECT_EQ(loaded.GetClockUpdateInterval(), boost::posix_time::seconds(30));
  // Never set above, so this is the default making the trip.
  EXPECT_EQ(loaded.GetAutoClockSyncSeconds(), 3);
  EXPECT_EQ(loaded.GetMagnetometerProtocolSettings().GetAckTimeoutMS(), 1234u);
  EXPECT_EQ(loaded.GetMagnetometerProtocolSettings().GetMaxTries(), 7u);
  EXPECT_EQ(loaded.GetMagnetometerProtocolSettings().GetSerialPortSettings().GetPortName(),
            "/dev/ttyUSB1");
  EXPECT_EQ(loaded.GetFileSetSettings().GetPrefix(), "MAG");
  EXPECT_FALSE(std::filesystem::exists(file + ".upgraded")); // nothing to upgrade

  const std::string text = ReadFile(file);
  EXPECT_NE(text.find("<rootlevel class_id=\"0\" tracking_level=\"0\" version=\"3\">"),
            std::string::npos);
  // Each search starts where the previous element was found, so an element that is present but out
  // of order fails as well as a missing one. Tags that carry attributes are given without their
  // closing bracket.
  std::size_t at = 0;
  for (const char *element :
       {"<powerOnVerb>", "<powerOffVerb>", "<autoStart>", "<clockUpdateInterval",
        "<time_duration_seconds>30<", "<autoClockSyncSeconds>", "<magnetometerProtocolSettings",
        "<ackTimeoutMS>", "<maxTries>", "<messageLength>", "<serialPortSettings",
        "<serialListenerSettings", "<magDataFilterSettings", "<selectedFilter>",
        "<fileSetSettings"}) {
    const std::size_t found = text.find(element, at);
    ASSERT_NE(found, std::string::npos) << element << " after " << at;
    at = found;
  }
}

TEST_F(MagnetometerSettingsTest, EarlierVersionsKeepTheDefaultsOfWhatTheyLacked) {
  struct Case {
    const char *name;
    OldFile file;
    int autoClockSyncSeconds;
    int filter;
    unsigned messageLength;
    time_duration interval;
  };
  // The inner braces fill OldFile in member order: root version, protocol version, sync seconds,
  // filter, then optionally fractional seconds and hours. The values after them are what the load
  // must yield. Filters 3 and -1 lie outside the accepted range and must come back as 0 without
  // failing the load.
  const Case cases[] = {
      {"version 1", {1, 2, "", ""}, 3, 0, 69, boost::posix_time::hours(24)},
      {"version 2", {2, 2, "", "2"}, 3, 2, 69, boost::posix_time::hours(24)},
      {"version 3", {3, 3, "9", "1", "500", "0"}, 9, 1, 70, boost::posix_time::microseconds(500)},
      {"filter 3 is no filter", {3, 3, "9", "3"}, 9, 0, 70, boost::posix_time::hours(24)},
      {"filter -1 is no filter", {3, 3, "9", "-1"}, 9, 0, 70, boost::posix_time::hours(24)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = tmp.Write(std::string(c.name) + ".xml", c.file.Text());
    MagnetometerControllerSettings settings;
    settings.Load(file, false);

    EXPECT_EQ(settings.GetPowerOnVerb(), "on.sh");
    EXPECT_TRUE(settings.GetAutoStart());
    EXPECT_EQ(settings.GetAutoClockSyncSeconds(), c.autoClockSyncSeconds);
    EXPECT_EQ(settings.GetMagnetometerDataFilterSettings().getFilterType(), c.filter);
    EXPECT_EQ(settings.GetClockUpdateInterval(), c.interval);
    const MagnetometerProtocolSettings protocol = settings.GetMagnetometerProtocolSettings();
    EXPECT_EQ(protocol.GetAckTimeoutMS(), 1500u);
    EXPECT_EQ(protocol.GetMaxTries(), 4u);
    EXPECT_EQ(protocol.GetMessageLength(), c.messageLength);
    EXPECT_EQ(protocol.GetSerialListenerSettings().GetMaxReadSize(), 1024u);
    EXPECT_EQ(settings.GetFileSetSettings().GetPrefix(), "MAG");

    // The current form is written beside the file, never over it.
    EXPECT_EQ(ReadFile(file), c.file.Text());
    const std::string upgraded = ReadFile(file + ".upgraded");
    EXPECT_NE(upgraded.find("version=\"3\""), std::string::npos);
    // Present even for versions 1 and 2, whose source had no such element: the upgraded file
    // spells out the default.
    EXPECT_NE(upgraded.find("<autoClockSyncSeconds>"), std::string::npos);
  }
}

TEST_F(MagnetometerSettingsTest, AnEmptyFileIsFilledWithTheDefaults) {
  const std::string file = tmp.Write("controller.xml", "");
  MagnetometerControllerSettings settings;
  settings.Load(file, false);
  EXPECT_EQ(settings.GetClockUpdateInterval(), boost::posix_time::hours(24));
  // Unlike an older version, which is left untouched, the empty file itself receives the defaults.
  EXPECT_NE(ReadFile(file).find("<time_duration_hours>24<"), std::string::npos);
  EXPECT_THROW(settings.Load(tmp.File("missing.xml"), false), std::invalid_argument);
}

TEST_F(MagnetometerSettingsTest, PersistentFlagNeedsItsChecksum) {
  const std::string file = tmp.File("Magnetometer-persistent-config.xml");
  MagnetometerControllerPersistentSettings saved;
  saved.SetAutoStart(true);
  saved.Save(file, true);
  ASSERT_TRUE(std::filesystem::exists(file + ".md5"));

  MagnetometerControllerPersistentSettings loaded;
  loaded.Load(file, true);
  EXPECT_TRUE(loaded.GetAutoStart());

  // Uses a fresh object for each refusal, so its flag starts out false. FAIL returns only from
  // this lambda, and the test goes on to its next case.
  const auto expectRefused = [&](const char *why) {
    SCOPED_TRACE(why);
    MagnetometerControllerPersistentSettings refused;
    try {
      refused.Load(file, true);
      FAIL() << "loaded without a matching checksum";
    } catch (const std::runtime_error &e) {
      EXPECT_EQ(std::string(e.what()), "MD5 check of " + file + " failed");
    }
    // With the side file missing, the settings file still says 1, so false here shows that nothing
    // was taken from it before the refusal.
    EXPECT_FALSE(refused.GetAutoStart()); // left as it was
  };
  std::filesystem::remove(file + ".md5");
  expectRefused("no side file");

  // Saving again brings back the side file removed above; otherwise the next refusal would come
  // from its absence and not from the changed text.
  saved.Save(file, true);
  std::string text = ReadFile(file);
  // The 13 characters replaced are "<autoStart>" with its 11, the digit and the next bracket. Only
  // the settings file is rewritten, so the checksum still belongs to the old text.
  text.replace(text.find("<autoStart>1<"), 13, "<autoStart>0<");
  tmp.Write("Magnetometer-persistent-config.xml", text);
  expectRefused("changed file");

  // Without the check the file is read as it is.
  MagnetometerControllerPersistentSettings unchecked;
  // Set to true first so that the 0 in the file makes a visible change; the same is done before
  // SetDefaults below.
  unchecked.SetAutoStart(true);
  unchecked.Load(file, false);
  EXPECT_FALSE(unchecked.GetAutoStart());
  unchecked.SetAutoStart(true);
  unchecked.SetDefaults();
  EXPECT_FALSE(unchecked.GetAutoStart());
}

} // namespace
