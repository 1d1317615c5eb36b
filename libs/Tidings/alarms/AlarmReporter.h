#pragma once

#include "Tidings/alarms/AlarmMessage.h"
#include "Tidings/alarms/AlarmSettings.h"
#include "Tidings/registry/RegistrarClient.h"
#include "Tidings/transport/EventTransceiver.h"

#include "TarvoFramework/broker/BwtTarvoIObjectBroker.h"
#include "TarvoFramework/logging/Logger.h"

#include <boost/multiprecision/cpp_int.hpp>
#include <boost/shared_ptr.hpp>
#include <functional>
#include <map>
#include <string>
#include <sys/time.h>

namespace Brinewright {
namespace Tidings {

// Publishes a program's alarms as AlarmMessage events stamped with its board
// address, a position and a time, and keeps the traffic small: a standing
// alarm (set or clear) is sent only when its state changes, a one-time alarm
// or event at most once per configured interval. A report counts as sent only
// once its publication has succeeded, so a failed one is tried again by the
// next report of the same alarm.
//
// The reporter takes no lock: its owner calls it from one thread at a time.
class AlarmReporter {
public:
  // ((reporter type id x 2^32) + board address) x 2^32 + alarm number.
  typedef boost::multiprecision::cpp_int UniqueId;
  // The time of day; replaceable so that intervals can be tested.
  typedef std::function<timeval()> Clock;

  // Reads the interval from the reporter settings now; std::invalid_argument
  // when it does not fit 32-bit seconds. The event settings, reporter type id
  // and name are read at every report.
  AlarmReporter(boost::shared_ptr<RegistrarClient> registrarClient, AlarmSettings &settings,
                EventTransceiver &transceiver, TarvoFramework::IObjectBroker &broker,
                TarvoFramework::Logger &logger, Clock clock = SystemClock);
  AlarmReporter(const AlarmReporter &) = delete;
  AlarmReporter &operator=(const AlarmReporter &) = delete;

  // Without a position, latitude and longitude are 0.0; without a time, the
  // current time stamps the report.
  void SetAlarm(double latitude, double longitude, const timeval &time, int alarmNumber,
                const std::string &text);
  void SetAlarm(const timeval &time, int alarmNumber, const std::string &text);
  void SetAlarm(int alarmNumber, const std::string &text);
  void ReportAlarm(double latitude, double longitude, const timeval &time, int alarmNumber,
                   const std::string &text);
  void ReportAlarm(const timeval &time, int alarmNumber, const std::string &text);
  void ReportAlarm(int alarmNumber, const std::string &text);
  void ReportEvent(double latitude, double longitude, const timeval &time, int alarmNumber,
                   const std::string &text);
  void ReportEvent(const timeval &time, int alarmNumber, const std::string &text);
  void ReportEvent(int alarmNumber, const std::string &text);
  void ClearAlarm(double latitude, double longitude, const timeval &time, int alarmNumber);
  void ClearAlarm(const timeval &time, int alarmNumber);
  void ClearAlarm(int alarmNumber);

  // The operation of the kind; a clear drops the text, an unknown kind does nothing.
  void sendAlarmWithType(alarmTypes kind, double latitude, double longitude, const timeval &time,
                         int alarmNumber, const std::string &text);
  void sendAlarmWithType(alarmTypes kind, double latitude, double longitude, int alarmNumber,
                         const std::string &text);
  void sendAlarmWithType(alarmTypes kind, const timeval &time, int alarmNumber,
                         const std::string &text);
  void sendAlarmWithType(alarmTypes kind, int alarmNumber, const std::string &text);

  // Builds, checks and transmits one report; errors of the registry client,
  // the event and the transceiver reach the caller.
  void CreateAndSendAlarmMessage(double latitude, double longitude, const timeval &time,
                                 alarmTypes kind, int alarmNumber, const std::string &text);
  // Whether a report would be sent now. Asking remembers nothing.
  bool CheckAlarm(int kind, int reporterTypeId, int boardAddress, int alarmNumber);
  bool CheckSetAlarmsForUniqueId(const UniqueId &id, bool state);
  bool CheckOneTimeAlarmsForUniqueId(const UniqueId &id);
  static UniqueId GetUniqueId(int reporterTypeId, int boardAddress, int alarmNumber);

  static timeval SystemClock();

private:
  bool CheckAlarm(int kind, const UniqueId &id, const timeval &now);
  bool CheckOneTimeAlarmsForUniqueId(const UniqueId &id, const timeval &now);
  // Counts a transmitted report.
  void Remember(int kind, const UniqueId &id, const timeval &now);
  void Log(TarvoFramework::Logger::LogType type, const std::string &text);

  TarvoFramework::IObjectBroker &broker;
  EventTransceiver &transceiver;
  boost::shared_ptr<RegistrarClient> registrarClient;
  AlarmSettings &settings;
  TarvoFramework::Logger &logger;
  // The last set/clear state sent per identity (true: set).
  std::map<UniqueId, bool> setAlarmStates;
  // Seconds 0: no limit.
  timeval minTimeBetweenOneTimeAlarms{};
  // When the last one-time report of each identity was let through.
  std::map<UniqueId, timeval> oneTimeAlarmTimes;
  Clock clock;
};

} // namespace Tidings
} // namespace Brinewright
