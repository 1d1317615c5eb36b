#include "SLIridiumSettings.h"

#include "SettingsFiles.h"

namespace Brinewright {
namespace Shorecomm {

SLIridiumSettings::SLIridiumSettings()
    : sbdReceivedPacketEvent("SBDPacket", "SBDReceivedPacketEvent", "Brinewright-Pelm") {}

void SLIridiumSettings::Save(const std::string &path, bool withMD5) const {
  SaveSettingsFile(path, *this, withMD5);
}

void SLIridiumSettings::Load(const std::string &path, bool checkMD5) {
  LoadSettingsFile(path, *this, checkMD5);
}

} // namespace Shorecomm
} // namespace Brinewright
