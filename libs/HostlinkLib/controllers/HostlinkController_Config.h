#pragma once

#include "HostlinkLib/codec/SettingsVersion.h"

#include "Tidings/events/EventSettings.h"
#include "Tidings/registry/RegistrarClientSettings.h"
#include "Tidings/transport/EventTransceiverSettings.h"

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/utility.hpp>
#include <boost/serialization/vector.hpp>
#include <boost/serialization/version.hpp>

#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

namespace Brinewright::Hostlink {

// Replaces every occurrence of pattern in text, left to right; inserted text is not searched
// again.
void ReplaceAll(std::string &text, const std::string &replacement, const std::string &pattern);

// One board parameter that SETPARAM may set: the board's number, the names a command may give
// it (matched without regard to case) and the encoding of its value.
class SetParamInfo {
public:
  SetParamInfo() = default;
  SetParamInfo(uint16_t paramID, const std::string &name, const std::string &paramType);
  SetParamInfo(uint16_t paramID, const std::string &name, const std::string &secondName,
               const std::string &paramType);

  bool operator==(const SetParamInfo &other) const;
  bool operator!=(const SetParamInfo &other) const { return !(*this == other); }

  uint16_t paramID = 0;
  std::vector<std::string> paramNames;
  std::string paramType; // "BOOLEAN", "UINT8", "INT8", "UINT16", "INT16", "UINT32", "INT32"

private:
  friend class boost::serialization::access;
  template <class Archive> void serialize(Archive &archive, const unsigned int /*version*/) {
    using boost::serialization::make_nvp;
    archive &make_nvp("paramID", paramID);
    archive &make_nvp("paramNames", paramNames);
    archive &make_nvp("paramType", paramType);
  }
};

std::ostream &operator<<(std::ostream &stream, const SetParamInfo &info);

// The controller settings ("hcSettings" of "Hostlink-config.xml"): what the payload computer
// tells the board about itself, shell verbs, the events sent and received, output limits,
// the event transceiver and registry client settings, and the SETPARAM table. Loaded once
// at start-up and only read afterwards.
class HostlinkController_Config {
public:
  using StringList = std::vector<std::string>;
  // Data-set events the storage lookup listens to, each with a number that travels with the
  // proxy's new-file notice.
  using NewFileEventList = std::vector<std::pair<Tidings::EventSettings, uint16_t>>;
  using SetParamInfoList = std::vector<SetParamInfo>;

  HostlinkController_Config();
  virtual ~HostlinkController_Config() = default;
  HostlinkController_Config(const HostlinkController_Config &) = default;
  HostlinkController_Config &operator=(const HostlinkController_Config &) = default;

  bool operator==(const HostlinkController_Config &other) const;
  bool operator!=(const HostlinkController_Config &other) const { return !(*this == other); }

  // What the board is told in the answer to its ID request.
  const std::string &GetDescription() const { return description; }
  void SetDescription(const std::string &value) { description = value; }
  uint16_t GetDeviceType() const { return deviceType; }
  void SetDeviceType(uint16_t value) { deviceType = value; }
  const std::string &GetSerialNum() const { return serialNum; }
  void SetSerialNum(const std::string &value) { serialNum = value; }
  uint32_t GetPollingRate() const { return pollingRate; }
  void SetPollingRate(uint32_t value) { pollingRate = value; }
  bool GetWantTelemetry() const { return wantTelemetry; }
  void SetWantTelemetry(bool value) { wantTelemetry = value; }
  bool GetWantPowerNotification() const { return wantPowerNotification; }
  void SetWantPowerNotification(bool value) { wantPowerNotification = value; }
  bool GetWantEvents() const { return wantEvents; }
  void SetWantEvents(bool value) { wantEvents = value; }
  bool GetWantEchoedAcks() const { return wantEchoedAcks; }
  void SetWantEchoedAcks(bool value) { wantEchoedAcks = value; }
  uint8_t GetFirmwareMajor() const { return firmwareMajor; }
  void SetFirmwareMajor(uint8_t value) { firmwareMajor = value; }
  uint8_t GetFirmwareMinor() const { return firmwareMinor; }
  void SetFirmwareMinor(uint8_t value) { firmwareMinor = value; }
  uint16_t GetFirmwareRev() const { return firmwareRev; }
  void SetFirmwareRev(uint16_t value) { firmwareRev = value; }

