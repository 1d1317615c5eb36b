/*
 * Connects the fluorometer's controller to the event system. Initialize creates the controller and
 * subscribes to its signals; from then on completed commands, headers, samples and tags arrive on
 * the controller's threads and leave as events. Position samples come from the other side and are
 * noted, so that header and sample events can carry the last known location. Commands pass from
 * SendCommand to the controller, and their completion is published separately. The destructor
 * takes the connections down before it stops the controller.
 */
#include "ChlorosenseProgram.h"

#include "ChlorosenseHeaderEvent.h"
#include "ChlorosenseSampleEvent.h"

#include "Tidings/events/StringEvent.h"
#include "Tidings/server/SensorControllerIDLMapping.h"

#include "TarvoFramework/logging/CaughtException.h"

#include <boost/make_shared.hpp>

#include <sys/time.h>

namespace Brinewright {
namespace Chlorosense {

using TarvoFramework::Logger;

// The parameter hides the member of the same name inside this constructor; both refer to the same
// settings object, which must outlive the program.
ChlorosenseProgram::ChlorosenseProgram(TarvoFramework::IObjectBroker &broker,
                                       ChlorosenseProgramSettings &settings, Logger &logger)
    : Tidings::SensorProgram(broker, settings.GetSensorProgramSettings(), logger),
      settings(settings) {
  // Records and samples stay true after a restart.
  KeepAfterRestart(settings.GetHeaderEventSettings());
  KeepAfterRestart(settings.GetSampleEventSettings());
  KeepAfterRestart(settings.GetTagEventSettings());
}

ChlorosenseProgram::~ChlorosenseProgram() {
  // The slots capture this, so they are disconnected before the controller is shut down and before
  // any member is destroyed.
  sampleConnection.reset();
  headerConnection.reset();
  reportedTagConnection.reset();
  commandCompleteConnection.reset();
  // The controller is null if Initialize never got as far as creating it. An exception leaving a
  // destructor would end the process, so whatever Shutdown throws is dropped here.
  if (controller) {
    try {
      controller->Shutdown();
    } catch (...) {
    }
  }
}

void ChlorosenseProgram::Initialize(CORBA::Object_ptr servant,
                                    boost::shared_ptr<Tidings::RegistrarClient> client) {
  Tidings::SensorProgram::Initialize(servant, client);
  // The slots run on the controller's threads, which go on whatever a publish raises.
  using TarvoFramework::RunLoggingFailures;
  controller =
      boost::make_shared<ChlorosenseController>(settings.GetControllerSettings(), objectBroker,
                                                logger, gpsSampleSubscriber, shutdownSubscriber);
  // This slot has no guard of its own because OnCommandCompleted contains one; the three below are
  // wrapped where they are connected.
  commandCompleteConnection = controller->SubscribeCommandComplete2(
      [this](const ChlorosenseCommandID &id, const std::string &result, bool success) {
        OnCommandCompleted(id, result, success);
      });
  reportedTagConnection = controller->SubscribeReportedTag(
      [this](const std::string &tag, const timeval &time, double lat, double lon) {
        RunLoggingFailures(logger, "ChlorosenseProgram::OnReportedTag",
                           [&] { OnReportedTag(tag, time, lat, lon); });
      });
  headerConnection = controller->SubscribeHeaderSignal(
      [this](ChlorosenseController &c, const ChlorosenseController::header_t &header) {
        RunLoggingFailures(logger, "ChlorosenseProgram::HeaderInfoAvail",
                           [&] { HeaderInfoAvail(c, header); });
      });
  sampleConnection = controller->SubscribeSampleSignal(
      [this](ChlorosenseController &c, double sig, double ref, double raw, double conc, double temp,
             const ChlorosenseController::header_t &header) {
        RunLoggingFailures(logger, "ChlorosenseProgram::SampleAvail",
                           [&] { SampleAvail(c, sig, ref, raw, conc, temp, header); });
      });
  // Comes after the subscriptions, so that a signal raised while the controller starts already
  // finds its slot.
  controller->Initialize();
}

// Only the base is shut down here; the controller keeps running until the destructor.
void ChlorosenseProgram::Shutdown() {
  Tidings::SensorProgram::Shutdown();
}

// The controller is lent as a plain pointer and stays owned by this object. The requester and
// transaction ID go along with the command so that its completion can be matched to the caller.
void ChlorosenseProgram::SendCommand(const CORBA::Any &command, const char *requester,
                                     const char *transactionID, CORBA::Any_OUT_arg result) {
  Tidings::SendCommandToController(controller.get(), objectBroker, logger, command, requester,
                                   transactionID, result);
}

void ChlorosenseProgram::OnCommandCompleted(const ChlorosenseCommandID &id,
                                            const std::string &result, bool success) {
  // On the controller's worker, which goes on when the completion cannot be published.
  TarvoFramework::RunLoggingFailures(logger, "ChlorosenseProgram::OnCommandCompleted", [&] {
    // The requester and transaction ID are taken from the command's own ID, which ties the event
    // to the request that caused it.
    FireCommandCompleteEvent(result, id.GetRequester(), id.GetTransactionID(), true, success);
  });
}

// The position is noted before the base handles the sample, so an event produced from then on can
// use the new fix.
void ChlorosenseProgram::GPSSampleHandlerAsSample(Tidings::EventTransceiver &transceiver,
                                                  const Tidings::GPSSampleEvent &event) {
  position.Note(event);
  Tidings::SensorProgram::GPSSampleHandlerAsSample(transceiver, event);
}

unsigned short ChlorosenseProgram::RegisteredAddress() const {
  // Without a registrar client the address is 0.
  return registrarClient ? registrarClient->GetMyBoardAddress() : static_cast<unsigned short>(0);
}

namespace {

// Wall-clock time with microseconds, in the form that SetGenerationTime takes.
timeval Now() {
  timeval now{};
  gettimeofday(&now, nullptr);
  return now;
}

} // namespace

void ChlorosenseProgram::HeaderInfoAvail(ChlorosenseController &,
                                         const ChlorosenseController::header_t &header) {
  const timeval now = Now();
  Tidings::ChlorosenseHeaderEvent event(settings.GetHeaderEventSettings(), objectBroker);
  // The empty Fix is the fallback for the time before any position has been noted.
  const Tidings::LastPosition::Fix fix = position.LastOr({});
  event.SetGeneratorAddress(RegisteredAddress());
  event.SetGenerationLocation(fix.latitude, fix.longitude);
  event.SetGenerationTime(now);
  event.SetChlorosenseHeaderName("ChlorosenseHeaderEvent");
  // Version, serial number and all three coefficient lists come from the header passed with the
  // signal, not from a new query to the controller.
  event.SetVersion(header.version);
  event.SetSerial(header.serial);
  event.SetTemperatureParam(header.temperatureParams);
  event.SetFluoroRefParam(header.referenceParams);
  event.SetFluoroSigParam(header.signalParams);
  TransmitEvent(event);
}

void ChlorosenseProgram::SampleAvail(ChlorosenseController &, double signal, double reference,
                                     double rawTemperature, double concentration,
                                     double temperature,
                                     const ChlorosenseController::header_t &header) {
  // The sample event is addressed by board and task ID from the payload description, whereas
  // header and tag events use RegisteredAddress.
  const TarvoFramework::PayloadDescription &description =
      settings.GetSensorProgramSettings().GetRegistrarClientSettings().GetPayloadDescription();
  const timeval now = Now();
  Tidings::ChlorosenseSampleEvent event(settings.GetSampleEventSettings(), objectBroker);
  const Tidings::LastPosition::Fix fix = position.LastOr({});
  event.SetGeneratorAddress(description.GetBoardID(), description.GetTaskID());
  event.SetGenerationLocation(fix.latitude, fix.longitude);
  event.SetGenerationTime(now);
  event.SetChlorosenseSampleName("ChlorosenseSampleEvent");
  event.SetFluoroSig(signal);
  event.SetFluoroRef(reference);
  // Two temperatures travel in one event and are easily swapped: Temperature holds the raw
  // reading, DegreeC the converted one.
  event.SetTemperature(rawTemperature);
  event.SetConcentration(concentration);
  event.SetDegreeC(temperature);
  event.SetVersion(header.version);
  event.SetSerial(header.serial);
  // Of the coefficients only those for temperature are attached; the reference and signal lists
  // are sent with the header event.
  event.SetTemperatureParam(header.temperatureParams);
  {
    // The inner block releases the logger before the event is transmitted, so other threads can
    // log while it is being published.
    Logger::Locked locked(logger);
    locked->Write(Logger::LT_NOTICE,
                  ("Sending fluorometer sample event: " + event.Describe()).c_str());
  }
  TransmitEvent(event);
}

// Time and position are those handed over with the tag, not the current time or the last noted
// fix, so the event describes the moment the controller reported.
void ChlorosenseProgram::OnReportedTag(const std::string &tag, const timeval &time, double lat,
                                       double lon) {
  Tidings::StringEvent event(settings.GetTagEventSettings(), objectBroker);
  event.SetGeneratorAddress(RegisteredAddress());
  event.SetGenerationLocation(lat, lon);
  event.SetGenerationTime(time);
  event.SetString(tag);
  TransmitEvent(event);
}

} // namespace Chlorosense
} // namespace Brinewright
