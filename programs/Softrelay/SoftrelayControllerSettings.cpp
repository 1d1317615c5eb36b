#include "SoftrelayControllerSettings.h"

#include "TarvoFramework/BwtTarvoLoadSaveBoostXml.h"

namespace Brinewright {
namespace Softrelay {

SoftrelayControllerSettings &
SoftrelayControllerSettings::operator=(const SoftrelayControllerSettings &other) {
  host = other.host;
  hostPort = other.hostPort.load();
  commsTaskID = other.commsTaskID.load();
  sleepTime = other.sleepTime.load();
  retries = other.retries.load();
  retryRate = other.retryRate.load();
  timeoutSeconds = other.timeoutSeconds.load();
  messageManagerSettings = other.messageManagerSettings;
  return *this;
}

void SoftrelayControllerSettings::Save(const std::string &fileName) const {
  TarvoFramework::SaveBoostXml(fileName, *this);
}

void SoftrelayControllerSettings::Load(const std::string &fileName) {
  TarvoFramework::LoadBoostXml(fileName, *this, true);
}

} // namespace Softrelay
} // namespace Brinewright
