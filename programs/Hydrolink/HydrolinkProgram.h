#pragma once

#include "HydrolinkController.h"
#include "HydrolinkProgramSettings.h"

#include "Tidings/registry/RegistrarClient.h"
#include "Tidings/server/PayloadDeviceAnswers.h"
#include "Tidings/transport/EventTransceiver.h"

#include "TarvoFramework/broker/BwtTarvoIObjectBroker.h"
#include "TarvoFramework/broker/BwtTarvoIdl.h"
#include "TarvoFramework/concurrency/SignalSubscriber.h"
#include "TarvoFramework/logging/Logger.h"

#include <boost/shared_ptr.hpp>
#include <memory>

namespace Brinewright {
namespace Hydrolink {

// The acoustic modem program as a server: text commands go to the controller and complete
// for their caller; the ranging telemetry the controller reports goes out as events; the
// shutdown event ends the process. The servant body the program's POA tie forwards every
// call to.
class HydrolinkProgram : public Tidings::EventTransceiver, public TarvoFramework::ICommandableBase {
public:
  // Keeps references to the broker, the settings and the logger, which must outlive the
  // program.
  HydrolinkProgram(TarvoFramework::IObjectBroker &broker, HydrolinkProgramSettings &settings,
                   TarvoFramework::Logger &logger);
  ~HydrolinkProgram() override;

  using EventTransceiver::Initialize;
  virtual void Initialize(CORBA::Object_ptr servant,
                          boost::shared_ptr<Tidings::RegistrarClient> registrarClient);
  virtual CORBA::Double Ping() { return answers.Ping(); }
  virtual Tarvo::EnumerationData *GetEnumerationData() { return answers.GetEnumerationData(); }
  virtual void PowerOff(Tarvo::PowerOffTimeType offDelay) { answers.PowerOff(offDelay); }
  virtual void PowerOn() { answers.PowerOn(); }
  // The registry client's; std::logic_error before Initialize has stored one.
  virtual Tarvo::BoardIDType boardID();
  virtual Tarvo::PayloadDescription *description() { return answers.description(); }
  virtual Tarvo::EPayloadEnableState enableState() { return answers.enableState(); }
  virtual Tarvo::PowerOffTimeType requestOffTime() { return answers.requestOffTime(); }
  virtual Tarvo::PowerOnTimeType requestOnTime() { return answers.requestOnTime(); }
  virtual Tarvo::ComponentVersion *softwareVersion() { return answers.softwareVersion(); }
  virtual Tarvo::TaskIDType taskID();
  void SendCommand(const CORBA::Any &command, const char *requester, const char *transactionID,
                   CORBA::Any_OUT_arg result) override;

  void ShutdownHandler(Tidings::EventTransceiver &transceiver, const Tidings::IEventBase &event);
  void HandleRangedTelemetry(HydrolinkController &controller,
                             std::shared_ptr<HydrolinkRangeTelemetryEvent> event);

  // Empty before Initialize.
  std::shared_ptr<HydrolinkController> GetController() const { return controller; }
  // What the shutdown event and a stop signal run before the broker's shutdown: the
  // controller's shutdown, which runs the modem's power-off verb.
  void OrderlyShutdown();

private:
  Tidings::RegistrarClient &RequireRegistrarClient() const;

  TarvoFramework::IObjectBroker &broker;
  const HydrolinkProgramSettings &settings;
  TarvoFramework::Logger &logger;
  HydrolinkController::Timers timers{0};
  boost::shared_ptr<TarvoFramework::ISerialPort> serialPort;
  boost::shared_ptr<Tidings::RegistrarClient> registrarClient;
  std::shared_ptr<HydrolinkController> controller;
  TarvoFramework::SignalConnection shutdownConnection;
  TarvoFramework::SignalConnection rangedTelemetryConnection;
  const Tidings::PayloadDeviceAnswers answers;
};

} // namespace Hydrolink
} // namespace Brinewright
