// Starts the demo system from demo/ as scripts/demo does, with short times, and checks
// that every program of its process list comes up and serves, that the magnetometer's
// data reaches the event manager, and that stopping the process monitor leaves nothing
// running.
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
  for (const char *name :
       {"MagnetometerRawData", "GPSSample", "NereonRawData", "SwellfixRawData", "TRX4TagReport"}) {
    EXPECT_TRUE(recorder->WaitFor(
        [name](const std::vector<CosNotification::StructuredEvent> &events) {
          for (const auto &event : events)
            if (std::string(name) == event.header.fixed_header.event_name.in())
              return true;
          return false;
        },
        90000))
        << name;
  }
  recorder.reset();
  // The inertial program records its sensor's packets in its start directory.
  EXPECT_TRUE(WaitUntil(
      [&] {
        std::ifstream in(Home() + "/roots/400_Inertial/inertial.txt");
        return std::string(std::istreambuf_iterator<char>(in), {}).find("PACKET,") !=
               std::string::npos;
      },
      60s));

  // The monitor stops what it started, with whatever those started.
  EXPECT_FALSE(ProcessesUnder(Home()).empty());
  ASSERT_TRUE(monitor->Signal(SIGTERM));
  EXPECT_EQ(monitor->WaitExitCode(30000), 0);
  EXPECT_TRUE(WaitUntil([&] { return ProcessesUnder(Home()).empty(); }, 10s));
}

} // namespace
