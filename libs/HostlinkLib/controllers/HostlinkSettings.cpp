#include "HostlinkLib/controllers/HostlinkSettings.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

#include <ostream>

namespace Brinewright::Hostlink {

HostlinkSettings::HostlinkSettings() = default;

bool HostlinkSettings::operator==(const HostlinkSettings &other) const {
  return loggerSettings == other.loggerSettings && vx9Enabled == other.vx9Enabled &&
         serialPortSettings == other.serialPortSettings &&
         vx9NetInterfaceSettings == other.vx9NetInterfaceSettings &&
         scSettings == other.scSettings && hcSettings == other.hcSettings &&
         serverName == other.serverName && serverKind == other.serverKind;
}

void HostlinkSettings::Load(const std::string &fileName) {
  TarvoFramework::LoadBoostXml(fileName, *this, true);
}

void HostlinkSettings::Save(const std::string &fileName) const {
  TarvoFramework::SaveBoostXml(fileName, *this);
}

std::ostream &operator<<(std::ostream &stream, const HostlinkSettings &settings) {
  return stream << "vx9Enabled = " << TarvoFramework::BooleanToString(settings.GetVx9Enabled())
                << " serialPortSettings = { " << settings.GetPortSettings() << " }"
                << " vx9NetInterfaceSettings = { " << settings.GetVx9NetInterfaceSettings() << " }"
                << " scSettings = { " << settings.GetSCSettings() << " }"
                << " hcSettings = { " << settings.GetControllerSettings() << " }"
                << " serverName = '" << settings.GetServerName() << "'"
                << " serverKind = '" << settings.GetServerKind() << "'";
}

} // namespace Brinewright::Hostlink
