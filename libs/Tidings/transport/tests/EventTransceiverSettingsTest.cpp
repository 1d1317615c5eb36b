/*
 * Exercises the event transceiver's settings in memory, as a CORBA custom filter and as an XML
 * archive, and ends with a save check run over three settings types. Custom() supplies a filled-in
 * object that most of the tests compare against, and Describe() turns settings into text, which
 * compares less than operator== does. Behind many checks stands a pair of alias maps, alias to
 * event and its inverse: setters keep both in step, while the archive holds just the first. The
 * file tests work in a temporary directory, saving or writing an archive there and then loading it
 * into an object whose earlier state matters to the result.
 */
#include "Tidings/transport/EventTransceiverSettings.h"
#include "Tidings/events/EventSettings.h"
#include "Tidings/registry/RegistrarClientSettings.h"

#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/Scoped.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace Brinewright;
using namespace Brinewright::Tidings;
using Brinewright::Testing::ReadFile;
using Brinewright::Testing::TempDirTest;

namespace {

// Goes through operator<<, which prints neither the inverse alias map nor the link, queue and
// timeout numbers, so equal descriptions do not mean equal settings.
std::string Describe(const EventTransceiverSettings &settings) {
  std::ostringstream text;
  text << settings;
  return text.str();
}

// Copies the CORBA sequence into a vector, so that a whole list can be compared with a literal in
// one expectation.
std::vector<std::string> Strings(const Tarvo::EMCF_Strings &strings) {
  std::vector<std::string> result;
  for (CORBA::ULong i = 0; i < strings.length(); ++i)
    result.push_back(strings[i].in());
  return result;
}

void SetStrings(Tarvo::EMCF_Strings &strings, const std::vector<std::string> &values) {
  // The length comes first: a CORBA sequence does not grow on assignment to an element, and
  // indexing past its length is undefined.
  strings.length(static_cast<CORBA::ULong>(values.size()));
  for (CORBA::ULong i = 0; i < values.size(); ++i)
    strings[i] = values[i].c_str();
}

// Settings that differ from the defaults in every field.
EventTransceiverSettings Custom() {
  EventTransceiverSettings s;
  s.eventServiceName = "EventManager";
  s.eventServiceKind = "";
  s.receiveEnable = false;
  // Without this the default pair "alias"/"event" would stay beside the two pairs added next and
  // show up in the description.
  s.RemoveAllAliasesForEvents();
  // The alias is the first argument and the event's real name the second: this pair prints as
  // A:'Position'=E:'GPSFix'.
  s.SetAliasForEvent("Position", "GPSFix");
  s.SetAliasForEvent("Power", "PowerState");
  s.SetEventFilterEnabled(false);
  s.SetEventNameFilter({"GPSFix", "Shutdown"});
  s.SetEventTypeFilter({EventType("GPSSample", "Brinewright-Pelm"), EventType("Alarm", "X")});
  s.DisplayReceivedEvents(false);
  s.FullyDescribeReceivedEvents(false);
  s.DoNotDisplayList({"Noise"});
  return s;
}

} // namespace

TEST(EventTransceiverSettingsTest, DefaultsAndTheirDescription) {
  const EventTransceiverSettings s;
  EXPECT_EQ(s.eventServiceName, "name");
  EXPECT_EQ(s.eventServiceKind, "kind");
  EXPECT_TRUE(s.receiveEnable);
  EXPECT_EQ(s.AliasForEvent("event"), "alias");
  EXPECT_EQ(s.EventForAlias("alias"), "event");
  EXPECT_TRUE(s.EventNameEnabled("event-name"));
  EXPECT_FALSE(s.EventNameEnabled("other"));
  // A type passes on its name and domain together; the same name under another domain is refused
  // below.
  EXPECT_TRUE(s.EventTypeEnabled(EventType("sample-type", "sample-domain")));
  EXPECT_FALSE(s.EventTypeEnabled(EventType("sample-type", "other-domain")));
  EXPECT_EQ(Describe(s),
            "eventServiceName = 'name' eventServiceKind = 'kind' receiveEnable = 1 aliasList = { "
            "A:'alias'=E:'event' } eventFilterEnabled = 1 eventFilter = { EventNames { "
            "'event-name' } EventTypes { sample-type/sample-domain } } displayReceivedEvents=true "
            "fullyDescribeReceivedEvents=true doNotDisplayList={ }");
  // With the filter switched off the description leaves out its names and types, although Custom()
  // has set both.
  EXPECT_EQ(Describe(Custom()),
            "eventServiceName = 'EventManager' eventServiceKind = '' receiveEnable = 0 aliasList "
            "= { A:'Position'=E:'GPSFix' A:'Power'=E:'PowerState' } eventFilterEnabled = 0 "
            "displayReceivedEvents=false fullyDescribeReceivedEvents=false doNotDisplayList={ "
            "'Noise' }");
}

