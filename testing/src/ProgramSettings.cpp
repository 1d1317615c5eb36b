/*
 * Fills in framework settings for tests: event settings that name the test event manager, a board
 * and task address, a serial port name, and data and archive directories. AtAddress and FilesIn
 * take their settings by value, so the caller's object stays as it was and the changed copy is
 * returned.
 */
#include "TarvoTesting/ProgramSettings.h"
#include "TarvoTesting/EventManagerFixture.h"

#include <filesystem>

namespace Brinewright::Testing {

void UseEventManager(Tidings::EventTransceiverSettings &events,
                     const Tidings::EventTransceiverSettings::StringSet &names) {
  events.eventServiceName = EventManagerProcess::Name();
  events.eventServiceKind = EventManagerProcess::Kind();
  events.SetEventNameFilter(names);
}

void UseEventManager(Tidings::EventTransceiverSettings &events) {
  events.eventServiceName = EventManagerProcess::Name();
  events.eventServiceKind = EventManagerProcess::Kind();
  events.SetEventFilterEnabled(false);
}

Tidings::RegistrarClientSettings AtAddress(Tidings::RegistrarClientSettings client,
                                           unsigned boardID, unsigned taskID) {
  // A local copy: the new IDs reach the client only through SetPayloadDescription below, and the
  // other fields are carried over.
  TarvoFramework::PayloadDescription description = client.GetPayloadDescription();
  description.SetBoardID(boardID);
  description.SetTaskID(taskID);
  client.SetPayloadDescription(description);
  return client;
}

TarvoFramework::SerialPortSettings PortOn(const std::string &devicePath) {
  TarvoFramework::SerialPortSettings port;
  port.SetPortName(devicePath.c_str());
  return port;
}

TarvoFramework::FileSetSettings FilesIn(TarvoFramework::FileSetSettings files,
                                        const std::string &dir) {
  files.SetWorkingDirectory(dir + "/data");
  files.SetArchiveDirectory(dir + "/archive");
  // The paths are read back from the settings, so the directories created are the ones the
  // settings report.
  std::filesystem::create_directories(files.GetWorkingDirectory());
  std::filesystem::create_directories(files.GetArchiveDirectory());
  return files;
}

} // namespace Brinewright::Testing
