// The relay program: a server of ICommandablePayloadDeviceWithEvents under the name from
// "Softrelay-config.xml" in the working directory. The ORB takes its options; any other argument
// but --help is refused.
#include "SoftrelayProgram.h"
#include "SoftrelayProgramSettings.h"

#include "Tidings/server/ServeSensorProgram.h"

#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"
#include "TarvoFramework/logging/LogUnusableSettings.h"
#include "TarvoFramework/logging/StdOutLogger.h"
#include "TarvoFramework/settings/SettingsElements.h"

#include <boost/make_shared.hpp>

#include <ctime>
#include <iostream>

using namespace Brinewright;
using namespace Brinewright::Softrelay;

namespace {

typedef POA_Brinewright::Tarvo::ICommandablePayloadDeviceWithEvents_tie<SoftrelayProgram> Servant;

int CORBAServer(int argc, char **argv) {
  TarvoFramework::StopSignals stopSignals;
  return Tidings::ReportServerFailure(stopSignals, [&] {
    TarvoFramework::ObjectBroker broker(true);
    const auto attached = stopSignals.Attach(broker);
    SoftrelayProgramSettings settings;
    Tidings::InitializeServerBroker(
        broker, argc, argv,
        {"Softrelay", "the relay of board messages to a shore server", "Softrelay-config.xml", ""},
        [&] { settings.Load("Softrelay-config.xml"); });
    TarvoFramework::StdOutLogger logger(settings.GetLoggerSettings());
    TarvoFramework::LogUnusableSettings(logger);
    SoftrelayProgram program(broker, settings, logger);
    Servant servant(program);
    Tidings::BrokerShutdownGuard stopBroker(broker);
    // Declared after the broker's guard, so every thread of the program ends first.
    struct StopProgram {
      SoftrelayProgram &program;
      ~StopProgram() { program.Stop(); }
    } stopProgram{program};
    CORBA::Object_var self = broker.AdvertizeInstance(&servant, settings.GetServerName().c_str(),
                                                      settings.GetServerKind().c_str());
    auto registrar = boost::make_shared<Tidings::RegistrarClient>(
        settings.GetRegistrarClientSettings(), broker, program);
    // The registry's board ID names the controllers' addresses.
    registrar->Register(self.in(), true);
    program.Initialize(self.in(), registrar);
    const auto watching =
        stopSignals.Watch(logger, broker, [&program] { program.OrderlyShutdown(); });
    broker.ListenForRequests();
    return 0;
  });
}

} // namespace

int main(int argc, char **argv) {
  tzset();
  std::cout << "Softrelay compiled at " << __DATE__ << " " << __TIME__ << std::endl;
  return CORBAServer(argc, argv);
}
