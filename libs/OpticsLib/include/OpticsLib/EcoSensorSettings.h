#pragma once

#include "TarvoFramework/serial/SerialPortSettings.h"
#include "Tidings/events/EventSettings.h"
#include "Tidings/registry/RegistrarClientSettings.h"
#include "Tidings/transport/EventTransceiverSettings.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>

#include <atomic>
#include <cstdint>
#include <string>

namespace Brinewright {
namespace EcoSensorLib {

// A 32-bit setting that commands change on request threads while the worker reads it.
class SharedSetting {
public:
  SharedSetting(std::int32_t value) : value(value) {}
  SharedSetting(const SharedSetting &other) : value(other.Get()) {}
  SharedSetting &operator=(const SharedSetting &other) {
    Set(other.Get());
    return *this;
  }
  std::int32_t Get() const { return value.load(); }
  void Set(std::int32_t newValue) { value.store(newValue); }

private:
  std::atomic<std::int32_t> value;
};

// The program's settings file, in its working directory.
constexpr const char *ecoSettingsFileName = "OpticsSensor-config.xml";

// Every setting of the optical sensor program; the object is also the settings file
// "OpticsSensor-config.xml" (root element "rootlevel", elements in the order of the
// members below). Only runDelaySeconds and verboseLevel change after loading.
class EcoSensorSettings {
public:
  EcoSensorSettings() = default;
  virtual ~EcoSensorSettings() = default;

  // Reads the file; an empty file is first filled with the defaults. The object changes
  // only when the whole file reads.
  void Load(const std::string &fileName);
  // Replaces the file as a whole, so that a power cut leaves the old file or the new one.
  void Save(const std::string &fileName) const;

