// Logtap: the command-logging service. Every text command is stored in the "FLOAT_LOG"
// file set of the working directory and answered with the time. Settings from
// "Logtap-config.xml" in the working directory; the ORB takes
// its options; any other argument but --help is refused.
#include "LogtapProgram.h"
#include "LogtapProgramSettings.h"

#include "Tidings/server/ServeSensorProgram.h"

#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"
#include "TarvoFramework/logging/LogUnusableSettings.h"
#include "TarvoFramework/logging/StdOutLogger.h"
#include "TarvoFramework/settings/SettingsElements.h"

#include <ctime>

using namespace Brinewright;
using namespace Brinewright::Logtap;

namespace {

typedef POA_Brinewright::Tarvo::ICommandablePayloadDeviceWithEvents_tie<LogtapProgram> Servant;

int CORBAServer(int argc, char **argv) {
  TarvoFramework::StopSignals stopSignals;
  return Tidings::ReportServerFailure(stopSignals, [&] {
    TarvoFramework::ObjectBroker broker(true);
    const auto attached = stopSignals.Attach(broker);
    LogtapProgramSettings settings;
    Tidings::InitializeServerBroker(
        broker, argc, argv, {"Logtap", "the command-logging service", "Logtap-config.xml", ""},
        [&] { settings.Load("Logtap-config.xml"); });
    TarvoFramework::StdOutLogger logger(settings.GetLoggerSettings());
    TarvoFramework::LogUnusableSettings(logger);
    TarvoFramework::FileSet fileSet(LogtapProgram::DefaultFileSetSettings());
    fileSet.SetLogger(logger);
    LogtapProgram program(broker, settings, logger, &fileSet);
    Servant servant(program);
    Tidings::BrokerShutdownGuard stopBroker(broker);
    const auto registrar = Tidings::AdvertiseAndRegister(broker, servant, program, settings);
    const auto watching = stopSignals.Watch(logger, broker);
    broker.ListenForRequests();
    return 0;
  });
}

} // namespace

int main(int argc, char **argv) {
  tzset();
  return CORBAServer(argc, argv);
}
