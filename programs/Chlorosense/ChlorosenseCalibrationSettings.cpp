#include "ChlorosenseCalibrationSettings.h"

#include "TarvoFramework/BwtTarvoLoadSaveBoostXml.h"

namespace Brinewright {
namespace Chlorosense {

void ChlorosenseCalibrationSettings::Save(const std::string &fileName, bool withMD5) const {
  TarvoFramework::SaveBoostXml(fileName, *this);
  if (withMD5)
    TarvoFramework::CreateBoostXmlMD5(fileName, true);
}

void ChlorosenseCalibrationSettings::Load(const std::string &fileName, bool checkMD5) {
  if (checkMD5)
    TarvoFramework::LoadBoostXmlMD5(fileName, *this, true);
  else
    TarvoFramework::LoadBoostXml(fileName, *this, true);
}

} // namespace Chlorosense
} // namespace Brinewright
