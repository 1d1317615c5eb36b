// The tree that `cmake --install` makes, installed into a temporary prefix and moved
// elsewhere, as it is copied to the vehicle, or installed with prefix /usr under a staging
// root, as a package is built: its programs find their libraries beside them and run, its
// libraries carry versioned names and pkg-config files, and a program of someone else's
// builds on them with nothing but pkg-config's flags.
#include "TarvoTesting/ChildProcess.h"
#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/LoadedLibraries.h"
#include "TarvoTesting/NamingService.h"
#include "TarvoTesting/Wait.h"

#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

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

// The words of a text, split at white space.
std::vector<std::string> Words(const std::string &text) {
  std::vector<std::string> words;
  std::istringstream stream(text);
  for (std::string word; stream >> word;)
    words.push_back(word);
  return words;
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

  // Installs the build tree with prefix /usr under a staging root, as a package's build
  // does (DESTDIR); returns the staged /usr.
  std::string InstallStaged() {
    const std::string stage = tmp.File("stage");
    ChildProcess install({"/usr/bin/env", "DESTDIR=" + stage, CMAKE_COMMAND, "--install",
                          BuiltFile(""), "--prefix", "/usr", "--strip"},
                         tmp.File("install-staged.out"));
    EXPECT_EQ(install.WaitExitCode(600000), 0) << ReadFile(tmp.File("install-staged.out"));
    return stage + "/usr";
  }

  // pkg-config's answer about a package whose file lies in libraries/pkgconfig, which it
  // finds before the system's.
  std::vector<std::string> PkgConfig(const std::string &libraries, const std::string &what,
                                     const std::string &package) {
    const std::string out = tmp.File(package + what + ".out");
    ChildProcess query({"/usr/bin/env", "PKG_CONFIG_PATH=" + libraries + "/pkgconfig", "pkg-config",
                        what, package},
                       out);
    EXPECT_EQ(query.WaitExitCode(30000), 0) << ReadFile(out);
    return Words(ReadFile(out));
  }

  // Compiles and links the source as a user of the libraries in that folder would, with the
  // compiler and the flags that pkg-config gives for the package alone; returns the program,
  // or "" with a failure.
  std::string BuildConsumer(const std::string &libraries, const std::string &package,
                            const std::string &source) {
    const std::string dir = tmp.File("consumer-" + std::to_string(++consumers) + "-" + package);
    fs::create_directories(dir);
    const std::string file = dir + "/main.cpp";
    WriteFile(file, source);
    std::vector<std::string> command{CXX_COMPILER, "-std=c++17"};
    // Libraries built with a sanitizer need a program built with it too (ThreadSanitizer's
    // runtime must be the program's own); a package's users build without one.
    if (*TARVO_SANITIZE)
      command.push_back("-fsanitize=" TARVO_SANITIZE);
    for (const std::string &flag : PkgConfig(libraries, "--cflags", package))
      command.push_back(flag);
    command.insert(command.end(), {file, "-o", dir + "/consumer"});
    for (const std::string &flag : PkgConfig(libraries, "--libs", package))
      command.push_back(flag);
    ChildProcess compiler(command, dir + "/build.out", dir);
    const int code = compiler.WaitExitCode(600000);
    EXPECT_EQ(code, 0) << ReadFile(dir + "/build.out");
    return code == 0 ? dir + "/consumer" : "";
  }

  // Runs the program on the libraries of that folder; returns what it printed.
  std::string RunConsumer(const std::string &libraries, const std::string &program) {
    const std::string out = program + ".out";
    ChildProcess run({"/usr/bin/env", "LD_LIBRARY_PATH=" + libraries, program}, out);
    EXPECT_EQ(run.WaitExitCode(60000), 0) << ReadFile(out);
    return ReadFile(out);
  }

  // pkg-config's -I and -L folders for the package name the tree's own include/ and the
  // library folder.
  void ExpectFoldersOfTheTree(const std::string &tree, const std::string &libraries,
                              const std::string &package) {
    std::string answer;
    for (const char *what : {"--cflags", "--libs"})
      for (const std::string &word : PkgConfig(libraries, what, package))
        answer += word + " ";
    const std::set<std::string> folders = Folders(answer);
    EXPECT_EQ(folders.count("-L" + fs::weakly_canonical(libraries).string()), 1u) << answer;
    EXPECT_EQ(folders.count("-I" + fs::weakly_canonical(tree + "/include").string()), 1u) << answer;
  }

  int consumers = 0;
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
    ExpectFoldersOfTheTree(tree, tree + "/lib", library);
  }
  // The framework's MD5 needs libcrypto: a dependency of the library, recorded for packagers.
  const std::string needed = tmp.File("needed.out");
  ChildProcess readelf({"readelf", "-d", tree + "/lib/libTarvoFramework.so." TARVO_VERSION},
                       needed);
  ASSERT_EQ(readelf.WaitExitCode(30000), 0) << ReadFile(needed);
  EXPECT_NE(ReadFile(needed).find("Shared library: [libcrypto.so"), std::string::npos)
      << ReadFile(needed);
  const std::string pc = ReadFile(tree + "/lib/pkgconfig/TarvoFramework.pc");
  const std::size_t line = pc.find("\nRequires.private:");
  ASSERT_NE(line, std::string::npos) << pc;
  EXPECT_THAT(Words(pc.substr(line, pc.find('\n', line + 1) - line)),
              ::testing::Contains("libcrypto"))
      << pc;
  EXPECT_TRUE(fs::is_regular_file(tree + "/include/TarvoFramework/logging/Logger.h"));
  EXPECT_TRUE(fs::is_regular_file(tree + "/include/TarvoIdl/all.hh"));
  EXPECT_TRUE(fs::is_regular_file(tree + "/share/idl/Tarvo/all.idl"));
  // Tests and their helpers stay in the build tree.
  EXPECT_FALSE(fs::exists(tree + "/bin/Registrar_program_test"));
  EXPECT_FALSE(fs::exists(tree + "/bin/PelmMonitorTestChild"));
}

