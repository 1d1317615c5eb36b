// The magnetometer program: a server of ISensorWithEvents under the name from
// "Magnetometer-config.xml" in the working directory, or, with the first
// argument "test", "testtimecode", "testtimecode2" or "testwriter" (any
// letter case), one of the bench modes.
#include "MagnetometerBenchModes.h"
#include "MagnetometerProgram.h"
#include "MagnetometerProgramSettings.h"

#include "TarvoFramework/BwtTarvoObjectBroker.h"
#include "TarvoFramework/StdOutLogger.h"

#include <boost/make_shared.hpp>

#include <ctime>
#include <iostream>
#include <typeinfo>

using namespace Brinewright;
using namespace Brinewright::Magnetometer;

namespace {

typedef POA_Brinewright::Tarvo::ISensorWithEvents_tie<MagnetometerProgram> Servant;

// main has set the time-zone information.
int CORBAServer(int argc, char **argv) {
  try {
    MagnetometerProgramSettings settings;
    settings.Load("Magnetometer-config.xml", false);
    Tidings::SensorProgramSettings &server = settings.GetSensorProgramSettings();
    TarvoFramework::StdOutLogger logger(server.GetLoggerSettings());
    TarvoFramework::ObjectBroker broker(true);
    broker.Initialize(argc, argv);
    MagnetometerProgram program(broker, settings, logger,
                                MagnetometerProgram::persistentSettingsFileName);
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
    std::cerr << "Caught " << typeid(e).name() << ": " << e.what() << std::endl;
    return 1;
  }
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  tzset();
  try {
    bool ran = false;
    const int result = RunBenchMode(argc, argv, ran);
    if (ran)
      return result;
    return CORBAServer(argc, argv);
  } catch (const std::exception &e) {
    std::cerr << std::endl
              << argv[0] << ": caught " << typeid(e).name() << " '" << e.what() << "'" << std::endl;
    return 1;
  }
}
