#pragma once

#include "Tidings/events/TelemetryEventBase.h"

#include <boost/shared_ptr.hpp>
#include <string>

namespace Brinewright {

// What an alarm report says; travels as the INT32 "Alarm Type".
enum alarmTypes {
  AT_CLEAR_ALARM = 0,  // a standing alarm has cleared
  AT_SET_ALARM = 1,    // a standing alarm is set
  AT_REPORT_ALARM = 2, // a one-time alarm
  AT_REPORT_EVENT = 3  // a one-time event
};

namespace Tidings {

// One alarm or noteworthy event from a program to the board link, which turns
// it into an alarm report; the telemetry items say who reported it, when and where.
class AlarmMessage : public TelemetryEventBase {
public:
  static const std::string reporterTypeIdTag;
  static const std::string alarmTypeTag;
  static const std::string enumerationTypeTag;
  static const std::string notificationIdTag;
  static const std::string freeTextLengthTag;
  static const std::string freeTextTag;
  static const std::string freeDataLengthTag;
  static const std::string freeDataTag;

  using TelemetryEventBase::TelemetryEventBase;
  AlarmMessage(const AlarmMessage &other) = default;

  using TelemetryEventBase::Describe;
  // The telemetry description, then " Reporter Type Id = 5" and so on for each
  // item present, and " Has Alarm Data of length N"; the lengths are not shown.
  std::ostream &Describe(std::ostream &stream) const override;
  boost::shared_ptr<IEventBase> Duplicate() const override;

  // Stores all eight items, the lengths counted in bytes.
  void SetAlarmMessage(int reporterTypeId, alarmTypes alarmType, int enumerationType,
                       int notificationId, const std::string &freeText,
                       const TarvoFramework::ByteArray &freeData);

  // Getters throw PropertyNotFound when absent.
  int GetReporterTypeId() const;
  bool HasReporterTypeId() const;
  void SetReporterTypeId(const int &id);
  int GetAlarmType() const;
  bool HasAlarmType() const;
  void SetAlarmType(const int &type);
  // The reporter puts the reporting program's 16-bit board address here.
  int GetEnumerationType() const;
  bool HasEnumerationType() const;
  void SetEnumerationType(const int &type);
  int GetNotificationId() const;
  bool HasNotificationId() const;
  void SetNotificationId(const int &id);
  void SetFreeTextLength(const int &length);
  std::string GetFreeText() const;
  bool HasFreeText() const;
  void SetFreeText(const std::string &text);
  void SetFreeDataLength(const int &length);
  // A new array holding a copy of the bytes.
  boost::shared_ptr<TarvoFramework::ByteArray> GetFreeData() const;
  bool HasFreeData() const;
  void SetFreeData(const TarvoFramework::ByteArray &data);

private:
  void SetInt(const std::string &tag, int item);
};

} // namespace Tidings
} // namespace Brinewright
