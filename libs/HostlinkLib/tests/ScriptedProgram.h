#pragma once
// A scripted payload program served in the process's ORB world and entered in the registry
// under its board address, as the board-link controllers' tests need one.
#include "TarvoTesting/ControllerTestWorld.h"

#include "Tidings/registry/RegistrarClient.h"
#include "Tidings/transport/EventTransceiver.h"

#include "TarvoTesting/ScriptedCommandable.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Brinewright::Hostlink::ControllerTest {

// The servant lives as long as its entry in servants; its readable name is "Program" + the
// address in decimal.
inline Testing::ScriptedCommandable &
ServeScriptedProgram(TarvoFramework::IObjectBroker &broker, TarvoFramework::Logger &logger,
                     std::vector<std::unique_ptr<Tidings::Testing::ActivatedServant>> &servants,
                     uint16_t address, Testing::ScriptedCommandable::Answer answer) {
  auto *program = new Testing::ScriptedCommandable(answer);
  servants.push_back(std::make_unique<Tidings::Testing::ActivatedServant>(program));
  Tidings::RegistrarClientSettings clientSettings;
  Tidings::EventTransceiverSettings transceiverSettings;
  Tidings::EventTransceiver transceiver(transceiverSettings, broker, logger);
  Tidings::RegistrarClient client(clientSettings, broker, transceiver);
  TarvoFramework::PayloadDescription description;
  description.SetBoardID(address >> 8);
  description.SetTaskID(address & 0xFF);
  description.SetReadableName("Program" + std::to_string(address));
  client.Register(servants.back()->Reference(), description, true);
  return *program;
}

} // namespace Brinewright::Hostlink::ControllerTest
