#include "Tidings/server/SensorProgram.h"

#include "Tidings/events/SendCommandCompleteEvent.h"

#include <boost/make_shared.hpp>
#include <boost/thread/lock_types.hpp>
#include <sstream>
#include <stdexcept>
#include <sys/time.h>

namespace Brinewright {
namespace Tidings {

using TarvoFramework::Logger;

namespace {

typedef boost::unique_lock<TarvoFramework::ILockableConcept> Lock;

} // namespace

SensorProgram::SensorProgram(TarvoFramework::IObjectBroker &broker, SensorProgramSettings &settings,
                             Logger &logger)
    : EventTransceiver(settings.GetEventTransceiverSettings(), broker, logger),
      programSettings(settings) {
  // A result is still awaited after a restart; the shutdown event is only listened to.
  KeepAfterRestart(settings.GetCommandCompleteEvent());
}

SensorProgram::~SensorProgram() = default;

void SensorProgram::Initialize(CORBA::Object_ptr servant,
                               boost::shared_ptr<RegistrarClient> client) {
  registrarClient = std::move(client);

  const EventSettings gpsEvent = programSettings.GetGPSEvent();
  if (!gpsEvent.GetName().empty()) {
    RegisterEventClassFactory(gpsEvent.GetType(),
                              boost::make_shared<TEventClassFactory<GPSSampleEvent>>(), true);
    gpsEventConnection = TarvoFramework::GenericSubscribe(
        SignalForEventName(gpsEvent.GetName()),
        [this](EventTransceiver &transceiver, const IEventBase &event) {
          GPSSampleHandler(transceiver, event);
        });
    gpsSampleSubscriber = boost::make_shared<GPSSampleSubscriber>(gpsSampleSignal, programLock);
  }

  const EventSettings shutdownEvent = programSettings.GetShutdownEvent();
  if (!shutdownEvent.GetName().empty()) {
    RegisterEventClassFactory(shutdownEvent.GetType(),
                              boost::make_shared<TEventClassFactory<EventBase>>(), true);
    shutdownEventConnection = TarvoFramework::GenericSubscribe(
        SignalForEventName(shutdownEvent.GetName()),
        [this](EventTransceiver &transceiver, const IEventBase &event) {
          ShutdownHandler(transceiver, event);
        });
    shutdownSubscriber = boost::make_shared<ShutdownSubscriber>(shutdownSignal, programLock);
  }

  // Subscribing last: no event arrives before both handlers are in place.
  EventTransceiver::Initialize(servant);
}

void SensorProgram::Launch() {}

CORBA::Double SensorProgram::Ping() {
  timeval now{};
  if (gettimeofday(&now, nullptr) != 0)
    return 0.0;
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_usec) / 1e6;
}

Tarvo::EnumerationData *SensorProgram::GetEnumerationData() {
  return new CosNotification::StructuredEvent();
}

void SensorProgram::PowerOff(Tarvo::PowerOffTimeType) {}

void SensorProgram::PowerOn() {}

RegistrarClient &SensorProgram::RequireRegistrarClient(const char *operation) const {
  if (!registrarClient)
    throw std::logic_error(std::string("SensorProgram::") + operation +
                           ": no registry client; Initialize has not run");
  return *registrarClient;
}

Tarvo::BoardIDType SensorProgram::boardID() {
  return RequireRegistrarClient("boardID").GetMyBoardID();
}

Tarvo::TaskIDType SensorProgram::taskID() {
  return RequireRegistrarClient("taskID").GetMyTaskID();
}

Tarvo::PayloadDescription *SensorProgram::description() {
  return programSettings.GetRegistrarClientSettings().GetPayloadDescription().GetEntity()._retn();
}

Tarvo::EPayloadEnableState SensorProgram::enableState() {
  return Tarvo::EPES_ENABLED;
}

Tarvo::PowerOffTimeType SensorProgram::requestOffTime() {
  return 0;
}

Tarvo::PowerOnTimeType SensorProgram::requestOnTime() {
  return 0;
}

Tarvo::ComponentVersion *
SensorProgram::NewVersion(const SensorProgramSettings::Version &version) const {
  Tarvo::ComponentVersion_var result = new Tarvo::ComponentVersion();
  result->versionString = version.ToString().c_str();
  result->majorVersion = static_cast<CORBA::UShort>(version.GetMajor());
  result->minorVersion = static_cast<CORBA::UShort>(version.GetMinor());
  result->subminorVersion = static_cast<CORBA::UShort>(version.GetSubMinor());
  return result._retn();
}

Tarvo::ComponentVersion *SensorProgram::softwareVersion() {
  return NewVersion(programSettings.GetSoftwareVersion());
}

Tarvo::ComponentVersion *SensorProgram::hardwareVersion() {
  return NewVersion(SensorProgramSettings::Version());
}

void SensorProgram::SendCommand(const CORBA::Any &, const char *, const char *,
                                CORBA::Any_OUT_arg) {
  TarvoFramework::ThrowCORBAException2<Tarvo::BadParameter>(
      "command", ClassName(typeid(*this)) + " has no implementation for SendCommand");
}

Tarvo::SensorSample *SensorProgram::SampleNow(const CORBA::Any &) {
  return new CosNotification::StructuredEvent();
}

void SensorProgram::SetSamplePending(const CORBA::Any &) {}

Tarvo::SensorSampleIntervalType SensorProgram::sensorSampleInterval() {
  return 0;
}

void SensorProgram::sensorSampleInterval(Tarvo::SensorSampleIntervalType) {}

CORBA::Boolean SensorProgram::samplePending() {
  return false;
}

void SensorProgram::FireCommandCompleteEvent(const std::string &result,
                                             const std::string &requester,
                                             const std::string &transactionID, bool complete,
                                             bool successful) {
  SendCommandCompleteEvent event(programSettings.GetCommandCompleteEvent(), objectBroker);
  event.Complete(complete);
  event.Requester(requester);
  event.Successful(successful);
  event.TransactionID(transactionID);
  event.ResultVariantString(result);
  {
    Logger::Locked locked(logger);
    locked->Write(Logger::LT_INFO, ("Firing CommandComplete event: " + event.Describe()).c_str());
  }
  TransmitEvent(event);
}

void SensorProgram::StampTelemetry(TelemetryEventBase &event, const timeval &time, double latitude,
                                   double longitude) const {
  event.SetGeneratorAddress(registrarClient ? registrarClient->GetMyBoardAddress()
                                            : static_cast<unsigned short>(0));
  event.SetGenerationLocation(latitude, longitude);
  event.SetGenerationTime(time);
}

void SensorProgram::TransmitDescribed(const IEventBase &event) {
  if (logger.LogEnabled(Logger::LT_DEBUG)) {
    std::ostringstream text;
    event.Describe(text);
    Logger::Locked locked(logger);
    locked->Write(Logger::LT_DEBUG, text.str().c_str());
  }
  TransmitEvent(event);
}

void SensorProgram::GPSSampleHandler(EventTransceiver &transceiver, const IEventBase &event) {
  const GPSSampleEvent &sample = UpcastEventRef<GPSSampleEvent>(
      event, programSettings.GetGPSEvent().GetType(), "SensorProgram::GPSSampleHandler");
  GPSSampleHandlerAsSample(transceiver, sample);
}

void SensorProgram::GPSSampleHandlerAsSample(EventTransceiver &, const GPSSampleEvent &event) {
  Lock locked(programLock);
  gpsSampleSignal(event);
}

void SensorProgram::OrderlyShutdown() {
  Lock locked(programLock);
  shutdownSignal();
}

void SensorProgram::ShutdownHandler(EventTransceiver &, const IEventBase &) {
  // Begun first, so that what the program is waiting on ends and its own stop runs.
  objectBroker.RequestStop();
  OrderlyShutdown();
  // The broker shuts down on its own thread; its shutdown signal then shuts
  // the transceiver down and unregisters the program.
  objectBroker.QueueShutdown();
}

} // namespace Tidings
} // namespace Brinewright
