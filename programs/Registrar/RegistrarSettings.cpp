/*
 * Compares the Registrar's settings and moves them to and from a file through the shared settings
 * helpers.
 */
#include "RegistrarSettings.h"

#include "TarvoFramework/settings/SettingsFile.h"

using namespace Brinewright;

// A field added to the settings must be added here too, or objects that differ only in it compare
// equal.
bool RegistrarSettings::operator==(const RegistrarSettings &other) const {
  return serverName == other.serverName && serverKind == other.serverKind &&
         loggerSettings == other.loggerSettings && defaultBoardID == other.defaultBoardID &&
         deviceAddedEventName == other.deviceAddedEventName &&
         deviceChangedEventName == other.deviceChangedEventName &&
         deviceRemovedEventName == other.deviceRemovedEventName &&
         commonEventType == other.commonEventType && commonEventDomain == other.commonEventDomain &&
         eventTransceiverSettings == other.eventTransceiverSettings;
}

void RegistrarSettings::Load(const std::string &fileName) {
  TarvoFramework::LoadSettingsFile("RegistrarSettings", fileName, *this);
}

void RegistrarSettings::Save(const std::string &fileName) const {
  // Uses the same name as Load; change both together.
  TarvoFramework::SaveSettingsFile("RegistrarSettings", fileName, *this);
}
