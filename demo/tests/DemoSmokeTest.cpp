// Starts the demo system from demo/ as scripts/demo does, with short times, and checks
// that every program of its process list comes up and serves, that each program does its
// job (its characteristic event at the event manager or line in its files), and that
// stopping the process monitor leaves nothing running.
#include "DemoSystem.h"

#include <chrono>
#include <fstream>
#include <string>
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
    {"Magnetometer", "MagnetometerRawData"}, {"Fixwatch", "GPSSample"},
    {"NereonSensor", "NereonRawData"},       {"NereonSensor", "NereonSeaState"},
    {"Swellfix", "SwellfixRawData"},         {"Tagreceiver", "TRX4TagReport"},
    {"Chlorosense", "ChlorosenseSample"},    {"Ctdprobe", "CtdprobeSample"},
    {"Tricolor", "TricolorSampleData"},      {"Laserdiff", "LaserdiffSummaryDataEvent"},
    {"Burstqueue", "SBDStatsUpdate"},
};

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
    {"EcoSensor", "400_EcoSensor/EcoSensor-samples.txt", "99/99/99\t"},
    // The volume and size of a sample, with the instrument's serial number.
    {"Laserdiff", "400_Laserdiff/Laserdiff-telemetry.txt", " 1234 "},
    // A sea state from a whole three-minute period, which may begin three minutes on.
    {"Swellfix", "400_Swellfix/Swellfix.log", "] SWELLFIX,", std::chrono::seconds(420)},
    {"Burstqueue", "400_Burstqueue/Burstqueue.log", " numSent=1 "},
    {"Dialhost", "400_Dialhost/Dialhost.log", "Received SCP_OUTPUT 'copying the shore's files'"},
    {"Shorecomm", "400_Shorecomm/Shorecomm.log", "Activate clients"},
    // Its satellite channel starts the SBD queue program through the command client.
    {"Shorecomm", "400_Burstqueue/Burstqueue.log", "cmd=\"BRZ --start\""},
    {"Softrelay", "400_Softrelay/Softrelay.log", "Firing FCCIncomingMessage"},
    {"Hostlink", "400_Hostlink/Hostlink.log", "EventToTelemetry for "},
    {"Hostlink", "300_BoardSim/BoardSim.log", "status request answered"},
    {"Umodem", "500_operator/operator.log", "quillon protocol started"},
    // A line through the acoustic modem, dialled by the operator, and back from the remote one.
    {"Hydrolink", "500_operator/operator.log", "back from the remote modem: HELLO ACOUSTIC"},
};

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
  recorder.reset();
  for (const CharacteristicLine &expected : characteristicLines) {
    const std::string path = Home() + "/roots/" + expected.file;
    EXPECT_TRUE(WaitUntil([&] { return FileHolds(path, expected.text); }, expected.deadline))
        << expected.program << ": no \"" << expected.text << "\" in " << path;
  }

  // The monitor stops what it started, with whatever those started.
  EXPECT_FALSE(ProcessesUnder(Home()).empty());
  ASSERT_TRUE(monitor->Signal(SIGTERM));
  EXPECT_EQ(monitor->WaitExitCode(30000), 0);
  EXPECT_TRUE(WaitUntil([&] { return ProcessesUnder(Home()).empty(); }, 10s));
}

} // namespace
