// Every script under scripts/ answers -h and --help with its usage on standard output and
// exit status 0, and does nothing else: it builds nothing, installs nothing and starts
// nothing. Each runs from a copy in a checkout of its own (with an empty build directory,
// which some scripts want before they start), with the build and package tools on its path
// replaced by stand-ins that note each call; afterwards the checkout holds what it held.
#include "TarvoTesting/ChildProcess.h"
#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/NamingService.h"
#include "TarvoTesting/Wait.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace Brinewright::Testing;
namespace fs = std::filesystem;

// What a script would run to build, test, install or start something.
const char *const kTools[] = {"cmake",  "ctest",     "ninja",      "make",  "c++",
                              "g++",    "gcc",       "cc",         "clang", "clang++",
                              "sudo",   "apt-get",   "dpkg-query", "git",   "clang-format",
                              "ccache", "omniNames", "pkg-config"};

// The executable files of scripts/, by name.
std::vector<std::string> Scripts() {
  std::vector<std::string> names;
  for (const fs::directory_entry &entry : fs::directory_iterator(TARVO_SOURCE_DIR "/scripts"))
    if (entry.is_regular_file() &&
        (entry.status().permissions() & fs::perms::owner_exec) != fs::perms::none)
      names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Every file and folder below the directory, by its path relative to it.
std::vector<std::string> Contents(const std::string &dir) {
  std::vector<std::string> paths;
  for (const fs::directory_entry &entry : fs::recursive_directory_iterator(dir))
    paths.push_back(fs::relative(entry.path(), dir).string());
  std::sort(paths.begin(), paths.end());
  return paths;
}

class ScriptsTest : public TempDirTest {};

TEST_F(ScriptsTest, EveryScriptAnswersHelpWithItsUsageAndDoesNothingElse) {
  const std::vector<std::string> scripts = Scripts();
  // The list is read, not written down, so that a new script is held to it as well.
  for (const char *known : {"bench", "fuzz", "test", "test-under-load"})
    ASSERT_NE(std::find(scripts.begin(), scripts.end(), known), scripts.end()) << known;

  const std::string tools = tmp.File("tools");
  const std::string calls = tmp.File("calls.txt");
  fs::create_directories(tools);
  for (const char *tool : kTools)
    tmp.Write(std::string("tools/") + tool, "#!/bin/sh\necho \"$0 $*\" >>'" + calls + "'\nexit 1\n",
              0755);
  const char *path = std::getenv("PATH");
  const std::string searchPath = tools + ":" + (path ? path : "/usr/bin:/bin");

  for (const std::string &script : scripts)
    for (const std::string flag : {"-h", "--help"}) {
      SCOPED_TRACE(script + " " + flag);
      const std::string checkout = tmp.File("checkout-" + script + flag);
      fs::create_directories(checkout + "/scripts");
      fs::create_directories(checkout + "/build");
      fs::copy_file(TARVO_SOURCE_DIR "/scripts/" + script, checkout + "/scripts/" + script);
      const std::vector<std::string> before = Contents(checkout);

      const std::string out = checkout + ".out";
      const std::string err = checkout + ".err";
      // Standard error apart from standard output: the usage goes to the latter.
      ChildProcess run({"/usr/bin/env", "PATH=" + searchPath, "/bin/sh", "-c",
                        "exec \"$0\" \"$1\" 2>\"$2\"", checkout + "/scripts/" + script, flag, err},
                       out, checkout);
      // Generous for a loaded machine: an answer takes a fraction of a second, a build
      // minutes.
      EXPECT_EQ(run.WaitExitCode(60000), 0) << ReadFile(out) << ReadFile(err);
      EXPECT_NE(ReadFile(out).find_first_not_of(" \n"), std::string::npos) << "no usage";
      EXPECT_EQ(ReadFile(err), "");
      EXPECT_FALSE(fs::exists(calls)) << ReadFile(calls);
      EXPECT_EQ(Contents(checkout), before);
      fs::remove(calls);
    }
}

// check-layers over a small tree of its own, as CMake declares it in areas.txt: a library
// Stand declared first, with its header in include/ as the platform's stand-ins have theirs,
// and a library Side after it; a library Low on Stand alone, whose library target links Side
// too, with an area base, an area top on it and an area side on base beside top, a folder idl
// that is no area, a library-root header that includes nothing, one that includes top and
// one that includes Side, and a test helper of base; a library High declared after Low, whose
// area app links Low, Stand and Side; a library Edge last, linking the area base of Low alone.
// Beside them two programs P and Q, a test peer S, a platform stand-in E, a simulator M and
// the harness, each with a header. One file holds the include judged (or, for a folder, lies
// there); the build compiles it with the folders given, as a target linking another unit's
// does, or, for a header, compiles a file beside it that includes it.
TEST_F(ScriptsTest, CheckLayersJudgesEveryIncludeFormByTheFileItNames) {
  struct Case {
    const char *file;    // below libs/ for a library's, else below the tree
    const char *include; // the lines judged
    bool refused;
    const char *shown;     // what the report names; null: the include's last line
    const char *dirs = ""; // the folders the build compiles it with, below the tree
  };
  const Case cases[] = {
      // An area above, in each of the three forms.
      {"Low/base/Uses.cpp", "#include \"Low/top/Top.h\"", true, nullptr},
      {"Low/base/Uses.cpp", "#include <Low/top/Top.h>", true, nullptr},
      {"Low/base/Uses.cpp", "#include \"../top/Top.h\"", true, nullptr},
      // An area beside: side and top both stand on base, neither on the other.
      {"Low/top/Uses.cpp", "#include \"Low/side/Side.h\"", true, nullptr},
      {"Low/side/Uses.cpp", "#include \"../top/Top.h\"", true, nullptr},
      // The area itself and the one below, in each form.
      {"Low/base/Uses.cpp", "#include \"Low/base/Other.h\"", false, nullptr},
      {"Low/base/Uses.cpp", "#include <Low/base/Other.h>", false, nullptr},
      {"Low/base/Uses.cpp", "#include \"Other.h\"", false, nullptr},
      {"Low/top/Uses.cpp", "#include \"../base/Base.h\"", false, nullptr},
      {"Low/top/Uses.cpp", "#include <Low/base/Base.h>", false, nullptr},
      {"Low/side/Uses.cpp", "#include \"Low/base/Base.h\"", false, nullptr},
      // A library-root header stands where what it includes stands.
      {"Low/base/Uses.cpp", "#include \"Low/LowFwd.h\"", false, nullptr},
      {"Low/base/Uses.cpp", "#include <Low/LowAll.h>", true, nullptr},
      {"Low/top/Uses.cpp", "#include \"Low/LowAll.h\"", false, nullptr},
      {"Low/base/Uses.cpp", "#include \"Low/LowSide.h\"", true, nullptr},
      // A library declared later, and one declared earlier.
      {"Low/base/Uses.cpp", "#include \"High/app/App.h\"", true, nullptr},
      {"Low/LowFwd.h", "#include <High/app/App.h>", true, nullptr},
      {"High/app/Uses.cpp", "#include \"../../Low/top/Top.h\"", false, nullptr},
      // A library declared earlier that the area does not link, in each form, of which its
      // library links it; and the library's own files, which do.
      {"Low/base/Uses.cpp", "#include \"Side/Side.h\"", true, nullptr},
      {"Low/base/Uses.cpp", "#include <Side/Side.h>", true, nullptr},
      {"Low/base/Uses.cpp", "#include \"../../Side/include/Side/Side.h\"", true, nullptr},
      {"Low/base/Uses.cpp", "#define SIDE \"Side/Side.h\"\n#include SIDE", true, nullptr},
      {"Low/base/Uses.cpp", "#define SIDE <Side/Side.h>\n#include SIDE", true, nullptr},
      {"Low/LowFwd.h", "#include \"Side/Side.h\"", false, nullptr},
      {"Low/LowFwd.h", "#define SIDE <Side/Side.h>\n#include SIDE", false, nullptr},
      // An area that links the library.
      {"High/app/Uses.cpp", "#include \"Side/Side.h\"", false, nullptr},
      {"High/app/Uses.cpp", "#define SIDE \"Side/Side.h\"\n#include SIDE", false, nullptr},
      // One area of a library linked, another not.
      {"Edge/Edge.cpp", "#include \"Low/base/Base.h\"", false, nullptr},
      {"Edge/Edge.cpp", "#include <Low/top/Top.h>", true, nullptr},
      // A macro that the file gives no header name: judged unjudgeable.
      {"Low/base/Uses.cpp", "#include SIDE", true, "#include SIDE"},
      {"Low/base/Uses.cpp", "#define SIDE SIDE_HEADER\n#include SIDE", true, nullptr},
      {"Low/base/Uses.cpp", "#define VECTOR <vector>\n#include VECTOR", false, nullptr},
      // A folder of a library in areas that is no area, whatever it holds, and one declared.
      {"Low/misc/Misc.cpp", "#include <vector>", true, "libs/Low/misc is no declared area"},
      {"Low/misc/deep/Misc.h", "#include <vector>", true, "Low/misc/deep/Misc.h"},
      {"Low/data/Low.idl", "// no code", true, "libs/Low/data is no declared area"},
      {"Low/idl/Low.idl", "// no code", false, nullptr},
      // A library without areas, below every other, and one that uses it.
      {"Stand/Stand.cpp", "#include \"Stand/Stand.h\"", false, nullptr},
      {"Stand/Stand.cpp", "#include <Low/base/Base.h>", true, nullptr},
      {"Stand/include/Stand/Stand.h", "#include \"Low/LowFwd.h\"", true, nullptr},
      {"Low/base/Uses.cpp", "#include <Stand/Stand.h>", false, nullptr},
      // A test's helper, and headers that are not the tree's.
      {"Low/base/Uses.cpp", "#include \"tests/BaseTestSupport.h\"", true, nullptr},
      {"Low/base/Uses.cpp", "#include <vector>", false, nullptr},
      {"Low/base/Uses.cpp", "#include \"all.hh\"", false, nullptr},
      // A comment before the path, or around the directive, hides nothing; one that holds the
      // include does.
      {"Low/base/Uses.cpp", "#include /* why */ \"Low/top/Top.h\"", true, nullptr},
      {"Low/base/Uses.cpp", "#include/**/<Low/top/Top.h>", true, nullptr},
      {"Low/base/Uses.cpp", "# /* why */ include \"../top/Top.h\" // and why", true, nullptr},
      {"Low/base/Uses.cpp", "#include /* a long\n   reason */ \"Low/top/Top.h\"", true,
       "#include /* a long"},
      {"Low/base/Uses.cpp", "#include \\\n  \"Low/top/Top.h\"", true, "#include \\"},
      {"Low/base/Uses.cpp", "#define TOP /* why */ \"Low/top/Top.h\"\n#include TOP", true, nullptr},
      {"Low/base/Uses.cpp", "const char *open = \"/*\";\n#include \"Low/top/Top.h\"", true,
       nullptr},
      {"Low/base/Uses.cpp", "int n = 1'000;\n#include \"Low/top/Top.h\"", true, nullptr},
      {"Low/base/Uses.cpp", "// #include \"Low/top/Top.h\"", false, nullptr},
      {"Low/base/Uses.cpp", "/*\n#include \"Low/top/Top.h\"\n*/", false, nullptr},
      {"Low/base/Uses.cpp", "const char *line = \"#include \\\"Low/top/Top.h\\\"\";", false,
       nullptr},
      // Programs, the platform's stand-ins and test peers stand on the libraries' public
      // headers alone, in any form: no other one's header, no library's private or test header.
      {"programs/P/P.cpp", "#include \"../Q/Q.h\"", true, nullptr},
      {"programs/P/P.cpp", "#include /* shared */ \"../../support/S/S.h\"", true, nullptr},
      {"support/S/S.cpp", "#include \"../../programs/Q/Q.h\"", true, nullptr},
      {"platform/E/tests/ETest.cpp", "#include \"../../../programs/P/P.h\"", true, nullptr},
      {"programs/P/P.cpp", "#include \"../../libs/Stand/src/Private.h\"", true, nullptr},
      {"programs/P/P.cpp", "#include <Low/base/tests/BaseTestSupport.h>", true, nullptr},
      {"programs/P/tests/PTest.cpp", "#include \"Low/base/tests/BaseTestSupport.h\"", true,
       nullptr},
      {"programs/P/P.cpp", "#include SIDE", true, "#include SIDE"},
      {"programs/P/tests/PTest.cpp", "#include \"../P.h\"", false, nullptr},
      {"programs/P/P.cpp", "#include \"P.h\"", false, nullptr},
      {"programs/P/P.cpp", "#include /* public */ \"Low/base/Base.h\"", false, nullptr},
      {"programs/P/P.cpp", "#include <Low/LowAll.h>", false, nullptr},
      {"platform/E/E.cpp", "#include <Stand/Stand.h>", false, nullptr},
      {"support/S/S.cpp", "#include \"High/app/App.h\"", false, nullptr},
      {"programs/P/P.cpp", "#include <vector>", false, nullptr},
      // The bare quoted form the tree uses: a name found through a linked target's folder.
      {"programs/P/P.cpp", "#include \"Q.h\"", true, nullptr, "programs/Q"},
      {"programs/P/P.h", "#include \"Q.h\"", true, nullptr, "programs/Q"},
      {"support/S/S.cpp", "#include \"P.h\"", true, nullptr, "programs/P"},
      {"simulators/M/M.cpp", "#include \"P.h\"", true, nullptr, "programs/P"},
      {"simulators/M/M.cpp", "#include \"S.h\"", true, nullptr, "support/S"},
      {"testing/src/T.cpp", "#include \"Private.h\"", true, nullptr, "libs/Stand/src"},
      {"testing/src/T.cpp", "#include \"../../programs/P/P.h\"", true, nullptr},
      {"programs/P/P.cpp", "#include \"T.h\"", true, nullptr, "testing/include"},
      {"programs/P/P.cpp", "#include \"Side/Side.h\"", false, nullptr, "libs/Side/include"},
      {"support/S/S.cpp", "#include \"T.h\"", false, nullptr, "testing/include"},
      {"programs/P/tests/PTest.cpp", "#include \"Q.h\"", false, nullptr, "programs/Q"},
      {"bench/PBench.cpp", "#include \"P.h\"", false, nullptr, "programs/P"},
  };
  int number = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.include);
    const std::string checkout = tmp.File("layers-" + std::to_string(++number));
    fs::create_directories(checkout + "/scripts");
    fs::copy_file(TARVO_SOURCE_DIR "/scripts/check-layers", checkout + "/scripts/check-layers");
    WriteFile(checkout + "/build/areas.txt", "Stand\nSide\nLow\nLow base\nLow top base\n"
                                             "Low side base\nLow idl/\nHigh\nHigh app\nEdge\n"
                                             "Stand:\nSide:\nLow: Side Stand\nLow/base: Stand\n"
                                             "Low/top: Stand\nLow/side: Stand\nHigh: Low Stand\n"
                                             "High/app: Low Side Stand\nEdge: Low/base Stand\n");
    for (const char *header :
         {"Low/base/Base.h", "Low/base/Other.h", "Low/top/Top.h", "Low/side/Side.h", "Low/LowFwd.h",
          "Low/base/tests/BaseTestSupport.h", "High/app/App.h", "Stand/include/Stand/Stand.h",
          "Side/include/Side/Side.h", "Stand/src/Private.h"})
      WriteFile(checkout + "/libs/" + header, "#pragma once\n");
    for (const char *header : {"programs/P/P.h", "programs/Q/Q.h", "support/S/S.h",
                               "platform/E/E.h", "simulators/M/M.h", "testing/include/T.h"})
      WriteFile(checkout + "/" + header, "#pragma once\n");
    WriteFile(checkout + "/libs/Low/LowAll.h", "#pragma once\n#include \"Low/top/Top.h\"\n");
    WriteFile(checkout + "/libs/Low/LowSide.h", "#pragma once\n#include \"Side/Side.h\"\n");
    const std::string file = std::islower(c.file[0]) ? c.file : std::string("libs/") + c.file;
    WriteFile(checkout + "/" + file, std::string("#pragma once\n") + c.include + "\n");
    std::string commands = "[]";
    if (*c.dirs) {
      std::string compiled = file;
      if (file.compare(file.size() - 2, 2, ".h") == 0) {
        compiled = file.substr(0, file.rfind('/')) + "/Includer.cpp";
        WriteFile(checkout + "/" + compiled,
                  "#include \"" + file.substr(file.rfind('/') + 1) + "\"\n");
      }
      commands = "[{\"directory\": \"" + checkout + "/build\", \"file\": \"../" + compiled +
                 "\", \"command\": \"c++ -I../" + c.dirs + " -c ../" + compiled + "\"}]";
    }
    WriteFile(checkout + "/build/compile_commands.json", commands);

    const std::string out = checkout + ".out";
    ChildProcess run({checkout + "/scripts/check-layers", checkout + "/build"}, out, checkout);
    EXPECT_EQ(run.WaitExitCode(60000), c.refused ? 1 : 0) << ReadFile(out);
    const std::string include = c.include;
    const std::string shown = c.shown ? c.shown : include.substr(include.rfind('\n') + 1);
    if (c.refused)
      EXPECT_NE(ReadFile(out).find(shown), std::string::npos) << ReadFile(out);
    else
      EXPECT_EQ(ReadFile(out), "");
  }
}

