/*
 * Checks the dial-up settings as values and as files: defaults, copying, the limits of the
 * setters, the order of the XML elements and the texts of failures. Bad files are made by
 * rendering default settings and replacing the content of one element, so that a refusal can come
 * only from that element. The kind of exception matters as much as the text: setters mostly throw
 * std::invalid_argument, a bad value in a file gives std::runtime_error, and a file that cannot be
 * opened or found gives std::invalid_argument again.
 */
#include "DialhostLib/DialhostSettings.h"
#include "DialhostLib/SCPExecutorSettings.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

#include "TarvoTesting/TempDir.h"
#include "TarvoTesting/ThrownText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <unistd.h>

namespace Brinewright::DialhostLib {
namespace {

using Testing::TempDir;
using Testing::ThrownText;

// Loading an empty file is not an error: the object keeps its defaults, and the file itself is
// filled with them, which is why it can be read back below and searched for its elements.
TEST(DialhostSettings, DefaultsPassAndWriteTheElementsInOrder) {
  const DialhostSettings defaults;
  EXPECT_NO_THROW(defaults.CheckValues());
  TempDir dir;
  const std::string file = dir.Write("dialhost.xml", "");
  DialhostSettings loaded;
  loaded.Load(file);
  EXPECT_EQ(loaded, defaults);
  const std::string text = Testing::ReadFile(file);
  // Each search starts at the previous hit, so an element that stands before its predecessor is
  // not found and the test stops there. That proves the order as well as the presence.
  std::size_t at = 0;
  for (const char *element :
       {"dialupTimeout", "modemRegistrationTimeout", "modemResponseTimeout", "phoneNumber",
        "powerOffDelay", "powerOnDelay", "powerOffVerb", "powerOnVerb", "protocolDaemonVerb",
        "sendTries", "queueCapacity", "spSettings"}) {
    const std::size_t found = text.find(std::string("<") + element, at);
    ASSERT_NE(found, std::string::npos) << element;
    at = found;
  }
  std::ostringstream form;
  form << defaults;
  // A result of 0 from rfind with start position 0 means that the text begins with this string;
  // what follows it is left open.
  EXPECT_EQ(form.str().rfind("modemRegistrationTimeout=180 modemResponseTimeout=5 "
                             "phoneNumber='sample phone number like'",
                             0),
            0u);
  // The printed form leaves the dial-up timeout out, although the file contains it.
  EXPECT_EQ(form.str().find("dialup"), std::string::npos);
}

// 90 is set first so that a copy which dropped the field and fell back to another value would
// show.
TEST(DialhostSettings, CopiesCarryTheDialupTimeout) {
  DialhostSettings settings;
  settings.SetDialupTimeoutSeconds(90);
  const DialhostSettings copy(settings);
  EXPECT_EQ(copy.GetDialupTimeoutSeconds(), 90);
  EXPECT_EQ(copy, settings);
}

TEST(DialhostSettings, SettersCheckTheirRanges) {
  DialhostSettings settings;
  // Both ends of the range belong to it: 0.001 and 3600 are accepted, 0 is refused.
  EXPECT_NO_THROW(settings.SetDialupTimeoutSeconds(0.001f));
  EXPECT_NO_THROW(settings.SetDialupTimeoutSeconds(3600));
  EXPECT_EQ(ThrownText<std::invalid_argument>([&] { settings.SetDialupTimeoutSeconds(0); }),
            "Dialup timeout (0) must be between 0.001 and 3600");
  // The refused 0 has not touched the value set before it.
  EXPECT_EQ(settings.GetDialupTimeoutSeconds(), 3600);
  EXPECT_EQ(ThrownText<std::invalid_argument>([&] { settings.SetSendTries(0); }),
            "Send tries (0) must be between 1 and 100");
  EXPECT_THROW(settings.SetSendTries(101), std::invalid_argument);
  EXPECT_NO_THROW(settings.SetSendTries(1));
  EXPECT_NO_THROW(settings.SetSendTries(100));
  EXPECT_THROW(settings.SetQueueCapacity(9), std::invalid_argument);
  EXPECT_THROW(settings.SetQueueCapacity(1001), std::invalid_argument);
  EXPECT_NO_THROW(settings.SetQueueCapacity(10));
  EXPECT_NO_THROW(settings.SetQueueCapacity(1000));
  // The power-off delay alone is refused as a run-time error.
  EXPECT_EQ(ThrownText<std::runtime_error>([&] { settings.SetPowerOffDelaySeconds(-1); }),
            "Power off delay (-1) must be between 0 and 3600");
  // std::invalid_argument derives from std::logic_error, not from std::runtime_error, so a handler
  // for one does not see the other. The inner catch gives a clear failure text should the kind of
  // exception change.
  EXPECT_THROW(
      {
        try {
          settings.SetPowerOffDelaySeconds(-1);
        } catch (const std::invalid_argument &) {
          FAIL() << "an invalid_argument";
        }
      },
      std::runtime_error);
  EXPECT_EQ(ThrownText<std::invalid_argument>([&] { settings.SetPowerOnDelaySeconds(-1); }),
            "Power on delay (-1) must be between 0 and 3600");
  EXPECT_EQ(ThrownText<std::invalid_argument>([&] { settings.SetProtocolDaemonVerb("   "); }),
            "Protocol daemon verb (   ) cannot be blank");
  // An empty phone number and empty power verbs are allowed, whereas the protocol daemon verb
  // above may not be blank.
  EXPECT_NO_THROW(settings.SetPhoneNumber(""));
  EXPECT_NO_THROW(settings.SetPowerOnVerb(""));
  EXPECT_NO_THROW(settings.SetPowerOffVerb(""));
}

// The document with one element's content replaced.
std::string WithElement(std::string text, const std::string &name, const std::string &value) {
  // The element must be present with a plain opening tag, without attributes. With name "a" and
  // value "9", "<a>50</a>" becomes "<a>9</a>": start is 3, just behind the opening tag, and the
  // two characters up to the closing tag are replaced.
  const std::string open = "<" + name + ">";
  const std::size_t start = text.find(open) + open.size();
  text.replace(start, text.find("</" + name + ">") - start, value);
  return text;
}

TEST(DialhostSettings, FilesWithBadValuesAreRefused) {
  TempDir dir;
  const std::string good = TarvoFramework::BoostXmlDetail::Render(DialhostSettings());
  struct Case {
    const char *element;
    const char *value;
    const char *message;
  } cases[] = {
      {"dialupTimeout", "0", "Serialized dialup timeout (0) must be between 0.001 and 3600"},
      {"protocolDaemonVerb", "   ", "Serialized protocol daemon verb (   ) cannot be blank"},
      {"queueCapacity", "9", "Queue capacity (9) must be between 10 and 1000"},
  };
  for (const Case &c : cases) {
    const std::string file = dir.Write("bad.xml", WithElement(good, c.element, c.value));
    DialhostSettings settings;
    // The same limits as in the setters, but reported as std::runtime_error, since the value comes
    // from the file and not from the caller.
    EXPECT_EQ(ThrownText<std::runtime_error>([&] { settings.Load(file); }), c.message);
  }
  DialhostSettings settings;
  EXPECT_NE(ThrownText<std::invalid_argument>([&] {
              settings.Load(dir.File("missing.xml"));
            }).find("could not stat"),
            std::string::npos);
}

// Both settings files of the dial-up library name the operation, the type and the file.
template <class Settings> void ExpectFileTexts(const std::string &typeName) {
  TempDir dir;
  // The directory "none" is not created, so opening the file for writing fails even for root.
  const std::string unwritable = dir.File("none/settings.xml");
  const std::string missing = dir.File("missing.xml");
  Settings settings;
  EXPECT_EQ(ThrownText<std::invalid_argument>([&] { settings.Save(unwritable); }),
            "Saving " + typeName + ": could not open '" + unwritable + "' for write");
  EXPECT_EQ(ThrownText<std::invalid_argument>([&] { settings.Load(missing); }),
            "Loading " + typeName + ": could not stat '" + missing +
                "' (errno=2 'No such file or directory')");
}

TEST(DialhostSettingsFiles, FailuresNameTheOperationTheTypeAndTheFile) {
  ExpectFileTexts<DialhostSettings>("Brinewright::DialhostLib::DialhostSettings");
  ExpectFileTexts<SCPExecutorSettings>("Brinewright::DialhostLib::SCPExecutorSettings");
}

// A settings file that its reader may see but not read: the tests run as root, who reads
// anything, so the load runs in a child that has become the unprivileged user.
TEST(DialhostSettingsFiles, AnUnreadableFileIsNamed) {
  TempDir dir;
  // Group and others may pass through the directory but not list it. That lets the child reach the
  // file and stat it, so the load gets as far as opening and fails there, not at the stat.
  std::filesystem::permissions(dir.Path(), std::filesystem::perms::owner_all |
                                               std::filesystem::perms::group_exec |
                                               std::filesystem::perms::others_exec);
  const std::string file =
      dir.Write("Dialhost-config.xml", TarvoFramework::BoostXmlDetail::Render(DialhostSettings()));
  // Taken away only after the file has been written.
  std::filesystem::permissions(file, std::filesystem::perms::none);
  const auto load = [&] {
    // The group has to change first: once the user is no longer root, the process may not change
    // its group.
    if (setgid(65534) != 0 || setuid(65534) != 0) {
      std::cerr << "could not become user 65534" << std::endl;
      std::exit(2);
    }
    DialhostSettings settings;
    const std::string text = ThrownText<std::invalid_argument>([&] { settings.Load(file); });
    const bool named = text == "Loading Brinewright::DialhostLib::DialhostSettings: could not "
                               "open '" +
                                   file + "' for read";
    std::cerr << text << (named ? " [as expected]" : " [unexpected]") << std::endl;
    // The exit code carries the result to the parent: 0 for the expected text, 1 for another, 2 if
    // the user could not be changed.
    std::exit(named ? 0 : 1);
  };
  // The statement runs in a child process, so the parent remains root for the tests that follow.
  // Both the exit code and the text on stderr must match; "[unexpected]" does not contain "as
  // expected".
  EXPECT_EXIT(load(), ::testing::ExitedWithCode(0), "as expected");
}

} // namespace
} // namespace Brinewright::DialhostLib
