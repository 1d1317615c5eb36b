// What a user reads when a program cannot start or starts with settings it cannot run with:
// the real programs, started as a user starts them, from a fresh directory.
#include "TarvoTesting/Fixtures.h"

#include <boost/algorithm/string/replace.hpp>

#include <gmock/gmock.h>

#include <functional>

using namespace Brinewright::Testing;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class StartupMessagesTest : public NamingServiceTest {
protected:
  // The program's command line: with the naming service's ORB arguments when asked, and
  // always under an omniORB configuration of its own, so that the machine's cannot name one.
  std::vector<std::string> Command(const std::string &program, bool withNamingService) {
    tmp.Write("omniORB.cfg", "");
    std::vector<std::string> argv{"env", "OMNIORB_CONFIG=" + tmp.File("omniORB.cfg"),
                                  BuiltProgram(program)};
    if (withNamingService)
      for (const std::string &word : naming->ServerOrbArgs())
        argv.push_back(word);
    return argv;
  }

  // The output of one run in a directory of its own, which setUp may prepare.
  std::string RunOnce(const std::string &program, bool withNamingService,
                      const std::function<void(const std::string &dir)> &setUp) {
    const std::string dir = tmp.File(program + "-" + std::to_string(++runs));
    WriteFile(dir + "/" + program + "-config.xml", "");
    setUp(dir);
    const std::string output = dir + "/out.txt";
    ChildProcess process(Command(program, withNamingService), output, dir);
    exitCode = process.WaitExitCode(30000);
    return ReadFile(output);
  }

  int runs = 0;
  int exitCode = 0;
};

void FreshStart(const std::string &) {}

// The settings a fresh start writes, with the text of one element replaced.
std::function<void(const std::string &)>
WithValue(const std::string &defaultsFile, const std::string &element, const std::string &value) {
  return [=](const std::string &dir) {
    std::string text = ReadFile(defaultsFile);
    const std::string open = "<" + element + ">";
    const std::size_t from = text.find(open) + open.size();
    text.replace(from, text.find("</" + element + ">", from) - from, value);
    WriteFile(dir + "/Tricolor-config.xml", text);
  };
}

const std::string transceiver = "rootlevel/sensorProgramSettings/eventTransceiverSettings/";

TEST_F(StartupMessagesTest, EachFaultGivesALineThatSaysWhatToChange) {
  // The defaults as a fresh start writes them, for the cases that change one value.
  RunOnce("Tricolor", false, FreshStart);
  const std::string defaults = tmp.File("Tricolor-1/Tricolor-config.xml");
  ASSERT_NE(ReadFile(defaults).find("<eventServiceName>"), std::string::npos);

  struct Case {
    const char *fault;
    bool withNamingService;
    std::function<void(const std::string &)> setUp;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"no naming service given",
       false,
       FreshStart,
       {"Caught Brinewright::TarvoFramework::IObjectBroker::NoNamingService: No naming service "
        "is configured: start the program with -ORBInitRef "
        "NameService=corbaname::<host>:<port>"}},
      {"event manager not bound",
       true,
       FreshStart,
       {"Caught Brinewright::TarvoFramework::IObjectBroker::NotBound: Event manager \"name\" "
        "(kind \"kind\") is not bound in the naming service at " +
        naming->Corbaname() + "; set it in Tricolor-config.xml: " + transceiver +
        "eventServiceName"}},
      {"placeholder defaults",
       true,
       FreshStart,
       {"Settings Tricolor-config.xml: " + transceiver +
            "eventServiceName is the placeholder \"name\"",
        "Settings Tricolor-config.xml: " + transceiver +
            "eventFilterEnabled is on with only its placeholder entries in eventNameFilter: it "
            "drops every event, the Shutdown event included",
        "Settings Tricolor-config.xml: rootlevel/controllerSettings/serialPortSettings/portName "
        "is empty: no serial port is set"}},
      {"unreadable value",
       true,
       WithValue(defaults, "noResponseTries", "many"),
       {"Caught std::runtime_error: Load<Brinewright::Tricolor::TricolorProgramSettings> could "
        "not read 'Tricolor-config.xml': element rootlevel/controllerSettings/noResponseTries: "
        "the value \"many\" could not be read"}},
  };
  for (const Case &c : cases) {
    const std::string output = RunOnce("Tricolor", c.withNamingService, c.setUp);
    EXPECT_EQ(exitCode, 1) << c.fault << "\n" << output;
    for (const std::string &line : c.lines)
      EXPECT_THAT(output, HasSubstr(line)) << c.fault;
    EXPECT_THAT(output, Not(HasSubstr("Caught CORBA exception"))) << c.fault;
  }
}

} // namespace
