/*
 * Holds the program's configuration as one value object, moved between memory and XML by a single
 * serialize template. Load and Save drive that template in both directions, so a member that it
 * does not name is neither read nor written. Getters hand out references to the members and
 * setters assign to them, with no check and no lock; a reference therefore shows later changes and
 * lives as long as the object.
 */
#pragma once

#include "NereonControllerSettings.h"

#include "TarvoFramework/logging/StdOutLoggerSettings.h"
#include "TarvoFramework/serial/SerialPortSettings.h"
#include "Tidings/events/EventSettings.h"
#include "Tidings/registry/RegistrarClientSettings.h"
#include "Tidings/transport/EventTransceiverSettings.h"

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/version.hpp>

#include <string>

namespace Brinewright {
namespace Nereon {

// The wave-sensor program's settings file "NereonSensor-config.xml": its
// name, logger, controller, the two serial ports, event transport, registry
// client and the events it receives or publishes. The element order is the
// file format.
class NereonProgramSettings {
public:
  NereonProgramSettings();

  const std::string &GetServerName() const { return serverName; }
  void SetServerName(const std::string &value) { serverName = value; }
  const std::string &GetServerKind() const { return serverKind; }
  void SetServerKind(const std::string &value) { serverKind = value; }
  const TarvoFramework::StdOutLoggerSettings &GetLoggerSettings() const { return loggerSettings; }
  void SetLoggerSettings(const TarvoFramework::StdOutLoggerSettings &value) {
    loggerSettings = value;
  }
  const Tidings::EventSettings &GetShutdownEvent() const { return shutdownEvent; }
  void SetShutdownEvent(const Tidings::EventSettings &value) { shutdownEvent = value; }
  const NereonControllerSettings &GetControllerSettings() const { return controllerSettings; }
  void SetControllerSettings(const NereonControllerSettings &value) { controllerSettings = value; }
  const TarvoFramework::SerialPortSettings &GetSerialPortSettings() const {
    return serialPortSettings;
  }
  void SetSerialPortSettings(const TarvoFramework::SerialPortSettings &value) {
    serialPortSettings = value;
  }
  const TarvoFramework::SerialPortSettings &GetGPSPortSettings() const { return gpsPortSettings; }
  void SetGPSPortSettings(const TarvoFramework::SerialPortSettings &value) {
    gpsPortSettings = value;
  }
  // Not const: the program's event transceiver works on these settings.
  Tidings::EventTransceiverSettings &GetEventTransceiverSettings() {
    return eventTransceiverSettings;
  }
  const Tidings::EventTransceiverSettings &GetEventTransceiverSettings() const {
    return eventTransceiverSettings;
  }
  void SetEventTransceiverSettings(const Tidings::EventTransceiverSettings &value) {
    eventTransceiverSettings = value;
  }
  const Tidings::RegistrarClientSettings &GetRegistrarClientSettings() const {
    return registrarClientSettings;
  }
  void SetRegistrarClientSettings(const Tidings::RegistrarClientSettings &value) {
    registrarClientSettings = value;
  }
  const Tidings::EventSettings &GetCommandCompleteEventSettings() const {
    return commandCompleteEventSettings;
  }
  void SetCommandCompleteEventSettings(const Tidings::EventSettings &value) {
    commandCompleteEventSettings = value;
  }
  const Tidings::EventSettings &GetGPSEventSettings() const { return gpsEventSettings; }
  void SetGPSEventSettings(const Tidings::EventSettings &value) { gpsEventSettings = value; }
  // From here on getter and setter share one name: without an argument the settings are returned,
  // with one they are replaced.
  const Tidings::EventSettings &TelemEventSettings() const { return telemEventSettings; }
  void TelemEventSettings(const Tidings::EventSettings &value) { telemEventSettings = value; }
  const Tidings::EventSettings &RawDataEventSettings() const { return rawEventSettings; }
  void RawDataEventSettings(const Tidings::EventSettings &value) { rawEventSettings = value; }
  const Tidings::EventSettings &DatawellSpectrumEventSettings() const {
    return datawellSpectrumEventSettings;
  }
  void DatawellSpectrumEventSettings(const Tidings::EventSettings &value) {
    datawellSpectrumEventSettings = value;
  }
  const Tidings::EventSettings &NDBCSpectrumEventSettings() const {
    return ndbcSpectrumEventSettings;
  }
  void NDBCSpectrumEventSettings(const Tidings::EventSettings &value) {
    ndbcSpectrumEventSettings = value;
  }

