#pragma once

#include "HostlinkLib/controllers/TelemetryBuffer.h"

#include "Tidings/TidingsFwd.h"
#include "Tidings/events/EventSettings.h"
#include "Tidings/transport/EventTransceiver.h"

#include "TarvoFramework/TarvoFrameworkFwd.h"
#include "TarvoFramework/concurrency/SignalSubscriber.h"
#include "TarvoFramework/values/ByteArray.h"

#include <boost/shared_ptr.hpp>
#include <string>

namespace Brinewright::Hostlink {

class HostlinkController_Config;

// The telemetry part of both board-link controllers: loads the telemetry configuration, owns
// the telemetry buffer, feeds it every event the controller's transceiver receives and the
// telemetry settings changes, and hands every finished report to TelemetryReportComplete.
class TelemetrySubsystem {
public:
  // Keeps the references; builds nothing until Initialize.
  TelemetrySubsystem(const std::string &configFileName, Tidings::EventTransceiver &transceiver,
                     TarvoFramework::Logger &logger, const HostlinkController_Config &settings,
                     TarvoFramework::IObjectBroker &broker, Tidings::RegistrarClient &registry);
  TelemetrySubsystem(const TelemetrySubsystem &) = delete;
  TelemetrySubsystem &operator=(const TelemetrySubsystem &) = delete;
  virtual ~TelemetrySubsystem();

  // Loads the configuration (its errors pass out), builds the buffer and subscribes; with
  // startTimeoutThread the buffer publishes timed-out reports on a thread of its own.
  void Initialize(bool startTimeoutThread);
  // Before Initialize: does nothing.
  void SavePosition(double latitude, double longitude);
  // Publishes the reports whose retain time has run out.
  void CheckForTelemetryPublicationTimeout();
  // Drops the subscriptions, so that no event or report reaches a controller being destroyed.
  void Shutdown();

  virtual void EventToTelemetry(Tidings::EventTransceiver &transceiver,
                                const Tidings::IEventBase &event);
  // Whether the event is one of the controller's own (addressed messages, incoming board
  // messages, GPS samples, telemetry changes): such events are logged only at debug level.
  virtual bool IsSpecialPurposeEvent(const Tidings::EventSettings &settings) const;
  virtual void TelemetryChangedHandler(Tidings::EventTransceiver &transceiver,
                                       const Tidings::IEventBase &event);
  // Every published report, on the thread that published it.
  virtual void TelemetryReportComplete(TelemetryBuffer &buffer, TelemetryReportKey key,
                                       unsigned short targetAddress,
                                       const TarvoFramework::ByteArray &report) = 0;

protected:
  // Empty before Initialize.
  const boost::shared_ptr<TelemetryBuffer> &GetBuffer() const { return buffer; }
  // The line both controllers log for every finished report.
  void LogReportComplete(TelemetryReportKey key, unsigned short targetAddress,
                         const TarvoFramework::ByteArray &report);

private:
  std::string configFileName;
  Tidings::EventTransceiver &transceiver;
  TarvoFramework::Logger &logger;
  const HostlinkController_Config &settings;
  TarvoFramework::IObjectBroker &broker;
  Tidings::RegistrarClient &registry;
  boost::shared_ptr<TelemetryBuffer::Config> config;
  boost::shared_ptr<TelemetryBuffer> buffer;
  // Dropped in reverse order: report-complete first, the buffer last.
  TarvoFramework::SignalConnection allEventsConnection;
  TarvoFramework::SignalConnection changedConnection;
  TarvoFramework::SignalConnection reportCompleteConnection;
};

} // namespace Brinewright::Hostlink
