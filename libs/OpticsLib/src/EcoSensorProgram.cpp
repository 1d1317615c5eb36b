#include "OpticsLib/EcoSensorProgram.h"

#include "OpticsLib/EcoSensorProg.h"
#include "OpticsLib/EcoSensorSettings.h"

#include "TarvoFramework/BwtTarvoObjectBroker.h"
#include "TarvoFramework/StdOutLogger.h"
#include "Tidings/RunTimeTypeName.h"

#include <boost/make_shared.hpp>

#include <atomic>
#include <csignal>
#include <ctime>
#include <iostream>
#include <thread>

using namespace Brinewright;
using Brinewright::EcoSensorLib::EcoSensorProg;
using Brinewright::EcoSensorLib::EcoSensorSettings;

namespace {

typedef POA_Brinewright::Tarvo::IPingableCommandableWithEvents_tie<EcoSensorProg> Servant;

// Turns SIGTERM and SIGINT into a shutdown of the broker, so that a stopped program ends
// cleanly. The signals are blocked in the calling thread before the ORB starts its threads,
// which inherit the mask, and taken by this watcher alone.
class StopSignals {
public:
  StopSignals() {
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, &previous);
  }
  ~StopSignals() {
    done = true;
    if (watcher.joinable())
      watcher.join();
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }
  void Watch(TarvoFramework::ObjectBroker &broker) {
    watcher = std::thread([this, &broker] {
      const timespec poll{0, 200 * 1000 * 1000};
      while (!done) {
        if (sigtimedwait(&signals, nullptr, &poll) > 0) {
          broker.QueueShutdown();
          return;
        }
      }
    });
  }

private:
  sigset_t signals;
  sigset_t previous;
  std::atomic<bool> done{false};
  std::thread watcher;
};

void Report(const std::exception &e) {
  std::cout << "Caught exception " << Tidings::RunTimeTypeName(typeid(e)) << ": " << e.what()
            << std::endl;
}

void Report(CORBA::Exception &e) {
  std::cout << "Caught CORBA exception " << e._name() << std::endl;
}

int Serve(int argc, char **argv, StopSignals &stopSignals) {
  EcoSensorSettings settings;
  settings.Load(Brinewright::EcoSensorLib::ecoSettingsFileName);
  TarvoFramework::StdOutLogger logger(settings.GetServerName().c_str(), 1,
                                      TarvoFramework::Logger::LT_INFO);
  TarvoFramework::ObjectBroker broker(true);
  broker.Initialize(argc, argv);
  stopSignals.Watch(broker);
  const boost::shared_ptr<TarvoFramework::ISerialPort> port =
      settings.GetPortSettings().CreatePort(logger);
  EcoSensorProg program(broker, settings, *port, logger);
  // On the heap: the POA drops it with its last reference; it does not own the program.
  Servant *servant = new Servant(&program, false);
  PortableServer::ServantBase_var servantReference = servant;
  // On a failure below, the broker must deactivate the servant while the program exists.
  struct StopBroker {
    TarvoFramework::ObjectBroker &broker;
    ~StopBroker() { broker.Shutdown(true); }
  } stopBroker{broker};
  CORBA::Object_var self = broker.AdvertizeInstance(servant, settings.GetServerName().c_str(),
                                                    settings.GetServerKind().c_str());
  auto registrar = boost::make_shared<Tidings::RegistrarClient>(settings.GetRegClientSettings(),
                                                                broker, program);
  program.Initialize(self.in(), registrar);
  registrar->Register(self.in(), true);
  broker.ListenForRequests();
  program.Shutdown();
  return 0;
}

} // namespace

extern "C" int EcoSensorProgram(int argc, char **argv) {
  tzset();
  std::cout << "OpticsSensor EcoSensorProgram Compiled at " << __DATE__ << " " << __TIME__
            << std::endl;
  StopSignals stopSignals;
  try {
    return Serve(argc, argv, stopSignals);
  } catch (CORBA::Exception &e) {
    Report(e);
  } catch (const std::exception &e) {
    Report(e);
  }
  return 1;
}
