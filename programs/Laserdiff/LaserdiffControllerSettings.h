#pragma once

#include "LaserdiffSettings.h"

#include "TarvoFramework/serial/SerialLineSettings.h"

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>

#include <cstdint>
#include <string>

namespace Brinewright {
namespace Laserdiff {

// What the particle-size controller takes from configuration: the serial
// line, tries and time-outs, the power delay, directories and file names, the
// rolling limit, the report and sleep periods and the instrument settings to
// push at start. The program's settings file holds one; the controller keeps
// a second, the user settings, in its user-settings file.
//
// Directories are joined to file names as they are, so they end in "/".
// Values are taken as stored; nothing is range-checked here.
class LaserdiffControllerSettings : public TarvoFramework::SerialLineSettings {
public:
  LaserdiffControllerSettings() = default;
  LaserdiffControllerSettings(const LaserdiffControllerSettings &) = default;
  LaserdiffControllerSettings &operator=(const LaserdiffControllerSettings &) = default;
  ~LaserdiffControllerSettings() = default;

  std::int32_t GetNoResponseTries() const { return noResponseTries; }
  void SetNoResponseTries(std::int32_t value) { noResponseTries = value; }
  std::int32_t GetResponseTimeoutSeconds() const { return responseTimeoutSeconds; }
  void SetResponseTimeoutSeconds(std::int32_t value) { responseTimeoutSeconds = value; }
  // Kept for older files; the instrument's power goes through the board.
  const std::string &GetPowerOnVerb() const { return powerOnVerb; }
  void SetPowerOnVerb(const std::string &value) { powerOnVerb = value; }
  const std::string &GetPowerOffVerb() const { return powerOffVerb; }
  void SetPowerOffVerb(const std::string &value) { powerOffVerb = value; }
  const std::string &GetOutputFileName() const { return defaultOutputFileName; }
  void SetOutputFileName(const std::string &value) { defaultOutputFileName = value; }
  const std::string &GetRawDataFileName() const { return defaultRawDataFileName; }
  void SetRawDataFileName(const std::string &value) { defaultRawDataFileName = value; }
  const std::string &GetDataFilePath() const { return dataFilePath; }
  void SetDataFilePath(const std::string &value) { dataFilePath = value; }
  const std::string &GetInstrumentFilePath() const { return instrumentFilePath; }
  void SetInstrumentFilePath(const std::string &value) { instrumentFilePath = value; }
  // The directory to list: the path is a prefix of file names, so empty means ".".
  std::string GetInstrumentDirectory() const {
    return instrumentFilePath.empty() ? "." : instrumentFilePath;
  }
  const std::string &GetUserSettingsFileName() const { return userSettingsFileName; }
  void SetUserSettingsFileName(const std::string &value) { userSettingsFileName = value; }
  std::int32_t GetPowerDelaySeconds() const { return powerOnDelaySeconds; }
  void SetPowerDelaySeconds(std::int32_t value) { powerOnDelaySeconds = value; }
  // Kept for older files; the sleep timer runs on timeToSleepSeconds.
  std::int32_t GetSleepTimeoutSeconds() const { return sleepTimeoutSeconds; }
  void SetSleepTimeoutSeconds(std::int32_t value) { sleepTimeoutSeconds = value; }
  std::uint32_t GetMaxDataFileSizeBytes() const { return maxDataFileSizeBytes; }
  void SetMaxDataFileSizeBytes(std::uint32_t value) { maxDataFileSizeBytes = value; }
  std::uint32_t GetSummaryDataReportIntervalSeconds() const { return summaryDataReportInterval; }
  void SetSummaryDataReportIntervalSeconds(std::uint32_t value) {
    summaryDataReportInterval = value;
  }
  LaserdiffSettings GetInstrumentSettings() const { return defaultInstrumentSettings; }
  void SetInstrumentSettings(const LaserdiffSettings &value) { defaultInstrumentSettings = value; }
  const std::string &GetBackgroundFileName() const { return defaultBackgroundFileName; }
  void SetBackgroundFileName(const std::string &value) { defaultBackgroundFileName = value; }
  const std::string &GetFactoryFileName() const { return defaultFactoryFileName; }
  void SetFactoryFileName(const std::string &value) { defaultFactoryFileName = value; }
  const std::string &GetInstrumentDataFileName() const { return defaultInstrumentDataFileName; }
  void SetInstrumentDataFileName(const std::string &value) {
    defaultInstrumentDataFileName = value;
  }
  const std::string &GetRingAreaFileName() const { return defaultRingAreaFileName; }
  void SetRingAreaFileName(const std::string &value) { defaultRingAreaFileName = value; }
  // Spelled as the settings interface has always spelled it.
  const std::string &GetTelemteryFileName() const { return defaultTelemetryFileName; }
  void SetTelemetryFileName(const std::string &value) { defaultTelemetryFileName = value; }
  std::uint32_t GetTimeToSleepSeconds() const { return timeToSleepSeconds; }
  void SetTimeToSleepSeconds(std::uint32_t value) { timeToSleepSeconds = value; }

