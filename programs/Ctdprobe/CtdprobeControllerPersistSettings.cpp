#include "CtdprobeControllerPersistSettings.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

#include <boost/filesystem/operations.hpp>

namespace Brinewright {
namespace Ctdprobe {

CtdprobeControllerPersistSettings::CtdprobeControllerPersistSettings() {
  SetDefaults();
}

CtdprobeControllerPersistSettings::CtdprobeControllerPersistSettings(const std::string &name)
    : fileName(boost::filesystem::canonical(name).string()) {
  SetDefaults();
}

void CtdprobeControllerPersistSettings::SetDefaults() {
  autoRun = false;
  dutyCycleSec = 0;
  flushTimeSec = 5;
  reportBlockSize = 8;
  samplePeriodSec = 60;
}

void CtdprobeControllerPersistSettings::SetSamplePeriodSec(std::uint32_t value) {
  RangeCheck<std::uint32_t>(value, "Sample period (sec)", 1, 3600);
  samplePeriodSec = value;
}

void CtdprobeControllerPersistSettings::SetReportBlockSize(std::uint32_t value) {
  RangeCheck<std::uint32_t>(value, "Report block size", 1, 10);
  reportBlockSize = value;
}

void CtdprobeControllerPersistSettings::SetFlushTimeSec(std::uint32_t value) {
  RangeCheck<std::uint32_t>(value, "Flush time (sec)", 0, 110);
  flushTimeSec = value;
}

void CtdprobeControllerPersistSettings::SetDutyCycleSec(std::uint32_t value) {
  RangeCheck<std::uint32_t>(value, "Duty cycle (sec)", 0, 86400);
  dutyCycleSec = value;
}

bool CtdprobeControllerPersistSettings::Save(const std::string &name) const {
  TarvoFramework::SaveBoostXmlWithMD5(name, *this, true);
  return true;
}

void CtdprobeControllerPersistSettings::Load(const std::string &name) {
  try {
    TarvoFramework::CheckBoostXmlMD5(name, true);
    TarvoFramework::LoadBoostXml(name, *this, true);
  } catch (const std::exception &) {
    SetDefaults();
    throw;
  }
}

} // namespace Ctdprobe
} // namespace Brinewright
