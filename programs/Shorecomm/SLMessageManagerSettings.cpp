#include "SLMessageManagerSettings.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

namespace Brinewright {
namespace Shorecomm {

void SLMessageManagerSettings::Save(const std::string &path, bool withMD5) const {
  TarvoFramework::SaveBoostXmlWithMD5(path, *this, withMD5);
}

void SLMessageManagerSettings::Load(const std::string &path, bool checkMD5) {
  TarvoFramework::LoadBoostXmlIfMD5Matches(path, *this, checkMD5);
}

} // namespace Shorecomm
} // namespace Brinewright