  // With the checksum flag, "<file>.md5" is written after the file.
  void Save(const std::string &path, bool withChecksum) const;
  // With the checksum flag the file is read only when "<file>.md5" matches
  // it; otherwise the object stays as it was, without a report.
  void Load(const std::string &path, bool withChecksum);

private:
  friend class boost::serialization::access;

  template <class Archive> void serialize(Archive &archive, const unsigned int /*version*/) {
    using boost::serialization::make_nvp;
    archive &make_nvp("listenerSettings", listenerSettings);
    archive &make_nvp("serialPortSettings", serialPortSettings);
    archive &make_nvp("noResponseTries", noResponseTries);
    archive &make_nvp("responseTimeoutSeconds", responseTimeoutSeconds);
    archive &make_nvp("powerOnVerb", powerOnVerb);
    archive &make_nvp("powerOffVerb", powerOffVerb);
    archive &make_nvp("defaultOutputFileName", defaultOutputFileName);
    archive &make_nvp("defaultRawDataFileName", defaultRawDataFileName);
    archive &make_nvp("dataFilePath", dataFilePath);
    archive &make_nvp("instrumentFilePath", instrumentFilePath);
    archive &make_nvp("userSettingsFileName", userSettingsFileName);
    archive &make_nvp("powerOnDelaySeconds", powerOnDelaySeconds);
    archive &make_nvp("sleepTimeoutSeconds", sleepTimeoutSeconds);
    archive &make_nvp("maxDataFileSizeBytes", maxDataFileSizeBytes);
    archive &make_nvp("summaryDataReportInterval", summaryDataReportInterval);
    archive &make_nvp("defaultInstrumentSettings", defaultInstrumentSettings);
    archive &make_nvp("defaultBackgroundFileName", defaultBackgroundFileName);
    archive &make_nvp("defaultFactoryFileName", defaultFactoryFileName);
    archive &make_nvp("defaultInstrumentDataFileName", defaultInstrumentDataFileName);
    archive &make_nvp("defaultRingAreaFileName", defaultRingAreaFileName);
    archive &make_nvp("defaultTelemetryFileName", defaultTelemetryFileName);
    archive &make_nvp("timeToSleepSeconds", timeToSleepSeconds);
  }

  // A settings poll and an instrument command are tried three times.
  std::int32_t noResponseTries = 3;
  // The instrument answers within a few seconds, after a break.
  std::int32_t responseTimeoutSeconds = 5;
  std::string powerOnVerb;
  std::string powerOffVerb;
  std::string defaultOutputFileName;
  std::string defaultRawDataFileName;
  std::string dataFilePath;
  std::string instrumentFilePath;
  std::string userSettingsFileName;
  // The instrument's start-up banner follows the supply within seconds.
  std::int32_t powerOnDelaySeconds = 5;
  std::int32_t sleepTimeoutSeconds = 0;
  // A megabyte per data file before it is archived.
  std::uint32_t maxDataFileSizeBytes = 1000000;
  // Five reported samples, then ten minutes' pause.
  std::uint32_t summaryDataReportInterval = 600;
  LaserdiffSettings defaultInstrumentSettings;
  std::string defaultBackgroundFileName;
  std::string defaultFactoryFileName;
  std::string defaultInstrumentDataFileName;
  std::string defaultRingAreaFileName;
  std::string defaultTelemetryFileName;
  // An idle instrument is put to sleep after ten minutes.
  std::uint32_t timeToSleepSeconds = 600;
};

} // namespace Laserdiff
} // namespace Brinewright
