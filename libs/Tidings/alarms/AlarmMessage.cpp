/*
 * Keeps the fields of an alarm as tagged properties of the event instead of data members. Setters
 * wrap a value in an EventPropertyValue made with the event's objectBroker and store it under the
 * field's tag; getters and Has methods look up the same tag. SetAlarmMessage fills in all the
 * fields at once, and Describe prints the ones that are present.
 */
#include "Tidings/alarms/AlarmMessage.h"

namespace Brinewright {
namespace Tidings {

using TarvoFramework::ByteArray;

// These strings are both the keys of the properties and the labels Describe prints. Changing one
// changes the lookup and the printed text together, and events that carry the old key are no
// longer matched.
const std::string AlarmMessage::reporterTypeIdTag = "Reporter Type Id";
const std::string AlarmMessage::alarmTypeTag = "Alarm Type";
const std::string AlarmMessage::enumerationTypeTag = "Enumerated Type";
const std::string AlarmMessage::notificationIdTag = "Notification Id";
const std::string AlarmMessage::freeTextLengthTag = "Alarm Message Length";
const std::string AlarmMessage::freeTextTag = "Alarm Message";
const std::string AlarmMessage::freeDataLengthTag = "Alarm Data Length";
const std::string AlarmMessage::freeDataTag = "Alarm Data";

// Returns the copy as an IEventBase pointer, so a holder of the base type can copy the event
// without knowing its class.
boost::shared_ptr<IEventBase> AlarmMessage::Duplicate() const {
  return FreshCopyOf(*this);
}

void AlarmMessage::SetInt(const std::string &tag, int item) {
  EventPropertyValue value(objectBroker);
  value.SetInt32(item);
  SetProperty(tag, value);
}

// Takes both lengths from the very text and data it stores, so they agree. Calling SetFreeText or
// SetFreeData alone leaves the stored length as it was, and the matching length setter must then
// be called too.
void AlarmMessage::SetAlarmMessage(int reporterTypeId, alarmTypes alarmType, int enumerationType,
                                   int notificationId, const std::string &freeText,
                                   const ByteArray &freeData) {
  SetReporterTypeId(reporterTypeId);
  SetAlarmType(static_cast<int>(alarmType));
  SetEnumerationType(enumerationType);
  SetNotificationId(notificationId);
  // The size counts bytes, so text with multi-byte characters has a length above its number of
  // characters.
  SetFreeTextLength(static_cast<int>(freeText.size()));
  SetFreeText(freeText);
  SetFreeDataLength(static_cast<int>(freeData.size()));
  SetFreeData(freeData);
}

// Does not check that the property exists; callers unsure of it ask HasReporterTypeId first, as
// Describe does. The other getters work the same way.
int AlarmMessage::GetReporterTypeId() const {
  return GetProperty(reporterTypeIdTag).GetInt32();
}
bool AlarmMessage::HasReporterTypeId() const {
  return ContainsProperty(reporterTypeIdTag);
}
void AlarmMessage::SetReporterTypeId(const int &id) {
  SetInt(reporterTypeIdTag, id);
}

// Returns the plain integer that was stored, so a caller who wants an alarmTypes value has to cast
// it back.
int AlarmMessage::GetAlarmType() const {
  return GetProperty(alarmTypeTag).GetInt32();
}
bool AlarmMessage::HasAlarmType() const {
  return ContainsProperty(alarmTypeTag);
}
void AlarmMessage::SetAlarmType(const int &type) {
  SetInt(alarmTypeTag, type);
}

int AlarmMessage::GetEnumerationType() const {
  return GetProperty(enumerationTypeTag).GetInt32();
}
bool AlarmMessage::HasEnumerationType() const {
  return ContainsProperty(enumerationTypeTag);
}
void AlarmMessage::SetEnumerationType(const int &type) {
  SetInt(enumerationTypeTag, type);
}

int AlarmMessage::GetNotificationId() const {
  return GetProperty(notificationIdTag).GetInt32();
}
bool AlarmMessage::HasNotificationId() const {
  return ContainsProperty(notificationIdTag);
}
void AlarmMessage::SetNotificationId(const int &id) {
  SetInt(notificationIdTag, id);
}

void AlarmMessage::SetFreeTextLength(const int &length) {
  SetInt(freeTextLengthTag, length);
}

std::string AlarmMessage::GetFreeText() const {
  return GetProperty(freeTextTag).GetString();
}
bool AlarmMessage::HasFreeText() const {
  return ContainsProperty(freeTextTag);
}
void AlarmMessage::SetFreeText(const std::string &text) {
  EventPropertyValue value(objectBroker);
  value.SetString(text);
  SetProperty(freeTextTag, value);
}

void AlarmMessage::SetFreeDataLength(const int &length) {
  SetInt(freeDataLengthTag, length);
}

boost::shared_ptr<ByteArray> AlarmMessage::GetFreeData() const {
  return GetProperty(freeDataTag).GetByteArray();
}
bool AlarmMessage::HasFreeData() const {
  return ContainsProperty(freeDataTag);
}
void AlarmMessage::SetFreeData(const ByteArray &data) {
  EventPropertyValue value(objectBroker);
  value.SetByteArray(data);
  SetProperty(freeDataTag, value);
}

// Adds to the base class's description only the properties that are set, so a partly filled event
// can be printed too. The two stored length properties are not shown.
std::ostream &AlarmMessage::Describe(std::ostream &stream) const {
  TelemetryEventBase::Describe(stream);
  if (HasReporterTypeId())
    stream << " " << reporterTypeIdTag << " = " << GetReporterTypeId();
  if (HasAlarmType())
    stream << " " << alarmTypeTag << " = " << GetAlarmType();
  if (HasEnumerationType())
    stream << " " << enumerationTypeTag << " = " << GetEnumerationType();
  if (HasNotificationId())
    stream << " " << notificationIdTag << " = " << GetNotificationId();
  if (HasFreeText())
    stream << " " << freeTextTag << " = " << GetFreeText();
  // Prints the size of the data, not its bytes. The number is taken from the array itself, not
  // from the stored length.
  if (HasFreeData())
    stream << " Has " << freeDataTag << " of length " << GetFreeData()->size();
  return stream;
}

} // namespace Tidings
} // namespace Brinewright
