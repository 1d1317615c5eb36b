#include "TarvoTesting/FakeCommand.h"

#include "TarvoTesting/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace Brinewright::Testing {

namespace {

// The answer lives in files beside the script, so that a test may change it between calls
// without rewriting the script while a program runs it.
const char ScriptText[] = R"SH(#!/bin/sh
here=$(dirname "$0")
name=$(basename "$0")
printf '%s\n' "$*" >>"$here/$name.calls"
. "$here/$name.answer"
)SH";

} // namespace

FakeCommand::FakeCommand(const std::string &directory, const std::string &name)
    : directory_(directory), name_(name), path_(directory + "/" + name) {
  if (name.empty() || name.find('/') != std::string::npos)
    throw std::invalid_argument("FakeCommand: '" + name + "' is no plain command name");
  Answer("");
  WriteFile(path_, ScriptText, 0755);
}

std::string FakeCommand::SearchPath() const {
  const char *path = std::getenv("PATH");
  return directory_ + ":" + (path != nullptr ? path : "/usr/bin:/bin");
}

void FakeCommand::Answer(const std::string &output, int exitCode) const {
  WriteFile(path_ + ".out", output);
  Run("cat \"$here/$name.out\"\nexit " + std::to_string(exitCode));
}

void FakeCommand::Run(const std::string &shellText) const {
  WriteFile(path_ + ".answer", shellText + "\n");
}

void FakeCommand::PassThrough() const {
  Run("while [ \"${1#-}\" != \"$1\" ]; do shift; done; exec \"$@\"");
}

std::vector<std::string> FakeCommand::Calls() const {
  std::vector<std::string> calls;
  std::error_code error;
  if (!std::filesystem::exists(path_ + ".calls", error))
    return calls;
  std::istringstream text(ReadFile(path_ + ".calls"));
  for (std::string line; std::getline(text, line);)
    calls.push_back(line);
  return calls;
}

} // namespace Brinewright::Testing
