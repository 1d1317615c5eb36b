// The acoustic tag receiver program: a server of ISensorWithEvents under
// the name from "Tagreceiver-config.xml" in the working directory. Every
// argument goes to the ORB.
#include "TRX4Program.h"
#include "TRX4ProgramSettings.h"

#include "Tidings/RunTimeTypeName.h"

#include "TarvoFramework/BwtTarvoObjectBroker.h"
#include "TarvoFramework/StdOutLogger.h"

#include <boost/make_shared.hpp>

#include <ctime>
#include <iostream>

using namespace Brinewright;
using namespace Brinewright::Tagreceiver;

namespace {

typedef POA_Brinewright::Tarvo::ISensorWithEvents_tie<TRX4Program> Servant;

int CORBAServer(int argc, char **argv) {
  try {
    TRX4ProgramSettings settings;
    settings.Load("Tagreceiver-config.xml");
    Tidings::SensorProgramSettings &server = settings.GetSensorProgramSettings();
    TarvoFramework::StdOutLogger logger(server.GetLoggerSettings());
    TarvoFramework::ObjectBroker broker(true);
    broker.Initialize(argc, argv);
    TRX4Program program(broker, settings, logger);
    Servant servant(program);
    // On a failure below, the broker must deactivate the servant while it still exists.
    struct StopBroker {
      TarvoFramework::ObjectBroker &broker;
      ~StopBroker() { broker.Shutdown(true); }
    } stopBroker{broker};
    CORBA::Object_var self = broker.AdvertizeInstance(&servant, server.GetServerName().c_str(),
                                                      server.GetServerKind().c_str());
    auto registrar = boost::make_shared<Tidings::RegistrarClient>(
        server.GetRegistrarClientSettings(), broker, program);
    program.Initialize(self.in(), registrar);
    registrar->Register(self.in(), true);
    broker.ListenForRequests();
  } catch (CORBA::Exception &e) {
    std::cerr << "Caught CORBA exception: " << TarvoFramework::DecodeCORBAException(e) << std::endl;
    return 1;
  } catch (const std::exception &e) {
    std::cerr << "Caught " << Tidings::RunTimeTypeName(typeid(e)) << ": " << e.what() << std::endl;
    return 1;
  }
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  tzset();
  std::cout << "Tagreceiver compiled at " << __DATE__ << " " << __TIME__ << std::endl;
  return CORBAServer(argc, argv);
}
