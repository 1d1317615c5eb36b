#include "SoftrelayProgramSettings.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

namespace Brinewright {
namespace Softrelay {

SoftrelayProgramSettings::SoftrelayProgramSettings()
    : ServerSettingsBase("Softrelay"),
      incomingEvent("FCCIncomingMessage", "FCCMessageEvent", "Brinewright-Pelm"),
      outgoingEvent("FCCOutgoingMessage", "FCCMessageEvent", "Brinewright-Pelm"),
      channelStateEvent("ChannelState", "ChannelStateEvent", "Brinewright-Pelm"),
      requestEvent("ChannelRequest", "ChannelRequestEvent", "Brinewright-Pelm") {}

void SoftrelayProgramSettings::Save(const std::string &fileName) const {
  TarvoFramework::SaveBoostXml(fileName, *this);
}

void SoftrelayProgramSettings::Load(const std::string &fileName) {
  TarvoFramework::LoadBoostXml(fileName, *this, true);
}

} // namespace Softrelay
} // namespace Brinewright
