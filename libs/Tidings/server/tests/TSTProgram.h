#pragma once

// The "TST" test driver as a whole program object, as every instrument
// program is built on the sensor-program base.

#include "TSTController.h"

#include "Tidings/server/SensorControllerIDLMapping.h"
#include "Tidings/server/SensorProgram.h"

#include <memory>
#include <string>

namespace Brinewright {
namespace Tidings {
namespace Testing {

// A driver program as every instrument program is built: its controller made
// after the base's Initialize, completions published as events.
class TSTProgram : public SensorProgram {
public:
  using SensorProgram::SensorProgram;

  void Initialize(CORBA::Object_ptr servant,
                  boost::shared_ptr<RegistrarClient> registrar) override {
    SensorProgram::Initialize(servant, registrar);
    controller = std::make_unique<TSTController>(objectBroker, logger, gpsSampleSubscriber,
                                                 shutdownSubscriber);
    completion = controller->SubscribeCommandComplete2(
        [this](const CommandID &id, const std::string &result, bool success) {
          FireCommandCompleteEvent(result, id.GetRequester(), id.GetTransactionID(), true, success);
        });
    controller->Initialize();
  }

  void Shutdown() override {
    if (controller)
      controller->Shutdown();
    completion.reset();
    SensorProgram::Shutdown();
  }

  void SendCommand(const CORBA::Any &command, const char *requester, const char *transactionID,
                   CORBA::Any_OUT_arg result) override {
    SendCommandToController(controller.get(), objectBroker, logger, command, requester,
                            transactionID, result);
  }

  std::unique_ptr<TSTController> controller;
  TarvoFramework::SignalConnection completion;
};

typedef POA_Brinewright::Tarvo::ISensorWithEvents_tie<TSTProgram> TSTServant;

} // namespace Testing
} // namespace Tidings
} // namespace Brinewright
