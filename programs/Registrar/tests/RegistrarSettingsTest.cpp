/*
 * Checks that the settings survive comparison, copying, saving and loading, and that a failed load
 * leaves them alone. One table drives most of it: each entry pairs an XML element name with a call
 * that moves that field off its default. The equality test applies the entries one at a time,
 * while the file tests apply them all through Changed(). The table's order must follow the order
 * in serialize(), because the round-trip test searches the saved text forwards only.
 */
#include "RegistrarSettings.h"

#include "TarvoTesting/Fixtures.h"

#include <filesystem>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <set>

using namespace Brinewright;
using Brinewright::Testing::ReadFile;

namespace {

class RegistrarSettingsTest : public Brinewright::Testing::TempDirTest {
protected:
  // Compared with an exact set, so a stray extra file fails a test just as a missing one does.
  std::set<std::string> Files() const {
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(tmp.Path()))
      names.insert(entry.path().filename().string());
    return names;
  }
};

// One change per field, each away from its default.
const std::vector<std::pair<const char *, std::function<void(RegistrarSettings &)>>> &Changes() {
  // A field added to the settings needs an entry here too, otherwise none of the loops over this
  // table would notice it being left out of comparison, copying or the file.
  static const std::vector<std::pair<const char *, std::function<void(RegistrarSettings &)>>>
      changes{
          {"serverName", [](RegistrarSettings &s) { s.SetServerName("Registry2"); }},
          {"serverKind", [](RegistrarSettings &s) { s.SetServerKind("k"); }},
          {"loggerSettings",
           [](RegistrarSettings &s) {
             TarvoFramework::StdOutLoggerSettings logger;
             logger.SetProcessName("registry");
             s.SetLoggerSettings(logger);
           }},
          // 'A': the file must hold the number, not the character.
          {"defaultBoardID", [](RegistrarSettings &s) { s.SetDefaultBoardID(65); }},
          {"deviceAddedEventName", [](RegistrarSettings &s) { s.SetDeviceAddedEventName("Add"); }},
          {"deviceChangedEventName", [](RegistrarSettings &s) { s.SetDeviceChangedEventName(""); }},
          {"deviceRemovedEventName",
           [](RegistrarSettings &s) { s.SetDeviceRemovedEventName("Rm"); }},
          {"commonEventType", [](RegistrarSettings &s) { s.SetCommonEventType("Type"); }},
          {"commonEventDomain", [](RegistrarSettings &s) { s.SetCommonEventDomain("Domain"); }},
          {"eventTransceiverSettings",
           [](RegistrarSettings &s) {
             Tidings::EventTransceiverSettings events;
             events.eventServiceName = "EventManager";
             s.SetEventTransceiverSettings(events);
           }},
      };
  return changes;
}

// With every field off its default, a field that a load skips shows up as a difference. Each call
// builds an equal object, so tests can compare against a fresh one.
RegistrarSettings Changed() {
  RegistrarSettings settings;
  for (const auto &change : Changes())
    change.second(settings);
  return settings;
}

} // namespace

TEST_F(RegistrarSettingsTest, EqualityCoversEveryFieldAndCopiesKeepThem) {
  const RegistrarSettings defaults;
  for (const auto &change : Changes()) {
    // A new object each round keeps exactly one field different, so a failure names the field that
    // was overlooked.
    RegistrarSettings settings;
    change.second(settings);
    EXPECT_NE(settings, defaults) << change.first;
    const RegistrarSettings copy(settings);
    EXPECT_EQ(copy, settings) << change.first;
    RegistrarSettings assigned;
    assigned = settings;
    EXPECT_EQ(assigned, settings) << change.first;
  }
}

