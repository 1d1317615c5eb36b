/*
 * Adds the controller's and the serial port's settings to the common server settings and maps them
 * all to one XML document. A single serialize template serves Load and Save, so both keep the same
 * element names and order.
 */
#pragma once

#include "HydrolinkControllerSettings.h"

#include "TarvoFramework/serial/SerialPortSettings.h"
#include "Tidings/server/ServerSettingsBase.h"

#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/version.hpp>
#include <string>

namespace Brinewright {
namespace Hydrolink {

// "Hydrolink-config.xml": the server's names, logger, shutdown event, the controller's
// settings, the modem's serial port, the event transceiver and the registry client.
class HydrolinkProgramSettings : public Tidings::ServerSettingsBase {
public:
  HydrolinkProgramSettings();

  const HydrolinkControllerSettings &GetControllerSettings() const { return controllerSettings; }
  void SetControllerSettings(const HydrolinkControllerSettings &value) {
    controllerSettings = value;
  }
  const TarvoFramework::SerialPortSettings &GetSerialPortSettings() const {
    return serialPortSettings;
  }
  void SetSerialPortSettings(const TarvoFramework::SerialPortSettings &value) {
    serialPortSettings = value;
  }

  void Load(const std::string &fileName);
  void Save(const std::string &fileName) const;

private:
  friend class boost::serialization::access;

  // Boost's XML archives take the elements in the order of these lines, so after a reordering or
  // renaming they no longer match files already saved. An added element must be read only for
  // files whose version has it.
  template <class Archive> void serialize(Archive &archive, const unsigned int /*version*/) {
    using boost::serialization::make_nvp;
    archive &make_nvp("serverName", serverName);
    archive &make_nvp("serverKind", serverKind);
    archive &make_nvp("loggerSettings", loggerSettings);
    archive &make_nvp("shutdownEvent", shutdownEvent);
    archive &make_nvp("controllerSettings", controllerSettings);
    archive &make_nvp("serialPortSettings", serialPortSettings);
    archive &make_nvp("eventTransceiverSettings", eventTransceiverSettings);
    archive &make_nvp("registrarClientSettings", registrarClientSettings);
  }

  HydrolinkControllerSettings controllerSettings;
  TarvoFramework::SerialPortSettings serialPortSettings;
};

} // namespace Hydrolink
} // namespace Brinewright

// Stored with the object on saving; raise it when the elements change, so that serialize can tell
// older files apart.
BOOST_CLASS_VERSION(Brinewright::Hydrolink::HydrolinkProgramSettings, 1)
