#include "InertialProgram.h"

#include "Tidings/server/SensorControllerIDLMapping.h"

#include "TarvoFramework/logging/CaughtException.h"
#include "TarvoFramework/serial/LineOpening.h"

#include <boost/make_shared.hpp>

namespace Brinewright {
namespace Inertial {

const char *const InertialProgram::stateFileName = "Inertial-persist-config.xml";
const char *const InertialProgram::settingsFileName = "Inertial-config.xml";

InertialProgram::InertialProgram(TarvoFramework::IObjectBroker &broker,
                                 InertialProgramSettings &settings,
                                 const std::string &stateFileName, TarvoFramework::Logger &logger,
                                 const std::string &messageSpecification)
    : Tidings::SensorProgram(broker, settings.GetSensorProgramSettings(), logger),
      settings(settings), stateFile(stateFileName), messageSpecification(messageSpecification) {}

InertialProgram::~InertialProgram() {
  // The command worker first: once it is joined, no completion can be under way when the
  // connection goes.
  if (controller) {
    try {
      controller->Shutdown();
    } catch (const std::exception &e) {
      TarvoFramework::Logger::Locked locked(logger);
      locked->Write(TarvoFramework::Logger::LT_ERROR,
                    (std::string("Shutting the controller down failed: ") + e.what()).c_str());
    }
  }
  commandCompleteConnection.reset();
}

void InertialProgram::Initialize(CORBA::Object_ptr servant,
                                 boost::shared_ptr<Tidings::RegistrarClient> client) {
  Tidings::SensorProgram::Initialize(servant, client);
  // The line is opened only by a start; an operator learns now that it cannot be.
  TarvoFramework::ReportLineAtStart(
      settings.GetControllerSettings().GetSerialPortSettings().GetPortName(), logger);
  controller = boost::make_shared<InertialController>(settings.GetControllerSettings(), stateFile,
                                                      objectBroker, logger, messageSpecification,
                                                      gpsSampleSubscriber, shutdownSubscriber);
  commandCompleteConnection = controller->SubscribeCommandComplete2(
      [this](const InertialCommandID &id, const std::string &result, bool success) {
        OnCommandCompleted(id, result, success);
      });
  controller->Initialize();
}

void InertialProgram::Shutdown() {
  Tidings::SensorProgram::Shutdown();
}

void InertialProgram::SendCommand(const CORBA::Any &command, const char *requester,
                                  const char *transactionID, CORBA::Any_OUT_arg result) {
  Tidings::SendCommandToController(controller.get(), objectBroker, logger, command, requester,
                                   transactionID, result);
}

void InertialProgram::OnCommandCompleted(const InertialCommandID &id, const std::string &result,
                                         bool success) {
  // On the controller's worker, which goes on when the completion cannot be published.
  TarvoFramework::RunLoggingFailures(logger, "InertialProgram::OnCommandCompleted", [&] {
    FireCommandCompleteEvent(result, id.GetRequester(), id.GetTransactionID(), true, success);
  });
}

} // namespace Inertial
} // namespace Brinewright
