#pragma once

#include "HydrolinkController.h"
#include "HydrolinkProgramSettings.h"

#include "TarvoFramework/BwtTarvoIdl.h"
#include "Tidings/EventTransceiver.h"
#include "Tidings/RegistrarClient.h"

#include <boost/shared_ptr.hpp>
#include <memory>

namespace Brinewright {
namespace Hydrolink {

// The acoustic modem program as a server: text commands go to the controller and complete
// for their caller; the ranging telemetry the controller reports goes out as events; the
// shutdown event ends the process.
class HydrolinkProgram : public Tidings::EventTransceiver, public TarvoFramework::ICommandableBase {
public:
  HydrolinkProgram(TarvoFramework::IObjectBroker &broker, HydrolinkProgramSettings &settings,
                   TarvoFramework::Logger &logger);
  ~HydrolinkProgram() override;

  using Tidings::EventTransceiver::Initialize;
  virtual void Initialize(CORBA::Object_ptr servant,
                          boost::shared_ptr<Tidings::RegistrarClient> registrarClient);
  virtual CORBA::Double Ping();
  virtual Tarvo::EnumerationData *GetEnumerationData();
  virtual void PowerOff(Tarvo::PowerOffTimeType offDelay);
  virtual void PowerOn();
  virtual Tarvo::BoardIDType boardID();
  virtual Tarvo::PayloadDescription *description();
  virtual Tarvo::EPayloadEnableState enableState();
  virtual Tarvo::PowerOffTimeType requestOffTime();
  virtual Tarvo::PowerOnTimeType requestOnTime();
  virtual Tarvo::ComponentVersion *softwareVersion();
  virtual Tarvo::TaskIDType taskID();
  void SendCommand(const CORBA::Any &command, const char *requester, const char *transactionID,
                   CORBA::Any_OUT_arg result) override;

  // Empty before Initialize.
  std::shared_ptr<HydrolinkController> GetController() const { return controller; }

  void ShutdownHandler(Tidings::EventTransceiver &transceiver, const Tidings::IEventBase &event);
  void HandleRangedTelemetry(HydrolinkController &controller,
                             std::shared_ptr<HydrolinkRangeTelemetryEvent> event);

private:
  std::string Run(const std::string &text);
  Tidings::RegistrarClient &RequireRegistrarClient() const;

  HydrolinkProgramSettings &settings;
  HydrolinkController::Timers timers{0};
  boost::shared_ptr<TarvoFramework::ISerialPort> serialPort;
  boost::shared_ptr<Tidings::RegistrarClient> registrarClient;
  std::shared_ptr<HydrolinkController> controller;
  TarvoFramework::SignalConnection shutdownConnection;
  TarvoFramework::SignalConnection rangedTelemetryConnection;
};

} // namespace Hydrolink
} // namespace Brinewright
