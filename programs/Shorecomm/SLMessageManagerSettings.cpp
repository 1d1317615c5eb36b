#include "SLMessageManagerSettings.h"

#include "SettingsFiles.h"

namespace Brinewright {
namespace Shorecomm {

void SLMessageManagerSettings::Save(const std::string &path, bool withMD5) const {
  SaveSettingsFile(path, *this, withMD5);
}

void SLMessageManagerSettings::Load(const std::string &path, bool checkMD5) {
  LoadSettingsFile(path, *this, checkMD5);
}

} // namespace Shorecomm
} // namespace Brinewright
