// What a user reads when a program cannot start or starts with settings it cannot run with:
// the real programs, started as a user starts them, from a fresh directory.
#include "TarvoTesting/EventManagerFixture.h"
#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/RegistryFixture.h"

#include <boost/algorithm/string/replace.hpp>

#include <gmock/gmock.h>

#include <arpa/inet.h>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Brinewright::Testing;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// A loopback port that is bound but never listens: a connection to it is refused, as to a
// host where omniNames does not run. Kept bound, so that nothing else takes it meanwhile.
class SilentPort {
public:
  // The descriptor opens in the initialiser list and the body then binds it. There is no call to
  // listen, and that is what makes the kernel refuse a connection at once instead of queueing it.
  SilentPort() : fd(::socket(AF_INET, SOCK_STREAM, 0)) {
    // The zeroed address leaves sin_port at 0, with which bind lets the kernel choose a free port,
    // so that parallel test runs do not compete for a fixed number.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // getsockname reads this as the size of the buffer and writes back the size it used, so it has
    // to be a variable that is set beforehand.
    socklen_t length = sizeof address;
    // The order of the three tests matters: bind needs a valid descriptor, and getsockname can
    // tell the chosen port only once bind has succeeded. The short circuit stops at the first
    // failure.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
      throw std::runtime_error("SilentPort: no port");
    // The kernel gives the port in network byte order. Without the conversion, port 4660 (0x1234)
    // would read as 13330 (0x3412) on a little-endian machine.
    port = ntohs(address.sin_port);
  }
  // Closing gives the port back to the system, so the object has to outlive the runs that are
  // pointed at it.
  ~SilentPort() { ::close(fd); }
  // A copy would close the same descriptor a second time, and by then the number could belong to
  // another open file.
  SilentPort(const SilentPort &) = delete;
  SilentPort &operator=(const SilentPort &) = delete;
  // The same text serves as the program's argument and as part of the expected message, so the two
  // cannot drift apart.
  std::string Corbaname() const { return "corbaname::127.0.0.1:" + std::to_string(port); }
  // For the case where the program itself is to listen on this port: the bind held here makes its
  // own attempt fail as "in use".
  int Port() const { return port; }

private:
  int fd;
  int port = 0;
};

// A process stopped for the object's lifetime: the kernel still takes its connections, and
// nobody answers them. It goes on (and can be stopped) afterwards.
class Frozen {
public:
  // In the initialiser the outer name is the member and the inner one the parameter. SIGSTOP can
  // be neither caught nor ignored, so the process has no say in being stopped.
  explicit Frozen(ChildProcess &process) : process(process) { process.Signal(SIGSTOP); }
  // A stopped process does not act on a polite request to end, so it has to be continued before
  // its owner shuts it down.
  ~Frozen() { process.Signal(SIGCONT); }
  // With a copy, the first of the two to be destroyed would continue the process while the other
  // still counts on it being stopped.
  Frozen(const Frozen &) = delete;
  Frozen &operator=(const Frozen &) = delete;

private:
  // Held by reference and not owned: the process must be declared before the Frozen object, so
  // that it still exists when the destructor signals it.
  ChildProcess &process;
};

// Which naming service a run is given: none, the running one, one where nobody answers, or
// one whose event manager is frozen.
enum class Naming { none, running, silent, frozenEventManager };

// Runs one program at a time, each in a numbered directory under the inherited tmp. Command builds
// the argument list and RunOnce prepares the directory, starts the program and returns its output,
// leaving the exit status in exitCode. The next run overwrites that status, so a test has to check
// it first.
class StartupMessagesTest : public NamingServiceTest {
protected:
  // The program's command line: with the naming service's ORB arguments when asked, and
  // always under an omniORB configuration of its own, so that the machine's cannot name one.
  std::vector<std::string> Command(const std::string &program, Naming naming,
                                   const std::vector<std::string> &arguments) {
    // Written anew by each call with the same empty content, so the order of the runs makes no
    // difference to it.
    tmp.Write("omniORB.cfg", "");
    // env sets the variable for this child alone and then executes the program in its own place,
    // so the exit status RunOnce reads is the program's.
    std::vector<std::string> argv{"env", "OMNIORB_CONFIG=" + tmp.File("omniORB.cfg"),
                                  BuiltProgram(program)};
    // Stays empty for Naming::none, so such a run gets no naming service from its arguments
    // either.
    std::vector<std::string> orb;
    // The parameter hides the inherited member of the same name, hence the "this->" in the branch
    // below.
    if (naming == Naming::running)
      orb = this->naming->ServerOrbArgs();
    else if (naming == Naming::silent)
      orb = {"-ORBInitRef", "NameService=" + silent.Corbaname()};
    else if (naming == Naming::frozenEventManager)
      orb = frozenNaming->ServerOrbArgs();
    argv.insert(argv.end(), orb.begin(), orb.end());
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
  }