// A program on the framework and the IDL's headers, and one on the event library, each
// built with its package's flags alone and run on the moved tree's libraries. The IDL's
// header needs the ORB's service folder, the event library's headers the JSON reader's,
// and each program calls into the ORB, the JSON reader and the tree's libraries.
TEST_F(InstallTest, ProgramsOfOthersBuildOnTheInstalledTreesWithPkgConfigFlagsAlone) {
  struct Tree {
    std::string what;
    std::string libraries;
  };
  const std::vector<Tree> trees{{"moved", InstallAndMove() + "/lib"},
                                {"staged with prefix /usr", InstallStaged() + "/lib"}};
  ASSERT_FALSE(HasFailure());
  struct Consumer {
    std::string package;
    std::string source;
    std::string printed;
  };
  const std::vector<Consumer> consumers{
      {"TarvoFramework", R"(#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"
#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/values/ShellQuote.h"
#include "TarvoIdl/all.hh"

#include <iostream>

int main() {
  Brinewright::Tarvo::PayloadDescription description;
  description.readableName = CORBA::string_dup("Probe");
  std::cout << Brinewright::TarvoFramework::ShellQuote("it's") << " "
            << static_cast<const char *>(description.readableName) << " "
            << Brinewright::Tarvo::_tc_PayloadDescription->name() << "\n";
}
)",
       "'it'\\''s' Probe PayloadDescription\n"},
      {"Tidings", R"(#include "Tidings/events/EventType.h"
#include "Tidings/registry/RegistrarClient.h"

#include <iostream>

int main() {
  CosNotification::EventType corba;
  Brinewright::Tidings::EventType("Sample", "Probe").CopyToCORBAEventType(corba);
  Json::Value value(static_cast<const char *>(corba.type_name));
  std::cout << static_cast<const char *>(corba.domain_name) << " " << value.asString() << "\n";
}
)",
       "Probe Sample\n"},
  };
  for (const Tree &tree : trees)
    for (const Consumer &consumer : consumers) {
      SCOPED_TRACE(tree.what + ": " + consumer.package);
      const std::string program = BuildConsumer(tree.libraries, consumer.package, consumer.source);
      if (!program.empty()) {
        EXPECT_EQ(RunConsumer(tree.libraries, program), consumer.printed);
      }
    }
}

