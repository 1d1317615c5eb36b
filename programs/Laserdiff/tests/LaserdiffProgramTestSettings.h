#pragma once

#include "LaserdiffProgramSettings.h"

#include "TarvoTesting/EventManagerFixture.h"

#include <string>

namespace LaserdiffTesting {

// Program settings for a test: the event manager stand-in with GPS samples
// and shutdowns let through, a registry entry for board 255 and the given
// task, the simulated instrument on instrumentLink and short waits. The test
// adds its files.
inline Brinewright::Laserdiff::LaserdiffProgramSettings
TestProgramSettings(const std::string &instrumentLink, unsigned taskID) {
  using namespace Brinewright;
  Laserdiff::LaserdiffProgramSettings settings;
  Tidings::SensorProgramSettings &server = settings.GetSensorProgramSettings();
  Tidings::EventTransceiverSettings &events = server.GetEventTransceiverSettings();
  events.eventServiceName = Testing::EventManagerProcess::Name();
  events.eventServiceKind = Testing::EventManagerProcess::Kind();
  events.SetEventNameFilter({"GPSSample", "Shutdown"});
  Tidings::RegistrarClientSettings registrar = server.GetRegistrarClientSettings();
  TarvoFramework::PayloadDescription description = registrar.GetPayloadDescription();
  description.SetBoardID(255);
  description.SetTaskID(taskID);
  registrar.SetPayloadDescription(description);
  server.SetRegistrarClientSettings(registrar);
  Laserdiff::LaserdiffControllerSettings &controller = settings.GetControllerSettings();
  TarvoFramework::SerialPortSettings port;
  port.SetPortName(instrumentLink.c_str());
  controller.SetSerialPortSettings(port);
  controller.SetNoResponseTries(3);
  controller.SetResponseTimeoutSeconds(1);
  controller.SetPowerDelaySeconds(1);
  return settings;
}

} // namespace LaserdiffTesting
