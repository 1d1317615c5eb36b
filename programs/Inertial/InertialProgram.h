#pragma once

#include "InertialController.h"
#include "InertialProgramSettings.h"

#include "Tidings/server/SensorProgram.h"

#include <boost/shared_ptr.hpp>

#include <string>

namespace Brinewright {
namespace Inertial {

// The inertial program as a server: text commands go to the controller, and the results of
// asynchronous commands go out as command-complete events.
class InertialProgram : public Tidings::SensorProgram {
public:
  // The run-time state file the server keeps in its working directory.
  static const char *const stateFileName;
  static const char *const settingsFileName;

  // Keeps references to the broker, the settings, the logger and the message
  // specification, which must outlive the program.
  InertialProgram(TarvoFramework::IObjectBroker &broker, InertialProgramSettings &settings,
                  const std::string &stateFileName, TarvoFramework::Logger &logger,
                  const std::string &messageSpecification);
  // Shuts the controller down if that has not happened.
  ~InertialProgram() override;

  using Tidings::SensorProgram::Initialize;
  // Subscribes at the event manager, then builds the controller and initialises it (which
  // starts the sensor when the run-time state says so).
  void Initialize(CORBA::Object_ptr servant,
                  boost::shared_ptr<Tidings::RegistrarClient> registrarClient) override;
  void Shutdown() override;

  void SendCommand(const CORBA::Any &command, const char *requester, const char *transactionID,
                   CORBA::Any_OUT_arg result) override;

  void OnCommandCompleted(const InertialCommandID &id, const std::string &result, bool success);

  // Empty before Initialize.
  const boost::shared_ptr<InertialController> &GetController() const { return controller; }

private:
  InertialProgramSettings &settings;
  const std::string stateFile;
  const std::string &messageSpecification;
  boost::shared_ptr<InertialController> controller;
  TarvoFramework::SignalConnection commandCompleteConnection;
};

} // namespace Inertial
} // namespace Brinewright