TEST(EventTransceiverSettingsTest, AliasPairsStayOneToOne) {
  EventTransceiverSettings s;
  s.SetAliasForEvent("B", "A");
  // Event "A" moves from alias "B" to "C". The pair B/A has to go from both maps, or "B" would
  // still resolve to an event that now answers to "C".
  s.SetAliasForEvent("C", "A");
  EXPECT_FALSE(s.HaveEventForAlias("B"));
  EXPECT_EQ(s.EventForAlias("C"), "A");
  EXPECT_EQ(s.AliasForEvent("A"), "C");
  // Reusing an alias for another event drops the older pair as well.
  s.SetAliasForEvent("C", "D");
  EXPECT_FALSE(s.HaveAliasForEvent("A"));
  EXPECT_EQ(s.AliasForEvent("D"), "C");

  // The argument is the alias, not the event: removing "C" takes the pair C/D out, so "D" has no
  // alias afterwards.
  s.RemoveAliasForEvent("C");
  EXPECT_FALSE(s.HaveAliasForEvent("D"));
  s.SetAliasForEvent("X", "Y");
  // The counterpart takes the event's name: "Y" removes the pair X/Y, and looking up "X" finds
  // nothing.
  s.RemoveEventForAlias("Y");
  EXPECT_FALSE(s.HaveEventForAlias("X"));
  s.RemoveAllAliasesForEvents();
  EXPECT_TRUE(s.GetAliasToEvent().empty());
  EXPECT_FALSE(s.HaveAliasForEvent("event"));

  // A lookup of an unknown name throws instead of returning an empty string, so callers that are
  // unsure ask HaveAliasForEvent first. FAIL() leaves the test if nothing was thrown.
  try {
    s.AliasForEvent("Nope");
    FAIL();
  } catch (const std::invalid_argument &e) {
    EXPECT_STREQ(e.what(), "EventTransceiverSettings::AliasForEvent: no such event 'Nope'");
  }
  try {
    s.EventForAlias("Nope");
    FAIL();
  } catch (const std::invalid_argument &e) {
    EXPECT_STREQ(e.what(), "EventTransceiverSettings::EventForAlias: no such alias 'Nope'");
  }
}

TEST(EventTransceiverSettingsTest, FilterSwitchAndEntries) {
  EventTransceiverSettings s;
  // Enabling adds to the filter that is there and disabling takes one entry out, unlike
  // SetEventNameFilter, which replaces the whole set.
  s.EnableEventName("Fix", true);
  s.EnableEventType(EventType("T", "D"), true);
  s.EnableEventName("event-name", false);
  EXPECT_TRUE(s.EventNameEnabled("Fix"));
  EXPECT_FALSE(s.EventNameEnabled("event-name"));
  EXPECT_TRUE(s.EventTypeEnabled(EventType("T", "D")));
  // Switched off, the filter lets names and types through that it does not list; its entries are
  // kept until ClearEventFilter.
  s.SetEventFilterEnabled(false);
  EXPECT_TRUE(s.EventNameEnabled("anything"));
  EXPECT_TRUE(s.EventTypeEnabled(EventType("any", "thing")));
  s.ClearEventFilter();
  EXPECT_TRUE(s.GetEventNameFilter().empty());
  EXPECT_TRUE(s.GetEventTypeFilter().empty());
  EXPECT_FALSE(s.EventFilterEnabled()); // the switch is not the filter's content
}