  const StringList &GetDemoServerList() const { return demoServerList; }
  void SetDemoServerList(const StringList &value) { demoServerList = value; }
  const std::string &GetShutdownVerb() const { return shutdownVerb; }
  void SetShutdownVerb(const std::string &value) { shutdownVerb = value; }
  uint8_t GetPowerOffDelay() const { return powerOffDelay; }
  void SetPowerOffDelay(uint8_t value) { powerOffDelay = value; }
  uint8_t GetPowerOnDelay() const { return powerOnDelay; }
  void SetPowerOnDelay(uint8_t value) { powerOnDelay = value; }
  const std::string &GetDateVerb() const { return dateVerb; }
  void SetDateVerb(const std::string &value) { dateVerb = value; }
  // dateVerb with "{yyyy}", "{yy}", "{mm}", "{dd}", "{HH}", "{hh}" (12-hour clock), "{MM}"
  // and "{SS}" filled from the given UTC time.
  std::string GetDateVerbGMT(int year, int month, int day, int hour, int minute, int second) const;

  const Tidings::EventSettings &GetShutdownEventSettings() const { return shutdownEvent; }
  void SetShutdownEventSettings(const Tidings::EventSettings &value) { shutdownEvent = value; }
  uint32_t GetShutdownDelay() const { return shutdownDelay; }
  void SetShutdownDelay(uint32_t value) { shutdownDelay = value; }
  const Tidings::EventSettings &GetFCCIncomingMessageEventSettings() const {
    return FCCIncomingMessageEvent;
  }
  void SetFCCIncomingMessageEventSettings(const Tidings::EventSettings &value) {
    FCCIncomingMessageEvent = value;
  }
  const Tidings::EventSettings &GetFCCOutgoingMessageEventSettings() const {
    return FCCOutgoingMessageEvent;
  }
  void SetFCCOutgoingMessageEventSettings(const Tidings::EventSettings &value) {
    FCCOutgoingMessageEvent = value;
  }
  const Tidings::EventSettings &GetCommandCompleteEventSettings() const {
    return commandCompleteEvent;
  }
  void SetCommandCompleteEventSettings(const Tidings::EventSettings &value) {
    commandCompleteEvent = value;
  }
  const Tidings::EventSettings &GetGpsSampleEventSettings() const { return gpsSampleEvent; }
  void SetGpsSampleEventSettings(const Tidings::EventSettings &value) { gpsSampleEvent = value; }
  const NewFileEventList &GetNewFileAvailableEventSettings() const { return newFileAvailableEvent; }
  void SetNewFileAvailableEventSettings(const NewFileEventList &value) {
    newFileAvailableEvent = value;
  }
  const Tidings::EventSettings &GetTelemetryChangedEventSettings() const {
    return telemetryChangedEvent;
  }
  void SetTelemetryChangedEventSettings(const Tidings::EventSettings &value) {
    telemetryChangedEvent = value;
  }
  const Tidings::EventSettings &GetAddressedMessageEventSettings() const {
    return addressableMessageEvent;
  }
  void SetAddressedMessageEventSettings(const Tidings::EventSettings &value) {
    addressableMessageEvent = value;
  }
  const Tidings::EventSettings &GetAlarmReportEventSettings() const { return alarmReportEvent; }
  void SetAlarmReportEventSettings(const Tidings::EventSettings &value) {
    alarmReportEvent = value;
  }
  const Tidings::EventSettings &GetSystemGPSOfflineSettings() const {
    return systemGPSOfflineEvent;
  }
  void SetSystemGPSOfflineSettings(const Tidings::EventSettings &value) {
    systemGPSOfflineEvent = value;
  }
  const Tidings::EventSettings &GetSystemGPSOnlineSettings() const { return systemGPSOnlineEvent; }
  void SetSystemGPSOnlineSettings(const Tidings::EventSettings &value) {
    systemGPSOnlineEvent = value;
  }
  const Tidings::EventSettings &GetHostGPSEventSettings() const { return hostGPSEvent; }
  void SetHostGPSEventSettings(const Tidings::EventSettings &value) { hostGPSEvent = value; }

