/*
 * Checks ordering, text form and CORBA conversion of event types, and then defaults, emptiness,
 * comparison and XML storage of the settings that pair an event name with such a type. The two
 * Text helpers turn values into the strings the tests compare. The storage tests work in a
 * temporary directory supplied by the fixture's base class and use files there both for round
 * trips and to provoke failures.
 */
#include "Tidings/events/EventType.h"
#include "Tidings/events/EventSettings.h"

#include "TarvoTesting/Fixtures.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace Brinewright::Tidings;
using Brinewright::Testing::ReadFile;
using Brinewright::Testing::TempDirTest;

namespace {

std::string Text(const EventType &type) {
  std::ostringstream out;
  type.Describe(out);
  return out.str();
}

std::string Text(const EventSettings &settings) {
  std::ostringstream out;
  out << settings;
  return out.str();
}

} // namespace

TEST(TidingsEventType, OrdersByTypeNameThenDomain) {
  // The type name decides first: "A/z" comes before "B/a" although its domain is later. The domain
  // counts only between equal names, and the empty domain of a precedes "a".
  const EventType aZ("A", "z"), bA("B", "a"), aA("A", "a"), a("A");
  EXPECT_TRUE(aZ < bA);
  EXPECT_FALSE(bA < aZ);
  EXPECT_TRUE(bA > aZ);
  EXPECT_TRUE(aA < aZ);
  EXPECT_TRUE(aZ > aA);
  EXPECT_TRUE(a < aA) << "a proper prefix sorts first";
  EXPECT_FALSE(aA < aA);
  EXPECT_FALSE(aA > aA);
  EXPECT_NE(aA, aZ);
  EXPECT_EQ(aA, EventType("A", "a"));
}

TEST(TidingsEventType, CorbaFormBothWays) {
  CosNotification::EventType corba;
  corba.domain_name = CORBA::string_dup("Brinewright-Pelm");
  corba.type_name = CORBA::string_dup("GPSSample");
  const EventType type(corba);
  EXPECT_EQ(Text(type), "GPSSample/Brinewright-Pelm");
  EXPECT_EQ(Text(EventType()), "/");

  CosNotification::EventType back;
  // The old value shows that the copy replaces a type name already there and does not need an
  // empty target.
  back.type_name = CORBA::string_dup("old");
  type.CopyToCORBAEventType(back);
  EXPECT_STREQ(back.type_name.in(), "GPSSample");
  EXPECT_STREQ(back.domain_name.in(), "Brinewright-Pelm");

  EventType other("x", "y");
  other.InitFromCORBAEventType(back);
  EXPECT_EQ(other, type);
}

TEST(TidingsEventSettings, DefaultsEmptinessAndText) {
  const EventSettings defaults;
  EXPECT_EQ(defaults.GetName(), "event-name");
  EXPECT_TRUE(defaults.Empty());
  EXPECT_EQ(Text(defaults), "event-name:/");

  // A missing name or a missing type makes the settings empty; a missing domain does not. That is
  // why the defaults count as empty although they have a name.
  EXPECT_TRUE(EventSettings("name", "", "domain").Empty());
  EXPECT_TRUE(EventSettings("", "type", "domain").Empty());
  EXPECT_FALSE(EventSettings("name", "type", "").Empty());

  const EventSettings gps("GPSSample", EventType("GPSSample", "Brinewright-Pelm"));
  EXPECT_EQ(Text(gps), "GPSSample:GPSSample/Brinewright-Pelm");
  EXPECT_EQ(gps, EventSettings("GPSSample", "GPSSample", "Brinewright-Pelm"));
  EXPECT_NE(gps, EventSettings("GPSSample", "GPSSample", "other"));
  EXPECT_NE(gps, EventSettings("other", "GPSSample", "Brinewright-Pelm"));
}

class TidingsEventSettingsFile : public TempDirTest {};

TEST_F(TidingsEventSettingsFile, SavedAndLoadedKeepsTextsWithXmlCharacters) {
  const std::string path = tmp.File("event.xml");
  // These texts hold the five characters XML reserves, so the round trip succeeds only if loading
  // restores exactly what saving had to escape.
  const EventSettings saved("a<b>&\"c'", "type & <x>", "domain \"d\"");
  saved.Save(path);
  EXPECT_NE(ReadFile(path).find("<rootlevel"), std::string::npos);
  EventSettings loaded;
  loaded.Load(path);
  EXPECT_EQ(loaded, saved);
}

TEST_F(TidingsEventSettingsFile, LoadOfEmptyFileWritesTheDefault) {
  const std::string path = tmp.Write("empty.xml", "");
  // Non-default values make the reset visible: loading a zero-length file drops x, y and z and
  // also writes the default settings into that file.
  EventSettings loaded("x", "y", "z");
  loaded.Load(path);
  EXPECT_EQ(loaded, EventSettings());
  EXPECT_NE(ReadFile(path).find("<eventName>event-name</eventName>"), std::string::npos);
}

TEST_F(TidingsEventSettingsFile, Failures) {
  const std::string missing = tmp.File("missing.xml");
  EventSettings settings;
  try {
    settings.Load(missing);
    // FAIL leaves the test function at once, so a missing exception also skips the checks below.
    FAIL() << "no exception";
  } catch (const std::invalid_argument &e) {
    EXPECT_EQ(std::string(e.what()), "EventSettings::Load: could not stat '" + missing +
                                         "' (errno=2 'No such file or directory')");
  }
  // The parent directory nodir is not created, so opening the file for writing fails.
  const std::string badDir = tmp.File("nodir/x.xml");
  try {
    settings.Save(badDir);
    FAIL() << "no exception";
  } catch (const std::invalid_argument &e) {
    EXPECT_EQ(std::string(e.what()),
              "EventSettings::Save: could not open '" + badDir + "' for write");
  }
  // A broken file is the archive's error and leaves the setting unchanged.
  const std::string broken = tmp.Write("broken.xml", "<not an archive");
  EventSettings kept("k", "t", "d");
  EXPECT_ANY_THROW(kept.Load(broken));
  EXPECT_EQ(kept, EventSettings("k", "t", "d"));
}
