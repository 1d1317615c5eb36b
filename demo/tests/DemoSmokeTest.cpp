// Starts the demo system from demo/ as scripts/demo does, with short times, and checks
// that every program of its process list comes up and serves, that each program does its
// job (its characteristic event at the event manager or line in its files), and that
// stopping the process monitor leaves nothing running; and, in a run with every program
// logging at the error level, that no program logs an error in the demo's first minutes
// but the few listed with their reasons.
#include "DemoSystem.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Brinewright;
using namespace Brinewright::Testing;
using namespace Brinewright::Testing::Demo;
using namespace std::chrono_literals;

using DemoSmoke = DemoSystemTest;

// A program's sign of doing its job: an event it publishes.
struct CharacteristicEvent {
  const char *program;
  const char *event;
};

const CharacteristicEvent characteristicEvents[] = {
    {"Magnetometer", "MagnetometerRawData"},
    {"Fixwatch", "GPSSample"},
    {"NereonSensor", "NereonRawData"},
    {"NereonSensor", "NereonSeaState"},
    {"Tagreceiver", "TRX4TagReport"},
    {"Chlorosense", "ChlorosenseSample"},
    {"Ctdprobe", "CtdprobeSample"},
    {"Tricolor", "TricolorSampleData"},
    {"Laserdiff", "LaserdiffSummaryDataEvent"},
    {"Burstqueue", "SBDStatsUpdate"},
};

// A logged line (described with LoggedLines below).
struct LoggedLine {
  std::string where, process, text;
};
std::vector<LoggedLine> LoggedLines(const std::string &directory);

// A program's sign of doing its job: a line in one of its files below HOME/roots, within
// the time its job takes.
struct CharacteristicLine {
  const char *program;
  const char *file;
  const char *text;
  std::chrono::seconds deadline = std::chrono::seconds(90);
};

const CharacteristicLine characteristicLines[] = {
    {"Inertial", "400_Inertial/inertial.txt", "PACKET,"},
    // A packet's record, not the file's header ("PACKET,Date,...").
    {"Swellfix", "400_Swellfix/swellfix-raw.txt", "PACKET,2"},
    {"EcoSensor", "400_EcoSensor/EcoSensor-samples.txt", "99/99/99\t"},
    // The exported samples: the event's columns in their order, then the GPS stamp.
    {"EcoSensor", "400_EcoSensor/EcoSensor-export.txt", "99/99/99\t99:99:99\t532\t"},
    // The volume and size of a sample, with the instrument's serial number.
    {"Laserdiff", "400_Laserdiff/Laserdiff-telemetry.txt", " 1234 "},
    // A sea state from a whole three-minute period, which may begin three minutes on.
    {"Swellfix", "400_Swellfix/Swellfix.log", "] SWELLFIX,", std::chrono::seconds(420)},
    {"Burstqueue", "400_Burstqueue/Burstqueue.log", " numSent=1 "},
    {"Dialhost", "400_Dialhost/Dialhost.log", "Received SCP_OUTPUT 'copying the shore's files'"},
    {"Shorecomm", "400_Shorecomm/Shorecomm.log", "Activate clients"},
    // Its satellite channel starts the SBD queue program through the command client.
    {"Shorecomm", "400_Burstqueue/Burstqueue.log", "cmd=\"BRZ --start\""},
    // The board's message through its socket channel to the shore, and the shore's answer
    // back to the board; the call-in cycle is a minute, after the operator's activation.
    {"Shorecomm", "050_shoresim/shoresim.log", "board message from the vehicle: \"HELLO SHORE\"",
     std::chrono::seconds(300)},
    {"Shorecomm", "050_BoardSim/BoardSim.log",
     "message for the board from 0x0111: \"SHORE ANSWER: HELLO SHORE\"", std::chrono::seconds(300)},
    {"Softrelay", "400_Softrelay/Softrelay.log", "Firing FCCIncomingMessage"},
    // The board's message (a minute, to its relay channel 0x0131) through the relay channel to
    // the shore simulator in the relay framing, and the shore's answer back to the board.
    {"Softrelay", "050_shoresim-relay/shoresim-relay.log",
     "board message from the vehicle: \"HELLO RELAY\"", std::chrono::seconds(180)},
    {"Softrelay", "050_BoardSim/BoardSim.log",
     "message for the board from 0x0131: \"SHORE ANSWER: HELLO RELAY\"", std::chrono::seconds(180)},
    // The board simulator's answer to its request.
    {"Softrelay", "400_Softrelay/Softrelay.log", "Vehicle unique ID is: 0x12345678"},
    {"Hostlink", "400_Hostlink/Hostlink.log", "EventToTelemetry for "},
    {"Hostlink", "050_BoardSim/BoardSim.log", "status request answered"},
    // The operator's console line at the board, forwarded to Logtap and answered by it.
    {"Hostlink", "050_BoardSim/BoardSim.log",
     "console answer from 0x0120: Time=", std::chrono::seconds(180)},
    {"Umodem", "500_operator/operator.log", "quillon protocol started"},
    // The link-quality cycle's report: the 32 bytes of a packet from the remote modem at rate 0.
    {"Umodem", "400_Umodem/Umodem.log", " 0:32P", std::chrono::seconds(180)},
    // A line through the acoustic modem, dialled by the operator, and back from the remote one.
    {"Hydrolink", "500_operator/operator.log", "back from the remote modem: HELLO ACOUSTIC"},
};

