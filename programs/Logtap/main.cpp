// Logtap: the command-logging service. Every text command is stored in the "FLOAT_LOG"
// file set of the working directory and answered with the time. Settings from
// "Logtap-config.xml" in the working directory; every argument goes to the ORB.
#include "LogtapProgram.h"
#include "LogtapProgramSettings.h"

#include "Tidings/RunTimeTypeName.h"

#include "TarvoFramework/BwtTarvoObjectBroker.h"
#include "TarvoFramework/StdOutLogger.h"

#include <boost/make_shared.hpp>

#include <ctime>
#include <iostream>

using namespace Brinewright;
using namespace Brinewright::Logtap;

namespace {

typedef POA_Brinewright::Tarvo::ICommandablePayloadDeviceWithEvents_tie<LogtapProgram> Servant;

int CORBAServer(int argc, char **argv) {
  try {
    LogtapProgramSettings settings;
    settings.Load("Logtap-config.xml");
    TarvoFramework::StdOutLogger logger(settings.GetLoggerSettings());
    TarvoFramework::ObjectBroker broker(true);
    broker.Initialize(argc, argv);
    TarvoFramework::FileSet fileSet(LogtapProgram::DefaultFileSetSettings());
    fileSet.SetLogger(logger);
    LogtapProgram program(broker, settings, logger, &fileSet);
    Servant servant(program);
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
  return CORBAServer(argc, argv);
}
