#include "SLClientSettings.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

#include <cstdlib>

namespace Brinewright {
namespace Shorecomm {

double SLClientSettings::GetPingWaitSeconds() const {
  return std::strtod(pingWait.c_str(), nullptr);
}

unsigned SLClientSettings::GetPingWaitMsec() const {
  const double milliseconds = GetPingWaitSeconds() * 1000.0;
  // Also refuses NaN and values past the range of the result.
  if (!(milliseconds > 0.0) || milliseconds >= 4294967296.0)
    return 0;
  return static_cast<unsigned>(milliseconds);
}

void SLClientSettings::Save(const std::string &path, bool withMD5) const {
  TarvoFramework::SaveBoostXmlWithMD5(path, *this, withMD5);
}

void SLClientSettings::Load(const std::string &path, bool checkMD5) {
  TarvoFramework::LoadBoostXmlIfMD5Matches(path, *this, checkMD5);
}

} // namespace Shorecomm
} // namespace Brinewright