// A program's sign of real values: a line in one of its files below HOME/roots whose
// numbers, the pattern's groups, are all above 0.
struct CharacteristicValues {
  const char *program;
  const char *file;
  const char *pattern;
};

const CharacteristicValues characteristicValues[] = {
    // "<time> <latitude> <longitude> <serial> <volume> <size> <sample>": a sample's volume
    // and mean size, from the processing files of the simulated instrument.
    {"Laserdiff", "400_Laserdiff/Laserdiff-telemetry.txt",
     R"(^\S+ -?[0-9.]+ -?[0-9.]+ 1234 ([0-9.]+) ([0-9.]+) [0-9]+$)"},
};

bool FileHoldsValues(const std::string &path, const std::regex &pattern) {
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::smatch found;
    if (!std::regex_match(line, found, pattern))
      continue;
    bool positive = true;
    for (std::size_t group = 1; group < found.size(); ++group)
      positive = positive && std::stod(found[group]) > 0;
    if (positive)
      return true;
  }
  return false;
}

// The names the programs' defaults give their events until the settings name them.
const char *const placeholderEventNames[] = {"event-name"};

// Positions of the simulated GPS track (47 36.37 N, 122 19.93 W), which reach a program only
// while it stays subscribed after its start-up.
const CharacteristicLine trackPositionLines[] = {
    {"Laserdiff", "400_Laserdiff/Laserdiff-telemetry.txt", "47.606"},
    {"Laserdiff", "400_Laserdiff/Laserdiff-telemetry.txt", "-122.33"},
};

// A sample event's column, "col" and its number, as an unsigned 16-bit value; 0 when the
// event has no such column or it holds another type.
CORBA::UShort UInt16Column(const CosNotification::StructuredEvent &event, int column) {
  const std::string name = "col" + std::to_string(column);
  const CosNotification::PropertySeq &properties = event.header.variable_header;
  for (CORBA::ULong i = 0; i < properties.length(); ++i) {
    CORBA::UShort value = 0;
    if (name == properties[i].name.in() && (properties[i].value >>= value))
      return value;
  }
  return 0;
}

// The files below the directory that a program wrote beside its settings because they are
// not in the form it writes.
std::vector<std::string> UpgradedSettings(const std::string &directory) {
  std::vector<std::string> found;
  std::error_code error;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(directory, error))
    if (entry.path().extension() == ".upgraded")
      found.push_back(entry.path().string());
  return found;
}

bool FileHolds(const std::string &path, const std::string &text) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {}).find(text) != std::string::npos;
}

