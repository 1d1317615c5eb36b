#include "HostlinkLib/controllers/HostlinkController_Config.h"

#include "HostlinkLib/slave/PayloadAddressableMessageServiceSettings.h"

#include "TarvoFramework/values/TextUtilities.h"

#include <iomanip>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace Brinewright::Hostlink {

namespace {

const char *const domain = "Brinewright-Pelm";

const char *Flag(bool value) {
  return value ? "true" : "false";
}

std::string Padded(int value, int width) {
  std::ostringstream text;
  text << std::setfill('0') << std::setw(width) << value;
  return text.str();
}

HostlinkController_Config::SetParamInfoList DefaultSetParamInfoList() {
  return {
      {0x100, "PL1", "Payload1", "BOOLEAN"},
      {0x200, "PL2", "Payload2", "BOOLEAN"},
      {0x300, "SubPL", "SubPayload", "BOOLEAN"},
      {0x400, "iPIB", "BOOLEAN"},
      {0x401, "AIS", "BOOLEAN"},
      {0x402, "Weather", "BOOLEAN"},
      {0x403, "Water", "BOOLEAN"},
      {32, "Bubble", "BOOLEAN"},
      {33, "Sub", "BOOLEAN"},
      {15, "InvalidGPSCount", "UINT8"},
      {48, "PIDNav", "BOOLEAN"},
      {49, "PGain", "INT16"},
      {50, "IGain", "INT16"},
      {51, "ISatLimit", "UINT16"},
      {253, "CamCtrl", "BOOLEAN"},
      {251, "FTReset", "BOOLEAN"},
      {20, "SBDAlwaysOn", "BOOLEAN"},
      {21, "SBDDefaultOn", "BOOLEAN"},
      {22, "XBEEPANID", "UINT16"},
      {23, "XBEECHANNEL", "UINT8"},
      {24, "ENUMDELAY", "UINT16"},
      {25, "FASTMB", "BOOLEAN"},
      {0x500, "PL3", "Payload3", "BOOLEAN"},
      {0x700, "PEP", "BOOLEAN"},
      {0x410, "iPIBRESET", "BOOLEAN"},
      {25, "MAGDEC", "INT8"},
      {80, "ModemOffRequiredPort", "UINT8"},
      {81, "ModemOffRequiredAddress", "UINT16"},
      {82, "ModemPower", "BOOLEAN"},
      {83, "ModemPowerAtBoot", "BOOLEAN"},
      {65, "GPSAltitudeFilter", "BOOLEAN"},
  };
}

} // namespace

void ReplaceAll(std::string &text, const std::string &replacement, const std::string &pattern) {
  if (pattern.empty())
    return;
  for (std::string::size_type at = text.find(pattern); at != std::string::npos;
       at = text.find(pattern, at + replacement.size()))
    text.replace(at, pattern.size(), replacement);
}

SetParamInfo::SetParamInfo(uint16_t paramID, const std::string &name, const std::string &paramType)
    : paramID(paramID), paramNames{name}, paramType(paramType) {}

SetParamInfo::SetParamInfo(uint16_t paramID, const std::string &name, const std::string &secondName,
                           const std::string &paramType)
    : paramID(paramID), paramNames{name, secondName}, paramType(paramType) {}

bool SetParamInfo::operator==(const SetParamInfo &other) const {
  return paramID == other.paramID && paramNames == other.paramNames && paramType == other.paramType;
}

std::ostream &operator<<(std::ostream &stream, const SetParamInfo &info) {
  stream << "{ 0x" << TarvoFramework::HexText(info.paramID, 4) << " ";
  const char *separator = "";
  for (const std::string &name : info.paramNames) {
    stream << separator << name;
    separator = ", ";
  }
  return stream << " " << info.paramType << " }";
}

HostlinkController_Config::HostlinkController_Config()
    : shutdownEvent("Shutdown", "EventBase", domain),
      FCCIncomingMessageEvent("FCCIncomingMessage", "FCCMessageEvent", domain),
      FCCOutgoingMessageEvent("FCCOutgoingMessage", "FCCMessageEvent", domain),
      commandCompleteEvent("CommandComplete", "SendCommandCompleteEvent", domain),
      gpsSampleEvent("GPSSample", "GPSSample", domain),
      newFileAvailableEvent{
          {Tidings::EventSettings("PyldNewFileAvailable", "DataSetEvent", domain), 0}},
      telemetryChangedEvent("TelemetryChangedEvent", "TelemetryChangedEvent", domain),
      // The names the addressed-message service sends under, so that addressed packets
      // reach the board link with the default settings.
      addressableMessageEvent(PayloadAddressableMessageServiceSettings::defaultMessageName,
                              PayloadAddressableMessageServiceSettings::defaultTypeName,
                              PayloadAddressableMessageServiceSettings::defaultDomainName),
      alarmReportEvent("AlarmMessage", "AlarmMessageEvent", domain),
      systemGPSOfflineEvent("SystemGPSOffline", "EventBase", domain),
      systemGPSOnlineEvent("SystemGPSOnline", "EventBase", domain),
      // It carries a GPS sample, and GPS listeners take only that type.
      hostGPSEvent("HostGPSSample", "GPSSample", domain),
      setParamInfoList(DefaultSetParamInfoList()) {}