  uint32_t GetMaxCommandOutput() const { return maxCommandOutput; }
  // std::invalid_argument below 1000 bytes; a file may hold less and is used as it is.
  void SetMaxCommandOutput(uint32_t value);
  std::string GetTarProcessingCommand() const { return tarProcessingCommand; }
  void SetTarProcessingCommand(const std::string &value) { tarProcessingCommand = value; }
  uint32_t GetMaxConsoleOutputBlocks() const { return maxConsoleOutputBlocks; }
  void SetMaxConsoleOutputBlocks(uint32_t value) { maxConsoleOutputBlocks = value; }

  const Tidings::EventTransceiverSettings &GetEventTransceiverSettings() const {
    return etSettings;
  }
  void SetEventTransceiverSettings(const Tidings::EventTransceiverSettings &value) {
    etSettings = value;
  }
  const Tidings::RegistrarClientSettings &GetRegistrarClientSettings() const { return rcSettings; }
  void SetRegistrarClientSettings(const Tidings::RegistrarClientSettings &value) {
    rcSettings = value;
  }

  bool GetDistributeGPS() const { return distributeGPS; }
  void SetDistributeGPS(bool value) { distributeGPS = value; }
  const SetParamInfoList &GetSetParamInfoList() const { return setParamInfoList; }
  void SetSetParamInfoList(const SetParamInfoList &value) { setParamInfoList = value; }
  bool GetEnableNakWithDescription() const { return enableNakWithDescription; }
  void SetEnableNakWithDescription(bool value) { enableNakWithDescription = value; }
  // The deadline of each call to a payload program or a demonstration sensor.
  uint32_t GetPeerCallTimeoutMs() const { return peerCallTimeoutMs; }
  void SetPeerCallTimeoutMs(uint32_t value) { peerCallTimeoutMs = value; }

  // One line: the fields the operators look at (event transports and limits left out).
  std::ostream &ToStream(std::ostream &stream) const;

private:
  friend class boost::serialization::access;
  template <class Archive> void serialize(Archive &archive, const unsigned int version);

