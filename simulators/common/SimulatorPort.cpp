/*
 * Couples a 57600 baud line without a backlog limit to a listener on the same port. The handler is
 * subscribed before the listener is initialized, and the listener is shut down before the
 * subscription is dropped.
 */
#include "SimulatorPort.h"

namespace Brinewright {
namespace Simulators {

SimulatorPort::SimulatorPort(const std::string &linkPath, unsigned maxReadSize,
                             boost::posix_time::time_duration gap, const Handler &handler,
                             TarvoFramework::Logger *logger)
    : line(linkPath, TarvoFramework::ISerialPort::BR_57600, SimulatorLine::Unlimited, logger),
      listener(std::make_unique<TarvoFramework::SerialListener>(*line.Port(), maxReadSize, gap)) {
  connection = listener->Subscribe(handler);
  listener->Initialize();
}

SimulatorPort::~SimulatorPort() {
  listener->Shutdown();
  connection.reset();
}

} // namespace Simulators
} // namespace Brinewright
