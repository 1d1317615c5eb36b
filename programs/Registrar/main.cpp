// The payload registry program: serves IRegistrarProcess under the name from
// "Registrar-config.xml" in the working directory until the broker shuts down.
#include "Registrar.h"

#include "Tidings/sensor/ServeSensorProgram.h"

#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"
#include "TarvoFramework/logging/LogUnusableSettings.h"
#include "TarvoFramework/logging/StdOutLogger.h"
#include "TarvoFramework/settings/SettingsElements.h"
#include "TarvoFramework/values/RunTimeTypeName.h"

#include <iostream>
#include <typeinfo>

using namespace Brinewright;

int main(int argc, char **argv) {
  Tidings::StopSignals stopSignals;
  try {
    TarvoFramework::ObjectBroker broker(true);
    RegistrarSettings settings;
    Tidings::InitializeServerBroker(
        broker, argc, argv, {"Registrar", "the payload registry", "Registrar-config.xml", ""},
        [&] { settings.Load("Registrar-config.xml"); });
    const std::string serverName = settings.GetServerName();
    const std::string serverKind = settings.GetServerKind();
    TarvoFramework::StdOutLogger logger(settings.GetLoggerSettings());
    // The registry publishes its changes and subscribes to no event.
    TarvoFramework::LogUnusableSettings(logger, false);
    Registrar registrar(broker, settings, logger);
    POA_Brinewright::Tarvo::IRegistrarProcess_tie<Registrar> servant(registrar);
    Tidings::BrokerShutdownGuard stopBroker(broker);
    // Kept for the life of the server.
    CORBA::Object_var self =
        broker.AdvertizeInstance(&servant, serverName.c_str(), serverKind.c_str());
    registrar.Initialize();
    // A stop signal unbinds the name with the broker's shutdown; the registry keeps
    // nothing else on file.
    const auto watching = stopSignals.Watch(logger, broker);
    broker.ListenForRequests();
  } catch (const TarvoFramework::UsageExit &e) {
    return TarvoFramework::ReportUsageExit(e);
  } catch (CORBA::Exception &e) {
    std::cerr << "Caught CORBA exception: " << TarvoFramework::DecodeCORBAException(e) << std::endl;
    return 1;
  } catch (const std::exception &e) {
    std::cerr << "Caught " << TarvoFramework::RunTimeTypeName(typeid(e)) << ": " << e.what()
              << std::endl;
    return 1;
  }
  return 0;
}
