// The tree that `cmake --install` makes, installed into a temporary prefix and moved
// elsewhere, as it is copied to the vehicle: its programs find their libraries beside them
// and run, and its libraries carry versioned names and pkg-config files.
#include "TarvoTesting/ChildProcess.h"
#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/LoadedLibraries.h"
#include "TarvoTesting/NamingService.h"
#include "TarvoTesting/Wait.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>

namespace {

using namespace Brinewright::Testing;
namespace fs = std::filesystem;

// The -I and -L folders of pkg-config's answer, each with its option and made canonical.
std::set<std::string> Folders(const std::string &answer) {
  std::set<std::string> folders;
  std::istringstream words(answer);
  for (std::string word; words >> word;)
    if (word.rfind("-I", 0) == 0 || word.rfind("-L", 0) == 0)
      folders.insert(word.substr(0, 2) + fs::weakly_canonical(word.substr(2)).string());
  return folders;
}

class InstallTest : public NamingServiceTest {
protected:
  // Installs the build tree (stripped: the debug information is no part of the check) into
  // a prefix, which it then moves; returns the moved tree.
  std::string InstallAndMove() {
    const std::string first = tmp.File("first");
    const std::string moved = tmp.File("elsewhere/tarvo");
    ChildProcess install({CMAKE_COMMAND, "--install", BuiltFile(""), "--prefix", first, "--strip"},
                         tmp.File("install.out"));
    EXPECT_EQ(install.WaitExitCode(600000), 0) << ReadFile(tmp.File("install.out"));
    fs::create_directories(fs::path(moved).parent_path());
    fs::rename(first, moved);
    return moved;
  }
};

TEST_F(InstallTest, AMovedTreeRunsItsProgramsOnItsOwnLibraries) {
  const std::string tree = InstallAndMove();
  ASSERT_FALSE(HasFailure());
  const std::string registrar = tree + "/bin/Registrar";
  ASSERT_TRUE(fs::exists(registrar));

  // Every library of ours comes from the moved tree, none from the build tree.
  std::istringstream libraries(LoadedLibraries(registrar));
  int ours = 0;
  for (std::string line; std::getline(libraries, line);) {
    if (line.find("not found") != std::string::npos)
      ADD_FAILURE() << line;
    for (const char *library : {"libTarvoFramework.so", "libTidings.so", "libTarvoIdl.so"})
      if (line.find(library) != std::string::npos) {
        ++ours;
        const std::size_t from = line.find("=> ");
        ASSERT_NE(from, std::string::npos) << line;
        const std::string path = line.substr(from + 3, line.find(" (") - from - 3);
        EXPECT_EQ(fs::weakly_canonical(path).parent_path(), fs::path(tree + "/lib")) << line;
      }
  }
  EXPECT_EQ(ours, 3);

  // With an empty settings file it writes its defaults there.
  const std::string dir = tmp.File("registrar");
  fs::create_directories(dir);
  const std::string config = dir + "/Registrar-config.xml";
  std::ofstream(config).close();
  ChildProcess program(ServerCommand({registrar}, *naming), dir + "/Registrar.log", dir);
  EXPECT_TRUE(WaitUntil([&] { return fs::file_size(config) > 0; }, std::chrono::seconds(30)))
      << ReadFile(dir + "/Registrar.log");
  program.Stop();
  EXPECT_NE(ReadFile(config).find("<rootlevel"), std::string::npos) << ReadFile(config);

  // The libraries carry their version, and a pkg-config file each.
  for (const std::string library : {"TarvoIdl", "TarvoFramework", "Tidings", "HostlinkLib"}) {
    SCOPED_TRACE(library);
    EXPECT_TRUE(fs::is_symlink(tree + "/lib/lib" + library + ".so." TARVO_SOVERSION));
    EXPECT_TRUE(fs::is_regular_file(tree + "/lib/lib" + library + ".so." TARVO_VERSION));
    // pkg-config finds the moved tree's headers and library through the file's own place.
    const std::string out = tmp.File(library + ".pc.out");
    ChildProcess query({"/usr/bin/env", "PKG_CONFIG_PATH=" + tree + "/lib/pkgconfig", "pkg-config",
                        "--cflags", "--libs", library},
                       out);
    ASSERT_EQ(query.WaitExitCode(30000), 0) << ReadFile(out);
    const std::set<std::string> folders = Folders(ReadFile(out));
    EXPECT_EQ(folders.count("-L" + tree + "/lib"), 1u) << ReadFile(out);
    EXPECT_EQ(folders.count("-I" + tree + "/include"), 1u) << ReadFile(out);
  }
  EXPECT_TRUE(fs::is_regular_file(tree + "/include/TarvoFramework/logging/Logger.h"));
  EXPECT_TRUE(fs::is_regular_file(tree + "/include/TarvoIdl/all.hh"));
  EXPECT_TRUE(fs::is_regular_file(tree + "/share/idl/Tarvo/all.idl"));
  // Tests and their helpers stay in the build tree.
  EXPECT_FALSE(fs::exists(tree + "/bin/Registrar_program_test"));
  EXPECT_FALSE(fs::exists(tree + "/bin/PelmMonitorTestChild"));
}

} // namespace