TEST(EventTransceiverSettingsTest, CustomFilterBothWays) {
  Tarvo::EventManagerCustomFilter filter;
  Custom().GetCustomFilter(filter);
  EXPECT_FALSE(filter.enabled);
  EXPECT_EQ(Strings(filter.nameList), (std::vector<std::string>{"GPSFix", "Shutdown"}));
  // Pairs are flattened into one list, type before domain. They come out sorted, so "Alarm"
  // precedes "GPSSample" although Custom() names them the other way round.
  EXPECT_EQ(Strings(filter.typeAndDomainList),
            (std::vector<std::string>{"Alarm", "X", "GPSSample", "Brinewright-Pelm"}));
  EXPECT_EQ(Strings(filter.aliasToEventName),
            (std::vector<std::string>{"Position", "GPSFix", "Power", "PowerState"}));

  // Odd elements at the end have no partner.
  filter.enabled = true;
  // Three elements make one pair, alias "B" for event "A"; "lonely" is ignored, as is "half" in
  // the type list below.
  SetStrings(filter.aliasToEventName, {"B", "A", "lonely"});
  SetStrings(filter.typeAndDomainList, {"T", "D", "half"});
  EventTransceiverSettings s;
  s.SetCustomFilter(filter);
  EXPECT_TRUE(s.EventFilterEnabled());
  EXPECT_EQ(s.GetAliasToEvent(), (EventTransceiverSettings::StringMap{{"B", "A"}}));
  EXPECT_EQ(s.AliasForEvent("A"), "B");
  EXPECT_FALSE(s.HaveAliasForEvent("event")); // the defaults are replaced
  // The name list was not touched after GetCustomFilter, so these are still the names from
  // Custom().
  EXPECT_EQ(s.GetEventNameFilter(), (EventTransceiverSettings::StringSet{"GPSFix", "Shutdown"}));
  EXPECT_EQ(s.GetEventTypeFilter(), (EventTransceiverSettings::EventTypeSet{EventType("T", "D")}));
}

TEST(EventTransceiverSettingsTest, EqualityComparesContents) {
  EXPECT_EQ(EventTransceiverSettings(), EventTransceiverSettings());
  const EventTransceiverSettings custom = Custom();
  EventTransceiverSettings copy;
  // The target starts with the default aliases, so the lookup by event below also shows that
  // assignment replaces the inverse map.
  copy = custom;
  EXPECT_EQ(copy, custom);
  EXPECT_EQ(copy.AliasForEvent("GPSFix"), "Position");

  // Each variant from here on changes one value and keeps the number of entries, so a comparison
  // of sizes alone would not tell them apart.
  EventTransceiverSettings otherName = custom;
  otherName.SetEventNameFilter({"GPSFix", "Shutdowm"});
  EXPECT_NE(otherName, custom);
  EventTransceiverSettings otherType = custom;
  otherType.SetEventTypeFilter(
      {EventType("GPSSample", "Brinewright-Pelm"), EventType("Alarm", "Y")});
  EXPECT_NE(otherType, custom);
  EventTransceiverSettings otherAlias = custom;
  otherAlias.SetAliasForEvent("Power", "PowerStatus");
  EXPECT_NE(otherAlias, custom);
  EventTransceiverSettings otherList = custom;
  otherList.DoNotDisplayList({"Noisy"});
  EXPECT_NE(otherList, custom);
}

class EventTransceiverSettingsFileTest : public TempDirTest {};