TEST_F(DemoSmoke, EveryProgramServesAndNothingOutlivesTheMonitor) {
  ASSERT_NO_FATAL_FAILURE(StartDemo(2, 2));

  // Subscribed as soon as the event manager serves, before the magnetometer starts.
  ASSERT_TRUE(
      WaitUntil([&] { return !CORBA::is_nil(CORBA::Object_var(Serving("EventManager"))); }, 30s));
  recorder = std::make_unique<EventRecorder>(broker.in(), "demo-smoke");

  ASSERT_FALSE(DemoPrograms().empty());
  ASSERT_NO_FATAL_FAILURE(WaitForEveryProgram());
  // An operator's text command through the command client, with the demo's settings for it.
  std::vector<std::string> client{BuiltProgram("Cmdrunner")};
  for (const std::string &arg : naming->OrbArgs())
    client.push_back(arg);
  client.insert(client.end(),
                {"--config-file", Home() + "/etc/Cmdrunner-config.xml", "Logtap", "hello"});
  ChildProcess command(client, tmp.File("Cmdrunner.out"));
  EXPECT_EQ(command.WaitExitCode(30000), 0);
  EXPECT_EQ(ReadFile(tmp.File("Cmdrunner.out")).rfind("Time=", 0), 0u)
      << ReadFile(tmp.File("Cmdrunner.out"));
  for (const CharacteristicEvent &expected : characteristicEvents) {
    EXPECT_TRUE(recorder->WaitFor(
        [&expected](const std::vector<CosNotification::StructuredEvent> &events) {
          for (const auto &event : events)
            if (std::string(expected.event) == event.header.fixed_header.event_name.in())
              return true;
          return false;
        },
        90000))
        << expected.program << " published no " << expected.event;
  }
  // The optical sensor's samples, once the operator has set it exporting, go out with the
  // simulated line's values: its first count, 532, in the third column.
  EXPECT_TRUE(recorder->WaitFor(
      [](const std::vector<CosNotification::StructuredEvent> &events) {
        for (const auto &event : EventsNamed(events, "EcoSensorSample"))
          if (UInt16Column(event, 3) == 532 && UInt16Column(event, 9) == 549)
            return true;
        return false;
      },
      90000))
      << "EcoSensor published no \"EcoSensorSample\" with the sample's counts; of that name: "
      << EventsNamed(recorder->Events(), "EcoSensorSample").size();
  for (const CharacteristicLine &expected : characteristicLines) {
    const std::string path = Home() + "/roots/" + expected.file;
    EXPECT_TRUE(WaitUntil([&] { return FileHolds(path, expected.text); }, expected.deadline))
        << expected.program << ": no \"" << expected.text << "\" in " << path;
  }
  for (const CharacteristicValues &expected : characteristicValues) {
    const std::string path = Home() + "/roots/" + expected.file;
    const std::regex pattern(expected.pattern);
    EXPECT_TRUE(WaitUntil([&] { return FileHoldsValues(path, pattern); }, 90s))
        << expected.program << ": no line of values above 0 like \"" << expected.pattern << "\" in "
        << path;
  }
  // Every event of the minutes above carries the name the settings give it.
  std::set<std::string> unnamed;
  for (const auto &event : recorder->Events())
    for (const char *placeholder : placeholderEventNames)
      if (std::string(event.header.fixed_header.event_name.in()) == placeholder)
        unnamed.insert("\"" + std::string(event.header.fixed_header.event_type.type_name.in()) +
                       "\" of domain \"" + event.header.fixed_header.event_type.domain_name.in() +
                       "\"");
  for (const std::string &type : unnamed)
    ADD_FAILURE() << "events of type " << type << " published under a placeholder name";
  recorder.reset();

  for (const CharacteristicLine &expected : trackPositionLines) {
    const std::string path = Home() + "/roots/" + expected.file;
    EXPECT_TRUE(WaitUntil([&] { return FileHolds(path, expected.text); }, expected.deadline))
        << expected.program << ": no position of the track (\"" << expected.text << "\") in "
        << path;
  }
  // Every program read its settings in the form it writes them: none wrote an upgraded copy.
  for (const std::string &path : UpgradedSettings(Home()))
    ADD_FAILURE() << "settings not in the program's own form: " << path << "\n" << ReadFile(path);
  // No program of the demo was ever dropped by the event manager.
  for (const auto &line : LoggedLines(Home() + "/roots"))
    EXPECT_EQ(line.text.find("Dropping subscriber"), std::string::npos) << line.where;

  // The monitor stops what it started, with whatever those started.
  EXPECT_FALSE(ProcessesUnder(Home()).empty());
  ASSERT_TRUE(monitor->Signal(SIGTERM));
  EXPECT_EQ(monitor->WaitExitCode(30000), 0);
  EXPECT_TRUE(WaitUntil([&] { return ProcessesUnder(Home()).empty(); }, 10s));
}

