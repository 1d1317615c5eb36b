// The instrument's end of a simulated serial line, shared by the simulators.
#pragma once

#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/serial/PseudoTerminalMaster.h"
#include "TarvoFramework/values/ByteArray.h"

#include <boost/shared_ptr.hpp>

#include <chrono>
#include <limits>
#include <mutex>
#include <string>

namespace Brinewright {
namespace Simulators {

// A pseudo-terminal whose slave is published at the link path (replacing an old link), raw
// from the start at the given speed, which the driver opens as its serial port. Output the
// driver does not read is dropped beyond a backlog, so that a simulator never blocks on a
// full line; a line without a backlog limit waits for the driver instead.
class SimulatorLine {
public:
  static constexpr int Unlimited = std::numeric_limits<int>::max();

  // std::runtime_error naming the link when the line cannot be set up. The logger, when
  // given, also receives the pseudo-terminal's failures.
  SimulatorLine(const std::string &linkPath, TarvoFramework::ISerialPort::BaudRate speed,
                int backlogLimit, TarvoFramework::Logger *logger = nullptr);
  ~SimulatorLine();
  SimulatorLine(const SimulatorLine &) = delete;
  SimulatorLine &operator=(const SimulatorLine &) = delete;

  const std::string &LinkPath() const { return linkPath; }
  // The port itself, for a listener or a framing layer of the simulator's own.
  const boost::shared_ptr<TarvoFramework::PseudoTerminalMaster> &Port() const { return port; }

  // What the driver wrote (at most maxBytes), waiting at most that long for it; empty when
  // nothing came.
  TarvoFramework::ByteArray Read(std::chrono::nanoseconds wait, unsigned maxBytes = 256);
  // The same with the simulator's lock let go while it waits.
  TarvoFramework::ByteArray Read(std::unique_lock<std::mutex> &lock, std::chrono::nanoseconds wait,
                                 unsigned maxBytes = 256);
  // Writes all of the bytes unless the driver has left more than the backlog unread, or the
  // line has had no room for a second; false when they were (partly) dropped. Writers on
  // several threads never interleave.
  bool Write(const std::string &bytes);
  // The bytes written that the driver has not read yet.
  int Unread() const;
  // The speed the driver set the line to, in bits per second; 0 when it is none we know.
  unsigned long Speed() const;

private:
  const std::string linkPath;
  const int backlogLimit;
  boost::shared_ptr<TarvoFramework::PseudoTerminalMaster> port;
  TarvoFramework::Logger *const logger;
  int slaveProbe = -1; // tells how much the driver has left unread, and its line settings
  std::mutex writing;  // the port itself does not keep two writers' bytes apart
  bool full = false;   // the last write found no room: later ones drop until there is some
};

} // namespace Simulators
} // namespace Brinewright
