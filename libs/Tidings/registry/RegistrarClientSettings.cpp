#include "Tidings/registry/RegistrarClientSettings.h"

#include "TarvoFramework/settings/SettingsFile.h"

#include <ostream>

namespace Brinewright {
namespace Tidings {

bool RegistrarClientSettings::operator==(const RegistrarClientSettings &other) const {
  return serviceName == other.serviceName && serviceKind == other.serviceKind &&
         deviceAddedEventName == other.deviceAddedEventName &&
         deviceChangedEventName == other.deviceChangedEventName &&
         deviceRemovedEventName == other.deviceRemovedEventName &&
         commonEventType == other.commonEventType && commonEventDomain == other.commonEventDomain &&
         payloadDescription == other.payloadDescription;
}

void RegistrarClientSettings::Save(const std::string &path) const {
  TarvoFramework::SaveSettingsFile("RegistrarClientSettings", path, *this);
}

void RegistrarClientSettings::Load(const std::string &path) {
  TarvoFramework::LoadSettingsFile("RegistrarClientSettings", path, *this);
}

std::ostream &operator<<(std::ostream &stream, const RegistrarClientSettings &settings) {
  return stream << "serviceName='" << settings.GetServiceName() << "'"
                << " serviceKind='" << settings.GetServiceKind() << "'"
                << " deviceAddedEventnName='" << settings.GetDeviceAddedEventName() << "'"
                << " deviceChangedEventName='" << settings.GetDeviceChangedEventName() << "'"
                << " deviceRemovedEventName='" << settings.GetDeviceRemovedEventName() << "'"
                << " commonEventTye='" << settings.GetCommonEventType() << "'"
                << " commonEventDomain='" << settings.GetCommonEventDomain() << "'";
}

} // namespace Tidings
} // namespace Brinewright
