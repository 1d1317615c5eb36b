// The demo system as a test starts it: scripts/demo-setup with short times, then the
// process monitor on the demo's process list under a temporary HOME, and a broker of this
// process on the demo's naming service.
#pragma once

#include "TarvoTesting/EventManagerFixture.h"
#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/Wait.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <omniORB4/Naming.hh>
#include <set>
#include <string>
#include <vector>

namespace Brinewright::Testing::Demo {

// An entry of the demo's process list.
struct Program {
  std::string name;
  std::string directory; // its start directory below HOME/roots, "<tier>_<name>"
  bool servesOrb;        // takes the ORB options, so serves under its name
};

// The entries of the process list, read as data so that every program added to the demo
// is checked too.
inline std::vector<Program> DemoPrograms() {
  std::vector<Program> programs;
  const std::string list = ReadFile(DEMO_PROCESS_LIST);
  const std::string nameMark = "<Element name=\"";
  const std::string dirMark = "dir=\"~/roots/";
  for (std::size_t at = list.find(nameMark); at != std::string::npos;
       at = list.find(nameMark, at + 1)) {
    const std::size_t begin = at + nameMark.size();
    const std::size_t end = list.find(nameMark, begin);
    const std::string entry = list.substr(begin, end == std::string::npos ? end : end - begin);
    const std::size_t dir = entry.find(dirMark);
    const std::string directory =
        dir == std::string::npos
            ? ""
            : entry.substr(dir + dirMark.size(),
                           entry.find('"', dir + dirMark.size()) - (dir + dirMark.size()));
    programs.push_back(
        {entry.substr(0, entry.find('"')), directory, entry.find("@ORB@") != std::string::npos});
  }
  return programs;
}

// Processes alive (not zombies) whose working directory lies under the directory.
inline std::set<int> ProcessesUnder(const std::string &directory) {
  std::set<int> found;
  std::error_code error;
  for (const auto &entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    std::error_code gone;
    const std::string cwd = std::filesystem::read_symlink(entry.path() / "cwd", gone).string();
    if (gone || (cwd != directory && cwd.rfind(directory + "/", 0) != 0))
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

// Where a sanitizer's report begins in a program's log, or npos: the report is kept whole,
// since its first lines say what raced or leaked.
inline std::size_t SanitizerReport(const std::string &text) {
  std::size_t first = std::string::npos;
  for (const char *marker : {"WARNING: ThreadSanitizer", "ERROR: AddressSanitizer",
                             "ERROR: LeakSanitizer", "runtime error:"})
    first = std::min(first, text.find(marker));
  return first == std::string::npos ? first : text.rfind('\n', first) + 1;
}

// The last lines of every log of the demo, for a failure's report, and any sanitizer report
// from its beginning.
inline std::string LogTails(const std::string &home) {
  constexpr std::size_t tailBytes = 3000;
  constexpr std::size_t reportBytes = 30000;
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
    const std::size_t report = SanitizerReport(text);
    if (report != std::string::npos)
      text = (report > 0 ? "..." : "") + text.substr(report, reportBytes);
    else if (text.size() > tailBytes)
      text = "..." + text.substr(text.size() - tailBytes);
    tails += "== " + path + "\n" + text + "\n";
  }
  return tails;
}

class DemoSystemTest : public NamingServiceTest {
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
  std::string Root(const Program &program) const { return Home() + "/roots/" + program.directory; }

  // Writes the demo's settings with these times (and every program's log level, when one
  // is given) and starts the monitor and the broker.
  void StartDemo(int killSec, int respawnSec, const std::string &logLevel = "") {
    std::vector<std::string> command{"python3",       DEMO_SETUP,
                                     "--build",       BuiltFile(""),
                                     "--home",        Home(),
                                     "--naming-port", std::to_string(naming->Port()),
                                     "--kill-sec",    std::to_string(killSec),
                                     "--respawn-sec", std::to_string(respawnSec)};
    if (!logLevel.empty())
      command.insert(command.end(), {"--log-level", logLevel});
    ChildProcess setup(command, tmp.File("setup.log"));
    ASSERT_EQ(setup.WaitExitCode(120000), 0) << ReadFile(tmp.File("setup.log"));
    monitor = std::make_unique<ChildProcess>(
        std::vector<std::string>{"env", "HOME=" + Home(), BuiltProgram("PelmMonitor"), "--config",
                                 Home() + "/etc/PelmMonitor-config.xml"},
        tmp.File("PelmMonitor.out"), Home() + "/etc");
    args = std::make_unique<ArgV>(naming->OrbArgs());
    broker = CORBA::ORB_init(args->argc(), args->argv());
  }

  // Waits until every program of the list that takes the ORB options serves, and every one
  // of them but the event manager and the registry is registered.
  void WaitForEveryProgram() {
    for (const Program &program : DemoPrograms()) {
      if (!program.servesOrb)
        continue;
      SCOPED_TRACE(program.name);
      CORBA::Object_var object;
      ASSERT_TRUE(WaitUntil([&] { return !CORBA::is_nil(object = Serving(program.name)); },
                            std::chrono::seconds(60)));
      if (program.name != "EventManager" && program.name != "Registrar") {
        EXPECT_TRUE(WaitUntil([&] { return Registered(object.in()); }, std::chrono::seconds(30)))
            << "registered: " << RegistryEntries();
      }
    }
  }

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

  // The monitor's log, in HOME/log.
  std::string MonitorLog() const {
    std::string text;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(Home() + "/log", error))
      if (entry.path().filename().string().rfind("PelmMonitor", 0) == 0)
        text += ReadFile(entry.path().string());
    return text;
  }

  CORBA::ORB_var broker;
  std::unique_ptr<ArgV> args;
  std::unique_ptr<ChildProcess> monitor;
  std::unique_ptr<EventRecorder> recorder;
};

} // namespace Brinewright::Testing::Demo
