// A simulator's line read by a listener: a pseudo-terminal published at the link path,
// opened at 57600 baud 8N1, and a listener that hands what the driver writes to the
// simulator.
#pragma once

#include "SimulatorLine.h"

#include "TarvoFramework/concurrency/SignalSubscriber.h"
#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/serial/SerialListener.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <memory>
#include <string>

namespace Brinewright {
namespace Simulators {

class SimulatorPort {
public:
  using Handler = TarvoFramework::SerialListener::DataSignal::slot_type;

  // Opens the port and starts the listener (reads of at most maxReadSize bytes, a block
  // ending after the gap); std::runtime_error naming the link when it cannot. The logger,
  // when given, also receives the pseudo-terminal's failures.
  SimulatorPort(const std::string &linkPath, unsigned maxReadSize,
                boost::posix_time::time_duration gap, const Handler &handler,
                TarvoFramework::Logger *logger = nullptr);
  // Stops the listener, then closes the port.
  ~SimulatorPort();
  SimulatorPort(const SimulatorPort &) = delete;
  SimulatorPort &operator=(const SimulatorPort &) = delete;

  // Writes the whole text; texts written from several threads never interleave.
  void Write(const std::string &bytes) { line.Write(bytes); }

private:
  SimulatorLine line;
  std::unique_ptr<TarvoFramework::SerialListener> listener;
  TarvoFramework::SignalConnection connection;
};

} // namespace Simulators
} // namespace Brinewright
