/*
 * Holds the limits of the run-time state, turns command text into checked numbers, and saves and
 * loads the state file. ReadInRange and the setters compare against the same range objects, so a
 * limit is changed in one place. Loading goes through serialize in the header, which assigns the
 * fields directly and passes by these checks.
 */
#include "CtdprobeControllerPersistSettings.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

#include "TarvoFramework/values/LexicalCast.h"

#include <boost/filesystem/operations.hpp>

namespace Brinewright {
namespace Ctdprobe {

const ValueRange CtdprobeControllerPersistSettings::samplePeriodRange = {"Sample period (sec)", 1,
                                                                         3600};
const ValueRange CtdprobeControllerPersistSettings::reportBlockSizeRange = {"Report block size", 1,
                                                                            10};
// A flush time of 0 is valid: the duty cycle then skips the flush before sampling.
const ValueRange CtdprobeControllerPersistSettings::flushTimeRange = {"Flush time (sec)", 0, 110};
// With 0 the duty cycle does not rest between blocks and leaves the instrument sampling.
const ValueRange CtdprobeControllerPersistSettings::dutyCycleRange = {"Duty cycle (sec)", 0, 86400};

std::uint32_t ReadInRange(const std::string &text, const ValueRange &range) {
  std::uint32_t value = 0;
  try {
    value = TarvoFramework::LexicalCast<std::uint32_t>(text);
  } catch (const boost::bad_lexical_cast &) {
    throw std::invalid_argument(std::string(range.name) + " cannot be set to " + text +
                                ": the valid range is " + std::to_string(range.min) + ".." +
                                std::to_string(range.max));
  }
  // Both bounds are allowed: for the block size "10" is returned and "11" throws here, while "ten"
  // has already thrown above.
  RangeCheck<std::uint32_t>(value, range.name, range.min, range.max);
  return value;
}

CtdprobeControllerPersistSettings::CtdprobeControllerPersistSettings() {
  SetDefaults();
}

CtdprobeControllerPersistSettings::CtdprobeControllerPersistSettings(const std::string &name)
    : fileName(boost::filesystem::canonical(name).string()) {
  // The file is not read yet; the defaults stand until Load is called.
  SetDefaults();
}

void CtdprobeControllerPersistSettings::SetDefaults() {
  autoRun = false;
  dutyCycleSec = 0;
  flushTimeSec = 5;
  reportBlockSize = 8;
  samplePeriodSec = 60;
}

// StartSampling copies the value, so a running duty cycle keeps the old one until sampling is
// started again.
void CtdprobeControllerPersistSettings::SetSamplePeriodSec(std::uint32_t value) {
  RangeCheck<std::uint32_t>(value, samplePeriodRange.name, samplePeriodRange.min,
                            samplePeriodRange.max);
  samplePeriodSec = value;
}

void CtdprobeControllerPersistSettings::SetReportBlockSize(std::uint32_t value) {
  RangeCheck<std::uint32_t>(value, reportBlockSizeRange.name, reportBlockSizeRange.min,
                            reportBlockSizeRange.max);
  reportBlockSize = value;
}

void CtdprobeControllerPersistSettings::SetFlushTimeSec(std::uint32_t value) {
  RangeCheck<std::uint32_t>(value, flushTimeRange.name, flushTimeRange.min, flushTimeRange.max);
  flushTimeSec = value;
}

void CtdprobeControllerPersistSettings::SetDutyCycleSec(std::uint32_t value) {
  RangeCheck<std::uint32_t>(value, dutyCycleRange.name, dutyCycleRange.min, dutyCycleRange.max);
  dutyCycleSec = value;
}

bool CtdprobeControllerPersistSettings::Save(const std::string &name) const {
  TarvoFramework::SaveBoostXmlWithMD5(name, *this, true);
  return true;
}

void CtdprobeControllerPersistSettings::Load(const std::string &name) {
  try {
    // The checksum comes first, so a file that fails it is never parsed into the fields.
    TarvoFramework::CheckBoostXmlMD5(name, true);
    TarvoFramework::LoadBoostXml(name, *this, true);
  } catch (const std::exception &) {
    // A failed parse may already have assigned some fields, so the defaults go back before the
    // caller hears of it.
    SetDefaults();
    throw;
  }
}

} // namespace Ctdprobe
} // namespace Brinewright
