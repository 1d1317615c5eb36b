#pragma once

#include "Tidings/events/RunTimeTypeName.h"
#include "Tidings/registry/RegistrarClient.h"
#include "Tidings/transport/EventSpool.h"

#include "TarvoFramework/broker/BwtTarvoIdl.h"
#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"
#include "TarvoFramework/broker/ServerUsage.h"
#include "TarvoFramework/logging/LogUnusableSettings.h"
#include "TarvoFramework/logging/StdOutLogger.h"
#include "TarvoFramework/settings/SettingsElements.h"
#include "TarvoFramework/stop/StopSignals.h"

#include <boost/make_shared.hpp>

#include <exception>
#include <iostream>
#include <string>
#include <vector>

namespace Brinewright {
namespace Tidings {

// Makes the program object from the broker, the settings and the logger, the
// constructor most programs have.
template <class Program> struct MakeProgram {
  template <class Settings>
  Program operator()(TarvoFramework::ObjectBroker &broker, Settings &settings,
                     TarvoFramework::Logger &logger) const {
    return Program(broker, settings, logger);
  }
};

// A program with nothing to do between its registration and its first request.
struct NoStep {
  template <class Program> void operator()(Program &) const {}
};

// The ORB's argument vector over the arguments, ended by a null pointer; the arguments
// must outlive it.
inline std::vector<char *> ArgumentVector(std::vector<std::string> &arguments) {
  std::vector<char *> argv;
  for (std::string &argument : arguments)
    argv.push_back(&argument[0]);
  argv.push_back(nullptr);
  return argv;
}

// Shuts the broker down when it leaves scope, so that on a failure after the servant is
// advertised the broker deactivates the servant while it still exists. Declared after the
// servant.
class BrokerShutdownGuard {
public:
  explicit BrokerShutdownGuard(TarvoFramework::ObjectBroker &broker) : broker(broker) {}
  ~BrokerShutdownGuard() { broker.Shutdown(true); }
  BrokerShutdownGuard(const BrokerShutdownGuard &) = delete;
  BrokerShutdownGuard &operator=(const BrokerShutdownGuard &) = delete;

private:
  TarvoFramework::ObjectBroker &broker;
};

// Runs serve, which returns the exit status. A failure gives one line on standard error,
// "Caught CORBA exception: <decoded exception>" or "Caught <type>: <message>", and status 1,
// or 0 when a stop signal had come (the stop cut the start-up short); a usage exit its own
// text and status.
template <class Serve>
int ReportServerFailure(const TarvoFramework::StopSignals &stopSignals, Serve serve) {
  try {
    return serve();
  } catch (const TarvoFramework::UsageExit &e) {
    return TarvoFramework::ReportUsageExit(e);
  } catch (CORBA::Exception &e) {
    std::cerr << "Caught CORBA exception: " << TarvoFramework::DecodeCORBAException(e) << std::endl;
  } catch (const std::exception &e) {
    std::cerr << "Caught " << RunTimeTypeName(typeid(e)) << ": " << e.what() << std::endl;
  }
  return stopSignals.FailureStatus();
}

// Initialises the broker with the command line and refuses the program's own arguments
// (--help and unknown ones end it with TarvoFramework::UsageExit) before anything reaches the
// naming service, then loads the settings with load: a server started by mistake in another
// directory neither serves nor reads or writes there. When no naming service is configured,
// the settings are loaded all the same and their fault, if any, is the one raised: it is the
// first a new installation has to mend. What the program's event link could not deliver at a
// stop is kept in its start directory under the name it serves under (the program's name
// for one that serves none).
template <class Load>
void InitializeServerBroker(TarvoFramework::ObjectBroker &broker, int &argc, char **&argv,
                            const TarvoFramework::ServerUsage &usage, Load load) {
  try {
    broker.Initialize(argc, argv, [&usage](int own, char **ownArgv) {
      TarvoFramework::CheckServerArguments(own, ownArgv, usage);
    });
  } catch (const TarvoFramework::IObjectBroker::NoNamingService &) {
    load();
    throw;
  }
  load();
  EventSpool::SetProgramSpool(usage.program);
}

// The registration steps of the start-up: advertises the servant under the server's name
// and kind, initialises the program with its object reference and a new registry client,
// and registers it once its subscription stands (or after a short bound), so that what a
// peer sends it on seeing the announcement reaches it; the broker answers requests from
// then on. Returns the registry client, which the program shares.
template <class Program, class Servant, class ServerSettings>
boost::shared_ptr<RegistrarClient> AdvertiseAndRegister(TarvoFramework::ObjectBroker &broker,
                                                        Servant &servant, Program &program,
                                                        const ServerSettings &server) {
  CORBA::Object_var self = broker.AdvertizeInstance(&servant, server.GetServerName().c_str(),
                                                    server.GetServerKind().c_str());
  auto registrar =
      boost::make_shared<RegistrarClient>(server.GetRegistrarClientSettings(), broker, program);
  program.Initialize(self.in(), registrar);
  program.AwaitSubscription();
  registrar->Register(self.in(), true);
  return registrar;
}

// The main of a server program whose program object is an event transceiver
// with a registry client (a SensorProgram, say). In this order: initialises the
// broker and refuses the program's own arguments with usage; loads
// the settings with load, which returns the part of them that names the
// server (logger, name and kind, registry client); starts the logger and the
// broker; makes the program object with makeProgram; advertises it as Servant
// under the server's name and kind; initialises it with its registry client;
// registers it; runs registered on it; then serves requests until the broker
// shuts down. SIGTERM and SIGINT run the program's OrderlyShutdown and then the
// broker's shutdown, as its shutdown event does; one during the start-up ends the start-up
// (see StopSignals) and the program with status 0.
//
// Returns the exit status: 0 after a shutdown; 1 after a failure, with one
// line on standard error, "Caught CORBA exception: <decoded exception>" or
// "Caught <type>: <message>".
template <class Program, class Servant = POA_Brinewright::Tarvo::ISensorWithEvents_tie<Program>,
          class Settings, class ServerSettings, class Make = MakeProgram<Program>,
          class Registered = NoStep>
int ServeSensorProgram(const TarvoFramework::ServerUsage &usage, int argc, char **argv,
                       const ServerSettings &(*load)(Settings &), Make makeProgram = Make(),
                       Registered registered = Registered()) {
  TarvoFramework::StopSignals stopSignals;
  return ReportServerFailure(stopSignals, [&] {
    TarvoFramework::ObjectBroker broker(true);
    const auto attached = stopSignals.Attach(broker);
    Settings settings;
    const ServerSettings *loaded = nullptr;
    InitializeServerBroker(broker, argc, argv, usage, [&] { loaded = &load(settings); });
    const ServerSettings &server = *loaded;
    TarvoFramework::StdOutLogger logger(server.GetLoggerSettings());
    TarvoFramework::LogUnusableSettings(logger);
    Program program = makeProgram(broker, settings, logger);
    Servant servant(program);
    BrokerShutdownGuard stopBroker(broker);
    const auto registrar = AdvertiseAndRegister(broker, servant, program, server);
    registered(program);
    const auto watching =
        stopSignals.Watch(logger, broker, [&program] { program.OrderlyShutdown(); });
    broker.ListenForRequests();
    return 0;
  });
}

} // namespace Tidings
} // namespace Brinewright
