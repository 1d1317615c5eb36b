/*
 * Sends text commands to the program and compares the reply strings, the refusal messages and the
 * files and log entries left behind. A command is the word GPS, a verb and its arguments, with
 * words accepted in upper or lower case. Replies come back as return values, while refusals arrive
 * as exceptions that a fixture helper turns into text. Tests set the default output name on the
 * shared settings object first, because the commands that follow build on it and on the state left
 * by earlier commands in the same test.
 */
#include "FixwatchTesting.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

#include "TarvoTesting/Wait.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

using namespace Brinewright;
using namespace Brinewright::FixwatchLib;

namespace {

class FixwatchCommandsTest : public FixwatchTesting::ProgramTest {
protected:
  // The BadParameter message a command is refused with, or "(accepted)".
  std::string Refusal(const std::string &command) {
    // Only BadParameter is turned into text; another exception, such as NotReady, passes through
    // and fails the test. The parameter name check is non-fatal, so the message is still returned
    // for comparison.
    try {
      Call(command);
    } catch (const Tarvo::BadParameter &e) {
      EXPECT_STREQ(e.parameterName.in(), "command");
      return e.message.in();
    }
    return "(accepted)";
  }
};

TEST_F(FixwatchCommandsTest, RefusalTable) {
  // The nan rows matter because comparisons with NaN are false: a check that only looks for values
  // beyond a limit would let them pass. DEFAULTOUTPUT and AUTOSTART share the wording of OUTPUT
  // when given too many arguments.
  const std::pair<const char *, const char *> cases[] = {
      {"GPS", "Unknown command type"},
      {"GPS --start", "Unknown command type"},
      {"NAV START", "Unknown command type"},
      {"gps start now", "Too many arguments for start command"},
      {"GPS STOP now", "Too many arguments for stop command"},
      {"GPS OUTPUT a b", "Too many arguments for output command"},
      {"GPS DEFAULTOUTPUT a b", "Too many arguments for output command"},
      {"GPS AUTOSTART yes no", "Too many arguments for output command"},
      {"GPS AUTOSTART maybe",
       "New value for auto start could not be converted to boolean (boolean must be on of: "
       "true, false, t, f, yes, no, y, n, on, off, 0, 1 or -1)"},
      {"GPS SIMULATE", "Invalid invocation format for simulate command"},
      {"GPS SIMULATE sometimes", "Invalid invocation format for simulate command"},
      {"GPS SIMULATE off now", "Incorrect argument count for simulate command"},
      {"GPS SIMULATE on 10 20 1", "Incorrect argument count for simulate command"},
      {"GPS SIMULATE on 91 20 1 100 CW", "Latitude (91) is out of range"},
      {"GPS SIMULATE on nan 20 1 100 CW", "Latitude (nan) is out of range"},
      {"GPS SIMULATE on 10 inf 1 100 CW", "Longitude (inf) is out of range"},
      {"GPS SIMULATE on 10 -180.5 1 100 CW", "Longitude (-180.5) is out of range"},
      {"GPS SIMULATE on 10 20 0 100 CW", "Speed must be a positive value"},
      {"GPS SIMULATE on 10 20 nan 100 CW", "Speed must be a positive value"},
      {"GPS SIMULATE on 10 20 1 -1 CW", "Radius must be a positive value"},
      {"GPS SIMULATE on 10 20 1 100 left",
       "Direction (left) must be specified as either CW or CCW"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Refusal(c.first), c.second) << c.first;
  // The middle of this message is left uncompared. Searching backwards from position 0 can match
  // only at the start, so a result of 0 means the message begins with this text.
  const std::string conversion = Refusal("GPS SIMULATE on abc 20 1 100 CW");
  EXPECT_EQ(conversion.rfind("FixwatchProg::SendCommand caught std::invalid_argument 'For center "
                             "latitude: ",
                             0),
            0u)
      << conversion;
  EXPECT_NE(conversion.find("' while parsing command into tokens"), std::string::npos);
  EXPECT_TRUE(logger.Contains(TarvoFramework::Logger::LT_ERROR,
                              "FixwatchProg::SendCommand caught BadParameter"))
      << logger.Dump();
}

TEST_F(FixwatchCommandsTest, NonStringCommandsAreRefused) {
  CORBA::Any number;
  number <<= CORBA::Long(5);
  CORBA::Any_var result;
  try {
    Program().SendCommand(number, nullptr, nullptr, result.out());
    // Reached only if the command returns normally; without it an accepted number would pass
    // unnoticed.
    ADD_FAILURE();
  } catch (const Tarvo::BadParameter &e) {
    EXPECT_STREQ(e.message.in(), "Non-string command types are not supported");
  }
}

TEST_F(FixwatchCommandsTest, OutputStartAndStopInAnyCase) {
  settings.SetDefaultOutputFileName("");
  EXPECT_EQ(Call("GPS OUTPUT"), "");
  // With neither an output name nor a default there is nothing to open, so START throws NotReady
  // and output stays stopped.
  EXPECT_THROW(Call("GPS START"), Tarvo::NotReady);
  EXPECT_FALSE(Program().OutputStarted());

  settings.SetDefaultOutputFileName(tmp.File("default.out"));
  // The quoted empty string counts as an argument, so this sets an empty name where a bare OUTPUT
  // would ask for the current one. START then falls back to the default.
  EXPECT_EQ(Call("GPS OUTPUT \"\""), "OK");
  EXPECT_EQ(Call("gps Start"), "WARNING: outputting to default filename '" +
                                   tmp.File("default.out") +
                                   "' since no output filename was specified");
  // The first START adopted the default as the output name, so repeating it gives a plain OK and
  // OUTPUT now reports that name.
  EXPECT_EQ(Call("GPS START"), "OK");
  EXPECT_EQ(Call("GPS output"), tmp.File("default.out"));
  Program().OutputLine("one");
  EXPECT_EQ(Call("GPS STOP"), "OK");
  Program().OutputLine("two");
  // Setting a name does not restart output. The plain name is placed in the default file's
  // directory, which is why named.out is later read from the temporary directory.
  EXPECT_EQ(Call("GPS OUTPUT named.out"), "OK");
  EXPECT_FALSE(Program().OutputStarted());
  EXPECT_EQ(Call("GPS START"), "OK");
  Program().OutputLine("three");
  // Output is still started here, so a line must be in its file by the time OutputLine returns.
  // "two" came after STOP and is in neither file.
  EXPECT_EQ(Brinewright::Testing::ReadFile(tmp.File("default.out")), "one\n");
  EXPECT_EQ(Brinewright::Testing::ReadFile(tmp.File("named.out")), "three\n");
  EXPECT_TRUE(logger.Contains(TarvoFramework::Logger::LT_DEBUG, "OutputLine two (not started)"));
}

TEST_F(FixwatchCommandsTest, ALostOutputLineIsReportedOncePerEpisode) {
  settings.SetDefaultOutputFileName(tmp.File("default.out"));
  // A directory in the file's place: nothing can be appended to it.
  std::filesystem::create_directory(tmp.File("out"));
  // The name resolves to the directory made above. OUTPUT and START must both accept it without
  // throwing, and the two lines then share one log message.
  Call("GPS OUTPUT out");
  Call("GPS START");
  Program().OutputLine("a");
  Program().OutputLine("b");
  EXPECT_EQ(logger.Count("Output lines to '" + tmp.File("out") + "' are lost"), 1u);
}

TEST_F(FixwatchCommandsTest, OutputNamesOnlyPlainFilesBesideTheDefault) {
  settings.SetDefaultOutputFileName(tmp.File("default.out"));
  const std::string ownSettings = FixwatchProg::settingsFileName;
  const struct {
    std::string name;
    std::string refusal;
  } cases[] = {
      {"/etc/passwd", "file name must be a plain name, without a directory: /etc/passwd"},
      {"../up.out", "file name must be a plain name, without a directory: ../up.out"},
      {"-x", "file name must not start with \"-\": -x"},
      {"persistent.xml", "file name names one of the program's own files: persistent.xml"},
      {"persistent.xml.md5", "file name names one of the program's own files: persistent.xml.md5"},
  };
  for (const auto &c : cases)
    for (const char *verb : {"OUTPUT ", "DEFAULTOUTPUT "}) {
      EXPECT_EQ(Refusal("GPS " + std::string(verb) + c.name), c.refusal) << verb << c.name;
    }
  // The refused names must leave no trace: the output name is still empty and the default
  // unchanged.
  EXPECT_EQ(Call("GPS OUTPUT"), "");
  EXPECT_EQ(Call("GPS DEFAULTOUTPUT"), tmp.File("default.out"));
  // The settings file, in the working directory.
  settings.SetDefaultOutputFileName(ownSettings);
  // The default is now a bare name, so names resolve in the working directory and the program's
  // own settings file there must be refused too.
  EXPECT_EQ(Refusal("GPS OUTPUT " + ownSettings),
            "file name names one of the program's own files: " + ownSettings);
}

TEST_F(FixwatchCommandsTest, DefaultOutputAndAutoStartAreSavedWithTheirChecksum) {
  const std::string file = tmp.File("persistent.xml");
  EXPECT_EQ(Call("GPS DEFAULTOUTPUT"), "sensor.out");
  EXPECT_EQ(Call("GPS DEFAULTOUTPUT keep.out"), "OK");
  EXPECT_TRUE(TarvoFramework::CheckBoostXmlMD5(file, false));
  EXPECT_EQ(Call("gps defaultoutput"), "keep.out");
  // START without OUTPUT takes the settings' name, not the stored default.
  EXPECT_EQ(Call("GPS START"), "WARNING: outputting to default filename 'sensor.out' since no "
                               "output filename was specified");

  // Deleting the file makes a needless save visible, since writing the same value again would
  // bring it back.
  std::filesystem::remove(file);
  EXPECT_EQ(Call("GPS DEFAULTOUTPUT keep.out"), "OK");
  EXPECT_FALSE(std::filesystem::exists(file)) << "unchanged: not written again";

  EXPECT_EQ(Call("GPS AUTOSTART"), "false");
  EXPECT_EQ(Call("GPS AUTOSTART ON"), "OK");
  EXPECT_EQ(Call("GPS AUTOSTART"), "true");
  // A fresh object sees only what is on disk. The file was deleted before AUTOSTART, so finding
  // keep.out shows that saving one value writes the other as well.
  FixwatchPersistentSettings loaded;
  ASSERT_TRUE(loaded.Load(file, false));
  EXPECT_TRUE(loaded.GetAutoStartOutput());
  EXPECT_EQ(loaded.GetDefaultOutputFileName(), "keep.out");

  // An empty name clears the stored default, and the query falls back to sensor.out from the
  // settings.
  EXPECT_EQ(Call("GPS DEFAULTOUTPUT \"\""), "OK");
  EXPECT_EQ(Call("GPS DEFAULTOUTPUT"), "sensor.out");
  ASSERT_TRUE(loaded.Load(file, false));
  EXPECT_FALSE(loaded.HaveDefaultOutputFileName());
}

TEST_F(FixwatchCommandsTest, ShowSimulatePrintsAnHourOfPositionsAndStartsNothing) {
  const std::string table = Call("GPS SHOWSIMULATE on 10 20 1 100 cw");
  std::istringstream lines(table);
  std::vector<std::string> all;
  for (std::string line; std::getline(lines, line);)
    all.push_back(line);
  // One header plus seconds 0 to 3600 inclusive makes 3602 lines. The check is fatal because the
  // indexing below relies on that size.
  ASSERT_EQ(all.size(), 3602u);
  EXPECT_EQ(all[0], "name,latitude,longitude");
  // The circle starts due north of its centre: 100 m at about 111195 m per degree is 0.0008993
  // degrees, added to latitude 10.
  EXPECT_EQ(all[1].rfind("0,10.0008993", 0), 0u) << all[1];
  EXPECT_EQ(all[3601].rfind("3600,", 0), 0u);
  // Splitting with getline gives the same lines with or without a final newline, so it is checked
  // separately.
  EXPECT_EQ(table.back(), '\n');
  const std::string off = Call("GPS SHOWSIMULATE off");
  // The 34 characters are 24 for the header line, 6 for the row of second 0 and 4 for the start of
  // the next.
  EXPECT_EQ(off.substr(0, 34), "name,latitude,longitude\n0,0,0\n1,0,");
}

TEST_F(FixwatchCommandsTest, SimulateStartsAndStopsTheSimulatedVessel) {
  // The qualified name runs the GPSEventSource version itself, even where the program's class
  // overrides it; Shutdown below is its counterpart.
  Program().GPSEventSource::Initialize();
  // Atomic because the callback may add to it while this test polls. It is declared before the
  // connection, so it outlives the callback's reference to it.
  std::atomic<int> simulated{0};
  auto connection = Program().sampleSubscriber.Subscribe(
      [&](GPSEventSource &, const Tidings::GPSSampleEvent &event) {
        simulated += event.GetSimulated();
      });
  EXPECT_EQ(Call("GPS SIMULATE on 10 20 1 100 CCW"), "OK");
  // OK only says that the command was accepted; a sample marked as simulated shows that the vessel
  // is running.
  EXPECT_TRUE(Brinewright::Testing::WaitUntil([&] { return simulated > 0; }));
  EXPECT_EQ(Call("GPS simulate OFF"), "OK");
  Program().GPSEventSource::Shutdown();
}

} // namespace
