/*
 * Saves and loads the Swellfix settings classes as Boost XML, with an MD5 checksum for the file.
 * Controller and program settings leave the checksum to the caller; the persisted controller state
 * always uses it and falls back to defaults when loading reports failure.
 */
#include "SwellfixControllerPersistSettings.h"
#include "SwellfixControllerSettings.h"
#include "SwellfixProgramSettings.h"

#include "TarvoFramework/BwtTarvoLoadSaveBoostXml.h"

namespace Brinewright {
namespace Swellfix {

namespace {

template <class Settings>
void SaveWithMD5(const std::string &fileName, const Settings &settings, bool withMD5) {
  // The file must be complete before its checksum is made, so the save comes first.
  TarvoFramework::SaveBoostXml(fileName, settings);
  if (withMD5)
    TarvoFramework::CreateBoostXmlMD5(fileName, true);
}

template <class Settings>
void LoadWithMD5(const std::string &fileName, Settings &settings, bool checkMD5) {
  // Checked before parsing, so a check that throws leaves settings untouched.
  if (checkMD5)
    TarvoFramework::CheckBoostXmlMD5(fileName, true);
  TarvoFramework::LoadBoostXml(fileName, settings, true);
}

} // namespace

void SwellfixControllerSettings::Save(const std::string &fileName, bool withMD5) const {
  SaveWithMD5(fileName, *this, withMD5);
}

void SwellfixControllerSettings::Load(const std::string &fileName, bool checkMD5) {
  LoadWithMD5(fileName, *this, checkMD5);
}

SwellfixProgramSettings::SwellfixProgramSettings() {
  // A default only: a later Load can replace it.
  sensorProgramSettings.SetServerName("Swellfix");
}

void SwellfixProgramSettings::Save(const std::string &fileName, bool withMD5) const {
  SaveWithMD5(fileName, *this, withMD5);
}

void SwellfixProgramSettings::Load(const std::string &fileName, bool verify) {
  LoadWithMD5(fileName, *this, verify);
}

void SwellfixControllerPersistSettings::Save(const std::string &fileName) const {
  // Always with a checksum, because Load below reads through LoadBoostXmlMD5.
  SaveWithMD5(fileName, *this, true);
}

bool SwellfixControllerPersistSettings::Load(const std::string &fileName,
                                             bool throwOnChecksumFailure) {
  if (!TarvoFramework::LoadBoostXmlMD5(fileName, *this, throwOnChecksumFailure)) {
    // The caller can go on with the defaults; false tells it that nothing was restored.
    SetDefaultState();
    return false;
  }
  return true;
}

} // namespace Swellfix
} // namespace Brinewright
