#pragma once

// A stand-in for the outside lexical analyzer: ./Lexmill in a temporary working directory
// that copies the description to its output, so a test writes the analyzer's records
// (type line, data line) as the description itself.

#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/Scoped.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace Brinewright {
namespace Testing {

class LexmillTest : public TempDirTest {
protected:
  void SetUp() override {
    tmp.Write("Lexmill", "#!/bin/sh\nexec cat\n", 0755);
    cwd = std::make_unique<ScopedWorkingDirectory>(tmp.Path());
  }
  void TearDown() override { cwd.reset(); }

  // Writes records given as type, data, type, data, ... with LF line ends.
  std::string Description(const std::vector<std::string> &lines,
                          const std::string &name = "description.pf") {
    std::string text;
    for (const std::string &line : lines)
      text += line + "\n";
    return tmp.Write(name, text);
  }

  std::unique_ptr<ScopedWorkingDirectory> cwd;
};

} // namespace Testing
} // namespace Brinewright
