#pragma once

#include "Tidings/events/GPSSampleEvent.h"
#include "Tidings/events/TelemetryEventBase.h"
#include "Tidings/registry/RegistrarClient.h"
#include "Tidings/server/SensorProgramSettings.h"
#include "Tidings/transport/EventTransceiver.h"

#include "TarvoFramework/broker/BwtTarvoIObjectBroker.h"
#include "TarvoFramework/broker/BwtTarvoIdl.h"
#include "TarvoFramework/concurrency/LockableConceptMutex.h"
#include "TarvoFramework/concurrency/SignalSubscriber.h"
#include "TarvoFramework/logging/Logger.h"

#include "all.hh"

#include <boost/shared_ptr.hpp>
#include <boost/signals2/signal.hpp>
#include <string>
#include <sys/time.h>

namespace Brinewright {
namespace Tidings {

// The program object of the instrument, shore-communications and
// satellite-queue programs: an event transceiver and a commandable servant
// body that answers the IPayloadDevice and ISensor operations with defaults,
// so that a program's POA tie (of ISensorWithEvents, say) forwards every call
// to it. It turns the GPS sample event into an in-process signal for the
// program's controller and stops the program on the shutdown event.
//
// A derived program supplies SendCommand, overrides Initialize (calling this
// one first, then building its controller with the two subscribers) and
// Shutdown (dropping its own connections, then calling the transceiver's).
class SensorProgram : public EventTransceiver, public TarvoFramework::ICommandableBase {
public:
  typedef boost::signals2::signal<void(const GPSSampleEvent &)> GPSSampleSignal;
  typedef boost::signals2::signal<void()> ShutdownSignal;
  typedef TarvoFramework::SignalSubscriber<GPSSampleSignal> GPSSampleSubscriber;
  typedef TarvoFramework::SignalSubscriber<ShutdownSignal> ShutdownSubscriber;

  // Keeps references to all three; the settings' eventTransceiverSettings are
  // the transceiver's settings, so the settings must outlive the program.
  SensorProgram(TarvoFramework::IObjectBroker &broker, SensorProgramSettings &settings,
                TarvoFramework::Logger &logger);
  ~SensorProgram() override;

  using EventTransceiver::Initialize;
  // Connects the GPS and shutdown handlers (with exclusive event class
  // factories) for the events configured with a name, then subscribes the
  // servant at the event manager. std::invalid_argument when the two events
  // share a type.
  virtual void Initialize(CORBA::Object_ptr servant,
                          boost::shared_ptr<RegistrarClient> registrarClient);
  // A hook for derived programs.
  virtual void Launch();

  // IPingable: seconds since 1970-01-01 UTC with the microseconds; 0.0 when
  // the clock cannot be read.
  virtual CORBA::Double Ping();

  // IPayloadDevice
  virtual Tarvo::EnumerationData *GetEnumerationData();
  virtual void PowerOff(Tarvo::PowerOffTimeType offDelay);
  virtual void PowerOn();
  // From the registry client; Initialize must have supplied it.
  virtual Tarvo::BoardIDType boardID();
  // The payload description of the registry-client settings.
  virtual Tarvo::PayloadDescription *description();
  virtual Tarvo::EPayloadEnableState enableState();
  virtual Tarvo::PowerOffTimeType requestOffTime();
  virtual Tarvo::PowerOnTimeType requestOnTime();
  virtual Tarvo::ComponentVersion *softwareVersion();
  virtual Tarvo::TaskIDType taskID();

  // ICommandable: raises BadParameter; every driver overrides it.
  void SendCommand(const CORBA::Any &command, const char *requester, const char *transactionID,
                   CORBA::Any_OUT_arg result) override;

  // ISensor
  virtual Tarvo::SensorSample *SampleNow(const CORBA::Any &sampleRequest);
  virtual void SetSamplePending(const CORBA::Any &pendingRequest);
  virtual Tarvo::ComponentVersion *hardwareVersion();
  virtual Tarvo::SensorSampleIntervalType sensorSampleInterval();
  virtual void sensorSampleInterval(Tarvo::SensorSampleIntervalType interval);
  virtual CORBA::Boolean samplePending();

  // Publishes the configured command-complete event; runs on the controller's
  // thread, and a failure to publish reaches the caller.
  virtual void FireCommandCompleteEvent(const std::string &result, const std::string &requester,
                                        const std::string &transactionID, bool complete,
                                        bool successful);

  // What the shutdown event runs before the broker's shutdown: fires the shutdown signal,
  // so that the controller shuts down (files closed, state saved, power off). The stop-signal
  // watcher is given it as well (ServeSensorProgram). Not virtual: derived programs act
  // on the shutdown signal through their controller.
  void OrderlyShutdown();

protected:
  // Stamps a telemetry event of the program with the registry client's board address (0
  // before Initialize), the position and the time.
  void StampTelemetry(TelemetryEventBase &event, const timeval &time, double latitude,
                      double longitude) const;
  // Publishes the event, after its description at LT_DEBUG when that level is on.
  void TransmitDescribed(const IEventBase &event);

  // Event handlers, on the ORB thread that delivered the event.
  virtual void GPSSampleHandler(EventTransceiver &transceiver, const IEventBase &event);
  virtual void GPSSampleHandlerAsSample(EventTransceiver &transceiver, const GPSSampleEvent &event);
  virtual void ShutdownHandler(EventTransceiver &transceiver, const IEventBase &event);

  // The broker and the logger are the transceiver's objectBroker and logger.
  SensorProgramSettings &programSettings;
  boost::shared_ptr<RegistrarClient> registrarClient;
  // Held while the two signals fire and while slots connect to them, so that
  // a subscription and a delivery never interleave.
  TarvoFramework::LockableConceptMutex programLock;
  GPSSampleSignal gpsSampleSignal;
  ShutdownSignal shutdownSignal;
  // Created by Initialize when the event is configured; for the controller.
  boost::shared_ptr<GPSSampleSubscriber> gpsSampleSubscriber;
  boost::shared_ptr<ShutdownSubscriber> shutdownSubscriber;
  TarvoFramework::SignalConnection gpsEventConnection;
  TarvoFramework::SignalConnection shutdownEventConnection;

private:
  RegistrarClient &RequireRegistrarClient(const char *operation) const;
  Tarvo::ComponentVersion *NewVersion(const SensorProgramSettings::Version &version) const;
};

} // namespace Tidings
} // namespace Brinewright
