/*
 * Opens the input before the port, so a bad path fails before any link exists. Run then paces
 * WriteOneSample until that method finds the stream used up and clears running. Run works once per
 * object, since it ends by releasing the port.
 */
#include "TideboxSimulator.h"

#include <chrono>
#include <iostream>
#include <stdexcept>
#include <thread>

namespace Brinewright {
namespace Simulators {

TideboxSimulator::TideboxSimulator(const std::string &linkPath, const std::string &inputFile)
    : linkPath(linkPath), input(inputFile) {
  // Without its file the simulator would send nothing for ever.
  if (!input.is_open())
    throw std::runtime_error("Cannot open the input file " + inputFile);
  port = std::make_unique<SimulatorPort>(
      linkPath, 100, boost::posix_time::milliseconds(100),
      [](TarvoFramework::SerialListener &, const TarvoFramework::ByteArray &) {
        std::cout << "Pseudo Port received some data" << std::endl;
      });
  std::cout << "Initialized" << std::endl;
}

void TideboxSimulator::Run() {
  running = true;
  while (running) {
    WriteOneSample();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
  }
  port.reset(); // stops the listener and closes the port
}

void TideboxSimulator::WriteOneSample() {
  std::string line;
  // Tests the state left by the previous read, so a file ending in a newline yields one empty line
  // from the failed getline and another from this branch.
  if (input.eof() || input.fail()) {
    std::cout << "Reached end of input file" << std::endl;
    running = false;
    input.close();
  } else {
    std::getline(input, line);
  }
  port->Write(line + "\n");
}

} // namespace Simulators
} // namespace Brinewright
