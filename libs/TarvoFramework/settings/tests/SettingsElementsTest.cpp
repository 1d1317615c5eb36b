/*
 * Checks which settings are reported as unusable after a Boost XML settings file has been loaded,
 * and how a value is traced back to its file and element. The serialized member names become the
 * element paths in the reports. Each test prepares a file in a temporary directory, loads it with
 * LoadBoostXml and then asks UnusableSettings, through LinesAbout, or LocateSettingsElement. These
 * queries take no settings object and rely on what was recorded while loading, so the load has to
 * come first.
 */
#include "TarvoFramework/settings/SettingsElements.h"
#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

#include "TarvoTesting/Fixtures.h"

#include <boost/algorithm/string/replace.hpp>
#include <boost/serialization/set.hpp>
#include <boost/serialization/string.hpp>

#include <gmock/gmock.h>

#include <set>

using namespace Brinewright::TarvoFramework;
using namespace Brinewright::Testing;

namespace {

// The shape of a program's settings: a naming-service name and kind, an event, a serial
// port, a file name and an event filter, all at their placeholder defaults.
struct EventSettings {
  std::string eventName = "event-name";
  template <class Archive> void serialize(Archive &archive, const unsigned int) {
    // The macro uses the member's name as the element name, so renaming eventName changes the path
    // the tests expect, shutdownEvent/eventName.
    archive &BOOST_SERIALIZATION_NVP(eventName);
  }
};

// A logger without a file name writes to standard output: nothing to report.
struct LoggerSettings {
  std::string fileName;
  template <class Archive> void serialize(Archive &archive, const unsigned int) {
    archive &BOOST_SERIALIZATION_NVP(fileName);
  }
};

struct PlaceholderSettings {
  LoggerSettings loggerSettings;
  std::string eventServiceName = "name";
  std::string eventServiceKind = "kind";
  bool eventFilterEnabled = true;
  std::set<std::string> eventNameFilter{"event-name"};
  EventSettings shutdownEvent;
  std::string portName;
  std::string defaultOutfile;
  // Empty like portName and defaultOutfile, yet no line is expected for it: being empty is not
  // enough to be reported.
  std::string readableName;

  template <class Archive> void serialize(Archive &archive, const unsigned int) {
    // The expected lines come in this order, and ElementsAre compares in order, so moving a member
    // here means moving its line in the tests.
    archive &BOOST_SERIALIZATION_NVP(loggerSettings) & BOOST_SERIALIZATION_NVP(eventServiceName) &
        BOOST_SERIALIZATION_NVP(eventServiceKind) & BOOST_SERIALIZATION_NVP(eventFilterEnabled) &
        BOOST_SERIALIZATION_NVP(eventNameFilter) & BOOST_SERIALIZATION_NVP(shutdownEvent) &
        BOOST_SERIALIZATION_NVP(portName) & BOOST_SERIALIZATION_NVP(defaultOutfile) &
        BOOST_SERIALIZATION_NVP(readableName);
  }
};

// The lines about one file, so that files other tests of this process read stay apart.
std::vector<std::string> LinesAbout(const std::string &file, bool receivesEvents = true) {
  std::vector<std::string> lines;
  // The colon after the name is part of the search, so a longer path that merely begins with this
  // one does not match.
  for (const std::string &line : UnusableSettings(receivesEvents))
    if (line.find(file + ":") != std::string::npos)
      lines.push_back(line);
  return lines;
}

class SettingsElementsTest : public TempDirTest {};

TEST_F(SettingsElementsTest, DefaultsWrittenToAnEmptyFileAreNamedOneLineEach) {
  const std::string file = tmp.Write("Program-config.xml", "");
  PlaceholderSettings settings;
  // With true, the empty file receives the defaults of settings, so the report is about values the
  // load has just written.
  LoadBoostXml(file, settings, true);
  const std::string at = "Settings " + file + ": rootlevel/";
  EXPECT_THAT(LinesAbout(file),
              ::testing::ElementsAre(
                  at + "eventServiceName is the placeholder \"name\"",
                  at + "eventServiceKind is the placeholder \"kind\"",
                  at + "eventFilterEnabled is on with only its placeholder entries in "
                       "eventNameFilter: it drops every event, the Shutdown event included",
                  at + "shutdownEvent/eventName is the placeholder \"event-name\"",
                  at + "portName is empty: no serial port is set",
                  at + "defaultOutfile is empty: no file name is set"));
}

TEST_F(SettingsElementsTest, AProgramThatSubscribesToNothingHearsNothingOfItsFilter) {
  const std::string file = tmp.Write("Publisher-config.xml", "");
  PlaceholderSettings settings;
  LoadBoostXml(file, settings, true);
  // Same settings as in the test before. With receivesEvents false, only the line about the event
  // filter disappears.
  const std::string at = "Settings " + file + ": rootlevel/";
  EXPECT_THAT(
      LinesAbout(file, false),
      ::testing::ElementsAre(at + "eventServiceName is the placeholder \"name\"",
                             at + "eventServiceKind is the placeholder \"kind\"",
                             at + "shutdownEvent/eventName is the placeholder \"event-name\"",
                             at + "portName is empty: no serial port is set",
                             at + "defaultOutfile is empty: no file name is set"));
}

TEST_F(SettingsElementsTest, SetValuesAndAnOpenFilterAreNotNamed) {
  PlaceholderSettings settings;
  settings.eventServiceName = "EventManager";
  // An empty kind counts as set, while an empty portName would be reported.
  settings.eventServiceKind = "";
  // The placeholder is still in the set, but one further entry is enough for the filter not to be
  // reported.
  settings.eventNameFilter = {"event-name", "Shutdown"};
  settings.shutdownEvent.eventName = "Shutdown";
  settings.portName = "/dev/ttyS1";
  settings.defaultOutfile = "raw.csv";
  const std::string file = tmp.File("Set-config.xml");
  SaveBoostXml(file, settings);
  PlaceholderSettings loaded;
  LoadBoostXml(file, loaded, true);
  EXPECT_THAT(LinesAbout(file), ::testing::IsEmpty());
  // The search goes by name and value together, so a value that was not loaded under that name
  // gives an empty string.
  EXPECT_EQ(LocateSettingsElement("eventServiceName", "EventManager"),
            file + ": rootlevel/eventServiceName");
  EXPECT_EQ(LocateSettingsElement("eventServiceName", "NoSuchManager"), "");
}

} // namespace
