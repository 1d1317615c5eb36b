/*
 * Exercises the store's configuration: reading it from XML, writing it back, comparing two
 * configurations and refusing bad ones. The tests work on paths below a temporary directory and
 * judge a Config by its equality operator, its stream output or the saved text. A refusal is
 * judged by the text of the thrown exception; where that text carries a source position, IsLocated
 * is given the expected source file name as well. Setting a value and verifying it are separate
 * steps, which the last test relies on.
 */
#include "HostlinkLib/store/StorageController.h"

#include "TarvoTesting/LocatedText.h"

#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/ThrownText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

using namespace Brinewright::Hostlink;
using Brinewright::Testing::IsLocated;
using Brinewright::Testing::ReadFile;
using Brinewright::Testing::TempDirTest;
using Brinewright::Testing::ThrownText;
using Config = StorageController::Config;

namespace {

const std::string source = "StorageControllerConfig.cpp";

std::string Text(const Config &config) {
  std::ostringstream text;
  text << config;
  return text.str();
}

class StorageConfigTest : public TempDirTest {};

TEST_F(StorageConfigTest, AnEmptyFileIsGivenTheDefaults) {
  const std::string file = tmp.Write("sc-config.xml", "");
  Config loaded;
  // Changed beforehand so that equality with a fresh Config proves that Load resets old values; an
  // untouched object would compare equal even if Load did nothing.
  loaded.SetStateFileName("changed");
  loaded.Load(file);
  EXPECT_EQ(Config(), loaded);
  // Load also writes the defaults back, so the file that was empty now holds the XML elements.
  EXPECT_NE(std::string::npos, ReadFile(file).find("<maxFilesToRetain>100</maxFilesToRetain>"));
  EXPECT_EQ("stateFileName = '' storageDirectory = '' retainAllFiles = 1 maxFilesToRetain = 100",
            Text(loaded));
}

TEST_F(StorageConfigTest, AMissingFileFailsAtStatAndCreatesNothing) {
  // Only the path is formed here. Unlike the empty file above, a missing one is an error and is
  // not filled with defaults.
  const std::string file = tmp.File("sc-config.xml");
  Config config;
  EXPECT_EQ("StorageController::Config::Load: could not stat '" + file +
                "' (errno=2 'No such file or directory')",
            ThrownText<std::invalid_argument>([&] { config.Load(file); }));
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(StorageConfigTest, SavedValuesReadBackInTheirElementOrder) {
  Config config;
  config.SetStateFileName("/data/0102/state.xml");
  // The ampersand and the angle brackets have to be escaped in the XML and must come back
  // unchanged after Load.
  config.SetStorageDirectoryName("/data/0102/files & <more>");
  // This value and the next differ from the defaults of 1 and 100, so a Load that ignored the file
  // could not pass.
  config.SetRetainAllFiles(false);
  config.SetMaxFilesToRetain(7);
  const std::string file = tmp.File("sc-config.xml");
  config.Save(file);

  const std::string text = ReadFile(file);
  // One search string spans the four elements, so it fixes their order, tabs and line breaks as
  // well as their values.
  EXPECT_NE(std::string::npos, text.find("<stateFileName>/data/0102/state.xml</stateFileName>\n"
                                         "\t<storageDirectory>/data/0102/files &amp; &lt;more&gt;"
                                         "</storageDirectory>\n"
                                         "\t<retainAllFiles>0</retainAllFiles>\n"
                                         "\t<maxFilesToRetain>7</maxFilesToRetain>"))
      << text;
  Config loaded;
  loaded.Load(file);
  EXPECT_EQ(config, loaded);
  // A single differing field must make two configurations unequal.
  loaded.SetMaxFilesToRetain(8);
  EXPECT_NE(config, loaded);
}

TEST_F(StorageConfigTest, SaveIntoAMissingDirectoryIsRefused) {
  // Save does not create the parent directory; opening the file for writing fails instead.
  const std::string file = tmp.File("missing/sc-config.xml");
  EXPECT_EQ("StorageController::Config::Save: could not open '" + file + "' for write",
            ThrownText<std::invalid_argument>([&] { Config().Save(file); }));
}

TEST_F(StorageConfigTest, NullNamesAreRefused) {
  Config config;
  EXPECT_TRUE(IsLocated(ThrownText<std::invalid_argument>(
                            [&] { config.SetStateFileName(static_cast<const char *>(nullptr)); }),
                        source, "newFileName is NULL"));
  // The message names newFileName here too, the same text as for the state file setter.
  EXPECT_TRUE(IsLocated(ThrownText<std::invalid_argument>([&] {
                          config.SetStorageDirectoryName(static_cast<const char *>(nullptr));
                        }),
                        source, "newFileName is NULL"));
}

// The checks run in order and stop at the first failure; every text arrives whole, also for
// paths of several hundred characters.
TEST_F(StorageConfigTest, VerifyConfigChecksInOrder) {
  // Two components of 120 characters and the slash between them make 241 characters on top of the
  // temporary directory, while each name stays below the usual limit of 255 for one path
  // component.
  const std::string base = tmp.File(std::string(120, 'd') + "/" + std::string(120, 'e'));
  std::filesystem::create_directories(base + "/store");
  Brinewright::Testing::WriteFile(base + "/plain", "x");
  Brinewright::Testing::WriteFile(base + "/q\"&/x", "x");
  ASSERT_GT(base.size(), 250u);
  const std::string state = base + "/state.xml";
  const std::string store = base + "/store";
  // Paths appear in the messages inside double quotes, within the single quotes of the message
  // itself.
  const auto quoted = [](const std::string &path) { return "\"" + path + "\""; };

  struct Case {
    std::string stateFile;
    std::string directory;
    std::string message;
  };
  // The rows follow the order of the checks: both names non-empty, parent of the state file
  // present and a directory, storage directory present and a directory. The fourth row has a
  // missing parent and an empty directory name and expects the latter to be reported, so both
  // emptiness checks precede any look at the disk. A bare "state.xml" has an empty parent path,
  // printed as two double quotes. In a quoted path an ampersand is put before a quote or another
  // ampersand, so q"& is printed as q&"&&.
  const Case cases[] = {
      {"", "", "stateFileName is empty"},
      {state, "", "storageDirectory is empty"},
      {"state.xml", store, "Parent path '\"\"' does not exist for state filename 'state.xml'"},
      {base + "/missing/state.xml", "", "storageDirectory is empty"},
      {base + "/missing/state.xml", store,
       "Parent path '" + quoted(base + "/missing") + "' does not exist for state filename '" +
           base + "/missing/state.xml'"},
      {base + "/plain/state.xml", store,
       "Parent path '" + quoted(base + "/plain") + "' of state filename is not a directory"},
      {base + "/q\"&/x/state.xml", store,
       "Parent path '\"" + base + "/q&\"&&/x\"' of state filename is not a directory"},
      {state, base + "/missing",
       "Storage directory '" + quoted(base + "/missing") + "' does not exist"},
      {state, base + "/plain",
       "Storage directory '" + quoted(base + "/plain") + "' is not a directory"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.stateFile + " | " + c.directory);
    // The setters accept the bad values; the refusal comes from VerifyConfig.
    Config config;
    config.SetStateFileName(c.stateFile);
    config.SetStorageDirectoryName(c.directory);
    EXPECT_TRUE(IsLocated(ThrownText<Config::InvalidConfiguration>([&] { config.VerifyConfig(); }),
                          source, c.message));
    // The constructor that takes the four values verifies them itself and throws the same text
    // without a call to VerifyConfig.
    EXPECT_TRUE(IsLocated(ThrownText<Config::InvalidConfiguration>(
                              [&] { Config(c.stateFile, c.directory, 100, true); }),
                          source, c.message));
  }
  EXPECT_NO_THROW(Config(state, store, 3, false).VerifyConfig());
}

} // namespace
