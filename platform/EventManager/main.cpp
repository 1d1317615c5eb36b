// The event manager stand-in: serves IEventManagerProcess under the name and kind
// of "EventManager-config.xml" in the working directory. SIGINT and SIGTERM stop
// it cleanly.
#include "EventManager.h"

#include "TarvoFramework/broker/BwtTarvoIdl.h"
#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"
#include "TarvoFramework/broker/ServerUsage.h"
#include "TarvoFramework/logging/StdOutLogger.h"
#include "TarvoFramework/values/RunTimeTypeName.h"

#include <atomic>
#include <csignal>
#include <iostream>
#include <pthread.h>
#include <thread>

using namespace Brinewright;
using namespace Brinewright::TarvoFramework;

namespace {

std::atomic<ObjectBroker *> runningBroker{nullptr};

// Blocks SIGINT and SIGTERM in every thread; one thread waits for them and asks
// the broker to shut down.
void StopOnSignals() {
  static sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread([] {
    int sig = 0;
    sigwait(&signals, &sig);
    if (ObjectBroker *broker = runningBroker.load())
      broker->QueueShutdown();
  }).detach();
}

} // namespace

int main(int argc, char **argv) {
  const std::string configFile = "EventManager-config.xml";
  const ServerUsage usage("EventManager",
                          "the event manager stand-in, which passes events from publishers to "
                          "subscribers",
                          configFile);
  Support::EventManagerSettings settings;
  StopOnSignals();
  ObjectBroker broker(true);
  // The arguments are checked once the ORB has taken its own, and the settings read, before
  // the naming service is asked: --help or a stray word neither reads the settings nor
  // reaches the naming service.
  bool loadingSettings = false;
  try {
    broker.Initialize(argc, argv, [&](int own, char **ownArgv) {
      CheckServerArguments(own, ownArgv, usage);
      loadingSettings = true;
      settings.Load(configFile);
      loadingSettings = false;
    });
  } catch (const UsageExit &e) {
    return ReportUsageExit(e);
  } catch (CORBA::Exception &e) {
    std::cerr << "Caught CORBA exception: " << DecodeCORBAException(e) << std::endl;
    return 1;
  } catch (const std::exception &e) {
    if (loadingSettings)
      std::cerr << "EventManager: cannot load " << configFile << ": " << e.what() << std::endl;
    else
      std::cerr << "Caught " << TarvoFramework::RunTimeTypeName(typeid(e)) << ": " << e.what()
                << std::endl;
    return 1;
  }
  StdOutLogger logger(settings.logger);
  try {
    runningBroker = &broker;
    CORBA::ORB_var orb = broker.ORB();
    Support::EventManager manager(orb.in(), settings, logger);
    POA_Brinewright::Tarvo::IEventManagerProcess_tie<Support::EventManager> servant(manager);
    // On a failure below, the broker must deactivate the servant while it still exists.
    struct StopBroker {
      ObjectBroker &broker;
      ~StopBroker() { broker.Shutdown(true); }
    } stopBroker{broker};
    broker.AdvertizeInstance(&servant, settings.serverName.c_str(), settings.serverKind.c_str());
    {
      Logger::Locked locked(logger);
      locked->Write(Logger::LT_NOTICE,
                    ("Serving as " + settings.serverName + "/" + settings.serverKind).c_str());
    }
    broker.ListenForRequests();
    runningBroker = nullptr;
    manager.Shutdown();
  } catch (CORBA::Exception &e) {
    Logger::Locked locked(logger);
    locked->Write(Logger::LT_ERROR, ("Caught CORBA exception: " + DecodeCORBAException(e)).c_str());
    return 1;
  } catch (const std::exception &e) {
    Logger::Locked locked(logger);
    locked->Write(Logger::LT_ERROR, (std::string("Caught ") +
                                     TarvoFramework::RunTimeTypeName(typeid(e)) + ": " + e.what())
                                        .c_str());
    return 1;
  }
  return 0;
}
