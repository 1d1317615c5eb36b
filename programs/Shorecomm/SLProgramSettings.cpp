#include "SLProgramSettings.h"

#include "TarvoFramework/BwtTarvoLoadSaveBoostXml.h"

namespace Brinewright {
namespace Shorecomm {

SLProgramSettings::SLProgramSettings() {
  SetServerName("Shorecomm");
}

void SLProgramSettings::Load(const std::string &path, bool verifyDigest) {
  if (verifyDigest)
    TarvoFramework::CheckBoostXmlMD5(path, true);
  TarvoFramework::LoadBoostXml(path, *this, true);
}

void SLProgramSettings::Save(const std::string &path, bool writeDigest) const {
  TarvoFramework::SaveBoostXml(path, *this);
  if (writeDigest)
    TarvoFramework::CreateBoostXmlMD5(path, true);
}

} // namespace Shorecomm
} // namespace Brinewright