  // The output of one run in a directory of its own, which setUp may prepare.
  std::string RunOnce(const std::string &program, Naming naming,
                      const std::function<void(const std::string &dir)> &setUp,
                      const std::vector<std::string> &arguments = {}) {
    // One counter serves all programs: a first run of Tricolor gets "Tricolor-1" and a following
    // one of Cmdrunner gets "Cmdrunner-2". The test below relies on these names.
    const std::string dir = tmp.File(program + "-" + std::to_string(++runs));
    // The empty file asks the program to write its defaults. It is made before setUp runs, so that
    // setUp can leave it, overwrite it or remove it.
    WriteFile(dir + "/" + program + "-config.xml", "");
    setUp(dir);
    const std::string output = dir + "/out.txt";
    // The program runs with dir as its working directory, since it looks for its settings file by
    // a relative name. Its output goes to the same directory, where a failed case can be studied
    // beside its settings.
    ChildProcess process(Command(program, naming, arguments), output, dir);
    // The output is read only after the program has ended, so that it is complete.
    exitCode = process.WaitExitCode(120000);
    return ReadFile(output);
  }

  // A member, so the port stays bound for the whole test, while the table of cases is built and
  // while the cases run.
  SilentPort silent;
  // Null until the test creates it. Command dereferences it for Naming::frozenEventManager, so it
  // must be set before such a case runs.
  std::unique_ptr<NamingService> frozenNaming;
  int runs = 0;
  int exitCode = 0;
};

// Leaves the empty settings file from RunOnce in place, so the program starts on the defaults it
// writes itself.
void FreshStart(const std::string &) {}

// The settings a fresh start writes, with the text of some elements replaced (the first
// element of each name), as the program's settings file.
std::function<void(const std::string &)>
WithValues(const std::string &defaultsFile, const std::string &program,
           const std::map<std::string, std::string> &values) {
  // The copies are needed because the function is called long after the arguments, some of them
  // temporaries, are gone. The defaults are read at that call, not when the table is built.
  return [=](const std::string &dir) {
    // Every call starts from the untouched defaults, so the values of one case do not reach the
    // next.
    std::string text = ReadFile(defaultsFile);
    for (const auto &[element, value] : values) {
      // The tag is matched with its brackets, so "baudRate" cannot hit a longer name that contains
      // it. It also means the element must be written without attributes.
      const std::string open = "<" + element + ">";
      const std::size_t from = text.find(open) + open.size();
      // The closing tag is sought from the value onwards, so the length covers just the old value.
      // In "<baudRate>9600</baudRate>" from is 10 and the closing tag is at 14, so 4 characters
      // give way to the new text. An empty element has length 0 and the text is simply inserted.
      text.replace(from, text.find("</" + element + ">", from) - from, value);
    }
    WriteFile(dir + "/" + program + "-config.xml", text);
  };
}

// Always writes Tricolor's settings file, so it suits only cases that run Tricolor; others call
// WithValues with their program's name.
std::function<void(const std::string &)>
WithValue(const std::string &defaultsFile, const std::string &element, const std::string &value) {
  return WithValues(defaultsFile, "Tricolor", {{element, value}});
}

// The defaults with the text inserted right after the first element of that name.
std::function<void(const std::string &)>
WithInserted(const std::string &defaultsFile, const std::string &after, const std::string &text) {
  // Captured by value for the same reason as in WithValues: the function outlives its arguments.
  return [=](const std::string &dir) {
    std::string settings = ReadFile(defaultsFile);
    const std::string close = "</" + after + ">";
    // The position is just past the closing tag, so the new element becomes the next sibling:
    // "</logLevel>" is directly followed by "<logLevl>", which is why that case expects "after
    // <logLevel>" in the message.
    settings.insert(settings.find(close) + close.size(), text);
    WriteFile(dir + "/Tricolor-config.xml", settings);
  };
}

