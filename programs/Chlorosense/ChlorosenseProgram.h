#pragma once

#include "ChlorosenseController.h"
#include "ChlorosenseProgramSettings.h"

#include "Tidings/server/LastPosition.h"
#include "Tidings/server/SensorProgram.h"

#include <boost/shared_ptr.hpp>
#include <boost/signals2.hpp>

#include <string>

namespace Brinewright {
namespace Chlorosense {

// The fluorometer program as a server: text commands go to the controller,
// its headers and samples go out as telemetry events and the results of
// asynchronous commands as command-complete events.
class ChlorosenseProgram : public Tidings::SensorProgram {
public:
  // Keeps references to the broker, the settings and the logger, which must
  // outlive the program.
  ChlorosenseProgram(TarvoFramework::IObjectBroker &broker, ChlorosenseProgramSettings &settings,
                     TarvoFramework::Logger &logger);
  // Drops the connections first, then shuts the controller down.
  ~ChlorosenseProgram() override;

  using Tidings::SensorProgram::Initialize;
  // Subscribes at the event manager, then builds, connects and starts the controller.
  void Initialize(CORBA::Object_ptr servant,
                  boost::shared_ptr<Tidings::RegistrarClient> registrarClient) override;
  void Shutdown() override;

  void SendCommand(const CORBA::Any &command, const char *requester, const char *transactionID,
                   CORBA::Any_OUT_arg result) override;

  void OnCommandCompleted(const ChlorosenseCommandID &id, const std::string &result, bool success);
  void HeaderInfoAvail(ChlorosenseController &controller,
                       const ChlorosenseController::header_t &header);
  void SampleAvail(ChlorosenseController &controller, double signal, double reference,
                   double rawTemperature, double concentration, double temperature,
                   const ChlorosenseController::header_t &header);
  void OnReportedTag(const std::string &tag, const timeval &time, double latitude,
                     double longitude);

  // Empty before Initialize.
  const boost::shared_ptr<ChlorosenseController> &GetController() const { return controller; }

protected:
  void GPSSampleHandlerAsSample(Tidings::EventTransceiver &transceiver,
                                const Tidings::GPSSampleEvent &event) override;

private:
  unsigned short RegisteredAddress() const;

  ChlorosenseProgramSettings &settings;
  // Written by the GPS handler, read on the controller's threads to stamp events.
  Tidings::LastPosition position;
  boost::shared_ptr<ChlorosenseController> controller;
  TarvoFramework::SignalConnection commandCompleteConnection;
  TarvoFramework::SignalConnection reportedTagConnection;
  TarvoFramework::SignalConnection headerConnection;
  TarvoFramework::SignalConnection sampleConnection;
};

} // namespace Chlorosense
} // namespace Brinewright
