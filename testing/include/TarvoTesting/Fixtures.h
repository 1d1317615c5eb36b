#pragma once

#include "TarvoTesting/ChildProcess.h"
#include "TarvoTesting/NamingService.h"
#include "TarvoTesting/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace Brinewright::Testing {

// A test with its own temporary directory.
class TempDirTest : public ::testing::Test {
protected:
  TempDir tmp;
};

// A test with its own temporary directory and its own omniNames.
class NamingServiceTest : public TempDirTest {
protected:
  void SetUp() override { naming = std::make_unique<NamingService>(tmp.File("omniNames")); }
  void TearDown() override { naming.reset(); }
  std::unique_ptr<NamingService> naming;
};

// A test that runs programs as a user runs them, in its temporary directory; what each run
// writes on its standard output and error replaces what the run before wrote.
class ProgramRunTest : public TempDirTest {
protected:
  // The exit code; -1 when the run did not end in time or a signal ended it.
  int Run(const std::vector<std::string> &argv, int timeoutMs = 30000) {
    std::filesystem::remove(OutputFile());
    ChildProcess process(argv, OutputFile(), tmp.Path());
    return process.WaitExitCode(timeoutMs);
  }
  std::string OutputFile() const { return tmp.File("out.txt"); }
  std::string Output() const { return ReadFile(OutputFile()); }
};

// The command line of a shell that runs the script with the program as $0 and the words as
// $1, $2, ...
inline std::vector<std::string> ShellScript(const std::string &program, const std::string &script,
                                            const std::vector<std::string> &words = {}) {
  std::vector<std::string> argv{"/bin/sh", "-c", script, program};
  argv.insert(argv.end(), words.begin(), words.end());
  return argv;
}

} // namespace Brinewright::Testing
