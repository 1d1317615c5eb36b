#pragma once

#include "Tidings/server/SensorProgramSettings.h"

#include "TarvoFramework/values/PayloadDescription.h"

#include <boost/serialization/nvp.hpp>

namespace Brinewright {
namespace SensorDemo {

// The settings file "SensorDemo-config.xml": the common sensor-program part
// under "sensorProgramSettings". A driver's settings class adds its
// controller and alarm settings beside it.
class SensorDemoSettings {
public:
  SensorDemoSettings() {
    sensorProgramSettings.SetServerName("SensorDemo");
    Tidings::RegistrarClientSettings registrar = sensorProgramSettings.GetRegistrarClientSettings();
    TarvoFramework::PayloadDescription description = registrar.GetPayloadDescription();
    description.SetDescription("Sensor-program demo");
    description.SetReadableName("SensorDemo");
    registrar.SetPayloadDescription(description);
    sensorProgramSettings.SetRegistrarClientSettings(registrar);
    // The event manager passes the program's own two events.
    Tidings::EventTransceiverSettings &transport =
        sensorProgramSettings.GetEventTransceiverSettings();
    transport.ClearEventFilter();
    transport.EnableEventName(sensorProgramSettings.GetGPSEvent().GetName(), true);
    transport.EnableEventName(sensorProgramSettings.GetShutdownEvent().GetName(), true);
  }

  template <class Archive> void serialize(Archive &archive, const unsigned int /*version*/) {
    archive &BOOST_SERIALIZATION_NVP(sensorProgramSettings);
  }

  Tidings::SensorProgramSettings sensorProgramSettings;
};

} // namespace SensorDemo
} // namespace Brinewright
