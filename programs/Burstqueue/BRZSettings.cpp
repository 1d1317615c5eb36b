// Loading and saving the SBD queue's settings classes.
#include "BRZProgramSettings.h"

#include "TarvoFramework/BwtTarvoLoadSaveBoostXml.h"

namespace Brinewright {
namespace Burstqueue {

namespace {

template <class T>
void SaveChecked(const std::string &fileName, const T &settings, bool withChecksum) {
  TarvoFramework::SaveBoostXml(fileName, settings);
  if (withChecksum)
    TarvoFramework::CreateBoostXmlMD5(fileName, true);
}

template <class T> void LoadChecked(const std::string &fileName, T &settings, bool withChecksum) {
  if (withChecksum && !TarvoFramework::CheckBoostXmlMD5(fileName, false))
    return;
  TarvoFramework::LoadBoostXml(fileName, settings, true);
}

} // namespace

BRZProgramSettings::BRZProgramSettings()
    : receivedPacketEvent("SBDReceivedPacket", "SBDPacketEvent", "Brinewright"),
      enqueuePacketEvent("SBDEnqueuePacket", "SBDPacketEvent", "Brinewright"),
      transmitDispositionEvent("SBDTransmitDisposition", "SBDTransmitDisposition", "Brinewright"),
      channelStatsEvent("SBDStatsUpdate", "SBDChannelStats", "Brinewright") {}

void BRZProgramSettings::Save(const std::string &fileName, bool withChecksum) const {
  SaveChecked(fileName, *this, withChecksum);
}

void BRZProgramSettings::Load(const std::string &fileName, bool withChecksum) {
  LoadChecked(fileName, *this, withChecksum);
}

void BRZControllerSettings::Save(const std::string &fileName, bool withChecksum) const {
  SaveChecked(fileName, *this, withChecksum);
}

void BRZControllerSettings::Load(const std::string &fileName, bool withChecksum) {
  LoadChecked(fileName, *this, withChecksum);
}

void BRZCommunicatorSettings::Save(const std::string &fileName) const {
  TarvoFramework::SaveBoostXml(fileName, *this);
}

void BRZCommunicatorSettings::Load(const std::string &fileName) {
  TarvoFramework::LoadBoostXml(fileName, *this, true);
}

} // namespace Burstqueue
} // namespace Brinewright
