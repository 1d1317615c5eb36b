// The payload registry program: serves IRegistrarProcess under the name from
// "Registrar-config.xml" in the working directory until the broker shuts down.
#include "Registrar.h"

#include "Tidings/server/ServeSensorProgram.h"

#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"
#include "TarvoFramework/logging/LogUnusableSettings.h"
#include "TarvoFramework/logging/StdOutLogger.h"
#include "TarvoFramework/settings/SettingsElements.h"

using namespace Brinewright;

int main(int argc, char **argv) {
  TarvoFramework::StopSignals stopSignals;
  return Tidings::ReportServerFailure(stopSignals, [&] {
    TarvoFramework::ObjectBroker broker(true);
    const auto attached = stopSignals.Attach(broker);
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
    return 0;
  });
}
