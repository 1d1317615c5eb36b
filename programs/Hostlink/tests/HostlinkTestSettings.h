#pragma once

#include "HostlinkLib/controllers/HostlinkSettings.h"

#include "TarvoTesting/EventManagerFixture.h"
#include "TarvoTesting/ProgramSettings.h"

#include <string>

// The board link's settings as the tests of this program and of the programs behind it
// run it.
namespace HostlinkTesting {

// The settings given, with the events at the event manager stand-in, no demo servers, no
// shutdown verb, registered as boardID/taskID and storing in storeDir.
inline Brinewright::Hostlink::HostlinkSettings
ForTest(Brinewright::Hostlink::HostlinkSettings settings, unsigned boardID, unsigned taskID,
        const std::string &storeDir) {
  using namespace Brinewright;
  Hostlink::HostlinkController_Config controller = settings.GetControllerSettings();
  Tidings::EventTransceiverSettings events = controller.GetEventTransceiverSettings();
  events.eventServiceName = Testing::EventManagerProcess::Name();
  events.eventServiceKind = Testing::EventManagerProcess::Kind();
  controller.SetEventTransceiverSettings(events);
  controller.SetDemoServerList({});
  controller.SetRegistrarClientSettings(
      Testing::AtAddress(controller.GetRegistrarClientSettings(), boardID, taskID));
  controller.SetShutdownVerb("");
  settings.SetControllerSettings(controller);
  Hostlink::StorageController::Config store;
  store.SetStorageDirectoryName(storeDir);
  store.SetStateFileName(storeDir + "/state.xml");
  settings.SetSCSettings(store);
  return settings;
}

// On the board simulator's line, every event passing, as board 1, task 0: where the
// simulator polls.
inline Brinewright::Hostlink::HostlinkSettings OnBoardSimulator(const std::string &linkPath,
                                                                const std::string &storeDir) {
  using namespace Brinewright;
  Hostlink::HostlinkSettings settings = ForTest({}, 1, 0, storeDir);
  TarvoFramework::SerialPortSettings port = settings.GetPortSettings();
  port.SetPortName(linkPath.c_str());
  settings.SetPortSettings(port);
  Hostlink::HostlinkController_Config controller = settings.GetControllerSettings();
  Tidings::EventTransceiverSettings events = controller.GetEventTransceiverSettings();
  Testing::UseEventManager(events);
  controller.SetEventTransceiverSettings(events);
  settings.SetControllerSettings(controller);
  return settings;
}

} // namespace HostlinkTesting
