// The particle-size program: a server of ISensorWithEvents under
// the name from "Laserdiff-config.xml" in the working directory. Every
// argument goes to the ORB.
#include "LaserdiffProgram.h"
#include "LaserdiffProgramSettings.h"

#include "Tidings/RunTimeTypeName.h"

#include "TarvoFramework/BwtTarvoObjectBroker.h"
#include "TarvoFramework/StdOutLogger.h"

#include <boost/make_shared.hpp>

#include <ctime>
#include <iostream>

using namespace Brinewright;
using namespace Brinewright::Laserdiff;

namespace {

// The tie forwards CORBA calls to a LaserdiffProgram that it takes by reference and does not own,
// so the program must outlive it.
typedef POA_Brinewright::Tarvo::ISensorWithEvents_tie<LaserdiffProgram> Servant;

int CORBAServer(int argc, char **argv) {
  try {
    LaserdiffProgramSettings settings;
    settings.Load("Laserdiff-config.xml", false);
    // A reference into settings, valid only while settings exists.
    Tidings::SensorProgramSettings &server = settings.GetSensorProgramSettings();
    TarvoFramework::StdOutLogger logger(server.GetLoggerSettings());
    TarvoFramework::ObjectBroker broker(true);
    broker.Initialize(argc, argv);
    LaserdiffProgram program(broker, settings, logger);
    Servant servant(program);
    // On a failure below, the broker must deactivate the servant while it still exists.
    struct StopBroker {
      // Locals are destroyed in reverse order, on a normal return as well as on an exception, so
      // Shutdown runs before servant, program and broker are destroyed. Declaring stopBroker above
      // servant would reverse that.
      TarvoFramework::ObjectBroker &broker;
      ~StopBroker() { broker.Shutdown(true); }
    } stopBroker{broker};
    CORBA::Object_var self = broker.AdvertizeInstance(&servant, server.GetServerName().c_str(),
                                                      server.GetServerKind().c_str());
    auto registrar = boost::make_shared<Tidings::RegistrarClient>(
        server.GetRegistrarClientSettings(), broker, program);
    // The program gets its own object reference and the registrar before the reference is
    // registered and requests are served.
    program.Initialize(self.in(), registrar);
    registrar->Register(self.in(), true);
    broker.ListenForRequests();
  } catch (CORBA::Exception &e) {
    // CORBA::Exception has its own handler because the C++ mapping does not require it to derive
    // from std::exception.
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
  // tzset fills process-wide C library state, so it runs before the ORB and the program exist.
  tzset();
  std::cout << "Laserdiff compiled at " << __DATE__ << " " << __TIME__ << std::endl;
  return CORBAServer(argc, argv);
}
