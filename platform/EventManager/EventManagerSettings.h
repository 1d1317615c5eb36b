#pragma once

#include "TarvoFramework/logging/StdOutLoggerSettings.h"

#include <boost/serialization/nvp.hpp>
#include <string>

namespace Brinewright {
namespace Support {

// Settings of the event manager stand-in, "EventManager-config.xml".
class EventManagerSettings {
public:
  // The programs' eventServiceName and eventServiceKind must name this.
  std::string serverName = "EventManager";
  std::string serverKind = "";
  // Events waiting for one subscriber beyond this are dropped (and counted), so a
  // stalled subscriber cannot eat the memory of the board.
  unsigned maxQueuedEvents = 10000;
  // Consecutive failed pushes after which a subscriber is dropped.
  unsigned maxFailedPushes = 3;
  // Time-out of one push to a subscriber, in milliseconds.
  unsigned pushTimeoutMs = 5000;
  TarvoFramework::StdOutLoggerSettings logger;

  void Load(const std::string &fileName);
  void Save(const std::string &fileName) const;

private:
  friend class boost::serialization::access;
  template <class Archive> void serialize(Archive &ar, const unsigned int /*version*/) {
    ar &BOOST_SERIALIZATION_NVP(serverName) & BOOST_SERIALIZATION_NVP(serverKind) &
        BOOST_SERIALIZATION_NVP(maxQueuedEvents) & BOOST_SERIALIZATION_NVP(maxFailedPushes) &
        BOOST_SERIALIZATION_NVP(pushTimeoutMs) & BOOST_SERIALIZATION_NVP(logger);
  }
};

} // namespace Support
} // namespace Brinewright
