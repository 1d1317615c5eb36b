#pragma once

#include "TricolorController.h"
#include "TricolorProgramSettings.h"

#include "Tidings/server/SensorProgram.h"

#include <boost/shared_ptr.hpp>
#include <boost/signals2.hpp>

#include <string>

namespace Brinewright {
namespace Tricolor {

// The fluorometer program as a server: text commands go to the controller,
// its header and sample events go out stamped with the board address, the
// position and the time, and the results of asynchronous commands as
// command-complete events.
class TricolorProgram : public Tidings::SensorProgram {
public:
  // Keeps references to the broker, the settings and the logger, which must
  // outlive the program.
  TricolorProgram(TarvoFramework::IObjectBroker &broker, TricolorProgramSettings &settings,
                  TarvoFramework::Logger &logger);
  // Drops the connections first, then the controller.
  ~TricolorProgram() override;

  using Tidings::SensorProgram::Initialize;
  // Subscribes at the event manager, then builds, connects and starts the controller.
  void Initialize(CORBA::Object_ptr servant,
                  boost::shared_ptr<Tidings::RegistrarClient> registrarClient) override;
  void Shutdown() override;

  void SendCommand(const CORBA::Any &command, const char *requester, const char *transactionID,
                   CORBA::Any_OUT_arg result) override;

  void OnCommandCompleted(const TricolorCommandID &id, const std::string &result, bool success);
  // Stamps, names and publishes one event of the controller.
  void OnReportedEvent(TricolorEvent &event, const timeval &time, double latitude,
                       double longitude);

  // Empty before Initialize.
  const boost::shared_ptr<TricolorController> &GetController() const { return controller; }

protected:
  void GPSSampleHandlerAsSample(Tidings::EventTransceiver &transceiver,
                                const Tidings::GPSSampleEvent &event) override;

private:
  TricolorProgramSettings &settings;
  boost::shared_ptr<TricolorController> controller;
  TarvoFramework::SignalConnection commandCompleteConnection;
  boost::shared_ptr<boost::signals2::scoped_connection> reportedEventConnection;
};

} // namespace Tricolor
} // namespace Brinewright
