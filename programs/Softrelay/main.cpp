// The relay program: a server of ICommandablePayloadDeviceWithEvents under the name from
// "Softrelay-config.xml" in the working directory. Every argument goes to the ORB.
#include "SoftrelayProgram.h"
#include "SoftrelayProgramSettings.h"

#include "Tidings/RunTimeTypeName.h"

#include "TarvoFramework/BwtTarvoObjectBroker.h"
#include "TarvoFramework/StdOutLogger.h"

#include <boost/make_shared.hpp>

#include <ctime>
#include <iostream>

using namespace Brinewright;
using namespace Brinewright::Softrelay;

namespace {

typedef POA_Brinewright::Tarvo::ICommandablePayloadDeviceWithEvents_tie<SoftrelayProgram> Servant;

int CORBAServer(int argc, char **argv) {
  try {
    SoftrelayProgramSettings settings;
    settings.Load("Softrelay-config.xml");
    TarvoFramework::StdOutLogger logger(settings.GetLoggerSettings());
    TarvoFramework::ObjectBroker broker(true);
    broker.Initialize(argc, argv);
    SoftrelayProgram program(broker, settings, logger);
    Servant servant(program);
    // On a failure below, the broker must deactivate the servant while it still exists.
    struct StopBroker {
      TarvoFramework::ObjectBroker &broker;
      SoftrelayProgram &program;
      ~StopBroker() {
        program.Stop(); // every thread of the program ends before it goes
        broker.Shutdown(true);
      }
    } stopBroker{broker, program};
    CORBA::Object_var self = broker.AdvertizeInstance(&servant, settings.GetServerName().c_str(),
                                                      settings.GetServerKind().c_str());
    auto registrar = boost::make_shared<Tidings::RegistrarClient>(
        settings.GetRegistrarClientSettings(), broker, program);
    // The registry's board ID names the controllers' addresses.
    registrar->Register(self.in(), true);
    program.Initialize(self.in(), registrar);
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
  std::cout << "Softrelay compiled at " << __DATE__ << " " << __TIME__ << std::endl;
  return CORBAServer(argc, argv);
}
