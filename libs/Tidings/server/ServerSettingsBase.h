#pragma once

#include "Tidings/events/EventSettings.h"
#include "Tidings/registry/RegistrarClientSettings.h"
#include "Tidings/transport/EventTransceiverSettings.h"

#include "TarvoFramework/logging/StdOutLoggerSettings.h"

#include <string>
#include <utility>

namespace Brinewright {
namespace Tidings {

// What the settings file of a server program built directly on EventTransceiver holds about
// the program itself: its naming-service name and kind, its logger, its shutdown event, its
// event transport and its registry client. A program's settings class derives from it and
// writes these elements itself, in its file's order, among its own.
class ServerSettingsBase {
public:
  const std::string &GetServerName() const { return serverName; }
  void SetServerName(const std::string &value) { serverName = value; }
  const std::string &GetServerKind() const { return serverKind; }
  void SetServerKind(const std::string &value) { serverKind = value; }
  const TarvoFramework::StdOutLoggerSettings &GetLoggerSettings() const { return loggerSettings; }
  void SetLoggerSettings(const TarvoFramework::StdOutLoggerSettings &value) {
    loggerSettings = value;
  }
  const EventSettings &GetShutdownEvent() const { return shutdownEvent; }
  void SetShutdownEvent(const EventSettings &value) { shutdownEvent = value; }
  // Not const: the program's event transceiver works on these settings.
  EventTransceiverSettings &GetEventTransceiverSettings() { return eventTransceiverSettings; }
  const EventTransceiverSettings &GetEventTransceiverSettings() const {
    return eventTransceiverSettings;
  }
  void SetEventTransceiverSettings(const EventTransceiverSettings &value) {
    eventTransceiverSettings = value;
  }
  const RegistrarClientSettings &GetRegistrarClientSettings() const {
    return registrarClientSettings;
  }
  void SetRegistrarClientSettings(const RegistrarClientSettings &value) {
    registrarClientSettings = value;
  }

protected:
  explicit ServerSettingsBase(std::string serverName) : serverName(std::move(serverName)) {}
  ~ServerSettingsBase() = default;

  std::string serverName;
  std::string serverKind;
  TarvoFramework::StdOutLoggerSettings loggerSettings;
  EventSettings shutdownEvent{"Shutdown", "EventBase", "Brinewright-Pelm"};
  EventTransceiverSettings eventTransceiverSettings;
  RegistrarClientSettings registrarClientSettings;
};

} // namespace Tidings
} // namespace Brinewright
