#pragma once

#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/serial/SerialListener.h"

#include <boost/shared_ptr.hpp>

#include <exception>
#include <string>

namespace Brinewright {
namespace Tidings {

// Stops a driver's serial listener, which the driver has already taken out of its members
// under its lock so that the stop runs outside it; none does nothing. A failure to stop
// is logged as a warning and goes no further, as the driver is going down anyway.
inline void StopSerialListener(const boost::shared_ptr<TarvoFramework::SerialListener> &listener,
                               TarvoFramework::Logger &logger) {
  if (!listener)
    return;
  try {
    listener->Shutdown();
  } catch (const std::exception &e) {
    TarvoFramework::Logger::Locked(logger)->Write(
        TarvoFramework::Logger::LT_WARNING,
        (std::string("Stopping the serial listener failed: ") + e.what()).c_str());
  }
}

} // namespace Tidings
} // namespace Brinewright
