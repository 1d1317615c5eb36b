// Starts the demo system from demo/ as scripts/demo does, with short times, and checks
// that every program of its process list comes up and serves, that the magnetometer's
// data reaches the event manager, and that stopping the process monitor leaves nothing
// running.
#include "TarvoTesting/EventManagerFixture.h"
#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/Wait.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <omniORB4/Naming.hh>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace Brinewright;
using namespace Brinewright::Testing;
using namespace std::chrono_literals;

// An entry of the demo's process list.
struct Program {
  std::string name;
  bool servesOrb; // takes the ORB options, so serves under its name
};

// The entries of the process list, read as data so that every program added to the demo
// is checked too.
std::vector<Program> DemoPrograms() {
  std::vector<Program> programs;
  const std::string list = ReadFile(DEMO_PROCESS_LIST);
  const std::string nameMark = "<Element name=\"";
  for (std::size_t at = list.find(nameMark); at != std::string::npos;
       at = list.find(nameMark, at + 1)) {
    const std::size_t begin = at + nameMark.size();
    const std::size_t end = list.find(nameMark, begin);
    const std::string entry = list.substr(begin, end == std::string::npos ? end : end - begin);
    programs.push_back(
        {entry.substr(0, entry.find('"')), entry.find("@ORB@") != std::string::npos});
  }
  return programs;
}

// Processes alive (not zombies) whose working directory lies under the directory.
std::set<int> ProcessesUnder(const std::string &directory) {
  std::set<int> found;
  std::error_code error;
  for (const auto &entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    std::error_code gone;
    const std::string cwd = std::filesystem::read_symlink(entry.path() / "cwd", gone).string();
    if (gone || cwd.rfind(directory + "/", 0) != 0)
      continue;
    std::string stat;
    try {
      stat = ReadFile(entry.path() / "stat");
    } catch (const std::exception &) {
      continue;
    }
    const std::size_t close = stat.rfind(')');
    if (close != std::string::npos && stat.compare(close + 2, 1, "Z") != 0)
      found.insert(std::stoi(name));
  }
  return found;
}

// The last lines of every log of the demo, for a failure's report.
std::string LogTails(const std::string &home) {
  constexpr std::size_t tailBytes = 3000;
  std::string tails;
  std::error_code error;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(home, error)) {
    const std::string path = entry.path().string();
    if (!entry.is_regular_file() ||
        (entry.path().extension() != ".log" && entry.path().extension() != ".out"))
      continue;
    std::string text;
    try {
      text = ReadFile(path);
    } catch (const std::exception &) {
      continue;
    }
    if (text.size() > tailBytes)
      text = "..." + text.substr(text.size() - tailBytes);
    tails += "== " + path + "\n" + text + "\n";
  }
  return tails;
}

class DemoSmoke : public NamingServiceTest {
protected:
  void TearDown() override {
    if (HasFailure())
      std::cout << LogTails(Home());
    recorder.reset();
    if (!CORBA::is_nil(broker.in()))
      broker->destroy();
    monitor.reset();
    for (int pid : ProcessesUnder(Home())) // only after a failure
      ::kill(pid, SIGKILL);
    NamingServiceTest::TearDown();
  }

  std::string Home() const { return tmp.File("home"); }

  CORBA::Object_ptr Serving(const std::string &name) {
    try {
      CORBA::Object_var object = ResolveName(broker.in(), name, "");
      // While a program advertises itself, its name briefly holds a fresh naming context.
      CosNaming::NamingContext_var context = CosNaming::NamingContext::_narrow(object.in());
      if (!CORBA::is_nil(object.in()) && CORBA::is_nil(context.in()) && !object->_non_existent())
        return object._retn();
    } catch (const CORBA::Exception &) {
    }
    return CORBA::Object::_nil();
  }

  // Whether the registry holds a payload description of the object.
  bool Registered(CORBA::Object_ptr object) {
    try {
      CORBA::Object_var found = ResolveName(broker.in(), "Registrar", "");
      Tarvo::IRegistrarProcess_var registry = Tarvo::IRegistrarProcess::_narrow(found.in());
      if (CORBA::is_nil(registry.in()))
        return false;
      Tarvo::PayloadDescriptionList_var descriptions = registry->payloadDescriptions();
      for (CORBA::ULong i = 0; i < descriptions->length(); ++i) {
        CORBA::Object_var described = broker->string_to_object(descriptions[i].ior.in());
        if (described->_is_equivalent(object))
          return true;
      }
    } catch (const CORBA::Exception &) {
    }
    return false;
  }

  // The registry's entries as "name task N", for a failure message.
  std::string RegistryEntries() {
    std::string listed;
    try {
      CORBA::Object_var found = ResolveName(broker.in(), "Registrar", "");
      Tarvo::IRegistrarProcess_var registry = Tarvo::IRegistrarProcess::_narrow(found.in());
      Tarvo::PayloadDescriptionList_var descriptions = registry->payloadDescriptions();
      for (CORBA::ULong i = 0; i < descriptions->length(); ++i)
        listed += std::string(descriptions[i].readableName.in()) + " task " +
                  std::to_string(descriptions[i].taskID) + "; ";
    } catch (const CORBA::Exception &e) {
      listed += std::string("(") + e._name() + ")";
    }
    return listed;
  }

  CORBA::ORB_var broker;
  std::unique_ptr<ArgV> args;
  std::unique_ptr<ChildProcess> monitor;
  std::unique_ptr<EventRecorder> recorder;
};

TEST_F(DemoSmoke, EveryProgramServesAndNothingOutlivesTheMonitor) {
  ChildProcess setup({"python3", DEMO_SETUP, "--build", BuiltFile(""), "--home", Home(),
                      "--naming-port", std::to_string(naming->Port()), "--kill-sec", "2",
                      "--respawn-sec", "2"},
                     tmp.File("setup.log"));
  ASSERT_EQ(setup.WaitExitCode(120000), 0) << ReadFile(tmp.File("setup.log"));

  monitor = std::make_unique<ChildProcess>(
      std::vector<std::string>{"env", "HOME=" + Home(), BuiltProgram("PelmMonitor"),
                               "--config", Home() + "/etc/PelmMonitor-config.xml"},
      tmp.File("PelmMonitor.out"), Home() + "/etc");
  args = std::make_unique<ArgV>(naming->OrbArgs());
  broker = CORBA::ORB_init(args->argc(), args->argv());

  // Subscribed as soon as the event manager serves, before the magnetometer starts.
  ASSERT_TRUE(
      WaitUntil([&] { return !CORBA::is_nil(CORBA::Object_var(Serving("EventManager"))); }, 30s));
  recorder = std::make_unique<EventRecorder>(broker.in(), "demo-smoke");

  const std::vector<Program> programs = DemoPrograms();
  ASSERT_FALSE(programs.empty());
  for (const Program &program : programs) {
    if (!program.servesOrb)
      continue;
    SCOPED_TRACE(program.name);
    CORBA::Object_var object;
    ASSERT_TRUE(WaitUntil([&] { return !CORBA::is_nil(object = Serving(program.name)); }, 60s));
    // Every program but the event manager and the registry itself registers.
    if (program.name != "EventManager" && program.name != "Registrar") {
      EXPECT_TRUE(WaitUntil([&] { return Registered(object.in()); }, 30s))
          << "registered: " << RegistryEntries();
    }
  }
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