// check-waits over a small tree of its own: one file holding the lines judged. The rules read
// code, not prose: comments and literals never match; a marker in a comment allows one wait.
TEST_F(ScriptsTest, CheckWaitsFindsEveryWaitThatNoStopEnds) {
  struct Case {
    const char *file; // below the tree's root
    const char *line; // the lines judged
    bool refused;
    const char *shown = nullptr; // what the report holds, when refused
  };
  const Case cases[] = {
      // Plain sleeps, in every spelling.
      {"programs/P/P.cpp", "std::this_thread::sleep_for(std::chrono::seconds(1));", true},
      {"programs/P/P.cpp", "std::this_thread::sleep_until(until);", true},
      {"programs/P/P.cpp", "boost::this_thread::sleep(pause);", true},
      {"libs/L/src/L.cpp", "::sleep(1);", true},
      {"libs/L/src/L.cpp", "if (sleep(5) != 0) return;", true},
      {"libs/L/src/L.cpp", "usleep(1000);", true},
      {"libs/L/L.h", "while (nanosleep(&left, &left) != 0) {}", true},
      // Condition waits that only their own condition ends.
      {"programs/P/P.cpp", "cv.wait(lock, [&] { return done; });", true},
      {"programs/P/P.cpp", "cv.wait(lock);", true},
      {"programs/P/P.cpp", "cv.wait_for(lock, std::chrono::seconds(1), ready);", true},
      {"programs/P/P.cpp", "owner->wake.wait_until(guard, until);", true},
      {"programs/P/P.cpp", "stopped.timed_wait(guard, until);", true},
      {"libs/L/src/L.cpp", "pthread_cond_timedwait(&cond, &mutex, &until);", true},
      // Semaphore waits that only a post ends.
      {"programs/P/P.cpp", "reply.TimedWait(2000, false);", true},
      {"programs/P/P.cpp", "if (!owner->done.TimedWait(until, false)) return;", true},
      {"libs/L/src/L.cpp", "started.Wait();", true},
      {"libs/L/src/L.cpp", "entry->done . Wait( );", true},
      {"libs/L/L.h", "sem_wait(&sem);", true},
      {"libs/L/src/L.cpp", "while (sem_timedwait(&sem, &until) != 0) {}", true},
      {"libs/L/src/L.cpp", "sem_clockwait(&sem, CLOCK_MONOTONIC, &until);", true},
      // Condition waits on a lock reached through a pointer, an array or a call, and a call
      // that spans lines (reported at its first line).
      {"programs/P/P.cpp", "cv.wait(*held);", true},
      {"programs/P/P.cpp", "cv.wait(locks[0], ready);", true},
      {"programs/P/P.cpp", "owner->wake.wait(Guard());", true},
      {"programs/P/P.cpp", "cv.wait_for(*held, pause);", true},
      {"programs/P/P.cpp", "cv.wait_until(\n      lock,\n      until);", true,
       "P.cpp:2: a condition wait"},
      {"programs/P/P.cpp", "pthread_cond_clockwait(&cond, &mutex, CLOCK_MONOTONIC, &until);", true},
      // A sleep spelt as a wait on no descriptors; a poll or select on some is a read.
      {"programs/P/P.cpp", "::poll(nullptr, 0, ms);", true},
      {"programs/P/P.cpp", "poll(NULL, 0, 100);", true},
      {"programs/P/P.cpp", "::poll(fds, 0, timeoutMs);", true},
      {"libs/L/src/L.cpp", "ppoll(nullptr, 0, &pause, nullptr);", true},
      {"libs/L/src/L.cpp", "::select(0, nullptr, nullptr, nullptr, &pause);", true},
      {"libs/L/src/L.cpp", "select(fd + 1, NULL, NULL, NULL, &pause);", true},
      {"libs/L/L.h", "while (nanosleep(&left, &left) != 0 || clock_nanosleep(c, 0, &t, &t)) {}",
       true},
      {"programs/P/P.cpp", "const int ready = ::poll(fds, 2, timeoutMs);", false},
      {"programs/P/P.cpp", "::select(fd + 1, &readable, nullptr, nullptr, &pause);", false},
      {"programs/P/P.cpp", "TimeCounter poll(0, true);", false},
      {"programs/P/P.cpp", "port.poll(nullptr, 0, 5);", false},
      // ... and through the stop, or without waiting.
      {"programs/P/P.cpp", "stop.Acquire(reply, until);", false},
      {"programs/P/P.cpp", "broker.Stop().AcquireFor(reply, std::chrono::seconds(2));", false},
      {"programs/P/P.cpp", "stop.Wait(lock, cv, [&] { return done; });", false},
      {"programs/P/P.cpp", "if (reply.TryWait()) Handle();", false},
      {"libs/TarvoFramework/stop/StopWait.cpp", "semaphore.TimedWait(ms, false);", false},
      // The stoppable wait, a future's, a join and a look at the clock.
      {"programs/P/P.cpp", "stop.SleepFor(std::chrono::seconds(1));", false},
      {"programs/P/P.cpp", "stop.WaitFor(lock, cv, timeout, [&] { return done; });", false},
      {"programs/P/P.cpp", "computation.wait();", false},
      {"programs/P/P.cpp", "done = computation.wait_for(std::chrono::seconds(0));", false},
      {"programs/P/P.cpp", "worker.join();", false},
      {"programs/P/P.cpp", "oversleep(x); Sleeping(); wait(lock);", false},
      // Prose.
      {"programs/P/P.cpp", "// a plain sleep_for(1) would hold the stop", false},
      {"programs/P/P.cpp", "/* usleep(5) */ Log(\"cv.wait(lock) skipped\");", false},
      // Tests and the framework's own primitives are not judged.
      {"programs/P/tests/PTest.cpp", "std::this_thread::sleep_for(pause);", false},
      {"libs/TarvoFramework/concurrency/Queue.cpp", "cv.wait(lock);", false},
      {"libs/TarvoFramework/files/Files.cpp", "cv.wait(lock);", true},
      // A child command outside the framework's runner, in every spelling; the runner's own
      // area, a member named system and std::system_error are no such command.
      {"programs/P/P.cpp", "const int status = std::system(verb.c_str());", true},
      {"programs/P/P.cpp", "if (::system(line) != 0) return;", true},
      {"libs/L/src/L.cpp", "return system(\"true\");", true},
      {"libs/L/src/L.cpp", "FILE *pipe = popen(command, \"r\");", true},
      {"libs/L/L.h", "pipe.reset(::popen(command.c_str(), \"r\"));", true},
      {"libs/TarvoFramework/concurrency/Clock.cpp", "std::system(\"hwclock\");", true},
      {"libs/TarvoFramework/process/Runner.cpp", "::system(kill.c_str());", false},
      {"programs/P/tests/PTest.cpp", "std::system(\"true\");", false},
      {"programs/P/P.cpp", "throw std::system_error(errno, std::generic_category());", false},
      {"programs/P/P.cpp", "board.system(1); ops->popen(2); mysystem(3);", false},
      {"programs/P/P.cpp", "// std::system(verb) would hold the stop", false},
      // A child started or waited for by hand, each refused at its own line: the runner and the
      // executor bound it and end it at the stop; a wait that does not block, the framework's
      // process and stop areas, members and prefixed names are no such thing.
      {"programs/P/P.cpp", "if (::fork() == 0) Serve();", true, "P.cpp:2: a child started"},
      {"programs/P/P.cpp", "const pid_t pid = vfork();", true, "P.cpp:2: a child started"},
      {"libs/L/src/L.cpp", "execlp(\"sh\", \"sh\", \"-c\", line, nullptr);", true,
       "L.cpp:2: a child started"},
      {"libs/L/src/L.cpp", "::execvp(plan.file, plan.argv);", true, "L.cpp:2: a child started"},
      {"libs/L/src/L.cpp", "execve(path, argv, environ); fexecve(fd, argv, environ);", true,
       "L.cpp:2: a child started"},
      {"libs/L/L.h", "posix_spawn(&pid, path, nullptr, nullptr, argv, environ);", true,
       "L.h:2: a child started"},
      {"programs/P/P.cpp", "execlp(\"kill\", \"kill\", id, nullptr);\n  waitpid(-1, nullptr, 0);",
       true, "P.cpp:3: a child waited for"},
      {"programs/P/P.cpp",
       "posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);\n"
       "  while (::waitpid(pid, &status, 0) == -1) {}",
       true, "P.cpp:2: a child started"},
      {"programs/P/P.cpp",
       "posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);\n"
       "  while (::waitpid(pid, &status, 0) == -1) {}",
       true, "P.cpp:3: a child waited for"},
      {"programs/P/P.cpp", "result = ::waitpid(pid, &status,\n      options);", true,
       "P.cpp:2: a child waited for"},
      {"programs/P/P.cpp", "waitid(P_PID, id, &info, WEXITED | WNOWAIT);", true,
       "P.cpp:2: a child waited for"},
      {"programs/P/P.cpp", "wait4(pid, &status, 0, &usage);", true, "P.cpp:2: a child waited"},
      {"programs/P/P.cpp", "::wait(nullptr);", true, "P.cpp:2: a child waited for"},
      {"programs/P/P.cpp", "while (wait(&status) > 0) {}", true, "P.cpp:2: a child waited for"},
      {"libs/TarvoFramework/concurrency/Clock.cpp", "::fork();", true, "Clock.cpp:2: a child"},
      {"programs/P/P.cpp", "while (::waitpid(pid, &status, WNOHANG) == 0) Next();", false},
      {"programs/P/P.cpp", "waitid(P_PID, id, &info, WEXITED | WNOHANG | WNOWAIT);", false},
      {"libs/TarvoFramework/process/Executor.cpp", "if (fork() == 0) execvp(file, argv);", false},
      {"libs/TarvoFramework/process/Runner.cpp",
       "posix_spawnp(&p, f, &a, &s, v, e); waitpid(p, 0, 0);", false},
      {"libs/TarvoFramework/stop/StopWait.cpp", "::fork();", true, "StopWait.cpp:2: a child"},
      {"programs/P/P.cpp", "ops.fork(); pipe->execv(1); myexecv(2); posix_spawnattr_init(&a);",
       false},
      {"programs/P/tests/PTest.cpp", "if (::fork() == 0) execlp(\"true\", \"true\", nullptr);",
       false},
      // An asio timer's blocking wait ends only at its expiry, declared by name (here or through
      // a pointer), made in place, or called by its qualified name; its asynchronous wait is not.
      {"programs/P/P.cpp",
       "boost::asio::steady_timer timer(io, std::chrono::seconds(1));\n  timer.wait();", true,
       "P.cpp:3: an asio timer's blocking wait"},
      {"programs/P/P.cpp", "asio::deadline_timer *pause = &timers[0];\n  pause->wait();", true,
       "P.cpp:3: an asio timer's blocking wait"},
      {"programs/P/P.cpp",
       "boost::asio::basic_waitable_timer<std::chrono::steady_clock> t(io);\n  t.wait();", true,
       "P.cpp:3: an asio timer's blocking wait"},
      {"programs/P/P.cpp", "boost::asio::steady_timer(io, pause).wait();", true,
       "P.cpp:2: an asio timer's blocking wait"},
      {"programs/P/P.cpp", "timer.boost::asio::steady_timer::wait();", true,
       "P.cpp:2: an asio timer's blocking wait"},
      {"programs/P/P.cpp",
       "boost::asio::steady_timer timer(io);\n  timer.async_wait(handler); computation.wait();",
       false},
      // A marker allows the wait on its line, or on the first line of code below its comment,
      // and that one only: a wait added to a file that keeps one is refused all the same.
      {"programs/P/P.cpp", "std::system(verb); // allowed-wait: a tool without a stop", false},
      {"programs/P/P.cpp", "usleep(1000); // allowed-wait: a tool without a stop", false},
      {"programs/P/P.cpp",
       "// why it stays:\n  // allowed-wait: a tool without a stop\n  usleep(1);", false},
      {"programs/P/P.cpp", "/* allowed-wait: a tool without a stop */\n  cv.wait(lock);", false},
      {"programs/P/P.cpp", "usleep(1); // allowed-wait: a tool\n  usleep(2);", true,
       "P.cpp:3: a plain sleep"},
      {"programs/P/P.cpp",
       "usleep(1); // allowed-wait: a tool\n  "
       "std::this_thread::sleep_for(std::chrono::seconds(60));",
       true, "P.cpp:3: a plain sleep"},
      {"programs/P/P.cpp", "// allowed-wait: a tool\n  usleep(1);\n  cv.wait(*lock);", true,
       "P.cpp:4: a condition wait"},
      {"programs/P/P.cpp", "usleep(1); // allowed-wait: a tool\n  ::poll(nullptr, 0, ms);", true,
       "P.cpp:3: a sleep spelt as a poll"},
      // ... and needs a reason and a wait.
      {"programs/P/P.cpp", "usleep(1000); // allowed-wait:", true, "P.cpp:2: a marker without"},
      {"programs/P/P.cpp", "stop.SleepFor(pause); // allowed-wait: no longer waits", true,
       "P.cpp:2: a marker that allows no wait"},
      {"programs/P/P.cpp", "// allowed-wait: a tool\n  stop.SleepFor(pause);\n  usleep(1);", true,
       "P.cpp:2: a marker that allows no wait"},
      {"programs/P/P.cpp", "usleep(1);\n  // allowed-wait: a tool", true,
       "P.cpp:3: a marker that allows no wait"},
  };
  int number = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.line);
    const std::string checkout = tmp.File("waits-" + std::to_string(++number));
    fs::create_directories(checkout + "/scripts");
    fs::create_directories(checkout + "/programs");
    fs::create_directories(checkout + "/libs");
    fs::copy_file(TARVO_SOURCE_DIR "/scripts/check-waits", checkout + "/scripts/check-waits");
    WriteFile(checkout + "/" + c.file, std::string("void F() {\n  ") + c.line + "\n}\n");

    const std::string out = checkout + ".out";
    ChildProcess run({checkout + "/scripts/check-waits"}, out, checkout);
    EXPECT_EQ(run.WaitExitCode(60000), c.refused ? 1 : 0) << ReadFile(out);
    if (c.refused)
      EXPECT_NE(ReadFile(out).find(c.shown ? c.shown : c.file), std::string::npos) << ReadFile(out);
    else
      EXPECT_EQ(ReadFile(out), "");
  }
}

