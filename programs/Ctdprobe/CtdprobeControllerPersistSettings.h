#pragma once

#include "TarvoFramework/settings/SerializeBooleanText.h"

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/version.hpp>

#include <atomic>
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

// The name and the inclusive bounds of a value the commands set.
struct ValueRange {
  const char *name;
  std::uint32_t min;
  std::uint32_t max;
};

// The text of a command's value as a number in the range. A negative number or a text that
// is no number is refused with the same range text as a number out of range, quoting the
// text as given: it is never wrapped into a large unsigned number.
std::uint32_t ReadInRange(const std::string &text, const ValueRange &range);

// What the CTD commands change while the program runs: the duty cycle, the
// auto-run switch and the two logging switches. Kept in its own file with an
// MD5 side file, so that a damaged or hand-edited file is noticed and the
// defaults are taken instead. Values loaded from a file are not range-checked.
// Each value is atomic: commands change them while the duty cycle and the
// listener read them.
class CtdprobeControllerPersistSettings {
public:
  // No file; the defaults.
  CtdprobeControllerPersistSettings();
  // The name made absolute with links resolved; the file must exist.
  explicit CtdprobeControllerPersistSettings(const std::string &fileName);
  CtdprobeControllerPersistSettings(const CtdprobeControllerPersistSettings &) = delete;
  CtdprobeControllerPersistSettings &operator=(const CtdprobeControllerPersistSettings &) = delete;
  virtual ~CtdprobeControllerPersistSettings() = default;

  // The logging switches keep their values.
  void SetDefaults();

  static const ValueRange samplePeriodRange;
  static const ValueRange reportBlockSizeRange;
  static const ValueRange flushTimeRange;
  static const ValueRange dutyCycleRange;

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
    Flag(archive, "autoRunStr", autoRun);
    Number(archive, "dutyCycleSec", dutyCycleSec);
    Number(archive, "flushTimeSec", flushTimeSec);
    Flag(archive, "loggingEnabledStr", loggingEnabled);
    Flag(archive, "rawLoggingEnabledStr", rawLoggingEnabled);
    Number(archive, "reportBlockSize", reportBlockSize);
    Number(archive, "samplePeriodSec", samplePeriodSec);
  }
  // Archives read and write plain values: each goes through a copy.
  template <class Archive>
  static void Number(Archive &archive, const char *name, std::atomic<std::uint32_t> &field) {
    std::uint32_t value = field;
    archive &boost::serialization::make_nvp(name, value);
    field = value;
  }
  template <class Archive>
  static void Flag(Archive &archive, const char *name, std::atomic<bool> &field) {
    bool value = field;
    TarvoFramework::SerializeBooleanText(archive, name, value);
    field = value;
  }

  std::string fileName; // not saved
  std::atomic<bool> autoRun{false};
  std::atomic<std::uint32_t> dutyCycleSec{0};
  std::atomic<std::uint32_t> flushTimeSec{5};
  // Both logging switches start on: the data files are the instrument's
  // record should the telemetry be lost.
  std::atomic<bool> loggingEnabled{true};
  std::atomic<bool> rawLoggingEnabled{false};
  std::atomic<std::uint32_t> reportBlockSize{8};
  std::atomic<std::uint32_t> samplePeriodSec{60};
};

} // namespace Ctdprobe
} // namespace Brinewright

BOOST_CLASS_VERSION(Brinewright::Ctdprobe::CtdprobeControllerPersistSettings, 1)
