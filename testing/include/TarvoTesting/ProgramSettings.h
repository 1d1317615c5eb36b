#pragma once

#include "Tidings/registry/RegistrarClientSettings.h"
#include "Tidings/transport/EventTransceiverSettings.h"

#include "TarvoFramework/filesets/FileSetSettings.h"
#include "TarvoFramework/serial/SerialPortSettings.h"

#include <string>

namespace Brinewright::Testing {

// Points a program's events at the event manager stand-in, passing only the events of
// those names to it.
void UseEventManager(Tidings::EventTransceiverSettings &events,
                     const Tidings::EventTransceiverSettings::StringSet &names);
// Points a program's events at the event manager stand-in, every event passing.
void UseEventManager(Tidings::EventTransceiverSettings &events);

// The registrar-client settings with the payload's board and task IDs set.
Tidings::RegistrarClientSettings AtAddress(Tidings::RegistrarClientSettings client,
                                           unsigned boardID, unsigned taskID);

// Serial-port settings, the defaults but for the device path.
TarvoFramework::SerialPortSettings PortOn(const std::string &devicePath);

// The file-set settings with their working and archive directories data/ and archive/ in dir,
// both made.
TarvoFramework::FileSetSettings FilesIn(TarvoFramework::FileSetSettings files,
                                        const std::string &dir);

} // namespace Brinewright::Testing