bool HostlinkController_Config::operator==(const HostlinkController_Config &other) const {
  return description == other.description && deviceType == other.deviceType &&
         serialNum == other.serialNum && pollingRate == other.pollingRate &&
         wantTelemetry == other.wantTelemetry &&
         wantPowerNotification == other.wantPowerNotification && wantEvents == other.wantEvents &&
         wantEchoedAcks == other.wantEchoedAcks && firmwareMajor == other.firmwareMajor &&
         firmwareMinor == other.firmwareMinor && firmwareRev == other.firmwareRev &&
         demoServerList == other.demoServerList && shutdownVerb == other.shutdownVerb &&
         powerOffDelay == other.powerOffDelay && powerOnDelay == other.powerOnDelay &&
         dateVerb == other.dateVerb && shutdownEvent == other.shutdownEvent &&
         shutdownDelay == other.shutdownDelay &&
         FCCIncomingMessageEvent == other.FCCIncomingMessageEvent &&
         FCCOutgoingMessageEvent == other.FCCOutgoingMessageEvent &&
         commandCompleteEvent == other.commandCompleteEvent &&
         gpsSampleEvent == other.gpsSampleEvent &&
         newFileAvailableEvent == other.newFileAvailableEvent &&
         telemetryChangedEvent == other.telemetryChangedEvent &&
         addressableMessageEvent == other.addressableMessageEvent &&
         alarmReportEvent == other.alarmReportEvent &&
         systemGPSOfflineEvent == other.systemGPSOfflineEvent &&
         systemGPSOnlineEvent == other.systemGPSOnlineEvent && hostGPSEvent == other.hostGPSEvent &&
         maxCommandOutput == other.maxCommandOutput &&
         tarProcessingCommand == other.tarProcessingCommand &&
         maxConsoleOutputBlocks == other.maxConsoleOutputBlocks && etSettings == other.etSettings &&
         rcSettings == other.rcSettings && distributeGPS == other.distributeGPS &&
         setParamInfoList == other.setParamInfoList &&
         enableNakWithDescription == other.enableNakWithDescription &&
         peerCallTimeoutMs == other.peerCallTimeoutMs;
}

void HostlinkController_Config::SetMaxCommandOutput(uint32_t value) {
  if (value < 1000)
    throw std::invalid_argument("Maximum command output must be at least 1000 bytes");
  maxCommandOutput = value;
}

std::string HostlinkController_Config::GetDateVerbGMT(int year, int month, int day, int hour,
                                                      int minute, int second) const {
  const int hour12 = (hour == 0 || hour == 12) ? 12 : hour % 12;
  std::string verb = dateVerb;
  ReplaceAll(verb, Padded(year, 4), "{yyyy}");
  ReplaceAll(verb, Padded(year % 100, 2), "{yy}");
  ReplaceAll(verb, Padded(month, 2), "{mm}");
  ReplaceAll(verb, Padded(day, 2), "{dd}");
  ReplaceAll(verb, Padded(hour, 2), "{HH}");
  ReplaceAll(verb, Padded(hour12, 2), "{hh}");
  ReplaceAll(verb, Padded(minute, 2), "{MM}");
  ReplaceAll(verb, Padded(second, 2), "{SS}");
  return verb;
}

std::ostream &HostlinkController_Config::ToStream(std::ostream &stream) const {
  stream << " description = '" << description << "'"
         << " deviceType = 0x" << TarvoFramework::HexText(deviceType, 4) << " serialNum = '"
         << serialNum << "'"
         << " pollingRate = " << pollingRate << " wantTelemetry = " << Flag(wantTelemetry)
         << " wantPowerNotification = " << Flag(wantPowerNotification)
         << " wantEvents = " << Flag(wantEvents) << " wantEchoedAcks = " << Flag(wantEchoedAcks)
         << " firmwareMajor = " << unsigned(firmwareMajor)
         << " firmwareMinor = " << unsigned(firmwareMinor) << " firmwareRev = " << firmwareRev
         << " demoServerList = {";
  for (const std::string &name : demoServerList)
    stream << " '" << name << "'";
  stream << " }"
         << " shutdownVerb = '" << shutdownVerb << "'"
         << " powerOffDelay = " << unsigned(powerOffDelay)
         << " powerOnDelay = " << unsigned(powerOnDelay) << " dateVerb = '" << dateVerb << "'"
         << " shutdownEvent = " << shutdownEvent << " shutdownDelay = " << shutdownDelay
         << " commandCompleteEvent = " << commandCompleteEvent
         << " gpsSampleEvent = " << gpsSampleEvent << " newFileAvailableEvent = {";
  for (const auto &entry : newFileAvailableEvent)
    stream << " { { " << entry.first << " }, " << entry.second << " }";
  stream << " }"
         << " telemetryChangedEvent = " << telemetryChangedEvent
         << " addressedMessageEvent = " << addressableMessageEvent
         << " alarmReportEvent = " << alarmReportEvent << " etSettings = { " << etSettings << " }"
         << " rcSettings = { " << rcSettings << " }"
         << " distributeGPS = " << Flag(distributeGPS) << " setParamInfoList = {";
  for (const SetParamInfo &info : setParamInfoList)
    stream << " " << info;
  return stream << " }"
                << " enableNakWithDescription=" << Flag(enableNakWithDescription)
                << " peerCallTimeoutMs=" << peerCallTimeoutMs;
}

std::ostream &operator<<(std::ostream &stream, const HostlinkController_Config &config) {
  return config.ToStream(stream);
}

} // namespace Brinewright::Hostlink
