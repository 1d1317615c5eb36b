/*
 * Builds the sensor program from its settings, publishes it as a CORBA object and serves requests
 * until the broker is stopped. EcoSensorProgram sets up the stop signals and turns the outcome of
 * Serve into an exit status. Serve creates the broker, settings, logger, port and program in the
 * order in which each needs the one before, and their destruction in reverse order is part of the
 * design. The program is advertised and initialized before it is registered.
 */
#include "OpticsLib/EcoSensorProgram.h"

#include "OpticsLib/EcoSensorProg.h"
#include "OpticsLib/EcoSensorSettings.h"

#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"
#include "TarvoFramework/logging/LogUnusableSettings.h"
#include "TarvoFramework/logging/StdOutLogger.h"
#include "TarvoFramework/serial/LineOpening.h"
#include "TarvoFramework/settings/SettingsElements.h"
#include "TarvoFramework/stop/StopSignals.h"
#include "Tidings/events/RunTimeTypeName.h"
#include "Tidings/server/ServeSensorProgram.h"

#include <boost/make_shared.hpp>

#include <ctime>
#include <iostream>

using namespace Brinewright;
using Brinewright::EcoSensorLib::EcoSensorProg;
using Brinewright::EcoSensorLib::EcoSensorSettings;

namespace {

// The tie forwards the interface's calls to the program, so EcoSensorProg need not derive from the
// CORBA skeleton.
typedef POA_Brinewright::Tarvo::IPingableCommandableWithEvents_tie<EcoSensorProg> Servant;

void Report(const std::exception &e) {
  std::cout << "Caught exception " << Tidings::RunTimeTypeName(typeid(e)) << ": " << e.what()
            << std::endl;
}

void Report(CORBA::Exception &e) {
  std::cout << "Caught CORBA exception " << e._name() << std::endl;
}

int Serve(int argc, char **argv, TarvoFramework::StopSignals &stopSignals) {
  TarvoFramework::ObjectBroker broker(true);
  const auto attached = stopSignals.Attach(broker);
  // Still unfilled here: the callback passed to InitializeServerBroker loads the file. The logger
  // and the port read the settings and so have to come after that call.
  EcoSensorSettings settings;
  Tidings::InitializeServerBroker(
      broker, argc, argv,
      {"EcoSensor", "the optical sensor program", Brinewright::EcoSensorLib::ecoSettingsFileName,
       ""},
      [&] { settings.Load(Brinewright::EcoSensorLib::ecoSettingsFileName); });
  TarvoFramework::StdOutLogger logger(settings.GetServerName().c_str(), 1,
                                      TarvoFramework::Logger::LT_INFO);
  TarvoFramework::LogUnusableSettings(logger);
  const boost::shared_ptr<TarvoFramework::ISerialPort> port =
      TarvoFramework::OpenLine(TarvoFramework::OpenSerialPort, settings.GetPortSettings(), logger);
  EcoSensorProg program(broker, settings, *port, logger);
  // On the heap: the POA drops it with its last reference; it does not own the program.
  Servant *servant = new Servant(&program, false);
  // Takes over the reference that new created and gives it up at scope exit. It is declared before
  // stopBroker, so the broker has shut down by the time this reference is released.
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
  program.AwaitSubscription();
  registrar->Register(self.in(), true);
  {
    // The sensor is switched off before the broker's stop calls the registry.
    const auto watching = stopSignals.Watch(logger, broker, [&program] { program.Shutdown(); });
    // Leaving this block ends the watch before the shutdown below, so its callback no longer
    // refers to the program when that is destroyed.
    broker.ListenForRequests();
  }
  // The watch's callback may already have shut the program down, so Shutdown has to bear a second
  // call.
  program.Shutdown();
  return 0;
}

} // namespace

extern "C" int EcoSensorProgram(int argc, char **argv) {
  tzset();
  std::cout << "OpticsSensor EcoSensorProgram Compiled at " << __DATE__ << " " << __TIME__
            << std::endl;
  TarvoFramework::StopSignals stopSignals;
  try {
    return Serve(argc, argv, stopSignals);
  } catch (const TarvoFramework::UsageExit &e) {
    return TarvoFramework::ReportUsageExit(e);
  } catch (CORBA::Exception &e) {
    Report(e);
  } catch (const std::exception &e) {
    Report(e);
  }
  // Reached only after one of the handlers above has reported an exception; a normal end returns
  // the 0 from Serve.
  return stopSignals.FailureStatus();
}