  const std::string &GetSensorCmdToken() const { return sensorCmdToken; }
  void SetSensorCmdToken(const std::string &value) { sensorCmdToken = value; }
  const std::string &GetSampleStart() const { return sampleStart; }
  void SetSampleStart(const std::string &value) { sampleStart = value; }
  const TarvoFramework::SerialPortSettings &GetPortSettings() const { return serialPortSettings; }
  void SetPortSettings(const TarvoFramework::SerialPortSettings &value) {
    serialPortSettings = value;
  }
  std::uint32_t GetMaxString() const { return maxString; }
  void SetMaxString(std::uint32_t value) { maxString = value; }
  const boost::posix_time::time_duration &GetReadTimeout() const { return readTimeout; }
  // The file holds whole milliseconds: a fraction is dropped here already.
  void SetReadTimeout(const boost::posix_time::time_duration &value) {
    readTimeout = boost::posix_time::milliseconds(value.total_milliseconds());
  }
  const std::string &GetEcoSensorEventName() const { return ecoSensorEventName; }
  void SetEcoSensorEventName(const std::string &value) { ecoSensorEventName = value; }
  const std::string &GetEcoSensorEventType() const { return ecoSensorEventType; }
  void SetEcoSensorEventType(const std::string &value) { ecoSensorEventType = value; }
  const std::string &GetEcoSensorEventDomain() const { return ecoSensorEventDomain; }
  void SetEcoSensorEventDomain(const std::string &value) { ecoSensorEventDomain = value; }
  const std::string &GetServerName() const { return serverName; }
  void SetServerName(const std::string &value) { serverName = value; }
  const std::string &GetServerKind() const { return serverKind; }
  void SetServerKind(const std::string &value) { serverKind = value; }
  bool GetDateSetDirectly() const { return dateSetDirectly; }
  void SetDateSetDirectly(bool value) { dateSetDirectly = value; }
  const std::string &GetDateVerb() const { return dateVerb; }
  void SetDateVerb(const std::string &value) { dateVerb = value; }
  const Tidings::EventSettings &GetGPSEventSettings() const { return gpsEventSettings; }
  void SetGPSEventSettings(const Tidings::EventSettings &value) { gpsEventSettings = value; }
  // Not const: the program's event transceiver works on these settings.
  Tidings::EventTransceiverSettings &GetEventTransceiverSettings() {
    return eventTransceiverSettings;
  }
  const Tidings::EventTransceiverSettings &GetEventTransceiverSettings() const {
    return eventTransceiverSettings;
  }
  void SetEventTransceiverSettings(const Tidings::EventTransceiverSettings &value) {
    eventTransceiverSettings = value;
  }
  const Tidings::RegistrarClientSettings &GetRegClientSettings() const { return regClientSettings; }
  void SetRegClientSettings(const Tidings::RegistrarClientSettings &value) {
    regClientSettings = value;
  }
  const std::string &GetOutFileName() const { return outFileName; }
  void SetOutFileName(const std::string &value) { outFileName = value; }
  const std::string &GetRecordFileName() const { return recordFileName; }
  void SetRecordFileName(const std::string &value) { recordFileName = value; }
  const std::string &GetPowerOnVerb() const { return powerOnVerb; }
  void SetPowerOnVerb(const std::string &value) { powerOnVerb = value; }
  const std::string &GetPowerOffVerb() const { return powerOffVerb; }
  void SetPowerOffVerb(const std::string &value) { powerOffVerb = value; }
  bool GetPelmTarget() const { return pelmTarget; }
  const std::string &GetScriptFileName() const { return scriptFileName; }
  void SetScriptFileName(const std::string &value) { scriptFileName = value; }
  const Tidings::EventSettings &GetCommandCompleteEventSettings() const {
    return commandCompleteEventSettings;
  }
  void SetCommandCompleteEventSettings(const Tidings::EventSettings &value) {
    commandCompleteEventSettings = value;
  }
  std::int32_t GetSampleEventTotalColumns() const { return sampleEventTotalColumns; }
  void SetSampleEventTotalColumns(std::int32_t value) { sampleEventTotalColumns = value; }
  // Columns 1 to 9; any other number is ignored.
  void SetSampleEventColumnType(int column, const std::string &type);
  // Columns 1 to 9; std::out_of_range for any other number.
  const std::string &GetSampleEventColumnType(int column) const;
  std::int32_t GetTXRetries() const { return txRetries; }
  void SetTXRetries(std::int32_t value) { txRetries = value; }
  std::int32_t GetRXWaitTimes() const { return rxWaitTimes; }
  void SetRXWaitTimes(std::int32_t value) { rxWaitTimes = value; }
  std::int32_t GetRXDelaySeconds() const { return rxDelaySeconds; }
  void SetRXDelaySeconds(std::int32_t value) { rxDelaySeconds = value; }
  std::int32_t GetUpperAvgLimit() const { return upperAvgLimit; }
  void SetUpperAvgLimit(std::int32_t value) { upperAvgLimit = value; }
  const Tidings::EventSettings &GetShutdownEventSettings() const { return shutdownEventSettings; }
  void SetShutdownEventSettings(const Tidings::EventSettings &value) {
    shutdownEventSettings = value;
  }
  std::int32_t GetTelemetryMaxSamples() const { return telemetryMaxSamples; }
  void SetTelemetryMaxSamples(std::int32_t value) { telemetryMaxSamples = value; }
  std::int32_t GetWakeUpDelaySeconds() const { return wakeupDelaySeconds; }
  void SetWakeUpDelaySeconds(std::int32_t value) { wakeupDelaySeconds = value; }
  std::int32_t GetRunDelaySeconds() const { return runDelaySeconds.Get(); }
  void SetRunDelaySeconds(std::int32_t value) { runDelaySeconds.Set(value); }
  std::int32_t GetVerboseLevel() const { return verboseLevel.Get(); }
  void SetVerboseLevel(std::int32_t value) { verboseLevel.Set(value); }

private:
  friend class boost::serialization::access;

  static constexpr int ColumnCount = 9;

