#include "MonitorConfig.h"

#include "TarvoTesting/Fixtures.h"

#include <boost/algorithm/string/replace.hpp>
#include <filesystem>
#include <gtest/gtest.h>

namespace Brinewright {
namespace PelmMonitor {
namespace {

using Testing::ReadFile;

const std::string HandWrittenList = R"(<root>
  <!-- the operator's own layout and comment -->
  <processes>
    <Element name="a" dir="/tmp" tier="100" autoStart="true">
      <commands><Element command="sleep 5"/></commands>
    </Element>
  </processes>
</root>
)";

class MonitorConfigTest : public Testing::TempDirTest {
protected:
  std::string settingsFile() const { return tmp.File("PelmMonitor-config.xml"); }
  std::string listFile() const { return tmp.File("PelmMonitor-processes-config.xml"); }

  // The canonical settings file with the default list beside it.
  std::string WriteDefaults() {
    MonitorConfig defaults;
    defaults.Save(settingsFile());
    return ReadFile(settingsFile());
  }
};

TEST_F(MonitorConfigTest, MissingSettingsFileFails) {
  MonitorConfig config;
  try {
    config.Load(settingsFile());
    FAIL() << "loaded";
  } catch (const std::invalid_argument &e) {
    EXPECT_EQ(std::string(e.what()),
              "Load<Brinewright::PelmMonitor::MonitorConfig> could not read the size for '" +
                  settingsFile() +
                  "': No such file or directory; an empty file of that name gets the defaults "
                  "written");
  }
}

TEST_F(MonitorConfigTest, EmptySettingsFileGetsTheDefaultsAndTheDefaultList) {
  tmp.Write("PelmMonitor-config.xml", "");
  MonitorConfig config;
  config.SetKillTimeSec(99);
  config.Load(settingsFile());
  EXPECT_EQ(config.GetKillTimeSec(), 10);
  EXPECT_EQ(config.GetRespawnTimeSec(), 15);
  EXPECT_EQ(config.GetIPCID(), "PelmMonitor");
  EXPECT_EQ(config.GetKillCommand(), "sudo -n kill");
  ASSERT_EQ(config.GetProcConfigs().size(), 1u);
  EXPECT_EQ(config.GetProcConfigs()[0]->GetConfigName(), "noname1");
  EXPECT_NE(ReadFile(settingsFile()).find("<killTimeSec>10</killTimeSec>"), std::string::npos);
  EXPECT_NE(ReadFile(listFile()).find("name=\"noname1\""), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(settingsFile() + ".upgraded"));
  EXPECT_FALSE(std::filesystem::exists(listFile() + ".upgraded"));
}

TEST_F(MonitorConfigTest, EmptySettingsFileLeavesAnExistingListAlone) {
  tmp.Write("PelmMonitor-config.xml", "");
  tmp.Write("PelmMonitor-processes-config.xml", HandWrittenList);
  MonitorConfig config;
  config.Load(settingsFile());
  ASSERT_EQ(config.GetProcConfigs().size(), 1u);
  EXPECT_EQ(config.GetProcConfigs()[0]->GetConfigName(), "a");
  EXPECT_EQ(ReadFile(listFile()), HandWrittenList);
}

TEST_F(MonitorConfigTest, EmptyListIsFilledWithTheListInMemory) {
  WriteDefaults();
  tmp.Write("PelmMonitor-processes-config.xml", "");
  MonitorConfig config;
  config.Load(settingsFile());
  ASSERT_EQ(config.GetProcConfigs().size(), 1u);
  EXPECT_NE(ReadFile(listFile()).find("name=\"noname1\""), std::string::npos);
}

TEST_F(MonitorConfigTest, MissingListFails) {
  WriteDefaults();
  std::filesystem::remove(listFile());
  MonitorConfig config;
  try {
    config.Load(settingsFile());
    FAIL() << "loaded";
  } catch (const std::invalid_argument &e) {
    EXPECT_NE(std::string(e.what()).find("LoadFromFile could not stat '" + listFile() + "'"),
              std::string::npos);
  }
}

TEST_F(MonitorConfigTest, CanonicalFilesLeaveNoUpgradedCopies) {
  WriteDefaults();
  MonitorConfig config;
  config.Load(settingsFile());
  EXPECT_FALSE(std::filesystem::exists(settingsFile() + ".upgraded"));
  EXPECT_FALSE(std::filesystem::exists(listFile() + ".upgraded"));
}

TEST_F(MonitorConfigTest, HandEditedFilesStayAndGetAnUpgradedCopy) {
  const std::string canonical = WriteDefaults();
  const std::string edited = boost::algorithm::replace_first_copy(
      canonical, "<killTimeSec>10</killTimeSec>", "<killTimeSec>010</killTimeSec>");
  tmp.Write("PelmMonitor-config.xml", edited);
  tmp.Write("PelmMonitor-processes-config.xml", HandWrittenList);

  MonitorConfig config;
  config.Load(settingsFile());
  EXPECT_EQ(config.GetKillTimeSec(), 10);
  EXPECT_EQ(config.GetProcConfigs().at(0)->GetConfigName(), "a");
  EXPECT_EQ(ReadFile(settingsFile()), edited);
  EXPECT_EQ(ReadFile(listFile()), HandWrittenList);
  EXPECT_EQ(ReadFile(settingsFile() + ".upgraded"), canonical);
  const std::string upgradedList = ReadFile(listFile() + ".upgraded");
  EXPECT_EQ(upgradedList.find("comment"), std::string::npos);
  EXPECT_EQ(upgradedList.find("autoStart"), std::string::npos);

  // The copy loads as the list it stands for.
  std::filesystem::copy_file(listFile() + ".upgraded", listFile(),
                             std::filesystem::copy_options::overwrite_existing);
  MonitorConfig again;
  again.Load(settingsFile());
  EXPECT_EQ(again.GetProcConfigs().at(0)->GetCommands().at(0)->GetCommandLine(), "sleep 5");
}

TEST_F(MonitorConfigTest, ListLiesInTheSettingsFilesDirectory) {
  std::filesystem::create_directories(tmp.File("etc/lists"));
  struct Case {
    std::string name;
    std::string path;
  };
  const Case cases[] = {
      {"lists/monitor.xml", tmp.File("etc/lists/monitor.xml")},
      {"/lists/monitor.xml", tmp.File("etc/lists/monitor.xml")},
      {"plain.xml", tmp.File("etc/plain.xml")},
  };
  const std::string canonical = WriteDefaults();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = boost::algorithm::replace_first_copy(
        canonical, "<procConfigsFilename>PelmMonitor-processes-config.xml",
        "<procConfigsFilename>" + c.name);
    tmp.Write("etc/PelmMonitor-config.xml", text);
    tmp.Write(c.path.substr(tmp.Path().size() + 1), HandWrittenList);
    MonitorConfig config;
    config.Load(tmp.File("etc/PelmMonitor-config.xml"));
    EXPECT_EQ(config.GetProcessListPath(), c.path);
    EXPECT_EQ(config.GetProcConfigs().at(0)->GetConfigName(), "a");
    std::filesystem::remove(c.path);
  }
}

TEST_F(MonitorConfigTest, SettingsOutOfOrderOrOutOfRangeFail) {
  const std::string canonical = WriteDefaults();
  const std::string swapped = boost::algorithm::replace_first_copy(
      boost::algorithm::replace_first_copy(canonical, "<ipcID>PelmMonitor</ipcID>", "@@"),
      "<killTimeSec>10</killTimeSec>", "<killTimeSec>10</killTimeSec>\n<ipcID>PelmMonitor</ipcID>");
  tmp.Write("PelmMonitor-config.xml", boost::algorithm::replace_first_copy(swapped, "@@", ""));
  try {
    MonitorConfig().Load(settingsFile());
    ADD_FAILURE() << "loaded";
  } catch (const std::runtime_error &e) {
    EXPECT_EQ(std::string(e.what()),
              "Load<Brinewright::PelmMonitor::MonitorConfig> could not read '" + settingsFile() +
                  "': element <ipcID> in boost_serialization/rootlevel stands after "
                  "<killTimeSec>, where it does not belong");
  }

  struct Case {
    std::string from;
    std::string to;
    std::string message;
  };
  const Case cases[] = {
      {"<killTimeSec>10<", "<killTimeSec>0<", "killTimeSec must be at least 1 (is 0)"},
      {"<respawnTimeSec>15<", "<respawnTimeSec>-1<", "respawnTimeSec must not be negative (is -1)"},
      {"<killCommand>sudo -n kill<", "<killCommand> <", "killCommand must name a program"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.to);
    tmp.Write("PelmMonitor-config.xml",
              boost::algorithm::replace_first_copy(canonical, c.from, c.to));
    try {
      MonitorConfig().Load(settingsFile());
      ADD_FAILURE() << "loaded";
    } catch (const std::invalid_argument &e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  // A log level that is none of the names: the file, the element and the names.
  tmp.Write("PelmMonitor-config.xml", boost::algorithm::replace_first_copy(
                                          canonical, "<logLevel>LT_DEBUG<", "<logLevel>LOUD<"));
  try {
    MonitorConfig().Load(settingsFile());
    ADD_FAILURE() << "loaded";
  } catch (const std::runtime_error &e) {
    EXPECT_EQ(std::string(e.what()),
              "Load<Brinewright::PelmMonitor::MonitorConfig> could not read '" + settingsFile() +
                  "': element rootlevel/fileSetLoggerSettings/logLevel: No match for log type "
                  "'LOUD': the log types are LT_NONE, LT_EMERGENCY, LT_ALERT, LT_CRITICAL, "
                  "LT_ERROR, LT_WARNING, LT_NOTICE, LT_INFO, LT_DEBUG");
  }
}

TEST_F(MonitorConfigTest, FilesWithoutAKillCommandKeepTheDefault) {
  // Version 0 of the settings has no kill command.
  std::string text = WriteDefaults();
  boost::algorithm::replace_first(text, "tracking_level=\"0\" version=\"1\"",
                                  "tracking_level=\"0\" version=\"0\"");
  boost::algorithm::replace_first(text, "\t<killCommand>sudo -n kill</killCommand>\n", "");
  tmp.Write("PelmMonitor-config.xml", text);
  MonitorConfig config;
  config.SetKillCommand("other");
  config.Load(settingsFile());
  EXPECT_EQ(config.GetKillCommand(), "sudo -n kill");
}

} // namespace
} // namespace PelmMonitor
} // namespace Brinewright
