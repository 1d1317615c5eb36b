/*
 * Compares waypoint records and passes saving and loading of the waypoint map to the framework's
 * XML helpers.
 */
#include "SLControllerPersistSettings.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

namespace Brinewright {
namespace Shorecomm {

// Exact comparison, times included: the same position with another updateTime is unequal.
bool WAYPOINT_INFO::operator==(const WAYPOINT_INFO &other) const {
  return latitude == other.latitude && longitude == other.longitude &&
         creatorIP == other.creatorIP && creatorAddress == other.creatorAddress &&
         updated == other.updated && updateTime == other.updateTime && synchd == other.synchd &&
         synchTime == other.synchTime && ackd == other.ackd;
}

void SLControllerPersistSettings::Save(const std::string &path) const {
  // The flag asks for the side file that Load needs to confirm the data.
  TarvoFramework::SaveBoostXmlWithMD5(path, *this, true);
}

bool SLControllerPersistSettings::Load(const std::string &path, bool throwOnFailure) {
  return TarvoFramework::LoadBoostXmlMD5OrDefaultState(path, *this, throwOnFailure);
}

} // namespace Shorecomm
} // namespace Brinewright
