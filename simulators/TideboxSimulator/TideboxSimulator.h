// Poses as the wave sensor's instrument: replays a text file on a pseudo-terminal, one
// line every 60 ms, and ends after the file's end.
#pragma once

#include "SimulatorPort.h"

#include <atomic>
#include <fstream>
#include <memory>
#include <string>

namespace Brinewright {
namespace Simulators {

class TideboxSimulator {
public:
  // std::runtime_error when the input file cannot be opened or the link not set up.
  TideboxSimulator(const std::string &linkPath, const std::string &inputFile);
  // Sends the lines until the file is used up, then closes the port.
  void Run();

private:
  void WriteOneSample();

  std::string linkPath;
  std::ifstream input;
  std::atomic<bool> running{false};
  std::unique_ptr<SimulatorPort> port;
};

} // namespace Simulators
} // namespace Brinewright