TEST_F(EventTransceiverSettingsFileTest, SaveAndLoadKeepEveryField) {
  const std::string path = tmp.File("et.xml");
  EventTransceiverSettings custom = Custom();
  // Custom() does not set these five and the description does not print them, so they get values
  // here and are checked one by one after loading.
  custom.linkCheckSeconds = 7;
  custom.publishQueueLimit = 50;
  custom.publishTimeoutSeconds = 9;
  custom.stopDrainSeconds = 2;
  custom.keptEventMaxAgeSeconds = 90;
  custom.Save(path);
  const std::string text = ReadFile(path);
  // Pins the class version written to the archive; raising the version means changing this text
  // too.
  EXPECT_NE(text.find("<rootlevel class_id=\"0\" tracking_level=\"0\" version=\"4\">"),
            std::string::npos)
      << text;
  EventTransceiverSettings loaded;
  loaded.Load(path);
  EXPECT_EQ(loaded.linkCheckSeconds, 7u);
  EXPECT_EQ(loaded.publishQueueLimit, 50u);
  EXPECT_EQ(loaded.publishTimeoutSeconds, 9u);
  EXPECT_EQ(loaded.stopDrainSeconds, 2u);
  EXPECT_EQ(loaded.keptEventMaxAgeSeconds, 90u);
  // The defaults' inverse entry "event" -> "alias" is not part of the file and
  // stays, so only the stored fields are compared here.
  EXPECT_EQ(Describe(loaded), Describe(Custom()));
  // The inverse map is not stored, so this answer shows that Load rebuilds the entries for the
  // aliases it reads.
  EXPECT_EQ(loaded.AliasForEvent("GPSFix"), "Position");
  EXPECT_EQ(loaded.AliasForEvent("event"), "alias");
  // Compared directly, because the description omits the types while the filter is off.
  EXPECT_EQ(loaded.GetEventTypeFilter(), Custom().GetEventTypeFilter());
}

// Loading an empty file is no error: the object goes back to the defaults, dropping the changes
// made before, and the file is filled with them.
TEST_F(EventTransceiverSettingsFileTest, EmptyFileGetsTheDefaults) {
  const std::string path = tmp.Write("et.xml", "");
  EventTransceiverSettings loaded;
  loaded.eventServiceName = "changed";
  loaded.DisplayReceivedEvents(false);
  loaded.Load(path);
  EXPECT_EQ(loaded, EventTransceiverSettings());
  EXPECT_NE(ReadFile(path).find("<eventServiceName>name</eventServiceName>"), std::string::npos);
}

// A file written before the display settings existed: class version 1, seven
// elements, an empty alias map.
TEST_F(EventTransceiverSettingsFileTest, VersionOneArchiveLoads) {
  const std::string path =
      tmp.Write("et.xml", R"(<?xml version="1.0" encoding="UTF-8" standalone="yes" ?>
<!DOCTYPE boost_serialization>
<boost_serialization signature="serialization::archive" version="17">
<rootlevel class_id="0" tracking_level="0" version="1">
	<eventServiceName>EventManager</eventServiceName>
	<eventServiceKind></eventServiceKind>
	<receiveEnable>1</receiveEnable>
	<aliasToEvent class_id="1" tracking_level="0" version="0">
		<count>1</count>
		<item_version>0</item_version>
		<item class_id="2" tracking_level="0" version="0">
			<first>Position</first>
			<second>GPSFix</second>
		</item>
	</aliasToEvent>
	<eventFilterEnabled>1</eventFilterEnabled>
	<eventNameFilter class_id="3" tracking_level="0" version="0">
		<count>1</count>
		<item_version>0</item_version>
		<item>GPSFix</item>
	</eventNameFilter>
	<eventTypeFilter class_id="4" tracking_level="0" version="0">
		<count>1</count>
		<item_version>0</item_version>
		<item class_id="5" tracking_level="0" version="0">
			<typeName>GPSSample</typeName>
			<domainName>Brinewright-Pelm</domainName>
		</item>
	</eventTypeFilter>
</rootlevel>
</boost_serialization>
)");
  EventTransceiverSettings loaded;
  // Set away from their defaults first, so that the defaults found after loading must come from
  // Load and not from the constructor.
  loaded.DisplayReceivedEvents(false);
  loaded.FullyDescribeReceivedEvents(false);
  loaded.DoNotDisplayList({"Noise"});
  loaded.Load(path);
  EXPECT_EQ(loaded.eventServiceName, "EventManager");
  EXPECT_EQ(loaded.eventServiceKind, "");
  EXPECT_EQ(loaded.AliasForEvent("GPSFix"), "Position");
  EXPECT_EQ(loaded.GetEventNameFilter(), (EventTransceiverSettings::StringSet{"GPSFix"}));
  EXPECT_TRUE(loaded.EventTypeEnabled(EventType("GPSSample", "Brinewright-Pelm")));
  EXPECT_TRUE(loaded.DisplayReceivedEvents());
  EXPECT_TRUE(loaded.FullyDescribeReceivedEvents());
  EXPECT_TRUE(loaded.DoNotDisplayList().empty());
}

