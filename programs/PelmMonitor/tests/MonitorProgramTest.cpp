#include "MonitorConfig.h"

#include "TarvoTesting/ChildProcess.h"
#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/Wait.h"

#include <boost/algorithm/string/replace.hpp>
#include <filesystem>
#include <gtest/gtest.h>

namespace Brinewright {
namespace PelmMonitor {
namespace {

using Testing::ReadFile;

// The PelmMonitor program itself: options, settings and exit status.
class MonitorProgram : public Testing::TempDirTest {
protected:
  // Runs the program in the temporary directory; its exit code, or -1 when it did not end
  // (or ended by a signal).
  int Run(const std::vector<std::string> &arguments, int timeoutMs = 20000) {
    std::vector<std::string> argv = {PELM_MONITOR_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    Testing::ChildProcess program(argv, tmp.File("output.txt"), tmp.Path());
    return program.WaitExitCode(timeoutMs);
  }
  std::string Output() { return ReadFile(tmp.File("output.txt")); }

  // Settings in dir (relative to the temporary directory) with the log there too, and a
  // process list whose one entry would leave a marker file when it ran.
  void WriteSettings(const std::string &dir = ".") {
    std::filesystem::create_directories(tmp.File(dir));
    MonitorConfig config;
    TarvoFramework::FileSetSettings fileSet = config.GetFileSetSettings();
    fileSet.SetWorkingDirectory(tmp.File(dir));
    config.SetFileSettings(fileSet);
    config.SetIPCID(tmp.File(dir));
    config.Save(tmp.File(dir + "/PelmMonitor-config.xml"));
    tmp.Write(dir + "/PelmMonitor-processes-config.xml",
              "<root><processes><Element name=\"marker\" dir=\"" + tmp.Path() +
                  "\" tier=\"1\"><commands><Element command=\"touch ran\"/></commands>"
                  "</Element></processes></root>");
  }
};

TEST_F(MonitorProgram, OptionErrorsExitWithStatusOne) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  const Case cases[] = {
      {{"--bogus"}, "Caught std::invalid_argument: Unknown option specified"},
      {{"--start"}, "Caught std::invalid_argument: Unknown option specified"},
      {{"-c", "a", "--config", "b"},
       "Caught std::invalid_argument: Cannot double-specify the configuration file"},
      {{"--start", "a", "--stop", "b"},
       "Caught std::invalid_argument: Cannot re-specify the action as 'stop' when 'start' was "
       "previously specified"},
      {{"-s", "a", "-t", "b"},
       "Caught std::invalid_argument: Cannot re-specify the action as 'stop' when 'start' was "
       "previously specified"},
      {{"-R", "--restartall"},
       "Caught std::invalid_argument: Cannot re-specify the action as 'restartall' when "
       "'restartall' was previously specified"},
      {{"--dumpstate", "stray"}, "Caught std::invalid_argument: Unexpected token 'stray'"},
  };
  WriteSettings();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arguments.front());
    std::filesystem::remove(tmp.File("output.txt"));
    EXPECT_EQ(Run(c.arguments), 1);
    EXPECT_NE(Output().find(c.message + "\n"), std::string::npos) << Output();
  }
  EXPECT_FALSE(std::filesystem::exists(tmp.File("ran")));
}

TEST_F(MonitorProgram, ClientActionsLoadTheSettingsAndStartNothing) {
  WriteSettings();
  for (const std::vector<std::string> &arguments : std::vector<std::vector<std::string>>{
           {"--restartall"}, {"-u"}, {"--restart", "x"}, {"--sta", "x"}, {"-t", "x"}}) {
    SCOPED_TRACE(arguments.front());
    EXPECT_EQ(Run(arguments), 0) << Output();
  }
  EXPECT_FALSE(std::filesystem::exists(tmp.File("ran")));
}

TEST_F(MonitorProgram, MissingSettingsFileExitsWithStatusOne) {
  EXPECT_EQ(Run({"--restartall"}), 1);
  EXPECT_NE(Output().find("could not read the size for 'PelmMonitor-config.xml'"),
            std::string::npos)
      << Output();
}

TEST_F(MonitorProgram, CorruptSettingsFileIsNamedWithItsReason) {
  WriteSettings();
  const std::string canonical = ReadFile(tmp.File("PelmMonitor-config.xml"));
  const std::pair<std::string, std::string> cases[] = {
      {canonical.substr(0, canonical.size() / 2), "the file is not XML: "},
      {boost::algorithm::replace_first_copy(canonical, "<killTimeSec>10<", "<killTimeSec>ten<"),
       "element rootlevel/killTimeSec: the value \"ten\" is not a whole number from -2147483648 to "
       "2147483647"},
  };
  for (const auto &[text, reason] : cases) {
    SCOPED_TRACE(reason);
    tmp.Write("PelmMonitor-config.xml", text);
    EXPECT_EQ(Run({"-R"}), 1);
    EXPECT_NE(Output().find("could not read 'PelmMonitor-config.xml': " + reason),
              std::string::npos)
        << Output();
    EXPECT_EQ(Output().find("Success"), std::string::npos) << Output();
  }
}

TEST_F(MonitorProgram, EmptySettingsFileGetsTheDefaults) {
  tmp.Write("PelmMonitor-config.xml", "");
  EXPECT_EQ(Run({"-R"}), 0) << Output();
  EXPECT_NE(ReadFile(tmp.File("PelmMonitor-config.xml")).find("<ipcID>PelmMonitor</ipcID>"),
            std::string::npos);
  EXPECT_NE(ReadFile(tmp.File("PelmMonitor-processes-config.xml")).find("noname1"),
            std::string::npos);
}

TEST_F(MonitorProgram, ConfigOptionFindsTheSettingsFile) {
  WriteSettings("etc");
  // A directory holding the file, the file itself.
  EXPECT_EQ(Run({"--config", "etc", "-R"}), 0) << Output();
  EXPECT_EQ(Run({"-R", "-c", tmp.File("etc/PelmMonitor-config.xml")}), 0) << Output();
  // A path that does not exist is refused under the name given, even when the default
  // file exists.
  WriteSettings();
  for (const std::string &missing : {std::string("nowhere"), tmp.File("none/x.xml")}) {
    EXPECT_EQ(Run({"-c", missing, "-R"}), 1);
    EXPECT_NE(
        Output().find("could not read the size for '" + missing + "': No such file or directory"),
        std::string::npos)
        << Output();
  }
  // A directory without one is refused.
  std::filesystem::create_directories(tmp.File("empty"));
  EXPECT_EQ(Run({"-c", "empty", "-R"}), 1);
  EXPECT_NE(Output().find("holds no PelmMonitor-config.xml"), std::string::npos) << Output();
}

TEST_F(MonitorProgram, RefusedProcessListExitsWithStatusOne) {
  struct Case {
    std::string entries;
    std::string message;
  };
  const Case cases[] = {
      {"<Element name=\"twin\" dir=\"/\" tier=\"1\"><commands/></Element>"
       "<Element name=\"twin\" dir=\"/\" tier=\"2\"><commands/></Element>",
       "Caught std::runtime_error: Duplicate configuration name: twin\n"},
      {"<Element name=\"low\" dir=\"/\" tier=\"-1\"><commands/></Element>",
       "Caught std::runtime_error: Cannot assign a tier number less than zero (for config name "
       "low)\n"},
  };
  WriteSettings();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    std::filesystem::remove(tmp.File("output.txt"));
    tmp.Write("PelmMonitor-processes-config.xml",
              "<root><processes>" + c.entries + "</processes></root>");
    EXPECT_EQ(Run({}), 1);
    EXPECT_NE(Output().find(c.message), std::string::npos) << Output();
  }
}

TEST_F(MonitorProgram, ServerStartsTheListAndKeepsRunning) {
  WriteSettings();
  Testing::ChildProcess program({PELM_MONITOR_PROGRAM}, tmp.File("output.txt"), tmp.Path());
  EXPECT_TRUE(Testing::WaitUntil([&] { return std::filesystem::exists(tmp.File("ran")); }));
  EXPECT_TRUE(program.Running());
}

} // namespace
} // namespace PelmMonitor
} // namespace Brinewright
