#pragma once

#include "Tidings/TidingsFwd.h"
#include "Tidings/server/LastPosition.h"
#include "Tidings/transport/EventTransceiver.h"

#include "TarvoFramework/TarvoFrameworkFwd.h"
#include "TarvoFramework/concurrency/SignalSubscriber.h"
#include "TarvoFramework/values/ByteArray.h"

#include <cstdint>
#include <ctime>
#include <string>

namespace Brinewright::Hostlink {

class HostlinkController_Config;

// Turns the payload programs' alarm events into alarm reports for the board and hands them to
// ReportAlarm. An alarm report, little-endian: the level-2 telemetry header (payload type 5,
// board ID, task ID, flags 0, one sample), the first sample (packed latitude and longitude,
// time in seconds), reporter type ID (4), alarm type (1), notification ID (4), enumerated
// type (4), text length and text (at most 255), data length and data (at most 255).
class AlarmSubsystem {
public:
  static constexpr std::uint32_t alarmPayloadType = 5;
  static constexpr std::size_t maxFieldLength = 255;

  AlarmSubsystem(Tidings::EventTransceiver &transceiver, TarvoFramework::Logger &logger,
                 const HostlinkController_Config &settings, TarvoFramework::IObjectBroker &broker,
                 Tidings::RegistrarClient &registry);
  AlarmSubsystem(const AlarmSubsystem &) = delete;
  AlarmSubsystem &operator=(const AlarmSubsystem &) = delete;
  virtual ~AlarmSubsystem() = default;

  // Registers the alarm event class and subscribes to the alarm-report event.
  void Initialize();
  // Drops the subscription, so that no alarm reaches a controller being destroyed.
  void Shutdown() { alarmConnection.reset(); }
  // The position of reports whose alarm carries none.
  void SavePosition(double latitude, double longitude);

  void HandleAlarmReport(Tidings::EventTransceiver &transceiver, const Tidings::IEventBase &event);

  // Replaces out with one alarm report.
  static void FormatLevel1(std::uint16_t boardAddress, std::time_t time, double latitude,
                           double longitude, std::uint32_t reporterTypeID, std::uint8_t alarmType,
                           std::uint32_t enumeratedType, std::uint32_t notificationID,
                           const std::string &text, const TarvoFramework::ByteArray &data,
                           TarvoFramework::ByteArray &out);
  // The same with the current time and the saved position.
  void FormatLevel1(std::uint16_t boardAddress, std::uint32_t reporterTypeID,
                    std::uint8_t alarmType, std::uint32_t enumeratedType,
                    std::uint32_t notificationID, const std::string &text,
                    const TarvoFramework::ByteArray &data, TarvoFramework::ByteArray &out);

  // Every alarm report, for the board address of the program it is about.
  virtual void ReportAlarm(unsigned short boardAddress,
                           const TarvoFramework::ByteArray &report) = 0;

protected:
  Tidings::EventTransceiver &transceiver;
  TarvoFramework::Logger &logger;
  const HostlinkController_Config &settings;

private:
  // Written by the controllers' threads, read by event threads.
  Tidings::LastPosition savedPosition;
  TarvoFramework::SignalConnection alarmConnection;
};

} // namespace Brinewright::Hostlink
