// A program started by mistake, to see its usage or with a word it does not know: every real
// server (and the event manager stand-in) answers and ends before it reads its settings or
// looks for a naming service, and every other program answers its usage, from an empty
// directory that it leaves as it was.
#include "TarvoTesting/Fixtures.h"

#include <gmock/gmock.h>

#include <filesystem>

using namespace Brinewright::Testing;
using ::testing::HasSubstr;

namespace {

class ServerArgumentsTest : public TempDirTest {
protected:
  // One run in a fresh empty directory, under an omniORB configuration that names no naming
  // service; the program's output.
  std::string Run(const std::string &program, const std::string &word) {
    const std::string dir = tmp.File(program + "-" + std::to_string(++runs));
    std::filesystem::create_directories(dir);
    tmp.Write("omniORB.cfg", "");
    ChildProcess process(
        {"env", "OMNIORB_CONFIG=" + tmp.File("omniORB.cfg"), BuiltProgram(program), word},
        tmp.File("out.txt"), dir);
    exitCode = process.WaitExitCode(30000);
    leftInDirectory = !std::filesystem::is_empty(dir);
    const std::string output = ReadFile(tmp.File("out.txt"));
    std::filesystem::remove(tmp.File("out.txt"));
    return output;
  }

  int runs = 0;
  int exitCode = -1;
  bool leftInDirectory = false;
};

TEST_F(ServerArgumentsTest, EveryServerAnswersHelpAndRefusesAnUnknownArgument) {
  const struct {
    const char *program;
    const char *settingsFile;
  } servers[] = {
      {"Registrar", "Registrar-config.xml"},       {"Logtap", "Logtap-config.xml"},
      {"Magnetometer", "Magnetometer-config.xml"}, {"Softrelay", "Softrelay-config.xml"},
      {"Shorecomm", "Shorecomm-config.xml"},       {"Burstqueue", "Burstqueue-config.xml"},
      {"Chlorosense", "Chlorosense-config.xml"},   {"Ctdprobe", "Ctdprobe-config.xml"},
      {"Hydrolink", "Hydrolink-config.xml"},       {"Laserdiff", "Laserdiff-config.xml"},
      {"NereonSensor", "NereonSensor-config.xml"}, {"Tagreceiver", "Tagreceiver-config.xml"},
      {"Tricolor", "Tricolor-config.xml"},         {"Inertial", "Inertial-config.xml"},
      {"Swellfix", "Swellfix-config.xml"},         {"EcoSensor", "OpticsSensor-config.xml"},
      {"Fixwatch", "Fixwatch-config.xml"},         {"Dialhost", "Dialhost-config.xml"},
      {"Hostlink", "Hostlink-config.xml"},         {"Umodem", "Umodem-config.xml"},
      {"EventManager", "EventManager-config.xml"}};
  for (const auto &server : servers) {
    SCOPED_TRACE(server.program);
    const std::string help = Run(server.program, "--help");
    EXPECT_EQ(exitCode, 0) << help;
    EXPECT_THAT(help, HasSubstr("Usage: " + std::string(server.program)));
    EXPECT_THAT(help, HasSubstr("[ORB options]\n"));
    EXPECT_THAT(help, HasSubstr(std::string("settings from \"") + server.settingsFile + "\""));
    EXPECT_THAT(help, HasSubstr("-ORBInitRef NameService="));
    EXPECT_FALSE(leftInDirectory);

    const std::string refused = Run(server.program, "--no-such-option");
    EXPECT_EQ(exitCode, 2) << refused;
    EXPECT_THAT(refused, HasSubstr(std::string(server.program) +
                                   ": unknown argument \"--no-such-option\"\nUsage: "));
    EXPECT_FALSE(leftInDirectory);
  }
}

// The programs that are no servers of the payload, the tools and the deliverable simulators:
// "--help" and "-h" print the usage and end with status 0, leaving the directory as it was.
TEST_F(ServerArgumentsTest, EveryOtherProgramAnswersHelpWithItsUsage) {
  const struct {
    const char *program;
    const char *usage; // how the usage starts
  } programs[] = {
      {"Cmdrunner", "Usage: (1) "},
      {"Specstash", "Expected operation name: COLLECT, "},
      {"Spinhold", "Usage: Spinhold [on|off|kill]\n"},
      {"runcap2", "Usage: runcap2 --timeout=SECONDS "},
      {"PelmMonitor", "Usage: PelmMonitor "},
      {"Fixreplay", "Usage: Fixreplay PLAYBACK-FILE PORT-LINK [INTERVAL]\n"},
      {"Fakemodem", "Usage: Fakemodem LINK\n"},
      {"TideboxSimulator", "Usage: TideboxSimulator [LINK [INPUT-FILE]]\n"},
      {"OpticsSensorSimulator", "Usage: OpticsSensorSimulator [LINK]\n"},
  };
  for (const auto &program : programs)
    for (const char *word : {"--help", "-h"}) {
      SCOPED_TRACE(std::string(program.program) + " " + word);
      const std::string help = Run(program.program, word);
      EXPECT_EQ(exitCode, 0) << help;
      EXPECT_EQ(help.rfind(program.usage, 0), 0u) << help;
      EXPECT_FALSE(leftInDirectory);
    }
}

TEST_F(ServerArgumentsTest, TheMonitorAnswersHelpWithItsUsage) {
  const std::string help = Run("PelmMonitor", "--help");
  EXPECT_EQ(exitCode, 0) << help;
  EXPECT_THAT(help, HasSubstr("Usage: PelmMonitor [--config FILE|DIR]"));
  EXPECT_THAT(help, HasSubstr("\"PelmMonitor-config.xml\""));
  const std::string refused = Run("PelmMonitor", "--no-such-option");
  EXPECT_EQ(exitCode, 1) << refused;
  EXPECT_THAT(refused, HasSubstr("Caught std::invalid_argument: Unknown option specified\n"
                                 "Usage: PelmMonitor"));
}

} // namespace