TEST_F(RegistrarSettingsTest, SaveAndLoadKeepEveryFieldInElementOrder) {
  const std::string path = tmp.File("Registrar-config.xml");
  Changed().Save(path);
  const std::string text = ReadFile(path);
  std::size_t position = 0;
  for (const auto &change : Changes()) {
    // The tag is matched without its closing bracket, so an element that carries attributes is
    // found too. Starting from the previous match makes an element written too early count as
    // missing.
    const std::size_t found = text.find(std::string("<") + change.first, position);
    ASSERT_NE(found, std::string::npos) << change.first << " missing or out of order in\n" << text;
    position = found;
  }
  EXPECT_NE(text.find("<defaultBoardID>65</defaultBoardID>"), std::string::npos) << text;

  RegistrarSettings loaded;
  loaded.Load(path);
  EXPECT_EQ(loaded, Changed());
  EXPECT_EQ(Files(), std::set<std::string>{"Registrar-config.xml"});
}

TEST_F(RegistrarSettingsTest, EmptyFileGetsDefaultsAndNoUpgradedCopyAppears) {
  const std::string empty = tmp.Write("empty.xml", "");
  // Starts away from the defaults, so the defaults seen after the load must have come from it.
  RegistrarSettings settings = Changed();
  settings.Load(empty);
  EXPECT_EQ(settings, RegistrarSettings());
  EXPECT_NE(ReadFile(empty).find("<serverName>Registrar</serverName>"), std::string::npos);
  EXPECT_NE(ReadFile(empty).find("<defaultBoardID>255</defaultBoardID>"), std::string::npos);

  // A file laid out differently from today's rendering is read as it is, and
  // nothing is written beside it.
  std::string text = ReadFile(empty);
  // Ends because the replacement holds no tab. Only the indentation changes, not the values.
  for (std::size_t tab; (tab = text.find('\t')) != std::string::npos;)
    text.replace(tab, 1, "  ");
  const std::string edited = tmp.Write("edited.xml", text);
  settings.Load(edited);
  EXPECT_EQ(settings, RegistrarSettings());
  EXPECT_EQ(ReadFile(edited), text);
  EXPECT_EQ(Files(), (std::set<std::string>{"edited.xml", "empty.xml"}));
}

TEST_F(RegistrarSettingsTest, FailuresLeaveTheSettingsAsTheyWere) {
  RegistrarSettings settings = Changed();
  const std::string missing = tmp.File("missing.xml");
  // Unlike an empty file, a missing one is an error and is not created.
  try {
    settings.Load(missing);
    FAIL() << "no exception";
  } catch (const std::invalid_argument &e) {
    EXPECT_EQ(std::string(e.what()), "RegistrarSettings::Load: could not stat '" + missing +
                                         "' (errno=2 'No such file or directory')");
  }
  EXPECT_FALSE(std::filesystem::exists(missing));

  std::string text = ReadFile([&] {
    const std::string path = tmp.File("saved.xml");
    RegistrarSettings().Save(path);
    return path;
  }());
  const std::string board = "<defaultBoardID>255</defaultBoardID>";
  // 256 is the first value past the range; cast to unsigned char it would become 0. serialize()
  // throws after reading the server name, kind and logger settings, so this also catches a load
  // that fills the live object piece by piece.
  text.replace(text.find(board), board.size(), "<defaultBoardID>256</defaultBoardID>");
  const std::string tooLarge = tmp.Write("too-large.xml", text);
  EXPECT_THAT([&] { settings.Load(tooLarge); }, testing::ThrowsMessage<std::invalid_argument>(
                                                    testing::HasSubstr("defaultBoardID 256")));

  const std::string broken = tmp.Write("broken.xml", "<not an archive");
  EXPECT_ANY_THROW(settings.Load(broken));
  // The settings are not reset between the three failed loads, so this one comparison covers them
  // all.
  EXPECT_EQ(settings, Changed());

  // Save does not create the parent directory; the failed open is reported with the path.
  const std::string nowhere = tmp.File("no-such-dir/Registrar-config.xml");
  try {
    settings.Save(nowhere);
    FAIL() << "no exception";
  } catch (const std::invalid_argument &e) {
    EXPECT_EQ(std::string(e.what()),
              "RegistrarSettings::Save: could not open '" + nowhere + "' for write");
  }
}
