/*
 * Loads and saves the three settings classes as XML through shared helpers, which handle the MD5
 * file too. The caller decides about the checksum for the controller and program settings, while
 * the run-time state is saved with one each time.
 */
#include "SwellfixControllerPersistSettings.h"
#include "SwellfixControllerSettings.h"
#include "SwellfixProgramSettings.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

namespace Brinewright {
namespace Swellfix {

void SwellfixControllerSettings::Save(const std::string &fileName, bool withMD5) const {
  TarvoFramework::SaveBoostXmlWithMD5(fileName, *this, withMD5);
}

void SwellfixControllerSettings::Load(const std::string &fileName, bool checkMD5) {
  TarvoFramework::LoadBoostXmlCheckingMD5(fileName, *this, checkMD5);
}

// Only a default: the name is among the serialized settings, so loading a file can replace it.
SwellfixProgramSettings::SwellfixProgramSettings() {
  sensorProgramSettings.SetServerName("Swellfix");
}

void SwellfixProgramSettings::Save(const std::string &fileName, bool withMD5) const {
  TarvoFramework::SaveBoostXmlWithMD5(fileName, *this, withMD5);
}

void SwellfixProgramSettings::Load(const std::string &fileName, bool verify) {
  TarvoFramework::LoadBoostXmlCheckingMD5(fileName, *this, verify);
}

// No flag here, because the matching Load goes through a helper that works with the checksum.
void SwellfixControllerPersistSettings::Save(const std::string &fileName) const {
  TarvoFramework::SaveBoostXmlWithMD5(fileName, *this, true);
}

bool SwellfixControllerPersistSettings::Load(const std::string &fileName,
                                             bool throwOnChecksumFailure) {
  return TarvoFramework::LoadBoostXmlMD5OrDefaultState(fileName, *this, throwOnChecksumFailure);
}

} // namespace Swellfix
} // namespace Brinewright
