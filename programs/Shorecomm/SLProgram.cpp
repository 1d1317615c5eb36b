#include "SLProgram.h"

#include "Tidings/server/SensorControllerIDLMapping.h"

#include <boost/make_shared.hpp>

#include <chrono>

namespace Brinewright {
namespace Shorecomm {

using TarvoFramework::Logger;

SLProgram::SLProgram(TarvoFramework::IObjectBroker &broker, SLProgramSettings &settings,
                     const std::string &persistentFileName, Logger &logger)
    : Tidings::SensorProgram(broker, settings.GetSensorProgramSettings(), logger),
      settings(settings), persistentFileName(persistentFileName) {
  Logger::Locked locked(logger);
  locked->Write(Logger::LT_DEBUG, "SLProgram Constructor...");
}

SLProgram::~SLProgram() {
  {
    Logger::Locked locked(logger);
    locked->Write(Logger::LT_DEBUG, "SLProgram Destructor...");
  }
  commandCompleteConnection.reset();
  controller.reset(); // shuts the controller down when nobody did
}

void SLProgram::Initialize(CORBA::Object_ptr servant,
                           boost::shared_ptr<Tidings::RegistrarClient> client) {
  Tidings::SensorProgram::Initialize(servant, client);
  controller = boost::make_shared<SLController>(settings.GetControllerSettings(),
                                                persistentFileName, *this, objectBroker, logger,
                                                gpsSampleSubscriber, shutdownSubscriber);
  commandCompleteConnection = controller->SubscribeCommandComplete2(
      [this](const SLCommandID &id, const std::string &result, bool success) {
        OnCommandCompleted(id, result, success);
      });
  controller->Initialize();
}

void SLProgram::Startup() {
  controller->SetBoardID(static_cast<unsigned char>(boardID()));
  controller->SetTaskID(static_cast<unsigned char>(taskID()));
  EndStartupWait();
}

void SLProgram::EndStartupWait() {
  {
    std::lock_guard<std::mutex> lock(startupMutex);
    startupDone = true;
  }
  startupEnded.notify_all();
}

void SLProgram::AwaitStartup() {
  // Longer than the start-up's own bounds (the subscription's and the registry call's).
  constexpr auto startupLimit = std::chrono::seconds(30);
  std::unique_lock<std::mutex> lock(startupMutex);
  // allowed-wait: the start-up's wait for its own end, bounded by its limit
  startupEnded.wait_for(lock, startupLimit, [this] { return startupDone; });
}

void SLProgram::Shutdown() {
  EndStartupWait();
  {
    Logger::Locked locked(logger);
    locked->Write(Logger::LT_INFO, "Shutting down...");
  }
  if (controller)
    controller->Shutdown();
  Tidings::SensorProgram::Shutdown();
}

void SLProgram::SendCommand(const CORBA::Any &command, const char *requester,
                            const char *transactionID, CORBA::Any_OUT_arg result) {
  AwaitStartup();
  Tidings::SendCommandToController(controller.get(), objectBroker, logger, command, requester,
                                   transactionID, result);
}

void SLProgram::OnCommandCompleted(const SLCommandID &id, const std::string &result, bool success) {
  FireCommandCompleteEvent(result, id.GetRequester(), id.GetTransactionID(), true, success);
}

} // namespace Shorecomm
} // namespace Brinewright
