/*
 * Names the controller's four events and passes saving and loading to the framework's XML helpers,
 * with MD5 handling chosen by the caller.
 */
#include "SLControllerSettings.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

namespace Brinewright {
namespace Shorecomm {

// The other members take their defaults from the class definition; the two power verbs start
// empty.
SLControllerSettings::SLControllerSettings()
    : FCCIncomingMessageEvent("FCCIncomingMessage", "FCCMessageEvent", "Brinewright-Pelm"),
      FCCOutgoingMessageEvent("FCCOutgoingMessage", "FCCMessageEvent", "Brinewright-Pelm"),
      channelStateEvent("ChannelState", "ChannelStateEvent", "Brinewright-Pelm"),
      requestEvent("ChannelRequest", "ChannelRequestEvent", "Brinewright-Pelm") {}

void SLControllerSettings::Save(const std::string &path, bool withMD5) const {
  TarvoFramework::SaveBoostXmlWithMD5(path, *this, withMD5);
}

void SLControllerSettings::Load(const std::string &path, bool checkMD5) {
  TarvoFramework::LoadBoostXmlIfMD5Matches(path, *this, checkMD5);
}

} // namespace Shorecomm
} // namespace Brinewright
