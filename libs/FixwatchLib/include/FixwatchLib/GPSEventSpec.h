#pragma once

#include "Tidings/events/EventSettings.h"

#include <boost/serialization/nvp.hpp>
#include <boost/serialization/version.hpp>

#include <cstdint>

namespace Brinewright {
namespace FixwatchLib {

// One name under which GPS samples are published: a sample goes out under it when its time
// in whole seconds is a multiple of the divisor (1 or more).
struct GPSEventSpec {
  GPSEventSpec()
      : divisor(5), divisorMode(0), eventSettings("GPSSample", "GPSSample", "Brinewright-Pelm") {}
  GPSEventSpec(std::int32_t divisor, const std::string &eventName)
      : divisor(divisor), divisorMode(0),
        eventSettings(eventName, "GPSSample", "Brinewright-Pelm") {}

  bool operator==(const GPSEventSpec &other) const {
    return divisor == other.divisor && divisorMode == other.divisorMode &&
           eventSettings == other.eventSettings;
  }

  template <class Archive> void serialize(Archive &archive, const unsigned int /*version*/) {
    archive &boost::serialization::make_nvp("divisor", divisor);
    archive &boost::serialization::make_nvp("divisorMode", divisorMode);
    archive &boost::serialization::make_nvp("eventSettings", eventSettings);
  }

  std::int32_t divisor;
  unsigned divisorMode; // kept and saved, not interpreted
  Tidings::EventSettings eventSettings;
};

} // namespace FixwatchLib
} // namespace Brinewright

BOOST_CLASS_VERSION(Brinewright::FixwatchLib::GPSEventSpec, 1)
