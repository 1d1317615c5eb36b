/*
 * Connects the sensor server to the controller: commands go in through SendCommand, while
 * completions and events come back through two subscriptions and are published. The constructor
 * only records settings; Initialize builds the controller, and the destructor takes it down again.
 * The callbacks hold a plain pointer to this object, so the connections must not outlive it.
 */
#include "TricolorProgram.h"

#include "Tidings/server/SensorControllerIDLMapping.h"

#include "TarvoFramework/logging/CaughtException.h"

#include <boost/make_shared.hpp>

namespace Brinewright {
namespace Tricolor {

using TarvoFramework::Logger;

TricolorProgram::TricolorProgram(TarvoFramework::IObjectBroker &broker,
                                 TricolorProgramSettings &settings, Logger &logger)
    : Tidings::SensorProgram(broker, settings.GetSensorProgramSettings(), logger),
      settings(settings) {
  // Headers and samples stay true after a restart.
  KeepAfterRestart(settings.GetHeaderEventSettings());
  KeepAfterRestart(settings.GetDataEventSettings());
}

// The connections go first so that events raised while the controller shuts down no longer start
// callbacks into a half-destroyed object. The controller is null when Initialize never ran.
TricolorProgram::~TricolorProgram() {
  reportedEventConnection.reset();
  commandCompleteConnection.reset();
  if (controller) {
    try {
      controller->Shutdown();
    } catch (...) {
      // Nothing may leave a destructor.
    }
  }
}

void TricolorProgram::Initialize(CORBA::Object_ptr servant,
                                 boost::shared_ptr<Tidings::RegistrarClient> client) {
  // The base runs first, before its subscribers are handed to the controller.
  Tidings::SensorProgram::Initialize(servant, client);
  controller =
      boost::make_shared<TricolorController>(settings.GetControllerSettings(), objectBroker, logger,
                                             gpsSampleSubscriber, shutdownSubscriber);
  commandCompleteConnection = controller->SubscribeCommandComplete2(
      [this](const TricolorCommandID &id, const std::string &result, bool success) {
        OnCommandCompleted(id, result, success);
      });
  reportedEventConnection = controller->SubscribeReportedEvent(
      [this](TricolorEvent &event, const timeval &time, double lat, double lon) {
        OnReportedEvent(event, time, lat, lon);
      });
  // Started last, after both subscriptions, so that events and completions from the first moment
  // on find a listener.
  controller->Initialize();
}

void TricolorProgram::Shutdown() {
  // Only the base's part runs here; this class's own call to the controller's Shutdown is in the
  // destructor.
  Tidings::SensorProgram::Shutdown();
}

void TricolorProgram::SendCommand(const CORBA::Any &command, const char *requester,
                                  const char *transactionID, CORBA::Any_OUT_arg result) {
  Tidings::SendCommandToController(controller.get(), objectBroker, logger, command, requester,
                                   transactionID, result);
}

void TricolorProgram::OnCommandCompleted(const TricolorCommandID &id, const std::string &result,
                                         bool success) {
  // On the controller's worker, which goes on when the completion cannot be published.
  TarvoFramework::RunLoggingFailures(logger, "TricolorProgram::OnCommandCompleted", [&] {
    // Requester and transaction ID come from the command's own ID, so the completion can be
    // matched to its request.
    FireCommandCompleteEvent(result, id.GetRequester(), id.GetTransactionID(), true, success);
  });
}

void TricolorProgram::OnReportedEvent(TricolorEvent &event, const timeval &time, double latitude,
                                      double longitude) {
  // The event is changed in place: stamped, named, then published. Compressed data is tested
  // before the header, so an event with both goes out as data; one with neither keeps the settings
  // it came with.
  StampTelemetry(event, time, latitude, longitude);
  if (event.HasCompressedData())
    event.SetEventSettings(settings.GetDataEventSettings());
  else if (event.HasHeader())
    event.SetEventSettings(settings.GetHeaderEventSettings());
  TransmitDescribed(event);
}

void TricolorProgram::GPSSampleHandlerAsSample(Tidings::EventTransceiver &transceiver,
                                               const Tidings::GPSSampleEvent &event) {
  Tidings::SensorProgram::GPSSampleHandlerAsSample(transceiver, event);
}

} // namespace Tricolor
} // namespace Brinewright
