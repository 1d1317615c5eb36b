#include "DialhostProgram.h"

#include "Tidings/events/RunTimeTypeName.h"
#include "Tidings/registry/RegistrarClient.h"
#include "Tidings/server/ServeSensorProgram.h"

#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"
#include "TarvoFramework/logging/LogUnusableSettings.h"
#include "TarvoFramework/logging/StdOutLogger.h"
#include "TarvoFramework/settings/SettingsElements.h"

#include <boost/make_shared.hpp>

#include <iostream>
#include <unistd.h>

using namespace Brinewright;

namespace {

typedef POA_Brinewright::Tarvo::IPingableCommandableWithEvents_tie<DialhostProgram> Servant;

} // namespace

int DialhostProgram::Main(int argc, char **argv) {
  TarvoFramework::StopSignals stopSignals;
  try {
    TarvoFramework::ObjectBroker broker(true);
    const auto attached = stopSignals.Attach(broker);
    DialhostProgramSettings settings;
    Tidings::InitializeServerBroker(
        broker, argc, argv, {"Dialhost", "the dial-up call-in program", "Dialhost-config.xml", ""},
        [&] { settings.Load("Dialhost-config.xml"); });
    auto logger = boost::make_shared<TarvoFramework::StdOutLogger>(
        settings.GetServerName().c_str(), STDOUT_FILENO, TarvoFramework::Logger::LT_DEBUG);
    TarvoFramework::LogUnusableSettings(*logger);
    DialhostProgram program(broker, settings, logger);
    Servant servant(program);
    Tidings::BrokerShutdownGuard stopBroker(broker);
    auto registrar = boost::make_shared<Tidings::RegistrarClient>(settings.GetRegClientSettings(),
                                                                  broker, program);
    CORBA::Object_var self =
        broker.AdvertizeInstance(&servant, settings.GetServerName().c_str(), "");
    program.Initialize(self.in());
    program.AwaitSubscription();
    registrar->Register(self.in(), true);
    const auto watching = stopSignals.Watch(*logger, broker);
    broker.ListenForRequests();
  } catch (const TarvoFramework::UsageExit &e) {
    return TarvoFramework::ReportUsageExit(e);
  } catch (CORBA::Exception &e) {
    std::cerr << "Caught " << TarvoFramework::DecodeCORBAException(e) << std::endl;
    return stopSignals.FailureStatus();
  } catch (const std::exception &e) {
    std::cerr << "Caught " << Tidings::RunTimeTypeName(typeid(e)) << ": " << e.what() << std::endl;
    return stopSignals.FailureStatus();
  }
  return 0;
}