// Replaces a whole file, for cases where the content is not XML that could be edited. RunOnce has
// already put an empty file there, which this overwrites.
std::function<void(const std::string &)> Writing(const std::string &file, const std::string &text) {
  return [=](const std::string &dir) { WriteFile(dir + "/" + file, text); };
}

// Element paths as the messages print them. They end in a slash, so that a case only appends the
// element's name.
const std::string transceiver = "rootlevel/sensorProgramSettings/eventTransceiverSettings/";
const std::string serialPort = "rootlevel/controllerSettings/serialPortSettings/";
// The list as the message prints it, in the same order and with the same separators; the four baud
// rate cases share it.
const std::string baudRates = "50, 75, 110, 134, 150, 200, 300, 600, 1200, 1800, 2400, 4800, "
                              "9600, 19200, 38400, 57600, 115200, 230400, 460800";
// The part that comes before the detail in each message about a Tricolor setting that cannot be
// loaded.
const std::string tricolorLoad =
    "Caught std::runtime_error: Load<Brinewright::Tricolor::TricolorProgramSettings> could not "
    "read 'Tricolor-config.xml': ";

// Works in three steps that build on each other: two runs produce default settings files, then the
// peers are started, then the table of cases runs against both.
TEST_F(StartupMessagesTest, EachFaultGivesALineThatSaysWhatToChange) {
  // The defaults as a fresh start writes them, for the cases that change values.
  RunOnce("Tricolor", Naming::none, FreshStart);
  // The number is that of the first run in this test. Another RunOnce placed before it would
  // change the directory's name.
  const std::string defaults = tmp.File("Tricolor-1/Tricolor-config.xml");
  // WithValues and WithInserted edit this text by its tags, so the test stops here if the defaults
  // were not written, before the cases could fail for a misleading reason.
  ASSERT_NE(ReadFile(defaults).find("<eventServiceName>"), std::string::npos);
  // Run only for the settings file it writes. Without a naming service the command itself cannot
  // succeed, so its exit code is not looked at.
  RunOnce("Cmdrunner", Naming::none, FreshStart, {"Registrar", "status"});
  const std::string cmdrunnerDefaults = tmp.File("Cmdrunner-2/Cmdrunner-config.xml");
  ASSERT_NE(ReadFile(cmdrunnerDefaults).find("<eventServiceName>"), std::string::npos)
      << ReadFile(tmp.File("Cmdrunner-2/out.txt"));

  // Peers: an event manager, a registry killed so hard that its binding stays, and beside
  // another naming service an event manager that is frozen.
  const EventManagerProcess eventManager(*naming, tmp.File("eventmanager"));
  RegistryProcess killed(*naming, tmp.File("registry"));
  killed.Process().Signal(SIGKILL);
  // Waits until the process is really gone, so that the stale binding case meets a dead server and
  // not one that is still ending.
  ASSERT_EQ(killed.Process().Wait(30000) != -1, true);
  // Must come before the event manager that registers with it. Being separate, it leaves the cases
  // with Naming::running an event manager that answers.
  frozenNaming = std::make_unique<NamingService>(tmp.File("frozen-naming"));
  EventManagerProcess frozenEventManager(*frozenNaming, tmp.File("frozen-eventmanager"));
  // Stopped only after it has been started in full. Being declared last of the two, this object is
  // destroyed first, so the event manager runs again before its own destructor ends it.
  const Frozen frozen(frozenEventManager.Process());
  // Both event managers go by this name and kind, so one map serves the cases against either
  // naming service.
  const std::map<std::string, std::string> toEventManager = {
      {"eventServiceName", EventManagerProcess::Name()},
      {"eventServiceKind", EventManagerProcess::Kind()}};

  // One row of the table: what is wrong, how to produce it, and what the user must then see.
  struct Case {
    const char *fault;
    const char *program;
    Naming naming;
    std::function<void(const std::string &)> setUp;
    std::vector<std::string> arguments;
    // The programs differ here. In these cases Cmdrunner gives 4 when a CORBA call fails, 5 for a
    // name or a settings file it cannot find and 2 for too many words, while Tricolor gives 1
    // throughout.
    int exitCode;
    // Pieces that must all occur in the output, in whatever order. A message is split where its
    // text varies, for example around the detail after "CORBA::TRANSIENT".
    std::vector<std::string> lines;
  };
  // Built only now, because the rows contain the addresses of the naming services, the silent port
  // and the paths of the defaults.
  const Case cases[] = {
      {"no naming service given",
       "Tricolor",
       Naming::none,
       FreshStart,
       {},
       1,
       {"Caught Brinewright::TarvoFramework::IObjectBroker::NoNamingService: No naming service "
        "is configured: start the program with -ORBInitRef "
        "NameService=corbaname::<host>:<port>"}},
      {"naming service that does not answer",
       "Tricolor",
       Naming::silent,
       FreshStart,
       {},
       1,
       {"The naming service at " + silent.Corbaname() + " did not answer (CORBA::TRANSIENT",
        "): is omniNames running there?"}},
      {"naming service that does not answer a command",
       "Cmdrunner",
       Naming::silent,
       WithValues(cmdrunnerDefaults, "Cmdrunner", toEventManager),
       {"Registrar", "status"},
       4,
       {"Caught CORBA exception CORBA::TRANSIENT",
        " while initializing object broker: the naming service at " + silent.Corbaname() +
            " did not answer: is omniNames running there?"}},
      {"stale binding of a killed program",
       "Cmdrunner",
       Naming::running,
       WithValues(cmdrunnerDefaults, "Cmdrunner", toEventManager),
       {"Registrar", "status"},
       4,
       {"Caught CORBA exception ",
        " while executing command on Registrar: Registrar does not answer (is it running?)"}},
      {"event manager not bound",
       "Tricolor",
       Naming::running,
       FreshStart,
       {},
       1,
       {"Caught Brinewright::TarvoFramework::IObjectBroker::NotBound: Event manager \"name\" "
        "(kind \"kind\") is not bound in the naming service at " +
        naming->Corbaname() +
        ": start it if it is not running, or correct its name in Tricolor-config.xml: " +
        transceiver + "eventServiceName"}},
      // The subscription waits until the program serves, so start-up goes on to its
      // next fault, the unset serial port.
      {"event manager that does not answer",
       "Tricolor",
       Naming::frozenEventManager,
       WithValues(defaults, "Tricolor", toEventManager),
       {"-ORBclientCallTimeOutPeriod", "2000"},
       1,
       {"Initializing EventTransceiver\n",
        "Caught Brinewright::TarvoFramework::LineCannotBeOpened: the line cannot be opened "}},
      {"placeholder defaults",
       "Tricolor",
       Naming::running,
       FreshStart,
       {},
       1,
       {"Settings Tricolor-config.xml: " + transceiver +
            "eventServiceName is the placeholder \"name\"",
        "Settings Tricolor-config.xml: " + transceiver +
            "eventFilterEnabled is on with only its placeholder entries in eventNameFilter: it "
            "drops every event, the Shutdown event included",
        "Settings Tricolor-config.xml: rootlevel/controllerSettings/serialPortSettings/portName "
        "is empty: no serial port is set"}},
      {"unreadable value",
       "Tricolor",
       Naming::running,
       WithValue(defaults, "noResponseTries", "many"),
       {},
       1,
       {tricolorLoad + "element rootlevel/controllerSettings/noResponseTries: the value "
                       "\"many\" is not a whole number from -2147483648 to 2147483647"}},
      {"negative unsigned value",
       "Tricolor",
       Naming::running,
       WithValue(defaults, "linkCheckSeconds", "-1"),
       {},
       1,
       {tricolorLoad + "element " + transceiver +
        "linkCheckSeconds: the value \"-1\" is not a whole number from 0 to 4294967295"}},
      {"boolean that is no word",
       "Tricolor",
       Naming::running,
       WithValue(defaults, "isFileDes", "maybe"),
       {},
       1,
       {tricolorLoad + "element ",
        "/isFileDes: the value \"maybe\" is not one of true, false, t, f, yes, no, y, n, on, "
        "off, 0, 1 or -1"}},
      {"0/1 setting given a word",
       "Tricolor",
       Naming::running,
       WithValue(defaults, "receiveEnable", "yes"),
       {},
       1,
       {tricolorLoad + "element " + transceiver +
        "receiveEnable: the value \"yes\" must be 0 (off) or 1 (on)"}},
      {"0/1 setting given 2",
       "Tricolor",
       Naming::running,
       WithValue(defaults, "eventFilterEnabled", "2"),
       {},
       1,
       {tricolorLoad + "element " + transceiver +
        "eventFilterEnabled: the value \"2\" must be 0 (off) or 1 (on)"}},
      {"the event manager stand-in asked for its usage",
       "EventManager",
       Naming::none,
       FreshStart,
       {"--help"},
       0,
       {"Usage: EventManager [ORB options]\n", "settings from \"EventManager-config.xml\""}},
      {"the event manager stand-in asked with -h",
       "EventManager",
       Naming::none,
       FreshStart,
       {"-h"},
       0,
       {"Usage: EventManager [ORB options]\n"}},
      {"the event manager stand-in given a stray word",
       "EventManager",
       Naming::running,
       FreshStart,
       {"extra"},
       2,
       {"EventManager: unknown argument \"extra\"\nUsage: EventManager [ORB options]\n"}},
      {"the spectrum tool asked for its usage without its settings",
       "Specstash",
       Naming::none,
       FreshStart,
       {"--help"},
       0,
       {"Expected operation name: COLLECT, GETMODE, NEXTPENDING, NOCOLLECTION, REPORT, RESUME, "
        "ROLLFILES, SEND\n"}},
      {"the spectrum tool given a stray word without its settings",
       "Specstash",
       Naming::none,
       FreshStart,
       {"stash"},
       1,
       {"Expected operation name: COLLECT, GETMODE, NEXTPENDING, NOCOLLECTION, REPORT, RESUME, "
        "ROLLFILES, SEND\n"}},
      {"the spinning tool asked for its usage",
       "Spinhold",
       Naming::none,
       FreshStart,
       {"--help"},
       0,
       {"Usage: Spinhold [on|off|kill]\n"}},
      {"the spinning tool given a stray word",
       "Spinhold",
       Naming::none,
       FreshStart,
       {"spin"},
       1,
       {"Unexpected argument: spin\nUsage: Spinhold [on|off|kill]\n"}},
      {"a command given unquoted",
       "Cmdrunner",
       Naming::running,
       WithValues(cmdrunnerDefaults, "Cmdrunner", toEventManager),
       {"Logtap", "hello", "extra"},
       2,
       {"Too many options were specified: give the command as one argument, in quotes: Logtap "
        "'hello extra'\n"}},
      {"a command for a name that is not advertised",
       "Cmdrunner",
       Naming::running,
       WithValues(cmdrunnerDefaults, "Cmdrunner", toEventManager),
       {"Nobody", "status"},
       5,
       {"Nobody is not an advertised service name: --list shows the names"}},
      {"the command client without its settings file",
       "Cmdrunner",
       Naming::running,
       [](const std::string &dir) { std::filesystem::remove(dir + "/Cmdrunner-config.xml"); },
       {"Registrar", "status"},
       5,
       {"No settings file 'Cmdrunner-config.xml' in the working directory or beside the "
        "program: name it with --config-file <file>; an empty file gets the defaults written"}},
      {"no settings file",
       "Tricolor",
       Naming::running,
       [](const std::string &dir) { std::filesystem::remove(dir + "/Tricolor-config.xml"); },
       {},
       1,
       {"could not read the size for 'Tricolor-config.xml': No such file or directory; an "
        "empty file of that name gets the defaults written"}},
      {"log level that is not a name",
       "Tricolor",
       Naming::running,
       WithValue(defaults, "logLevel", "INFO"),
       {},
       1,
       {tricolorLoad + "element ", "/logLevel: No match for log type 'INFO': the log types are "
                                   "LT_NONE, LT_EMERGENCY, LT_ALERT, LT_CRITICAL, LT_ERROR, "
                                   "LT_WARNING, LT_NOTICE, LT_INFO, LT_DEBUG"}},
      {"misspelt element",
       "Tricolor",
       Naming::running,
       WithInserted(defaults, "logLevel", "<logLevl>LT_INFO</logLevl>"),
       {},
       1,
       {tricolorLoad + "element <logLevl> in ",
        ", after <logLevel>, is not a setting this program knows: check its spelling"}},
      {"letters for a baud rate",
       "Tricolor",
       Naming::running,
       WithValue(defaults, "baudRate", "abc"),
       {},
       1,
       {tricolorLoad + "element " + serialPort + "baudRate: the value \"abc\" is not one of " +
        baudRates}},
      {"baud rate 0",
       "Tricolor",
       Naming::running,
       WithValue(defaults, "baudRate", "0"),
       {},
       1,
       {tricolorLoad + "element " + serialPort + "baudRate: the value \"0\" is not one of " +
        baudRates}},
      {"negative baud rate",
       "Tricolor",
       Naming::running,
       WithValue(defaults, "baudRate", "-9600"),
       {},
       1,
       {tricolorLoad + "element " + serialPort + "baudRate: the value \"-9600\" is not one of " +
        baudRates}},
      {"baud rate beyond 32 bits",
       "Tricolor",
       Naming::running,
       WithValue(defaults, "baudRate", "4294967296"),
       {},
       1,
       {tricolorLoad + "element " + serialPort +
        "baudRate: the value \"4294967296\" is not one of " + baudRates}},
      {"negative character size",
       "Tricolor",
       Naming::running,
       WithValue(defaults, "characterSize", "-1"),
       {},
       1,
       {tricolorLoad + "element " + serialPort +
        "characterSize: the value \"-1\" is not one of 5, 6, 7, 8"}},
      {"negative stop bits",
       "Tricolor",
       Naming::running,
       WithValue(defaults, "stopBits", "-1"),
       {},
       1,
       {tricolorLoad + "element " + serialPort + "stopBits: the value \"-1\" is not one of 1, 2"}},
      {"the command client asked for its usage",
       "Cmdrunner",
       Naming::none,
       [](const std::string &dir) { std::filesystem::remove(dir + "/Cmdrunner-config.xml"); },
       {"--help"},
       0,
       {"Usage: (1) ", " --list\n", "The typical ORB parameter list is:  -ORBInitRef "}},
      {"ORB endpoint whose port is in use",
       "Tricolor",
       Naming::running,
       FreshStart,
       {"-ORBendPoint", "giop:tcp:127.0.0.1:" + std::to_string(silent.Port())},
       1,
       {"Caught Brinewright::TarvoFramework::IObjectBroker::EndpointUnavailable: The ORB could "
        "not listen on giop:tcp:127.0.0.1:" +
        std::to_string(silent.Port()) +
        ": its port is in use by another program; stop that program, or start this one "
        "with another -ORBendPoint"}},
      {"truncated registrar settings",
       "Registrar",
       Naming::running,
       Writing("Registrar-config.xml", "<?xml version=\"1.0\"?>\n<boost_serialization "
                                       "signature=\"serialization::archive\" version=\"19\">\n"
                                       "<rootlevel class_id=\"0\""),
       {},
       1,
       {"Load<RegistrarSettings> could not read 'Registrar-config.xml': "
        "the file is not XML: ",
        " at offset "}},
      {"junk registrar settings",
       "Registrar",
       Naming::running,
       Writing("Registrar-config.xml", "junk\n"),
       {},
       1,
       {"Load<RegistrarSettings> could not read 'Registrar-config.xml': "
        "the file is not XML: ",
        " at offset "}},
      {"process list tier that is no number",
       "PelmMonitor",
       Naming::none,
       [](const std::string &dir) {
         // The program's own settings file stays empty and valid here. The fault is in the second
         // file, found because "-c ." names the working directory, which is dir.
         WriteFile(dir + "/PelmMonitor-processes-config.xml",
                   "<root><processes><Element name=\"mag\" dir=\"/\" tier=\"ten\">"
                   "<commands/></Element></processes></root>");
       },
       {"-c", "."},
       1,
       {"Process list '", "PelmMonitor-processes-config.xml': entry \"mag\": attribute tier: "
                          "Invalid data in conversion from 'ten' to int"}},
  };
  for (const Case &c : cases) {
    const std::string output = RunOnce(c.program, c.naming, c.setUp, c.arguments);
    // The left side is the fixture's member that RunOnce has just set, the right side the row's
    // expectation. EXPECT rather than ASSERT lets the remaining cases run after a failure.
    EXPECT_EQ(exitCode, c.exitCode) << c.fault << "\n" << output;
    for (const std::string &line : c.lines)
      EXPECT_THAT(output, HasSubstr(line)) << c.fault;
    // The line before the program's last one explains a frozen event manager.
    if (c.naming != Naming::frozenEventManager) {
      // The colon makes the difference: Cmdrunner's expected "Caught CORBA exception
      // CORBA::TRANSIENT" does not match this text, while a bare report without an explanation
      // does.
      EXPECT_THAT(output, Not(HasSubstr("Caught CORBA exception: "))) << c.fault;
    }
  }
}

} // namespace
