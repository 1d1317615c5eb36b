#include "SLControllerPersistSettings.h"

#include "TarvoFramework/BwtTarvoLoadSaveBoostXml.h"

namespace Brinewright {
namespace Shorecomm {

bool WAYPOINT_INFO::operator==(const WAYPOINT_INFO &other) const {
  return latitude == other.latitude && longitude == other.longitude &&
         creatorIP == other.creatorIP && creatorAddress == other.creatorAddress &&
         updated == other.updated && updateTime == other.updateTime && synchd == other.synchd &&
         synchTime == other.synchTime && ackd == other.ackd;
}

void SLControllerPersistSettings::Save(const std::string &path) const {
  TarvoFramework::SaveBoostXml(path, *this);
  TarvoFramework::CreateBoostXmlMD5(path, true);
}

bool SLControllerPersistSettings::Load(const std::string &path, bool throwOnFailure) {
  if (!TarvoFramework::CheckBoostXmlMD5(path, throwOnFailure)) {
    SetDefaultState();
    return false;
  }
  TarvoFramework::LoadBoostXml(path, *this, true);
  return true;
}

} // namespace Shorecomm
} // namespace Brinewright
