#pragma once

#include "TarvoTesting/ControllerTestWorld.h"

#include "HostlinkLib/controllers/TelemetryBuffer.h"

#include "Tidings/events/TelemetryEventBase.h"
#include "Tidings/registry/RegistrarClient.h"
#include "Tidings/registry/RegistrarClientSettings.h"
#include "Tidings/transport/EventTransceiver.h"
#include "Tidings/transport/EventTransceiverSettings.h"

#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/RecordingLogger.h"

#include <memory>
#include <string>

namespace Brinewright::Hostlink::Testing {

// The ORB world of the process, a transceiver and a registry client: what the telemetry
// configuration is built from. The registry client reaches a registry only when a test
// starts one.
class TelemetryTest : public Brinewright::Testing::TempDirTest {
protected:
  TarvoFramework::IObjectBroker &broker = Tidings::Testing::ControllerTestWorld::Get().Broker();
  Brinewright::Testing::RecordingLogger logger;
  Tidings::EventTransceiverSettings transceiverSettings;
  Tidings::EventTransceiver transceiver{transceiverSettings, broker, logger};
  Tidings::RegistrarClientSettings clientSettings;
  Tidings::RegistrarClient client{clientSettings, broker, transceiver};

  // A telemetry event of a publisher, with string properties.
  std::unique_ptr<Tidings::TelemetryEventBase>
  Event(const std::string &name, std::uint8_t board = 0x20, std::uint8_t task = 0x99,
        std::initializer_list<std::pair<std::string, std::string>> strings = {}) {
    auto event = std::make_unique<Tidings::TelemetryEventBase>(
        name, Tidings::EventType("Telemetry"), broker);
    event->SetGeneratorAddress(board, task);
    for (const auto &[property, text] : strings)
      SetString(*event, property, text);
    return event;
  }
  void SetString(Tidings::IEventBase &event, const std::string &property, const std::string &text) {
    Tidings::EventPropertyValue value(broker);
    value.SetString(text);
    event.SetProperty(property, value);
  }
};

} // namespace Brinewright::Hostlink::Testing