  std::string description = "Sensor mgmt computer";
  uint16_t deviceType = 0x88;
  std::string serialNum = "000000";
  uint32_t pollingRate = 15;
  bool wantTelemetry = false;
  bool wantPowerNotification = true;
  bool wantEvents = false;
  bool wantEchoedAcks = false;
  uint8_t firmwareMajor = 1;
  uint8_t firmwareMinor = 0;
  uint16_t firmwareRev = 3;
  StringList demoServerList{"Example #1"};
  std::string shutdownVerb = "sudo -n shutdown -h now";
  uint8_t powerOffDelay = 60;
  uint8_t powerOnDelay = 0;
  std::string dateVerb;
  Tidings::EventSettings shutdownEvent;
  uint32_t shutdownDelay = 5;
  Tidings::EventSettings FCCIncomingMessageEvent;
  Tidings::EventSettings FCCOutgoingMessageEvent;
  Tidings::EventSettings commandCompleteEvent;
  Tidings::EventSettings gpsSampleEvent;
  NewFileEventList newFileAvailableEvent;
  Tidings::EventSettings telemetryChangedEvent;
  Tidings::EventSettings addressableMessageEvent;
  Tidings::EventSettings alarmReportEvent;
  Tidings::EventSettings systemGPSOfflineEvent;
  Tidings::EventSettings systemGPSOnlineEvent;
  Tidings::EventSettings hostGPSEvent;
  uint32_t maxCommandOutput = 100000;
  std::string tarProcessingCommand = "PyldRunTarCmd";
  uint32_t maxConsoleOutputBlocks = 4;
  Tidings::EventTransceiverSettings etSettings;
  Tidings::RegistrarClientSettings rcSettings;
  bool distributeGPS = false;
  SetParamInfoList setParamInfoList;
  bool enableNakWithDescription = true;
  // A hung peer holds the board link's thread at most this long (the ORB's own default).
  uint32_t peerCallTimeoutMs = 10000;
};

std::ostream &operator<<(std::ostream &stream, const HostlinkController_Config &config);

// Members each version of the file lacks keep their defaults; versions 1 and 2 began with a
// board ID and address that no longer mean anything.
template <class Archive>
void HostlinkController_Config::serialize(Archive &archive, const unsigned int version) {
  using boost::serialization::make_nvp;
  RefuseNewerVersion<HostlinkController_Config>(version, 8);
  if (version <= 2) {
    uint8_t boardID = 0;
    uint16_t boardAddress = 0;
    archive &make_nvp("boardID", boardID);
    archive &make_nvp("boardAddress", boardAddress);
  }
  archive &make_nvp("description", description);
  archive &make_nvp("deviceType", deviceType);
  archive &make_nvp("serialNum", serialNum);
  archive &make_nvp("pollingRate", pollingRate);
  archive &make_nvp("wantTelemetry", wantTelemetry);
  archive &make_nvp("wantPowerNotification", wantPowerNotification);
  archive &make_nvp("wantEvents", wantEvents);
  archive &make_nvp("wantEchoedAcks", wantEchoedAcks);
  archive &make_nvp("firmwareMajor", firmwareMajor);
  archive &make_nvp("firmwareMinor", firmwareMinor);
  archive &make_nvp("firmwareRev", firmwareRev);
  archive &make_nvp("demoServerList", demoServerList);
  archive &make_nvp("shutdownVerb", shutdownVerb);
  archive &make_nvp("powerOffDelay", powerOffDelay);
  archive &make_nvp("powerOnDelay", powerOnDelay);
  archive &make_nvp("dateVerb", dateVerb);
  archive &make_nvp("shutdownEvent", shutdownEvent);
  archive &make_nvp("shutdownDelay", shutdownDelay);
  archive &make_nvp("FCCIncomingMessageEvent", FCCIncomingMessageEvent);
  archive &make_nvp("FCCOutgoingMessageEvent", FCCOutgoingMessageEvent);
  archive &make_nvp("commandCompleteEvent", commandCompleteEvent);
  archive &make_nvp("gpsSampleEvent", gpsSampleEvent);
  archive &make_nvp("newFileAvailableEvent", newFileAvailableEvent);
  archive &make_nvp("telemetryChangedEvent", telemetryChangedEvent);
  if (version >= 2)
    archive &make_nvp("addressableMessageEvent", addressableMessageEvent);
  if (version >= 6)
    archive &make_nvp("alarmReportEvent", alarmReportEvent);
  if (version >= 5) {
    archive &make_nvp("systemGPSOfflineEvent", systemGPSOfflineEvent);
    archive &make_nvp("systemGPSOnlineEvent", systemGPSOnlineEvent);
    archive &make_nvp("hostGPSEvent", hostGPSEvent);
  }
  archive &make_nvp("maxCommandOutput", maxCommandOutput);
  archive &make_nvp("tarProcessingCommand", tarProcessingCommand);
  archive &make_nvp("maxConsoleOutputBlocks", maxConsoleOutputBlocks);
  archive &make_nvp("etSettings", etSettings);
  archive &make_nvp("rcSettings", rcSettings);
  archive &make_nvp("distributeGPS", distributeGPS);
  if (version >= 4)
    archive &make_nvp("setParamInfoList", setParamInfoList);
  if (version >= 7)
    archive &make_nvp("enableNakWithDescription", enableNakWithDescription);
  if (version >= 8)
    archive &make_nvp("peerCallTimeoutMs", peerCallTimeoutMs);
}

} // namespace Brinewright::Hostlink

BOOST_CLASS_VERSION(Brinewright::Hostlink::SetParamInfo, 1)
BOOST_CLASS_VERSION(Brinewright::Hostlink::HostlinkController_Config, 8)
