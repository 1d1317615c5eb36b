#include "HostlinkLib/controllers/TelemetrySubsystem.h"

#include "HostlinkLib/controllers/HostlinkController_Config.h"
#include "TarvoFramework/values/TextUtilities.h"

#include "Tidings/events/IEventBase.h"
#include "Tidings/events/RunTimeTypeName.h"
#include "Tidings/events/TelemetrySettingsChangedEvent.h"

#include "TarvoFramework/broker/BwtTarvoIdl.h"
#include "TarvoFramework/logging/Logger.h"

#include <boost/make_shared.hpp>

#include <sstream>

namespace Brinewright::Hostlink {

using TarvoFramework::Logger;
using Tidings::EventTransceiver;
using Tidings::IEventBase;

TelemetrySubsystem::TelemetrySubsystem(const std::string &configFileName,
                                       EventTransceiver &transceiver, Logger &logger,
                                       const HostlinkController_Config &settings,
                                       TarvoFramework::IObjectBroker &broker,
                                       Tidings::RegistrarClient &registry)
    : configFileName(configFileName), transceiver(transceiver), logger(logger), settings(settings),
      broker(broker), registry(registry) {}

TelemetrySubsystem::~TelemetrySubsystem() {
  Shutdown();
}

void TelemetrySubsystem::Shutdown() {
  allEventsConnection.reset();
  changedConnection.reset();
  if (buffer && reportCompleteConnection)
    buffer->ReportComplete().Release(reportCompleteConnection); // waits for a firing
}

void TelemetrySubsystem::Initialize(bool startTimeoutThread) {
  // The buffer exists before the first event can arrive: a live transceiver delivers at once.
  config = boost::make_shared<TelemetryBuffer::Config>(broker, registry);
  config->Load(configFileName);
  buffer = boost::make_shared<TelemetryBuffer>(broker, *config);
  reportCompleteConnection = buffer->ReportComplete().Subscribe(
      [this](TelemetryBuffer &source, const TelemetryReportKey &key, unsigned short target,
             const TarvoFramework::ByteArray &report) {
        TelemetryReportComplete(source, key, target, report);
      });

  allEventsConnection =
      transceiver.SubscribeAllEvents([this](EventTransceiver &source, const IEventBase &event) {
        EventToTelemetry(source, event);
      });
  const Tidings::EventSettings &changed = settings.GetTelemetryChangedEventSettings();
  transceiver.RegisterEventClassFactory(
      changed.GetType(),
      new EventTransceiver::TEventClassFactory<Tidings::TelemetrySettingsChangedEvent>, true);
  changedConnection =
      TarvoFramework::GenericSubscribe(transceiver.SignalForEventName(changed.GetName()),
                                       [this](EventTransceiver &source, const IEventBase &event) {
                                         TelemetryChangedHandler(source, event);
                                       });

  if (startTimeoutThread)
    buffer->InitializeAutoPublishWaitingTelemetry(logger);
}

void TelemetrySubsystem::LogReportComplete(TelemetryReportKey key, unsigned short targetAddress,
                                           const TarvoFramework::ByteArray &report) {
  std::ostringstream line;
  line << "TelemetryReportComplete for " << key << " target 0x"
       << TarvoFramework::HexText(targetAddress, 4) << ": " << report;
  logger.Write(Logger::LT_INFO, line.str().c_str());
}

void TelemetrySubsystem::SavePosition(double latitude, double longitude) {
  if (buffer)
    buffer->SavePosition(latitude, longitude);
}

void TelemetrySubsystem::CheckForTelemetryPublicationTimeout() {
  if (buffer)
    buffer->PublishTimedOut(logger);
}

bool TelemetrySubsystem::IsSpecialPurposeEvent(const Tidings::EventSettings &event) const {
  return event == settings.GetAddressedMessageEventSettings() ||
         event == settings.GetFCCIncomingMessageEventSettings() ||
         event == settings.GetGpsSampleEventSettings() ||
         event == settings.GetTelemetryChangedEventSettings();
}

void TelemetrySubsystem::EventToTelemetry(EventTransceiver &, const IEventBase &event) {
  if (logger.LogEnabled(Logger::LT_DEBUG))
    logger.Write(Logger::LT_INFO, ("EventToTelemetry for " + event.DescribeGeneric()).c_str());
  else if (!IsSpecialPurposeEvent(event.GetEventSettings()))
    logger.Write(Logger::LT_INFO, ("EventToTelemetry for " + event.Describe()).c_str());
  if (!buffer)
    return; // not initialised yet: no configuration says what is telemetry
  try {
    buffer->ProcessEvent(event);
  } catch (CORBA::Exception &e) {
    logger.Write(Logger::LT_ERROR,
                 ("Caught CORBA exception: " + TarvoFramework::DecodeCORBAException(e) +
                  " while processing event telemetry")
                     .c_str());
  } catch (const std::exception &e) {
    logger.Write(Logger::LT_ERROR, ("Caught exception " + Tidings::RunTimeTypeName(typeid(e)) +
                                    " '" + e.what() + "' while processing event telemetry")
                                       .c_str());
  }
}

void TelemetrySubsystem::TelemetryChangedHandler(EventTransceiver &, const IEventBase &event) {
  const auto &changed = EventTransceiver::UpcastEventRef<Tidings::TelemetrySettingsChangedEvent>(
      event, settings.GetTelemetryChangedEventSettings().GetType(),
      "TelemetrySubsystem::TelemetryChangedHandler");
  logger.Write(Logger::LT_INFO, ("Telemetry changed: " + changed.Describe()).c_str());
  if (buffer)
    buffer->ProcessTelemetryChangedEvent(changed);
}

} // namespace Brinewright::Hostlink
