#include "SLIridiumSettings.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

namespace Brinewright {
namespace Shorecomm {

// The satellite framing is chosen by the host name.
SLIridiumSettings::SLIridiumSettings()
    : ShoreChannelSettings("PelmIridium"),
      sbdReceivedPacketEvent("SBDPacket", "SBDReceivedPacketEvent", "Brinewright-Pelm") {}

void SLIridiumSettings::Save(const std::string &path, bool withMD5) const {
  TarvoFramework::SaveBoostXmlWithMD5(path, *this, withMD5);
}

void SLIridiumSettings::Load(const std::string &path, bool checkMD5) {
  TarvoFramework::LoadBoostXmlIfMD5Matches(path, *this, checkMD5);
}

} // namespace Shorecomm
} // namespace Brinewright