// Live processes that run in the directory or name it in their command line: what a script
// started there and left behind. Found by place, never by name across the machine, since
// other tests run the same programs at the same time.
std::vector<pid_t> ProcessesIn(const std::string &dir) {
  std::vector<pid_t> found;
  for (const fs::directory_entry &entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    const pid_t pid = std::stoi(name);
    if (pid == ::getpid() || ProcessGone(pid))
      continue;
    std::error_code error;
    const std::string cwd = fs::read_symlink(entry.path() / "cwd", error).string();
    std::ifstream file(entry.path() / "cmdline");
    const std::string commandLine((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
    if (cwd == dir || cwd.rfind(dir + "/", 0) == 0 || commandLine.find(dir) != std::string::npos)
      found.push_back(pid);
  }
  return found;
}

// The executables the demo runs from the build directory: those its process list names, the
// process monitor and the command client.
std::set<std::string> DemoPrograms() {
  const std::string list = ReadFile(TARVO_SOURCE_DIR "/demo/PelmMonitor-processes-config.xml");
  std::set<std::string> names = {"PelmMonitor", "Cmdrunner"};
  const std::regex program("@BUILD@/bin/([A-Za-z0-9_]+)");
  for (std::sregex_iterator i(list.begin(), list.end(), program), end; i != end; ++i)
    names.insert((*i)[1].str());
  return names;
}

// The demo's scripts against a build directory that cannot run it: one without the programs,
// one whose programs fail at once, and one whose programs start and then wait, for an
// interrupt during the set-up (the terminal's Ctrl-C: SIGINT to the script's process group).
// Each says why in its own words, without a traceback, and leaves nothing running.
TEST_F(ScriptsTest, DemoScriptsFailingOrInterruptedInTheirSetUpSayWhyAndLeaveNothingRunning) {
  enum class Build { noPrograms, programsFail, programsWait };
  struct Case {
    const char *name;
    const char *script;
    Build build;
    int status;
    std::vector<std::string> said;   // @BUILD@ is the build directory
    bool oneLine;                    // and nothing else
    const char *omniNames = nullptr; // a stand-in for the naming service, when not null
  };
  const std::string noExecutable = "demo-setup: no executable @BUILD@/bin/EventManager: build the "
                                   "demo's programs first (cmake --build @BUILD@ --target "
                                   "DemoPrograms)";
  const Case cases[] = {
      {"demo-setup without the programs", "demo-setup", Build::noPrograms, 1, {noExecutable}, true},
      {"demo-setup passes on a first run's errors",
       "demo-setup",
       Build::programsFail,
       1,
       {"wrote no defaults into ", "EventManager-config.xml; it ended with status 1",
        "@BUILD@/bin/EventManager: cannot open /dev/ttyNONE"},
       false},
      {"demo-setup interrupted",
       "demo-setup",
       Build::programsWait,
       130,
       {"demo-setup: interrupted by SIGINT"},
       true},
      {"soak without the programs",
       "soak",
       Build::noPrograms,
       1,
       {"soak: the set-up failed: " + noExecutable},
       true},
      {"soak passes on a first run's errors",
       "soak",
       Build::programsFail,
       1,
       {"soak: the set-up failed: demo-setup: ", "@BUILD@/bin/EventManager: cannot open"},
       false},
      {"soak interrupted in its set-up",
       "soak",
       Build::programsWait,
       130,
       {"soak: interrupted during the set-up"},
       true},
      {"demo without the programs", "demo", Build::noPrograms, 1, {noExecutable}, false},
      {"demo interrupted in its set-up",
       "demo",
       Build::programsWait,
       130,
       {"demo: stopped"},
       false},
      {"demo with a naming service that cannot start",
       "demo",
       Build::programsWait,
       1,
       {"demo: omniNames ended at its start (is port ", "omniNames: cannot bind the port"},
       false,
       "#!/bin/sh\necho 'omniNames: cannot bind the port' >&2\nexit 1\n"},
  };
  const std::string tools = tmp.File("tools");
  // The demo builds first: here a build that builds nothing.
  WriteFile(tools + "/cmake", "#!/bin/sh\nexit 0\n", 0755);
  const char *path = std::getenv("PATH");
  const std::string searchPath = tools + ":" + (path ? path : "/usr/bin:/bin");
  int number = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = tmp.File("setup-" + std::to_string(++number));
    const std::string checkout = dir + "/checkout";
    for (const char *script : {"demo", "demo-setup", "soak"})
      WriteFile(checkout + "/scripts/" + script,
                ReadFile(TARVO_SOURCE_DIR "/scripts/" + std::string(script)), 0755);
    WriteFile(checkout + "/scripts/install-deps", "#!/bin/sh\nexit 0\n", 0755);
    fs::create_directory_symlink(TARVO_SOURCE_DIR "/demo", checkout + "/demo");
    const std::string build = dir + "/build";
    WriteFile(build + "/CMakeCache.txt", "");
    const std::string started = dir + "/started";
    if (c.build != Build::noPrograms)
      for (const std::string &program : DemoPrograms())
        WriteFile(build + "/bin/" + program,
                  c.build == Build::programsFail
                      ? "#!/bin/sh\necho \"$0: cannot open /dev/ttyNONE\" >&2\nexit 1\n"
                      // Up until it is stopped; the bound only keeps a leak from lasting.
                      : "#!/bin/sh\n: >>'" + started + "'\nexec sleep 600\n",
                  0755);

    std::string casePath = searchPath;
    if (c.omniNames) {
      WriteFile(dir + "/tools/omniNames", c.omniNames, 0755);
      casePath = dir + "/tools:" + searchPath;
    }
    std::vector<std::string> command = {"/usr/bin/env", "PATH=" + casePath, "TMPDIR=" + dir,
                                        "BUILD_DIR=" + build, checkout + "/scripts/" + c.script};
    if (std::string(c.script) != "demo")
      for (const std::string &word : {std::string("--build"), build})
        command.push_back(word);
    if (std::string(c.script) == "demo-setup")
      for (const std::string &word : {std::string("--home"), dir + "/home",
                                      std::string("--naming-port"), std::to_string(FreePort())})
        command.push_back(word);
    const std::string out = dir + ".out";
    ChildProcess run(command, out, dir);
    if (c.build == Build::programsWait && c.status == 130) {
      EXPECT_TRUE(WaitUntil([&] { return fs::exists(started) || !run.Running(); },
                            std::chrono::seconds(120)))
          << ReadFile(out);
      ::kill(-run.Pid(), SIGINT);
    }
    // Generous for a loaded machine: the set-up's first run alone may take 20 s.
    EXPECT_EQ(run.WaitExitCode(120000), c.status) << ReadFile(out);
    const std::string said = ReadFile(out);
    for (std::string text : c.said) {
      text = std::regex_replace(text, std::regex("@BUILD@"), build);
      EXPECT_NE(said.find(text), std::string::npos) << text << "\n in:\n" << said;
    }
    EXPECT_EQ(said.find("Traceback"), std::string::npos) << said;
    if (c.oneLine) {
      EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
    // Ended before its monitor ran, the demo leaves no directory of its own behind.
    for (const auto &entry : fs::directory_iterator(dir))
      EXPECT_NE(entry.path().filename().string().rfind("tarvo-demo-", 0), 0u) << entry.path();
    // Every child is waited for before the script ends; the wait only spares a loaded
    // machine's slow reaping a false alarm.
    std::vector<pid_t> left;
    WaitUntil([&] { return (left = ProcessesIn(dir)).empty(); }, std::chrono::seconds(10));
    for (const pid_t pid : left) {
      std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline"); // it may end meanwhile
      std::string commandLine((std::istreambuf_iterator<char>(file)),
                              std::istreambuf_iterator<char>());
      std::replace(commandLine.begin(), commandLine.end(), '\0', ' ');
      ADD_FAILURE() << "left running: " << pid << " " << commandLine << "\n" << ReadFile(out);
      ::kill(pid, SIGKILL);
    }
  }
}

} // namespace