  // Reads the file (an empty one is filled with the defaults first) and
  // leaves "<file>.upgraded" beside a file that differs from this rendering.
  void Load(const std::string &fileName);
  // Works on a const object although serialize is not const, as Boost casts the const away when it
  // saves; serialize must therefore change no member on an output archive.
  void Save(const std::string &fileName) const;

private:
  friend class boost::serialization::access;

  // With an output archive the & operator writes, with an input archive it reads. On reading,
  // version is the number stored in the file; on writing it is the number given to
  // BOOST_CLASS_VERSION below.
  template <class Archive> void serialize(Archive &archive, const unsigned int version) {
    using boost::serialization::make_nvp;
    // The string is the XML tag and the elements are read in sequence, so renaming, moving or
    // removing a line breaks files already written.
    archive &make_nvp("serverName", serverName);
    archive &make_nvp("serverKind", serverKind);
    archive &make_nvp("loggerSettings", loggerSettings);
    archive &make_nvp("shutdownEvent", shutdownEvent);
    archive &make_nvp("controllerSettings", controllerSettings);
    archive &make_nvp("serialPortSettings", serialPortSettings);
    archive &make_nvp("gpsPortSettings", gpsPortSettings);
    archive &make_nvp("eventTransceiverSettings", eventTransceiverSettings);
    archive &make_nvp("registrarClientSettings", registrarClientSettings);
    archive &make_nvp("commandCompleteEventSettings", commandCompleteEventSettings);
    archive &make_nvp("rawEventSettings", rawEventSettings);
    archive &make_nvp("telemEventSettings", telemEventSettings);
    // Files of version 1 predate the GPS events.
    if (version > 1)
      archive &make_nvp("gpsEventSettings", gpsEventSettings);
    // A version 1 file goes from telemEventSettings straight to this element, and gpsEventSettings
    // keeps the value it had before the load. Expecting the GPS element in such a file would make
    // the read fail.
    archive &make_nvp("datawellSpectrumEventSettings", datawellSpectrumEventSettings);
    archive &make_nvp("ndbcSpectrumEventSettings", ndbcSpectrumEventSettings);
  }

  std::string serverName = "Nereon";
  std::string serverKind;
  TarvoFramework::StdOutLoggerSettings loggerSettings;
  // The only event with a default of its own; the others start as a default EventSettings builds
  // them.
  Tidings::EventSettings shutdownEvent{"Shutdown", "EventBase", "Brinewright-Pelm"};
  NereonControllerSettings controllerSettings;
  // The declaration order differs from the file's: these two stand before the ports here and after
  // them in serialize. Only the order in serialize reaches the file.
  Tidings::EventTransceiverSettings eventTransceiverSettings;
  Tidings::RegistrarClientSettings registrarClientSettings;
  TarvoFramework::SerialPortSettings serialPortSettings;
  TarvoFramework::SerialPortSettings gpsPortSettings;
  Tidings::EventSettings commandCompleteEventSettings;
  Tidings::EventSettings rawEventSettings;
  Tidings::EventSettings telemEventSettings;
  Tidings::EventSettings gpsEventSettings;
  Tidings::EventSettings datawellSpectrumEventSettings;
  Tidings::EventSettings ndbcSpectrumEventSettings;
};

} // namespace Nereon
} // namespace Brinewright

// Stored in a saved file. A new element needs a higher number here and a version test in
// serialize, as gpsEventSettings has with version > 1. The macro specializes a Boost template, so
// it stands outside the namespaces.
BOOST_CLASS_VERSION(Brinewright::Nereon::NereonProgramSettings, 2)