// Libraries and a program installed as a Debian package's build installs them: configured
// with prefix /usr, where GNUInstallDirs puts the libraries in lib/<multiarch>, and installed
// under a staging root. The pkg-config files find the prefix from their own place however
// deep the library folder lies, one library's file requires the other's as the event
// library's requires the framework's, the program finds its libraries through its run path,
// and a program of someone else's builds on them and runs.
TEST_F(InstallTest, APackagesLibraryFolderOfAnyDepthGivesThePrefix) {
  const std::string source = tmp.File("probe");
  tmp.Write("probe/base/include/ProbeBase/Base.h", "int ProbeBase();\n");
  tmp.Write("probe/base/Base.cpp",
            "#include \"ProbeBase/Base.h\"\nint ProbeBase() { return 21; }\n");
  tmp.Write("probe/base/CMakeLists.txt",
            "add_library(ProbeBase SHARED Base.cpp)\n"
            "target_include_directories(ProbeBase PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)\n"
            "tarvo_install_library(ProbeBase)\n");
  tmp.Write("probe/include/Probe/Probe.h", "#include \"ProbeBase/Base.h\"\nint ProbeAnswer();\n");
  tmp.Write("probe/Probe.cpp",
            "#include \"Probe/Probe.h\"\nint ProbeAnswer() { return 2 * ProbeBase(); }\n");
  tmp.Write("probe/Run.cpp", "#include \"Probe/Probe.h\"\n#include <cstdio>\n"
                             "int main() { std::printf(\"%d\\n\", ProbeAnswer()); }\n");
  tmp.Write("probe/CMakeLists.txt",
            "cmake_minimum_required(VERSION 3.25)\n"
            "project(Probe VERSION 3.1.4 LANGUAGES CXX)\n"
            "include(" TARVO_SOURCE_DIR "/cmake/Install.cmake)\n"
            "find_package(Threads REQUIRED)\n"
            "add_subdirectory(base)\n"
            "add_library(Probe SHARED Probe.cpp)\n"
            "target_include_directories(Probe PUBLIC ${PROJECT_SOURCE_DIR}/include)\n"
            "target_link_libraries(Probe PUBLIC ProbeBase PRIVATE Threads::Threads)\n"
            "tarvo_install_library(Probe)\n"
            "add_executable(ProbeRun Run.cpp)\n"
            "target_link_libraries(ProbeRun PRIVATE Probe)\n"
            "install(TARGETS ProbeRun RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})\n");
  const std::string build = tmp.File("probe-build");
  const std::string stage = tmp.File("probe-stage");
  const std::vector<std::vector<std::string>> steps{
      {CMAKE_COMMAND, "-S", source, "-B", build, "-G", CMAKE_GENERATOR,
       "-DCMAKE_MAKE_PROGRAM=" CMAKE_MAKE_PROGRAM, "-DCMAKE_CXX_COMPILER=" CXX_COMPILER,
       "-DCMAKE_INSTALL_PREFIX=/usr"},
      {CMAKE_COMMAND, "--build", build},
      {"/usr/bin/env", "DESTDIR=" + stage, CMAKE_COMMAND, "--install", build}};
  for (const std::vector<std::string> &step : steps) {
    ChildProcess run(step, tmp.File("probe.out"));
    ASSERT_EQ(run.WaitExitCode(300000), 0) << ReadFile(tmp.File("probe.out"));
  }
  // Where the libraries went: on Debian a folder below lib/.
  std::string libraries;
  for (const fs::directory_entry &entry : fs::recursive_directory_iterator(stage + "/usr"))
    if (entry.path().filename() == "Probe.pc")
      libraries = entry.path().parent_path().parent_path().string();
  ASSERT_FALSE(libraries.empty());
  if (fs::exists("/etc/debian_version")) {
    EXPECT_EQ(fs::path(libraries).parent_path(), fs::path(stage + "/usr/lib")) << libraries;
  }
  for (const char *library : {"libProbe.so.3.1.4", "libProbeBase.so.3.1.4"})
    EXPECT_TRUE(fs::is_regular_file(libraries + "/" + library)) << library;
  ExpectFoldersOfTheTree(stage + "/usr", libraries, "Probe");
  EXPECT_THAT(PkgConfig(libraries, "--libs", "Probe"), ::testing::Contains("-lProbeBase"));

  // The installed program, with no library path of its own.
  const std::string ran = tmp.File("probe-run.out");
  ChildProcess run({"/usr/bin/env", "-u", "LD_LIBRARY_PATH", stage + "/usr/bin/ProbeRun"}, ran);
  EXPECT_EQ(run.WaitExitCode(60000), 0) << ReadFile(ran);
  EXPECT_EQ(ReadFile(ran), "42\n");

  const std::string program = BuildConsumer(libraries, "Probe", R"(#include "Probe/Probe.h"
#include <iostream>
int main() { std::cout << ProbeAnswer() << " " << ProbeBase() << "\n"; }
)");
  ASSERT_FALSE(program.empty());
  EXPECT_EQ(RunConsumer(libraries, program), "42 21\n");
}

// compile together with that library's flags alone (the folders compiled side by side).
TEST_F(InstallTest, EveryInstalledHeaderCompilesWithItsLibrarysPkgConfigFlags) {
  const std::string tree = InstallAndMove();
  ASSERT_FALSE(HasFailure());
  std::vector<std::string> folders;
  for (const fs::directory_entry &entry : fs::directory_iterator(tree + "/include"))
    folders.push_back(entry.path().filename().string());
  ASSERT_GE(folders.size(), 10u);
  std::vector<std::unique_ptr<ChildProcess>> compilers;
  for (const std::string &folder : folders) {
    std::string source;
    for (const fs::directory_entry &entry :
         fs::recursive_directory_iterator(tree + "/include/" + folder))
      if (entry.path().extension() == ".h" || entry.path().extension() == ".hh")
        source += "#include \"" + fs::relative(entry.path(), tree + "/include").string() + "\"\n";
    std::vector<std::string> command{CXX_COMPILER, "-std=c++17", "-fsyntax-only"};
    for (const std::string &flag : PkgConfig(tree + "/lib", "--cflags", folder))
      command.push_back(flag);
    command.push_back(tmp.Write(folder + ".cpp", source));
    compilers.push_back(std::make_unique<ChildProcess>(command, tmp.File(folder + ".out")));
  }
  for (std::size_t i = 0; i < folders.size(); ++i)
    EXPECT_EQ(compilers[i]->WaitExitCode(600000), 0) << folders[i] << ":\n"
                                                     << ReadFile(tmp.File(folders[i] + ".out"));
}

} // namespace
