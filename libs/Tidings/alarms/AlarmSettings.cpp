#include "Tidings/alarms/AlarmSettings.h"
#include "Tidings/alarms/AlarmReporterSettings.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

namespace Brinewright {
namespace Tidings {

namespace {

template <class Settings>
void LoadSettings(const std::string &fileName, Settings &settings, bool checkMD5) {
  if (checkMD5)
    TarvoFramework::CheckBoostXmlMD5(fileName, true);
  // Into a copy, so that a file that breaks off half-way changes nothing.
  Settings loaded(settings);
  TarvoFramework::LoadBoostXml(fileName, loaded, true);
  settings = loaded;
}

} // namespace

void AlarmReporterSettings::Save(const std::string &fileName, bool withMD5) const {
  TarvoFramework::SaveBoostXmlWithMD5(fileName, *this, withMD5);
}

void AlarmReporterSettings::Load(const std::string &fileName, bool checkMD5) {
  LoadSettings(fileName, *this, checkMD5);
}

AlarmSettings::AlarmSettings()
    : rawDataEventSettings("AlarmMessage", "AlarmMessageEvent", "Brinewright-Pelm") {}

void AlarmSettings::Save(const std::string &fileName, bool withMD5) const {
  TarvoFramework::SaveBoostXmlWithMD5(fileName, *this, withMD5);
}

void AlarmSettings::Load(const std::string &fileName, bool checkMD5) {
  LoadSettings(fileName, *this, checkMD5);
}

} // namespace Tidings
} // namespace Brinewright