// Load adds inverse entries without clearing the old ones. The alias map comes back empty, yet the
// constructor's "event" entry still answers, so a loaded object can differ from the one saved.
TEST_F(EventTransceiverSettingsFileTest, EmptyAliasMapKeepsTheDefaultInverseEntry) {
  EventTransceiverSettings noAliases;
  noAliases.RemoveAllAliasesForEvents();
  const std::string path = tmp.File("et.xml");
  noAliases.Save(path);
  EventTransceiverSettings loaded;
  loaded.Load(path);
  EXPECT_TRUE(loaded.GetAliasToEvent().empty());
  EXPECT_TRUE(loaded.HaveAliasForEvent("event"));
}

TEST_F(EventTransceiverSettingsFileTest, FileErrors) {
  const std::string missing = tmp.File("missing.xml");
  EventTransceiverSettings s;
  try {
    s.Load(missing);
    FAIL();
  } catch (const std::invalid_argument &e) {
    // The message carries errno and its system text, here those of a missing file on Linux.
    EXPECT_EQ(std::string(e.what()), "EventTransceiverSettings::Load: could not stat '" + missing +
                                         "' (errno=2 'No such file or directory')");
  }
  // The parent directories do not exist either, and Save does not create them.
  const std::string noDir = tmp.File("no/such/dir.xml");
  try {
    s.Save(noDir);
    FAIL();
  } catch (const std::invalid_argument &e) {
    EXPECT_EQ(std::string(e.what()),
              "EventTransceiverSettings::Save: could not open '" + noDir + "' for write");
  }
  // A broken archive leaves the settings as they were.
  const std::string broken = tmp.Write("broken.xml", "<not an archive");
  EventTransceiverSettings kept = Custom();
  // Load must not change the object before the whole archive has parsed; the type of the exception
  // is left open.
  EXPECT_ANY_THROW(kept.Load(broken));
  EXPECT_EQ(kept, Custom());
}

namespace {

// A type added to the list below needs a default constructor, Save, Load and operator==, and a
// default rendering longer than the size limit in the test.
template <class Settings> class SettingsSaveTest : public TempDirTest {};
using SavedSettings =
    ::testing::Types<EventSettings, EventTransceiverSettings, RegistrarClientSettings>;
TYPED_TEST_SUITE(SettingsSaveTest, SavedSettings);

} // namespace

// A save that cannot be written whole fails and leaves the old file as it was, with nothing
// beside it: a power cut in the middle of a save must not leave a torn settings file.
TYPED_TEST(SettingsSaveTest, FailedWriteLeavesTheOldFileWhole) {
  // The old content need not be a valid archive, as it is compared byte for byte and not loaded.
  const std::string path = this->tmp.Write("settings.xml", "old settings");
  {
    // The inner block ends the limit before the second save, which has to succeed.
    Testing::ScopedFileSizeLimit limit(64); // far below any rendering of the settings
    EXPECT_ANY_THROW(TypeParam().Save(path));
  }
  EXPECT_EQ(ReadFile(path), "old settings");
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(this->tmp.Path()))
    names.push_back(entry.path().filename().string());
  // The listing would show a temporary file that the failed save had left behind.
  EXPECT_EQ(names, std::vector<std::string>{"settings.xml"});

  // The same path is still usable after the failure: a normal save replaces the old text and loads
  // back equal to the defaults.
  TypeParam().Save(path);
  TypeParam loaded;
  loaded.Load(path);
  EXPECT_TRUE(loaded == TypeParam());
}
