#include "Tidings/alarms/AlarmReporter.h"

#include "TarvoFramework/values/ByteArray.h"

#include <cstdint>
#include <limits>
#include <stdexcept>

namespace Brinewright {
namespace Tidings {

using TarvoFramework::Logger;

namespace {

// The largest interval whose seconds fit a signed 32-bit value.
const unsigned maxMinutes = std::numeric_limits<std::int32_t>::max() / 60;

} // namespace

timeval AlarmReporter::SystemClock() {
  timeval now{};
  gettimeofday(&now, nullptr);
  return now;
}

AlarmReporter::AlarmReporter(boost::shared_ptr<RegistrarClient> registrarClient,
                             AlarmSettings &settings, EventTransceiver &transceiver,
                             TarvoFramework::IObjectBroker &broker, Logger &logger, Clock clock)
    : broker(broker), transceiver(transceiver), registrarClient(std::move(registrarClient)),
      settings(settings), logger(logger), clock(std::move(clock)) {
  if (!this->registrarClient)
    throw std::invalid_argument("AlarmReporter: a registry client is required");
  // An alarm is a record of what happened, with its time.
  transceiver.KeepAfterRestart(settings.GetEventSettings());
  const unsigned minutes = settings.GetAlarmReporterSettings().GetMinTime();
  if (minutes > maxMinutes)
    throw std::invalid_argument("AlarmReporter: minTimeBetweenOneTimeAlarmsMinutes " +
                                std::to_string(minutes) + " is above the largest supported " +
                                std::to_string(maxMinutes));
  Log(Logger::LT_DEBUG,
      "(Alarm) Time between one time alarms: " + std::to_string(minutes) + " minutes");
  minTimeBetweenOneTimeAlarms.tv_sec = static_cast<time_t>(minutes) * 60;
  minTimeBetweenOneTimeAlarms.tv_usec = 0;
}

void AlarmReporter::Log(Logger::LogType type, const std::string &text) {
  Logger::Locked locked(logger);
  locked->Write(type, text.c_str());
}

void AlarmReporter::SetAlarm(double latitude, double longitude, const timeval &time,
                             int alarmNumber, const std::string &text) {
  CreateAndSendAlarmMessage(latitude, longitude, time, AT_SET_ALARM, alarmNumber, text);
}

void AlarmReporter::SetAlarm(const timeval &time, int alarmNumber, const std::string &text) {
  SetAlarm(0.0, 0.0, time, alarmNumber, text);
}

void AlarmReporter::SetAlarm(int alarmNumber, const std::string &text) {
  SetAlarm(0.0, 0.0, clock(), alarmNumber, text);
}

void AlarmReporter::ReportAlarm(double latitude, double longitude, const timeval &time,
                                int alarmNumber, const std::string &text) {
  CreateAndSendAlarmMessage(latitude, longitude, time, AT_REPORT_ALARM, alarmNumber, text);
}

void AlarmReporter::ReportAlarm(const timeval &time, int alarmNumber, const std::string &text) {
  ReportAlarm(0.0, 0.0, time, alarmNumber, text);
}

void AlarmReporter::ReportAlarm(int alarmNumber, const std::string &text) {
  ReportAlarm(0.0, 0.0, clock(), alarmNumber, text);
}

void AlarmReporter::ReportEvent(double latitude, double longitude, const timeval &time,
                                int alarmNumber, const std::string &text) {
  CreateAndSendAlarmMessage(latitude, longitude, time, AT_REPORT_EVENT, alarmNumber, text);
}

void AlarmReporter::ReportEvent(const timeval &time, int alarmNumber, const std::string &text) {
  ReportEvent(0.0, 0.0, time, alarmNumber, text);
}

void AlarmReporter::ReportEvent(int alarmNumber, const std::string &text) {
  ReportEvent(0.0, 0.0, clock(), alarmNumber, text);
}

void AlarmReporter::ClearAlarm(double latitude, double longitude, const timeval &time,
                               int alarmNumber) {
  CreateAndSendAlarmMessage(latitude, longitude, time, AT_CLEAR_ALARM, alarmNumber, "");
}

void AlarmReporter::ClearAlarm(const timeval &time, int alarmNumber) {
  ClearAlarm(0.0, 0.0, time, alarmNumber);
}

void AlarmReporter::ClearAlarm(int alarmNumber) {
  ClearAlarm(0.0, 0.0, clock(), alarmNumber);
}

void AlarmReporter::sendAlarmWithType(alarmTypes kind, double latitude, double longitude,
                                      const timeval &time, int alarmNumber,
                                      const std::string &text) {
  switch (kind) {
  case AT_CLEAR_ALARM:
    ClearAlarm(latitude, longitude, time, alarmNumber);
    break;
  case AT_SET_ALARM:
    SetAlarm(latitude, longitude, time, alarmNumber, text);
    break;
  case AT_REPORT_ALARM:
    ReportAlarm(latitude, longitude, time, alarmNumber, text);
    break;
  case AT_REPORT_EVENT:
    ReportEvent(latitude, longitude, time, alarmNumber, text);
    break;
  }
}

void AlarmReporter::sendAlarmWithType(alarmTypes kind, double latitude, double longitude,
                                      int alarmNumber, const std::string &text) {
  sendAlarmWithType(kind, latitude, longitude, clock(), alarmNumber, text);
}

void AlarmReporter::sendAlarmWithType(alarmTypes kind, const timeval &time, int alarmNumber,
                                      const std::string &text) {
  sendAlarmWithType(kind, 0.0, 0.0, time, alarmNumber, text);
}

void AlarmReporter::sendAlarmWithType(alarmTypes kind, int alarmNumber, const std::string &text) {
  sendAlarmWithType(kind, 0.0, 0.0, clock(), alarmNumber, text);
}

void AlarmReporter::CreateAndSendAlarmMessage(double latitude, double longitude,
                                              const timeval &time, alarmTypes kind, int alarmNumber,
                                              const std::string &text) {
  AlarmMessage message(settings.GetEventSettings(), broker);
  message.SetGeneratorAddress(registrarClient->GetMyBoardAddress());
  message.SetGenerationLocation(latitude, longitude);
  message.SetGenerationTime(time);
  const int boardAddress = registrarClient->GetMyBoardAddress();

  const AlarmReporterSettings &reporter = settings.GetAlarmReporterSettings();
  const int reporterTypeId = reporter.GetReporterTypeId();
  const UniqueId id = GetUniqueId(reporterTypeId, boardAddress, alarmNumber);
  const timeval now = clock();
  if (!CheckAlarm(kind, id, now))
    return;

  const std::string name = reporter.GetReporterName();
  const std::string freeText = text.empty() ? name : name + ": " + text;
  message.SetAlarmMessage(reporterTypeId, kind, boardAddress, alarmNumber, freeText,
                          TarvoFramework::ByteArray());
  transceiver.TransmitEvent(message);
  Remember(kind, id, now);
}

AlarmReporter::UniqueId AlarmReporter::GetUniqueId(int reporterTypeId, int boardAddress,
                                                   int alarmNumber) {
  // Multiplied, not shifted: negative inputs keep their negative value.
  const UniqueId factor = UniqueId(1) << 32;
  return (UniqueId(reporterTypeId) * factor + boardAddress) * factor + alarmNumber;
}

bool AlarmReporter::CheckAlarm(int kind, int reporterTypeId, int boardAddress, int alarmNumber) {
  return CheckAlarm(kind, GetUniqueId(reporterTypeId, boardAddress, alarmNumber), clock());
}

bool AlarmReporter::CheckAlarm(int kind, const UniqueId &id, const timeval &now) {
  switch (kind) {
  case AT_REPORT_ALARM:
  case AT_REPORT_EVENT:
    return CheckOneTimeAlarmsForUniqueId(id, now);
  case AT_SET_ALARM:
    return CheckSetAlarmsForUniqueId(id, true);
  case AT_CLEAR_ALARM:
    return CheckSetAlarmsForUniqueId(id, false);
  default:
    Log(Logger::LT_WARNING, "(Alarm) Unknown alarm type (" + std::to_string(kind) +
                                ").Should be between " + std::to_string(AT_CLEAR_ALARM) + " and " +
                                std::to_string(AT_REPORT_EVENT));
    return false;
  }
}

bool AlarmReporter::CheckSetAlarmsForUniqueId(const UniqueId &id, bool state) {
  const auto remembered = setAlarmStates.find(id);
  if (remembered != setAlarmStates.end() && remembered->second == state) {
    Log(Logger::LT_DEBUG, "Not sending duplicate set/clear alarm " + id.str());
    return false;
  }
  Log(Logger::LT_DEBUG, "Sending set/clear alarm " + id.str());
  return true;
}

bool AlarmReporter::CheckOneTimeAlarmsForUniqueId(const UniqueId &id) {
  return CheckOneTimeAlarmsForUniqueId(id, clock());
}

bool AlarmReporter::CheckOneTimeAlarmsForUniqueId(const UniqueId &id, const timeval &now) {
  const std::int32_t interval = static_cast<std::int32_t>(minTimeBetweenOneTimeAlarms.tv_sec);
  if (interval == 0) {
    Log(Logger::LT_DEBUG, "No time limit. Sending alarm " + id.str());
    return true;
  }
  Log(Logger::LT_DEBUG, "Checking one time alarm (" + id.str() + ")");
  const auto remembered = oneTimeAlarmTimes.find(id);
  if (remembered == oneTimeAlarmTimes.end()) {
    Log(Logger::LT_DEBUG, "First time seeing this alarm");
    return true;
  }
  const std::int32_t nowSeconds = static_cast<std::int32_t>(now.tv_sec);
  const std::int32_t lastSeconds = static_cast<std::int32_t>(remembered->second.tv_sec);
  // In 64 bits, so that clocks far apart cannot wrap the difference.
  const std::int64_t elapsed = static_cast<std::int64_t>(nowSeconds) - lastSeconds;
  Log(Logger::LT_DEBUG, "(Alarm) Checking Time TimeNow (" + std::to_string(nowSeconds) +
                            ") - LastTime (" + std::to_string(lastSeconds) + ") = (" +
                            std::to_string(elapsed) + ") >? " + std::to_string(interval));
  if (elapsed > interval) {
    Log(Logger::LT_DEBUG, "Sending the alarm");
    return true;
  }
  Log(Logger::LT_DEBUG, "Not sending the alarm");
  return false;
}

void AlarmReporter::Remember(int kind, const UniqueId &id, const timeval &now) {
  switch (kind) {
  case AT_REPORT_ALARM:
  case AT_REPORT_EVENT:
    oneTimeAlarmTimes[id] = now;
    break;
  case AT_SET_ALARM:
    setAlarmStates[id] = true;
    break;
  case AT_CLEAR_ALARM:
    setAlarmStates[id] = false;
    break;
  }
}

} // namespace Tidings
} // namespace Brinewright
