#pragma once

#include "SLController.h"
#include "SLProgramSettings.h"

#include "Tidings/server/SensorProgram.h"

#include <boost/shared_ptr.hpp>

#include <condition_variable>
#include <mutex>
#include <string>

namespace Brinewright {
namespace Shorecomm {

// The shore-communications program as a server: text commands go to the
// shore-link controller, whose asynchronous results leave as command-complete
// events.
class SLProgram : public Tidings::SensorProgram {
public:
  // Keeps references to the broker, the settings and the logger, which must
  // outlive the program.
  SLProgram(TarvoFramework::IObjectBroker &broker, SLProgramSettings &settings,
            const std::string &persistentFileName, TarvoFramework::Logger &logger);
  ~SLProgram() override;

  using Tidings::SensorProgram::Initialize;
  // Subscribes at the event manager, then builds and starts the controller.
  void Initialize(CORBA::Object_ptr servant,
                  boost::shared_ptr<Tidings::RegistrarClient> registrarClient) override;
  // Hands the registered board and task IDs to the controller.
  void Startup();
  void Shutdown() override;

  void SendCommand(const CORBA::Any &command, const char *requester, const char *transactionID,
                   CORBA::Any_OUT_arg result) override;

  void OnCommandCompleted(const SLCommandID &id, const std::string &result, bool success);

  // Empty before Initialize.
  const boost::shared_ptr<SLController> &GetController() const { return controller; }

private:
  SLProgramSettings &settings;
  const std::string persistentFileName;
  boost::shared_ptr<SLController> controller;
  TarvoFramework::SignalConnection commandCompleteConnection;

  // The program answers requests from its subscription on, before the registry has given
  // its board and task IDs: a command that comes before Startup (an activation, whose
  // channels take their addresses from the IDs) waits for it, or for a stop.
  void AwaitStartup();
  void EndStartupWait();
  std::mutex startupMutex;
  std::condition_variable startupEnded;
  bool startupDone = false;
};

} // namespace Shorecomm
} // namespace Brinewright
