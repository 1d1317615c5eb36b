#include "HostlinkLib/controllers/AlarmSubsystem.h"

#include "HostlinkLib/codec/Level2Records.h"
#include "HostlinkLib/codec/PPSByteStream.h"
#include "HostlinkLib/controllers/HostlinkController_Config.h"

#include "Tidings/alarms/AlarmMessage.h"
#include "Tidings/events/TelemetryEventBase.h"

#include "TarvoFramework/logging/Logger.h"

#include <algorithm>
#include <sys/time.h>

namespace Brinewright::Hostlink {

using TarvoFramework::ByteArray;
using TarvoFramework::Logger;
using Tidings::EventTransceiver;
using Tidings::TelemetryEventBase;

namespace {
// An alarm without text or data still reaches the board, with an empty field.
std::string FreeText(const Tidings::AlarmMessage &alarm) {
  return alarm.HasFreeText() ? alarm.GetFreeText() : std::string();
}
ByteArray FreeData(const Tidings::AlarmMessage &alarm) {
  return alarm.HasFreeData() ? *alarm.GetFreeData() : ByteArray();
}
} // namespace

AlarmSubsystem::AlarmSubsystem(EventTransceiver &transceiver, Logger &logger,
                               const HostlinkController_Config &settings,
                               TarvoFramework::IObjectBroker & /*broker*/,
                               Tidings::RegistrarClient & /*registry*/)
    : transceiver(transceiver), logger(logger), settings(settings) {}

void AlarmSubsystem::Initialize() {
  const Tidings::EventSettings &alarms = settings.GetAlarmReportEventSettings();
  transceiver.RegisterEventClassFactory(
      alarms.GetType(), new EventTransceiver::TEventClassFactory<Tidings::AlarmMessage>, true);
  alarmConnection = TarvoFramework::GenericSubscribe(
      transceiver.SignalForEventName(alarms.GetName()),
      [this](EventTransceiver &source, const Tidings::IEventBase &event) {
        HandleAlarmReport(source, event);
      });
}

void AlarmSubsystem::SavePosition(double latitude, double longitude) {
  savedPosition.Note(latitude, longitude);
}

void AlarmSubsystem::HandleAlarmReport(EventTransceiver &, const Tidings::IEventBase &event) {
  const auto &alarm = EventTransceiver::UpcastEventRef<Tidings::AlarmMessage>(
      event, settings.GetAlarmReportEventSettings().GetType(), "AlarmSubsystem::HandleAlarmReport");
  if (!alarm.HasGeneratorAddress()) {
    logger.Write(Logger::LT_WARNING,
                 "HandleAlarmReport: no generator address in received alarm (ignored)");
    return;
  }
  std::time_t time = 0;
  if (alarm.HasGenerationTime()) {
    time = alarm.GetGenerationTime().tv_sec;
  } else {
    timeval now{};
    time = ::gettimeofday(&now, nullptr) == 0 ? now.tv_sec : std::time(nullptr);
  }
  const Tidings::LastPosition::Fix saved = savedPosition.LastOr({});
  double latitude = saved.latitude;
  double longitude = saved.longitude;
  if (alarm.HasGenerationLocation())
    alarm.GetGenerationLocation(latitude, longitude);
  ByteArray report;
  FormatLevel1(alarm.GetGeneratorAddress(), time, latitude, longitude,
               static_cast<std::uint32_t>(alarm.GetReporterTypeId()),
               static_cast<std::uint8_t>(alarm.GetAlarmType()),
               static_cast<std::uint32_t>(alarm.GetEnumerationType()),
               static_cast<std::uint32_t>(alarm.GetNotificationId()), FreeText(alarm),
               FreeData(alarm), report);
  ReportAlarm(alarm.GetGeneratorAddress(), report);
}

void AlarmSubsystem::FormatLevel1(std::uint16_t boardAddress, std::time_t time, double latitude,
                                  double longitude, std::uint32_t reporterTypeID,
                                  std::uint8_t alarmType, std::uint32_t enumeratedType,
                                  std::uint32_t notificationID, const std::string &text,
                                  const ByteArray &data, ByteArray &out) {
  FCCMessage::_TELEMETRY_91_ header;
  header.Set(alarmPayloadType, boardAddress, 0, 1, false, 0);
  FCCMessage::_TELEMETRY_91_SAMPLE0_ sample;
  sample.latitude = TelemetryEventBase::ConvertDoublePosToInt(latitude);
  sample.longitude = TelemetryEventBase::ConvertDoublePosToInt(longitude);
  sample.time = static_cast<std::uint32_t>(time);

  PPSByteStream stream;
  stream << header << sample;
  stream.PutInteger(reporterTypeID);
  stream.PutInteger(alarmType);
  stream.PutInteger(notificationID);
  stream.PutInteger(enumeratedType);
  const std::size_t textLength = std::min(text.size(), maxFieldLength);
  stream.PutInteger(static_cast<std::uint8_t>(textLength));
  stream.Put(ByteArray(text.data(), textLength));
  const std::size_t dataLength = std::min(data.size(), maxFieldLength);
  stream.PutInteger(static_cast<std::uint8_t>(dataLength));
  stream.Put(ByteArray(data.begin(), data.begin() + static_cast<long>(dataLength)));
  out = stream.AsBytes();
}

void AlarmSubsystem::FormatLevel1(std::uint16_t boardAddress, std::uint32_t reporterTypeID,
                                  std::uint8_t alarmType, std::uint32_t enumeratedType,
                                  std::uint32_t notificationID, const std::string &text,
                                  const ByteArray &data, ByteArray &out) {
  const Tidings::LastPosition::Fix saved = savedPosition.LastOr({});
  FormatLevel1(boardAddress, std::time(nullptr), saved.latitude, saved.longitude, reporterTypeID,
               alarmType, enumeratedType, notificationID, text, data, out);
}

} // namespace Brinewright::Hostlink
