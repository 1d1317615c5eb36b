/*
 * Runs the modem's server: it carries text commands to the controller, sends the controller's
 * ranging reports out as events and ends the process on the shutdown event. The constructor only
 * prepares; Initialize stores the registry client, then builds the port and the controller on it.
 * Until then SendCommand answers NotReady, and boardID and taskID raise std::logic_error. Failures
 * in sending telemetry end in the log, while the driver's failures on a command go back to its
 * caller as IDL exceptions.
 */
#include "HydrolinkProgram.h"

#include "Tidings/server/SensorControllerIDLMapping.h"

#include "TarvoFramework/logging/CaughtException.h"

#include <stdexcept>

namespace Brinewright {
namespace Hydrolink {

using TarvoFramework::Logger;
using TarvoFramework::ThrowCORBAException;

HydrolinkProgram::HydrolinkProgram(TarvoFramework::IObjectBroker &broker,
                                   HydrolinkProgramSettings &settings, Logger &logger)
    : EventTransceiver(settings.GetEventTransceiverSettings(), broker, logger), broker(broker),
      settings(settings), logger(logger),
      answers(logger, settings.GetRegistrarClientSettings(), registrarClient, "HydrolinkProgram",
              {"1.0.1", 1, 0, 1}) {
  // Ranges stay true after a restart.
  KeepAfterRestart(settings.GetControllerSettings().GetRangeTelemetryEventSettings());
}

HydrolinkProgram::~HydrolinkProgram() {
  // The subscriptions go first, because their handlers use this object. The controller was built
  // on the port and the timers, so it goes before them.
  rangedTelemetryConnection.reset();
  shutdownConnection.reset();
  controller.reset(); // shuts an initialised controller down
  registrarClient.reset();
  serialPort.reset();
  timers.Shutdown();
}

void HydrolinkProgram::Initialize(CORBA::Object_ptr servant,
                                  boost::shared_ptr<Tidings::RegistrarClient> client) {
  // Stored before anything else, since telemetry reports need it for the board and task numbers.
  registrarClient = client;
  shutdownConnection = TarvoFramework::GenericSubscribe(
      SignalForEventName(settings.GetShutdownEvent().GetName()),
      [this](EventTransceiver &transceiver, const Tidings::IEventBase &event) {
        ShutdownHandler(transceiver, event);
      });
  EventTransceiver::Initialize(servant);
  timers.Initialize();
  serialPort = settings.GetSerialPortSettings().CreatePort(logger);
  controller = std::make_shared<HydrolinkController>(*serialPort, settings.GetControllerSettings(),
                                                     timers, broker, logger);
  // Subscribed before the controller is initialised, so that a report raised during its start
  // finds its handler.
  rangedTelemetryConnection = controller->SubscribeReportRangedTelemetrySignal(
      [this](HydrolinkController &source, std::shared_ptr<HydrolinkRangeTelemetryEvent> event) {
        HandleRangedTelemetry(source, event);
      });
  controller->Initialize();
}

Tidings::RegistrarClient &HydrolinkProgram::RequireRegistrarClient() const {
  if (!registrarClient)
    throw std::logic_error("HydrolinkProgram: no registry client; Initialize has not run");
  return *registrarClient;
}

Tarvo::BoardIDType HydrolinkProgram::boardID() {
  return RequireRegistrarClient().GetMyBoardID();
}

Tarvo::TaskIDType HydrolinkProgram::taskID() {
  return RequireRegistrarClient().GetMyTaskID();
}

void HydrolinkProgram::SendCommand(const CORBA::Any &command, const char *, const char *,
                                   CORBA::Any_OUT_arg result) {
  if (!controller)
    ThrowCORBAException<Tarvo::NotReady>("The controller object has not been instantiated");
  // The command is read outside the try block, so what CommandText raises does not go through the
  // mapping below.
  const char *text = Tidings::CommandText(command, logger);
  try {
    result = Tidings::ControllerResultToAny(controller->SendCommand(text), broker);
  } catch (...) {
    Tidings::RaiseDriverExceptionAsIDL<Exceptions::Aborted, Exceptions::CommFailure,
                                       Exceptions::NotReady,
                                       Exceptions::UnavailableInPowerOffState>();
  }
}

void HydrolinkProgram::OrderlyShutdown() {
  // A stop may come before Initialize has built a controller; then there is nothing to do. The
  // controller object itself is kept until the destructor.
  if (controller)
    controller->Shutdown();
}

void HydrolinkProgram::ShutdownHandler(EventTransceiver &, const Tidings::IEventBase &) {
  // Begun first, so that what the program is waiting on ends and its own stop runs.
  broker.RequestStop();
  OrderlyShutdown();
  // The broker shuts down on its own thread; its shutdown signal then unsubscribes and
  // unregisters the program.
  broker.QueueShutdown();
}

void HydrolinkProgram::HandleRangedTelemetry(HydrolinkController &,
                                             std::shared_ptr<HydrolinkRangeTelemetryEvent> event) {
  try {
    // Both numbers are cut to one byte. The calls stand inside the try block because they raise
    // without a registry client.
    event->SetGeneratorAddress(static_cast<unsigned char>(boardID()),
                               static_cast<unsigned char>(taskID()));
    TransmitEvent(*event);
  } catch (...) {
    // A report that cannot go out is dropped; the next one is handled as usual.
    TarvoFramework::LogCaughtException(logger, "HydrolinkProgram::HandleRangedTelemetry");
  }
}

} // namespace Hydrolink
} // namespace Brinewright