  template <class Archive> void serialize(Archive &archive, const unsigned int /*version*/) {
    using boost::serialization::make_nvp;
    archive &make_nvp("sensorCmdToken", sensorCmdToken);
    archive &make_nvp("sampleStart", sampleStart);
    archive &make_nvp("serialPortSettings", serialPortSettings);
    archive &make_nvp("maxString", maxString);
    std::int64_t readTimeoutMs = readTimeout.total_milliseconds();
    archive &make_nvp("readTimeoutMs", readTimeoutMs);
    if (Archive::is_loading::value)
      readTimeout = boost::posix_time::milliseconds(readTimeoutMs);
    archive &make_nvp("ecoSensorEventName", ecoSensorEventName);
    archive &make_nvp("ecoSensorEventType", ecoSensorEventType);
    archive &make_nvp("ecoSensorEventDomain", ecoSensorEventDomain);
    archive &make_nvp("serverName", serverName);
    archive &make_nvp("serverKind", serverKind);
    archive &make_nvp("dateSetDirectly", dateSetDirectly);
    archive &make_nvp("dateVerb", dateVerb);
    archive &make_nvp("gpsEventSettings", gpsEventSettings);
    archive &make_nvp("eventTransceiverSettings", eventTransceiverSettings);
    archive &make_nvp("regClientSettings", regClientSettings);
    archive &make_nvp("outFileName", outFileName);
    archive &make_nvp("recordFileName", recordFileName);
    archive &make_nvp("powerOnVerb", powerOnVerb);
    archive &make_nvp("powerOffVerb", powerOffVerb);
    archive &make_nvp("pelmTarget", pelmTarget);
    archive &make_nvp("scriptFileName", scriptFileName);
    archive &make_nvp("commandCompleteEventSettings", commandCompleteEventSettings);
    archive &make_nvp("sampleEventTotalColumns", sampleEventTotalColumns);
    static const char *const columnElements[ColumnCount] = {
        "sampleEventColumnOne",   "sampleEventColumnTwo",   "sampleEventColumnThree",
        "sampleEventColumnFour",  "sampleEventColumnFive",  "sampleEventColumnSix",
        "sampleEventColumnSeven", "sampleEventColumnEight", "sampleEventColumnNine"};
    for (int column = 0; column < ColumnCount; ++column)
      archive &make_nvp(columnElements[column], columnTypes[column]);
    archive &make_nvp("txRetries", txRetries);
    archive &make_nvp("rxWaitTimes", rxWaitTimes);
    archive &make_nvp("rxDelaySeconds", rxDelaySeconds);
    archive &make_nvp("upperAvgLimit", upperAvgLimit);
    archive &make_nvp("shutdownEventSettings", shutdownEventSettings);
    archive &make_nvp("telemetryMaxSamples", telemetryMaxSamples);
    archive &make_nvp("wakeupDelaySeconds", wakeupDelaySeconds);
    std::int32_t runDelay = runDelaySeconds.Get();
    archive &make_nvp("runDelaySeconds", runDelay);
    std::int32_t verbose = verboseLevel.Get();
    archive &make_nvp("verboseLevel", verbose);
    if (Archive::is_loading::value) {
      runDelaySeconds.Set(runDelay);
      verboseLevel.Set(verbose);
    }
  }

  std::string sensorCmdToken;
  std::string sampleStart;
  TarvoFramework::SerialPortSettings serialPortSettings;
  std::uint32_t maxString = 1000;
  boost::posix_time::time_duration readTimeout = boost::posix_time::milliseconds(25);
  std::string ecoSensorEventName = "EcoSensorSample";
  std::string ecoSensorEventType = "EcoSensorSample";
  // Kept in the file only: the sample events carry no domain.
  std::string ecoSensorEventDomain = "Brinewright-Pelm";
  std::string serverName = "EcoSensor";
  std::string serverKind;
  // Kept in the file only: the program sets no clock.
  bool dateSetDirectly = true;
  std::string dateVerb = "sudo -n date --utc {mm}{dd}{HH}{MM}{yyyy}.{SS}";
  Tidings::EventSettings gpsEventSettings;
  Tidings::EventTransceiverSettings eventTransceiverSettings;
  Tidings::RegistrarClientSettings regClientSettings;
  std::string outFileName;
  std::string recordFileName;
  std::string powerOnVerb;
  std::string powerOffVerb;
  // No shell command runs until a site configures its power verbs.
  bool pelmTarget = false;
  std::string scriptFileName;
  Tidings::EventSettings commandCompleteEventSettings;
  // No column is typed by default, so a new file publishes no columns.
  std::int32_t sampleEventTotalColumns = 0;
  std::string columnTypes[ColumnCount];
  // Three tries of five seconds: the sensor answers its menu within a second.
  std::int32_t txRetries = 3;
  // Kept in the file only.
  std::int32_t rxWaitTimes = 1;
  std::int32_t rxDelaySeconds = 5;
  // The sensor's own upper bound of its averaging count.
  std::int32_t upperAvgLimit = 255;
  Tidings::EventSettings shutdownEventSettings;
  std::int32_t telemetryMaxSamples = 0;
  // The sensor's start-up banner takes a few seconds after power on.
  std::int32_t wakeupDelaySeconds = 5;
  // 0: "$run" is sent once; the first sample line acknowledges it.
  SharedSetting runDelaySeconds = 0;
  SharedSetting verboseLevel = 0;
};

} // namespace EcoSensorLib
} // namespace Brinewright
