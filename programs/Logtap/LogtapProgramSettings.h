#pragma once

#include "Tidings/EventSettings.h"
#include "Tidings/EventTransceiverSettings.h"
#include "Tidings/RegistrarClientSettings.h"

#include "TarvoFramework/StdOutLoggerSettings.h"

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>

#include <string>

namespace Brinewright {
namespace Logtap {

// The command-logging service's settings file "Logtap-config.xml". The element order is
// the file format.
class LogtapProgramSettings {
public:
  LogtapProgramSettings();
  LogtapProgramSettings(const LogtapProgramSettings &) = default;
  LogtapProgramSettings &operator=(const LogtapProgramSettings &) = default;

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

  // Reads the file (an empty one is filled with the defaults first) and leaves
  // "<file>.upgraded" beside a file that differs from this rendering.
  void Load(const std::string &fileName);
  void Save(const std::string &fileName) const;

private:
  friend class boost::serialization::access;

  template <class Archive> void serialize(Archive &archive, const unsigned int) {
    using boost::serialization::make_nvp;
    archive &make_nvp("serverName", serverName);
    archive &make_nvp("serverKind", serverKind);
    archive &make_nvp("loggerSettings", loggerSettings);
    archive &make_nvp("shutdownEvent", shutdownEvent);
    archive &make_nvp("eventTransceiverSettings", eventTransceiverSettings);
    archive &make_nvp("registrarClientSettings", registrarClientSettings);
  }

  std::string serverName = "Logtap";
  std::string serverKind;
  TarvoFramework::StdOutLoggerSettings loggerSettings;
  Tidings::EventSettings shutdownEvent{"Shutdown", "EventBase", "Brinewright-Pelm"};
  Tidings::EventTransceiverSettings eventTransceiverSettings;
  Tidings::RegistrarClientSettings registrarClientSettings;
};

} // namespace Logtap
} // namespace Brinewright
