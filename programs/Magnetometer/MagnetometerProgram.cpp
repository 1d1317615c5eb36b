/*
 * Joins the magnetometer controller to the sensor server. Initialize builds the controller and
 * subscribes to its completions and per-minute values before starting it; from then on commands go
 * in through SendCommand, and OnCommandCompleted and OnRawData turn what comes back into events.
 * Those handlers run on other threads, so Shutdown drops the subscriptions under the controller's
 * firing mutex before the base class shuts down. The controller's own Shutdown is called from the
 * destructor.
 */
#include "MagnetometerProgram.h"

#include "AlarmReporterSink.h"
#include "MagMessageEvent.h"

#include "Tidings/server/SensorControllerIDLMapping.h"

#include "TarvoFramework/logging/CaughtException.h"
#include "TarvoFramework/serial/LineOpening.h"

#include <boost/make_shared.hpp>

#include <sstream>

namespace Brinewright {
namespace Magnetometer {

using TarvoFramework::Logger;
using Lock = boost::unique_lock<TarvoFramework::ILockableConcept>;

const char *const MagnetometerProgram::persistentSettingsFileName =
    "Magnetometer-persistent-config.xml";

MagnetometerProgram::MagnetometerProgram(TarvoFramework::IObjectBroker &broker,
                                         MagnetometerProgramSettings &settings,
                                         TarvoFramework::Logger &logger,
                                         const std::string &persistentSettingsFile)
    : Tidings::SensorProgram(broker, settings.GetSensorProgramSettings(), logger),
      settings(settings), persistentSettingsFile(persistentSettingsFile) {
  // Samples stay true after a restart.
  KeepAfterRestart(settings.GetRawDataEventSettings());
}

MagnetometerProgram::~MagnetometerProgram() {
  // The pointer is empty when Initialize never ran or threw before building the controller.
  // Everything is caught because an exception that left the destructor would end the program.
  if (controller) {
    try {
      controller->Shutdown();
    } catch (...) {
    }
  }
}

void MagnetometerProgram::Initialize(CORBA::Object_ptr servant,
                                     boost::shared_ptr<Tidings::RegistrarClient> client) {
  Tidings::SensorProgram::Initialize(servant, client);
  // The line is opened only by a start; an operator learns now that it cannot be.
  TarvoFramework::ReportLineAtStart(settings.GetControllerSettings()
                                        .GetMagnetometerProtocolSettings()
                                        .GetSerialPortSettings()
                                        .GetPortName(),
                                    logger);
  // Made before the controller, whose alarm sink wraps this reporter.
  alarmReporter = boost::make_shared<Tidings::AlarmReporter>(client, settings.GetAlarmSettings(),
                                                             *this, objectBroker, logger);
  controller = boost::make_shared<MagnetometerController>(
      settings.GetControllerSettings(), objectBroker, logger, gpsSampleSubscriber,
      shutdownSubscriber, persistentSettingsFile,
      boost::make_shared<AlarmReporterSink>(alarmReporter));
  // Both subscriptions are in place before the controller starts, so that a result or value fired
  // at once finds its handler. The handlers hold a plain pointer to this program, so the
  // connections must be gone before it is.
  commandCompleteConnection = controller->SubscribeCommandComplete2(
      [this](const MagnetometerCommandID &id, const std::string &result, bool success) {
        OnCommandCompleted(id, result, success);
      });
  rawDataConnection = controller->SubscribeRawDataCollection(
      [this](MagnetometerController &c, const timeval &time, double lat, double lon, double field,
             const MagnetometerData &record) { OnRawData(c, time, lat, lon, field, record); });
  controller->Initialize();
}

void MagnetometerProgram::Shutdown() {
  if (controller) {
    // The lock covers just the two resets and ends with the block, so the base class does not shut
    // down with the controller's mutex held. A second call finds both pointers empty and resets
    // nothing.
    Lock firing(controller->GetFiringMutex());
    commandCompleteConnection.reset();
    rawDataConnection.reset();
  }
  Tidings::SensorProgram::Shutdown();
}

void MagnetometerProgram::SendCommand(const CORBA::Any &command, const char *requester,
                                      const char *transactionID, CORBA::Any_OUT_arg result) {
  // Before Initialize the controller pointer passed here is null.
  Tidings::SendCommandToController(controller.get(), objectBroker, logger, command, requester,
                                   transactionID, result);
}

void MagnetometerProgram::OnRawData(MagnetometerController &, const timeval &time, double latitude,
                                    double longitude, double filteredField,
                                    const MagnetometerData &record) {
  // On the listener's thread, after the record reached its file: a failed publish is logged
  // and the line goes on.
  TarvoFramework::RunLoggingFailures(logger, "MagnetometerProgram::OnRawData", [&] {
    Tidings::MagMessageEvent event(settings.GetRawDataEventSettings(), objectBroker);
    StampTelemetry(event, time, latitude, longitude);
    // The event takes a float, which keeps about seven significant digits. The filter's 99999.0
    // for "no value" is a whole number below 2^24 and so passes through exactly.
    event.SetFilteredMagField(static_cast<float>(filteredField));
    event.SetMagnetometerData(record);
    {
      // The log is unlocked again before the event is sent, so a slow transmission does not hold
      // up other writers.
      Logger::Locked locked(logger);
      locked->Write(Logger::LT_NOTICE, ("Sending Mag raw data event: " + event.Describe()).c_str());
    }
    TransmitEvent(event);
  });
}

void MagnetometerProgram::OnCommandCompleted(const MagnetometerCommandID &id,
                                             const std::string &result, bool success) {
  // On the controller's worker, which goes on when the completion cannot be published.
  TarvoFramework::RunLoggingFailures(logger, "MagnetometerProgram::OnCommandCompleted", [&] {
    // The requester and transaction ID come from the command's own ID, so that the event can be
    // matched to its request. A failed command is published too, with success false.
    FireCommandCompleteEvent(result, id.GetRequester(), id.GetTransactionID(), true, success);
  });
}

} // namespace Magnetometer
} // namespace Brinewright