// A line that a program of the demo logs at the error level in its first minutes although
// it works as it should, and why.
struct ExpectedError {
  const char *process; // the process name of the line
  const char *text;    // a part of its text
  const char *reason;
};

const ExpectedError expectedErrors[] = {
    {"Magnetometer", "while loading controller persistent configuration; defaults will be used",
     "a fresh start has no persistent settings (nor their MD5 side file) yet"},
    {"Ctdprobe", "Sensor returned FAILED: CMD ONLY ALLOWED WHILE LOGGING",
     "the start-up stops the sensor's logging first, and the sensor is not logging yet"},
    {"NereonSensor", "Could not collect minimum number of consecutive samples.",
     "the sea state is computed at the top of each minute: a program that starts late in a "
     "minute has too few samples for a spectrum at its first one"},
    // The playback tool writes a second's sentences one by one; on a loaded machine a pause
    // between two of them splits the burst, and the GPS listener publishes a sample with the
    // time but no position, whose reading these two programs refuse and log.
    {"Umodem", "Named property (GPS-Latitude) was not found in event",
     "a GPS burst split by a pause gives a sample without a position"},
    {"Laserdiff", "Named property (GPS-Latitude) was not found in event",
     "a GPS burst split by a pause gives a sample without a position"},
};

// Programs whose logger has a level of its own, not a setting, so that their logs hold
// more than errors: EcoSensor logs at the info level, Dialhost at the debug level.
const char *const fixedLevels[] = {"EcoSensor", "Dialhost"};

// The logger's lines in the logs below the directory, "<date> <time> <host> <process>[<pid>]
// <text>", as "<file>: <line>" with their process and text; and a program's own lines of
// failure on standard error ("Caught ...", "terminate called ...").
std::vector<LoggedLine> LoggedLines(const std::string &directory) {
  const std::regex header(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{6} \S+ ([^\[ ]*)\[\d+\] (.*)$)");
  std::vector<LoggedLine> lines;
  std::error_code error;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(directory, error)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".log")
      continue;
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      std::smatch found;
      if (std::regex_match(line, found, header))
        lines.push_back({entry.path().string() + ": " + line, found[1], found[2]});
      else if (line.rfind("Caught ", 0) == 0 || line.find("terminate called") != std::string::npos)
        lines.push_back({entry.path().string() + ": " + line, "", line});
    }
  }
  return lines;
}

bool Expected(const LoggedLine &line) {
  for (const char *program : fixedLevels)
    if (line.process == program)
      return true;
  for (const ExpectedError &expected : expectedErrors)
    if (line.process == expected.process && line.text.find(expected.text) != std::string::npos)
      return true;
  return false;
}

TEST_F(DemoSmoke, NoProgramLogsAnErrorInTheFirstThreeMinutesButTheListedOnes) {
  const auto started = std::chrono::steady_clock::now();
  // At the error level a program's log holds only its errors (and worse).
  ASSERT_NO_FATAL_FAILURE(StartDemo(2, 2, "LT_ERROR"));
  ASSERT_NO_FATAL_FAILURE(WaitForEveryProgram());
  // The window that the check covers, not a wait for a condition.
  std::this_thread::sleep_until(started + 3min);
  for (const LoggedLine &line : LoggedLines(Home() + "/roots"))
    EXPECT_TRUE(Expected(line)) << "an error line: " << line.where;

  ASSERT_TRUE(monitor->Signal(SIGTERM));
  EXPECT_EQ(monitor->WaitExitCode(30000), 0);
  EXPECT_TRUE(WaitUntil([&] { return ProcessesUnder(Home()).empty(); }, 10s));
}

} // namespace
