// The wave-sensor program: a server of ICommandablePayloadDeviceWithEvents
// under the name from "NereonSensor-config.xml" in the working directory.
#include "NereonProgram.h"
#include "NereonProgramSettings.h"

#include "TarvoFramework/BwtTarvoObjectBroker.h"
#include "TarvoFramework/StdOutLogger.h"

#include <boost/make_shared.hpp>

#include <ctime>
#include <iostream>
#include <typeinfo>

using namespace Brinewright;
using namespace Brinewright::Nereon;

namespace {

typedef POA_Brinewright::Tarvo::ICommandablePayloadDeviceWithEvents_tie<NereonProgram> Servant;

int Serve(int argc, char **argv) {
  NereonProgramSettings settings;
  settings.Load("NereonSensor-config.xml");
  TarvoFramework::StdOutLogger logger(settings.GetLoggerSettings());
  TarvoFramework::ObjectBroker broker(true);
  broker.Initialize(argc, argv);
  NereonProgram program(broker, settings, logger);
  // The servant does not own the program.
  Servant servant(program); // by reference: the servant does not own the program
  // On a failure below, the broker must deactivate the servant while it still exists.
  struct StopBroker {
    TarvoFramework::ObjectBroker &broker;
    ~StopBroker() { broker.Shutdown(true); }
  } stopBroker{broker};
  CORBA::Object_var self = broker.AdvertizeInstance(&servant, settings.GetServerName().c_str(),
                                                    settings.GetServerKind().c_str());
  auto registrar = boost::make_shared<Tidings::RegistrarClient>(
      settings.GetRegistrarClientSettings(), broker, program);
  program.Initialize(self.in(), registrar);
  registrar->Register(self.in(), true);
  broker.ListenForRequests();
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  tzset();
  try {
    return Serve(argc, argv);
  } catch (CORBA::Exception &e) {
    std::cerr << "Caught CORBA exception: " << TarvoFramework::DecodeCORBAException(e) << std::endl;
  } catch (const std::exception &e) {
    const char *type = typeid(e).name();
    std::cerr << "Caught " << (*type == '*' ? type + 1 : type) << ": " << e.what() << std::endl;
  }
  return 1;
}
