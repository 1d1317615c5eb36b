#pragma once

#include "TRX4Controller.h"
#include "TRX4ProgramSettings.h"

#include "Tidings/server/LastPosition.h"
#include "Tidings/server/SensorProgram.h"

#include <boost/shared_ptr.hpp>
#include <boost/signals2.hpp>

#include <string>
#include <sys/time.h>

namespace Brinewright {
namespace Tagreceiver {

// The tag receiver program as a server: every detection of the controller
// goes out as a tag report event stamped with the board address, the
// position and the time; the one command "TestEvent <text>" publishes a
// report with the caller's text.
class TRX4Program : public Tidings::SensorProgram {
public:
  // Keeps references to the broker, the settings and the logger, which must
  // outlive the program.
  TRX4Program(TarvoFramework::IObjectBroker &broker, TRX4ProgramSettings &settings,
              TarvoFramework::Logger &logger,
              TRX4Controller::DialoguePauses pauses = TRX4Controller::DialoguePauses());
  // Stops the controller, then drops the connection to it.
  ~TRX4Program() override;

  using Tidings::SensorProgram::Initialize;
  // Subscribes at the event manager, then builds, connects and starts the controller.
  void Initialize(CORBA::Object_ptr servant,
                  boost::shared_ptr<Tidings::RegistrarClient> registrarClient) override;
  void Shutdown() override;

  void SendCommand(const CORBA::Any &command, const char *requester, const char *transactionID,
                   CORBA::Any_OUT_arg result) override;

  // Builds and publishes one tag report; a failure to publish reaches the caller.
  void OnReportedTag(const std::string &line, const timeval &time, double latitude,
                     double longitude);

  // Empty before Initialize.
  const boost::shared_ptr<TRX4Controller> &GetController() const { return controller; }

protected:
  void GPSSampleHandlerAsSample(Tidings::EventTransceiver &transceiver,
                                const Tidings::GPSSampleEvent &event) override;

private:
  TRX4ProgramSettings &settings;
  const TRX4Controller::DialoguePauses pauses;
  // Written by the GPS handler, read by "TestEvent".
  Tidings::LastPosition position;
  boost::shared_ptr<TRX4Controller> controller;
  boost::shared_ptr<boost::signals2::scoped_connection> reportedTagConnection;
};

} // namespace Tagreceiver
} // namespace Brinewright
