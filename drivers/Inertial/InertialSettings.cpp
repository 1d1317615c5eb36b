#include "InertialControllerPersistSettings.h"
#include "InertialControllerSettings.h"
#include "InertialProgramSettings.h"

#include "TarvoFramework/BwtTarvoLoadSaveBoostXml.h"

namespace Brinewright {
namespace Inertial {

namespace {

template <class Settings>
void SaveWithMD5(const std::string &fileName, const Settings &settings, bool withMD5) {
  TarvoFramework::SaveBoostXml(fileName, settings);
  if (withMD5)
    TarvoFramework::CreateBoostXmlMD5(fileName, true);
}

template <class Settings>
void LoadWithMD5(const std::string &fileName, Settings &settings, bool checkMD5) {
  if (checkMD5)
    TarvoFramework::CheckBoostXmlMD5(fileName, true);
  TarvoFramework::LoadBoostXml(fileName, settings, true);
}

} // namespace

void InertialControllerSettings::Save(const std::string &fileName, bool withMD5) const {
  SaveWithMD5(fileName, *this, withMD5);
}

void InertialControllerSettings::Load(const std::string &fileName, bool checkMD5) {
  LoadWithMD5(fileName, *this, checkMD5);
}

InertialProgramSettings::InertialProgramSettings() {
  sensorProgramSettings.SetServerName("AHRU");
}

void InertialProgramSettings::Save(const std::string &fileName, bool withMD5) const {
  SaveWithMD5(fileName, *this, withMD5);
}

void InertialProgramSettings::Load(const std::string &fileName, bool checkMD5) {
  LoadWithMD5(fileName, *this, checkMD5);
}

void InertialControllerPersistSettings::Save(const std::string &fileName) const {
  SaveWithMD5(fileName, *this, true);
}

bool InertialControllerPersistSettings::Load(const std::string &fileName,
                                             bool throwOnChecksumFailure) {
  if (!TarvoFramework::LoadBoostXmlMD5(fileName, *this, throwOnChecksumFailure)) {
    SetDefaultState();
    return false;
  }
  return true;
}

} // namespace Inertial
} // namespace Brinewright
