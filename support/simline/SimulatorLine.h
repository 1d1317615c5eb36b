#pragma once

#include "TarvoFramework/ByteArray.h"
#include "TarvoFramework/PseudoTerminalMaster.h"

#include <chrono>
#include <string>

namespace Brinewright {
namespace SimLine {

// The instrument's end of a simulated serial line: a pseudo-terminal whose
// slave is published at the link path (replacing an old link), which the
// driver opens as its serial port. Output the driver does not read is
// dropped beyond a backlog, so that a simulator never blocks on a full line.
// One thread at a time uses it: the simulator's own.
class SimulatorLine {
public:
  SimulatorLine(const std::string &linkPath, int backlogLimit);
  ~SimulatorLine();
  SimulatorLine(const SimulatorLine &) = delete;
  SimulatorLine &operator=(const SimulatorLine &) = delete;

  const std::string &LinkPath() const { return linkPath; }

  // What the driver wrote, waiting at most that long for it; empty when nothing came.
  TarvoFramework::ByteArray Read(std::chrono::microseconds wait);
  // Writes the bytes unless the driver has left more than the backlog unread.
  void Write(const std::string &bytes);

private:
  bool Backlogged() const;

  const std::string linkPath;
  const int backlogLimit;
  TarvoFramework::PseudoTerminalMaster port;
  int slaveProbe = -1; // tells how much the driver has left unread
};

} // namespace SimLine
} // namespace Brinewright
