#pragma once

#include "TarvoFramework/SerializeBooleanText.h"

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/version.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace Brinewright {
namespace Ctdprobe {

// std::invalid_argument "<name> cannot be set to <value>: the valid range is
// <min>..<max>" unless min <= value <= max.
template <class T> void RangeCheck(T value, const std::string &name, T min, T max) {
  if (value < min || value > max)
    throw std::invalid_argument(name + " cannot be set to " + std::to_string(value) +
                                ": the valid range is " + std::to_string(min) + ".." +
                                std::to_string(max));
}

// What the CTD commands change while the program runs: the duty cycle, the
// auto-run switch and the two logging switches. Kept in its own file with an
// MD5 side file, so that a damaged or hand-edited file is noticed and the
// defaults are taken instead. Values loaded from a file are not range-checked.
class CtdprobeControllerPersistSettings {
public:
  // No file; the defaults.
  CtdprobeControllerPersistSettings();
  // The name made absolute with links resolved; the file must exist.
  explicit CtdprobeControllerPersistSettings(const std::string &fileName);
  CtdprobeControllerPersistSettings(const CtdprobeControllerPersistSettings &) = default;
  CtdprobeControllerPersistSettings &operator=(const CtdprobeControllerPersistSettings &) = default;
  virtual ~CtdprobeControllerPersistSettings() = default;

  // The logging switches keep their values.
  void SetDefaults();

  bool GetAutoRun() const { return autoRun; }
  void SetAutoRun(bool value) { autoRun = value; }
  std::uint32_t GetDutyCycleSec() const { return dutyCycleSec; }
  void SetDutyCycleSec(std::uint32_t value);
  std::uint32_t GetFlushTimeSec() const { return flushTimeSec; }
  void SetFlushTimeSec(std::uint32_t value);
  bool GetLoggingEnabled() const { return loggingEnabled; }
  void SetLoggingEnabled(bool value) { loggingEnabled = value; }
  bool GetRawLoggingEnabled() const { return rawLoggingEnabled; }
  void SetRawLoggingEnabled(bool value) { rawLoggingEnabled = value; }
  std::uint32_t GetReportBlockSize() const { return reportBlockSize; }
  void SetReportBlockSize(std::uint32_t value);
  std::uint32_t GetSamplePeriodSec() const { return samplePeriodSec; }
  void SetSamplePeriodSec(std::uint32_t value);

  // Writes the file and "<file>.md5"; true, or an exception.
  bool Save(const std::string &fileName) const;
  bool Save() const { return Save(fileName); }
  // Reads the file only when "<file>.md5" confirms it; on any failure the
  // defaults are set and the failure passed on.
  void Load(const std::string &fileName);
  void Load() { Load(fileName); }

private:
  friend class boost::serialization::access;

  template <class Archive> void serialize(Archive &archive, const unsigned int /*version*/) {
    using boost::serialization::make_nvp;
    TarvoFramework::SerializeBooleanText(archive, "autoRunStr", autoRun);
    archive &make_nvp("dutyCycleSec", dutyCycleSec);
    archive &make_nvp("flushTimeSec", flushTimeSec);
    TarvoFramework::SerializeBooleanText(archive, "loggingEnabledStr", loggingEnabled);
    TarvoFramework::SerializeBooleanText(archive, "rawLoggingEnabledStr", rawLoggingEnabled);
    archive &make_nvp("reportBlockSize", reportBlockSize);
    archive &make_nvp("samplePeriodSec", samplePeriodSec);
  }

  std::string fileName; // not saved
  bool autoRun = false;
  std::uint32_t dutyCycleSec = 0;
  std::uint32_t flushTimeSec = 5;
  // Both logging switches start on: the data files are the instrument's
  // record should the telemetry be lost.
  bool loggingEnabled = true;
  bool rawLoggingEnabled = false;
  std::uint32_t reportBlockSize = 8;
  std::uint32_t samplePeriodSec = 60;
};

} // namespace Ctdprobe
} // namespace Brinewright

BOOST_CLASS_VERSION(Brinewright::Ctdprobe::CtdprobeControllerPersistSettings, 1)
