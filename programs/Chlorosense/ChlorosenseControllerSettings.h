#pragma once

#include "TarvoFramework/serial/SerialLineSettings.h"

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/split_member.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/version.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace Brinewright {
namespace Chlorosense {

// What an operator configures for the fluorometer: the serial line, the power
// verbs, request tries and time-outs, file names and sizes, header timing and
// export defaults. Part of the program's settings file; the controller only
// reads it.
class ChlorosenseControllerSettings : public TarvoFramework::SerialLineSettings {
public:
  // The program's settings file, in its working directory.
  static constexpr const char *programSettingsFile = "Chlorosense-config.xml";

  ChlorosenseControllerSettings() = default;

  // The path of a data file a caller names for the raw or the export file: a plain name
  // in the directory of the configured file of that kind, never the settings or
  // calibration file. std::invalid_argument naming the fault otherwise.
  std::string CallerRawFile(const std::string &name) const;
  std::string CallerExportFile(const std::string &name) const;

  bool GetPelmTarget() const { return pelmTarget; }
  const std::string &GetPowerOnVerb() const { return powerOnVerb; }
  void SetPowerOnVerb(const std::string &value) { powerOnVerb = value; }
  const std::string &GetPowerOffVerb() const { return powerOffVerb; }
  void SetPowerOffVerb(const std::string &value) { powerOffVerb = value; }
  std::int32_t GetNoResponseTries() const { return noResponseTries; }
  void SetNoResponseTries(std::int32_t value) { noResponseTries = value; }
  std::int32_t GetResponseTimeoutSeconds() const { return responseTimeoutSeconds; }
  void SetResponseTimeoutSeconds(std::int32_t value) { responseTimeoutSeconds = value; }
  const std::string &GetRawFileName() const { return rawFileName; }
  void SetRawFileName(const std::string &value) { rawFileName = value; }
  std::int32_t GetHeaderInterval() const { return headerInterval; }
  // std::invalid_argument for a value below 1: the minute rule divides by it.
  void SetHeaderInterval(std::int32_t value);
  std::int32_t GetPowerDelaySeconds() const { return powerDelaySeconds; }
  void SetPowerDelaySeconds(std::int32_t value) { powerDelaySeconds = value; }
  const std::string &GetExportFileName() const { return exportFileName; }
  void SetExportFileName(const std::string &value) { exportFileName = value; }
  std::int32_t GetExportCount() const { return exportCount; }
  void SetExportCount(std::int32_t value) { exportCount = value; }
  std::int32_t GetExportSamples() const { return exportSamples; }
  void SetExportSamples(std::int32_t value) { exportSamples = value; }
  bool GetAutoStart() const { return autoStart; }
  void SetAutoStart(bool value) { autoStart = value; }
  bool GetInternalMemory() const { return internalMemory; }
  const std::string &GetCalibrationFileName() const { return calibrationFileName; }
  void SetCalibrationFileName(const std::string &value) { calibrationFileName = value; }
  std::int32_t GetHeaderDuration() const { return headerDuration; }
  void SetHeaderDuration(std::int32_t value) { headerDuration = value; }
  std::int32_t GetRawFileSize() const { return rawFileSize; }
  void SetRawFileSize(std::int32_t value) { rawFileSize = value; }
  const std::string &GetDefaultTarFile() const { return defaultTarFile; }
  void SetDefaultTarFile(const std::string &value) { defaultTarFile = value; }
  const std::string &GetDefaultTarDir() const { return defaultTarDir; }
  void SetDefaultTarDir(const std::string &value) { defaultTarDir = value; }

  // The request wait of one try in milliseconds; a negative setting waits not at all.
  unsigned ResponseTimeoutMs() const;

  // With the MD5 flag, "<file>.md5" is written after the file.
  void Save(const std::string &fileName, bool withMD5) const;
  // With the MD5 flag, reads the file only when "<file>.md5" matches it.
  void Load(const std::string &fileName, bool checkMD5);

private:
  friend class boost::serialization::access;
  // Only tests and the settings files set these two, which have no setter.
  friend struct ChlorosenseControllerSettingsAccess;

  template <class Archive> void save(Archive &archive, const unsigned int /*version*/) const {
    const_cast<ChlorosenseControllerSettings *>(this)->Serialize(archive);
  }
  template <class Archive> void load(Archive &archive, const unsigned int /*version*/) {
    ChlorosenseControllerSettings loaded;
    loaded.Serialize(archive);
    loaded.CheckHeaderInterval(loaded.headerInterval);
    *this = loaded;
  }
  BOOST_SERIALIZATION_SPLIT_MEMBER()

  template <class Archive> void Serialize(Archive &archive) {
    using boost::serialization::make_nvp;
    archive &make_nvp("pelmTarget", pelmTarget);
    archive &make_nvp("powerOnVerb", powerOnVerb);
    archive &make_nvp("powerOffVerb", powerOffVerb);
    archive &make_nvp("listenerSettings", listenerSettings);
    archive &make_nvp("serialPortSettings", serialPortSettings);
    archive &make_nvp("noResponseTries", noResponseTries);
    archive &make_nvp("responseTimeoutSeconds", responseTimeoutSeconds);
    archive &make_nvp("rawFileName", rawFileName);
    archive &make_nvp("headerInterval", headerInterval);
    archive &make_nvp("powerDelaySeconds", powerDelaySeconds);
    archive &make_nvp("exportFileName", exportFileName);
    archive &make_nvp("exportCount", exportCount);
    archive &make_nvp("exportSamples", exportSamples);
    archive &make_nvp("autoStart", autoStart);
    archive &make_nvp("internalMemory", internalMemory);
    archive &make_nvp("calibrationFileName", calibrationFileName);
    archive &make_nvp("headerDuration", headerDuration);
    archive &make_nvp("rawFileSize", rawFileSize);
    archive &make_nvp("defaultTarFile", defaultTarFile);
    archive &make_nvp("defaultTarDir", defaultTarDir);
  }

  static void CheckHeaderInterval(std::int32_t value);

  bool pelmTarget = false; // false: power steps only log and flip the flag
  std::string powerOnVerb;
  std::string powerOffVerb;
  std::int32_t noResponseTries = 3;
  std::int32_t responseTimeoutSeconds = 2;
  std::string rawFileName;
  std::int32_t headerInterval = 60; // minutes; 1 to 60 make sense
  std::int32_t powerDelaySeconds = 0;
  std::string exportFileName;
  std::int32_t exportCount = 0;   // 0: no export until a command asks for one
  std::int32_t exportSamples = 0; // 0: the samples rule is off
  bool autoStart = false;
  bool internalMemory = false; // false: the calibration file is used
  std::string calibrationFileName;
  std::int32_t headerDuration = 60;    // minutes between two timed headers at least
  std::int32_t rawFileSize = 10000000; // bytes before the raw file is archived
  std::string defaultTarFile;
  std::string defaultTarDir;
};

// The two read-only flags, for the code that builds settings files and for tests.
struct ChlorosenseControllerSettingsAccess {
  static void SetPelmTarget(ChlorosenseControllerSettings &settings, bool value) {
    settings.pelmTarget = value;
  }
  static void SetInternalMemory(ChlorosenseControllerSettings &settings, bool value) {
    settings.internalMemory = value;
  }
};

} // namespace Chlorosense
} // namespace Brinewright

BOOST_CLASS_VERSION(Brinewright::Chlorosense::ChlorosenseControllerSettings, 1)
