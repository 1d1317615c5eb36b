// The set-up that the instrument simulators share: a pseudo-terminal published at the link
// path, opened at 57600 baud 8N1, and a listener that hands what the driver writes to the
// simulator.
#pragma once

#include "TarvoFramework/Logger.h"
#include "TarvoFramework/PseudoTerminalMaster.h"
#include "TarvoFramework/SerialListener.h"
#include "TarvoFramework/SignalSubscriber.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <memory>
#include <mutex>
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
  void Write(const std::string &bytes);

private:
  std::unique_ptr<TarvoFramework::PseudoTerminalMaster> port;
  std::unique_ptr<TarvoFramework::SerialListener> listener;
  TarvoFramework::SignalConnection connection;
  std::mutex writing; // the port itself does not keep two writers' bytes apart
};

// A simulator's main ends on an exception this way: an empty line, then "Caught exception",
// the exception's type and its message on standard error; returns the exit status 1.
int ReportFailure(const std::exception &e);

} // namespace Simulators
} // namespace Brinewright
