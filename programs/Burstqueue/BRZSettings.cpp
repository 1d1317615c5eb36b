// Loading and saving the SBD queue's settings classes.
#include "BRZProgramSettings.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

namespace Brinewright {
namespace Burstqueue {

// These defaults hold until Load or a setter replaces them. The received and enqueue events share
// one event type and differ in name.
BRZProgramSettings::BRZProgramSettings()
    : receivedPacketEvent("SBDReceivedPacket", "SBDPacketEvent", "Brinewright"),
      enqueuePacketEvent("SBDEnqueuePacket", "SBDPacketEvent", "Brinewright"),
      transmitDispositionEvent("SBDTransmitDisposition", "SBDTransmitDisposition", "Brinewright"),
      channelStatsEvent("SBDStatsUpdate", "SBDChannelStats", "Brinewright") {}

// The fields are written by the serialize template in the header, so a field missing there is not
// saved.
void BRZProgramSettings::Save(const std::string &fileName, bool withChecksum) const {
  TarvoFramework::SaveBoostXmlWithMD5(fileName, *this, withChecksum);
}

void BRZProgramSettings::Load(const std::string &fileName, bool withChecksum) {
  TarvoFramework::LoadBoostXmlIfMD5Matches(fileName, *this, withChecksum);
}

void BRZControllerSettings::Save(const std::string &fileName, bool withChecksum) const {
  TarvoFramework::SaveBoostXmlWithMD5(fileName, *this, withChecksum);
}

// Reads the controller's settings from a file of their own; in the program's file they are nested
// under "controllerSettings".
void BRZControllerSettings::Load(const std::string &fileName, bool withChecksum) {
  TarvoFramework::LoadBoostXmlIfMD5Matches(fileName, *this, withChecksum);
}

// There is no checksum flag here, so Save writes no checksum file and Load asks for none.
void BRZCommunicatorSettings::Save(const std::string &fileName) const {
  TarvoFramework::SaveBoostXml(fileName, *this);
}

void BRZCommunicatorSettings::Load(const std::string &fileName) {
  TarvoFramework::LoadBoostXml(fileName, *this, true);
}

} // namespace Burstqueue
} // namespace Brinewright
