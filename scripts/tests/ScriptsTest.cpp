// Every script under scripts/ answers -h and --help with its usage on standard output and
// exit status 0, and does nothing else: it builds nothing, installs nothing and starts
// nothing. Each runs from a copy in a checkout of its own (with an empty build directory,
// which some scripts want before they start), with the build and package tools on its path
// replaced by stand-ins that note each call; afterwards the checkout holds what it held.
#include "TarvoTesting/ChildProcess.h"
#include "TarvoTesting/Fixtures.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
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

} // namespace
