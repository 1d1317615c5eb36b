/*
 * Provides the default settings and carries them to and from Boost XML, with an optional MD5
 * digest.
 */
#include "Tidings/server/SensorProgramSettings.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

namespace Brinewright {
namespace Tidings {

std::string SensorProgramSettings::Version::ToString() const {
  // No padding: 2, 10, 0 gives "2.10.0", which sorts as text before "2.9.0".
  return std::to_string(majorVer) + "." + std::to_string(minorVer) + "." +
         std::to_string(subminorVer);
}

// Members not listed keep their own defaults, so the version starts as 0.0.0.
SensorProgramSettings::SensorProgramSettings()
    : commandCompleteEvent("CommandComplete", "SendCommandCompleteEvent", "Brinewright-Pelm"),
      gpsEvent("GPSSample", "GPSSample", "Brinewright-Pelm"),
      shutdownEvent("Shutdown", "EventBase", "Brinewright-Pelm") {}

void SensorProgramSettings::Save(const std::string &path, bool withMD5) const {
  TarvoFramework::SaveBoostXmlWithMD5(path, *this, withMD5);
}

void SensorProgramSettings::Load(const std::string &path, bool checkMD5) {
  if (checkMD5)
    TarvoFramework::CheckBoostXmlMD5(path, true);
  // Into a copy, so that a file that breaks off half-way changes nothing.
  SensorProgramSettings loaded(*this);
  // An exception here skips the assignment below, which writes in place, so references to the
  // nested settings stay valid.
  TarvoFramework::LoadBoostXml(path, loaded, true);
  *this = loaded;
}

} // namespace Tidings
} // namespace Brinewright
