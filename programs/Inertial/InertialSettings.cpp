/*
 * Binds three settings classes to shared helpers that store them as XML with an MD5 checksum. The
 * two configuration classes let the caller choose whether the checksum is written or checked,
 * while the run-time state is written with one at each save.
 */
#include "InertialControllerPersistSettings.h"
#include "InertialControllerSettings.h"
#include "InertialProgramSettings.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

namespace Brinewright {
namespace Inertial {

void InertialControllerSettings::Save(const std::string &fileName, bool withMD5) const {
  TarvoFramework::SaveBoostXmlWithMD5(fileName, *this, withMD5);
}

void InertialControllerSettings::Load(const std::string &fileName, bool checkMD5) {
  TarvoFramework::LoadBoostXmlCheckingMD5(fileName, *this, checkMD5);
}

InertialProgramSettings::InertialProgramSettings() {
  sensorProgramSettings.SetServerName("AHRU");
}

void InertialProgramSettings::Save(const std::string &fileName, bool withMD5) const {
  TarvoFramework::SaveBoostXmlWithMD5(fileName, *this, withMD5);
}

void InertialProgramSettings::Load(const std::string &fileName, bool checkMD5) {
  TarvoFramework::LoadBoostXmlCheckingMD5(fileName, *this, checkMD5);
}

void InertialControllerPersistSettings::Save(const std::string &fileName) const {
  TarvoFramework::SaveBoostXmlWithMD5(fileName, *this, true);
}

// Returns false when the file is missing or its checksum fails, and the object then holds the
// defaults. With the flag set, a failed checksum throws std::runtime_error instead.
bool InertialControllerPersistSettings::Load(const std::string &fileName,
                                             bool throwOnChecksumFailure) {
  return TarvoFramework::LoadBoostXmlMD5OrDefaultState(fileName, *this, throwOnChecksumFailure);
}

} // namespace Inertial
} // namespace Brinewright
