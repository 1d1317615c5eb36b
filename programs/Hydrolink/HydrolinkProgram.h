#pragma once

#include "HydrolinkController.h"
#include "HydrolinkProgramSettings.h"

#include "Tidings/PayloadDeviceProgram.h"

#include <boost/shared_ptr.hpp>
#include <memory>

namespace Brinewright {
namespace Hydrolink {

// The acoustic modem program as a server: text commands go to the controller and complete
// for their caller; the ranging telemetry the controller reports goes out as events; the
// shutdown event ends the process.
class HydrolinkProgram : public Tidings::PayloadDeviceProgram {
public:
  HydrolinkProgram(TarvoFramework::IObjectBroker &broker, HydrolinkProgramSettings &settings,
                   TarvoFramework::Logger &logger);
  ~HydrolinkProgram() override;

  using PayloadDeviceProgram::Initialize;
  void Initialize(CORBA::Object_ptr servant,
                  boost::shared_ptr<Tidings::RegistrarClient> registrarClient) override;
  // The registry client's; std::logic_error before Initialize has stored one.
  Tarvo::BoardIDType boardID() override;
  Tarvo::TaskIDType taskID() override;
  void SendCommand(const CORBA::Any &command, const char *requester, const char *transactionID,
                   CORBA::Any_OUT_arg result) override;

  // Empty before Initialize.
  std::shared_ptr<HydrolinkController> GetController() const { return controller; }

  // The controller's shutdown, which runs the modem's power-off verb.
  void OrderlyShutdown() override;
  void ShutdownHandler(Tidings::EventTransceiver &transceiver, const Tidings::IEventBase &event);
  void HandleRangedTelemetry(HydrolinkController &controller,
                             std::shared_ptr<HydrolinkRangeTelemetryEvent> event);

private:
  std::string Run(const std::string &text);
  Tidings::RegistrarClient &RequireRegistrarClient() const;

  HydrolinkProgramSettings &settings;
  HydrolinkController::Timers timers{0};
  boost::shared_ptr<TarvoFramework::ISerialPort> serialPort;
  std::shared_ptr<HydrolinkController> controller;
  TarvoFramework::SignalConnection shutdownConnection;
  TarvoFramework::SignalConnection rangedTelemetryConnection;
};

} // namespace Hydrolink
} // namespace Brinewright
