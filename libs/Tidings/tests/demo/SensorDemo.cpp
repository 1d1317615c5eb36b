// The start-up every server program built on SensorProgram follows, in the
// smallest program that has it: settings, logger, broker, program object,
// advertisement, initialisation, registration, then requests until shutdown
// (the "Shutdown" event, or the broker's own QueueShutdown).
#include "SensorDemoSettings.h"

#include "Tidings/registry/RegistrarClient.h"
#include "Tidings/server/SensorProgram.h"

#include "TarvoFramework/broker/BwtTarvoIdl.h"
#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"
#include "TarvoFramework/logging/StdOutLogger.h"
#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

#include <boost/make_shared.hpp>
#include <iostream>
#include <sstream>

using namespace Brinewright;
using TarvoFramework::Logger;

namespace {

const char *const configFile = "SensorDemo-config.xml";

// A driver's program object: the base answers the payload-device calls; the
// controller a driver builds in Initialize follows the GPS samples.
class SensorDemoProgram : public Tidings::SensorProgram {
public:
  using SensorProgram::SensorProgram;

  void Initialize(CORBA::Object_ptr servant,
                  boost::shared_ptr<Tidings::RegistrarClient> client) override {
    SensorProgram::Initialize(servant, client);
    if (gpsSampleSubscriber)
      gpsConnection = gpsSampleSubscriber->Subscribe(
          [this](const Tidings::GPSSampleEvent &sample) { NoteSample(sample); });
  }

private:
  void NoteSample(const Tidings::GPSSampleEvent &sample) {
    std::ostringstream text;
    text << "GPS sample: ";
    sample.Describe(text);
    Logger::Locked locked(logger);
    locked->Write(Logger::LT_INFO, text.str().c_str());
  }

  TarvoFramework::SignalConnection gpsConnection;
};

typedef POA_Brinewright::Tarvo::ISensorWithEvents_tie<SensorDemoProgram> SensorDemoServant;

// Shuts the broker down before the servant and the program go, also when
// start-up fails half-way, so that no request reaches a destroyed object.
class BrokerShutdownGuard {
public:
  explicit BrokerShutdownGuard(TarvoFramework::ObjectBroker &broker) : broker(broker) {}
  ~BrokerShutdownGuard() { broker.Shutdown(true); }
  BrokerShutdownGuard(const BrokerShutdownGuard &) = delete;
  BrokerShutdownGuard &operator=(const BrokerShutdownGuard &) = delete;

private:
  TarvoFramework::ObjectBroker &broker;
};

void Run(int argc, char **argv) {
  SensorDemo::SensorDemoSettings settings;
  TarvoFramework::LoadBoostXml(configFile, settings, true);
  Tidings::SensorProgramSettings &programSettings = settings.sensorProgramSettings;

  TarvoFramework::StdOutLogger logger(programSettings.GetLoggerSettings());
  TarvoFramework::ObjectBroker broker(true);
  broker.Initialize(argc, argv);

  SensorDemoProgram program(broker, programSettings, logger);
  SensorDemoServant servant(program);
  BrokerShutdownGuard guard(broker);
  CORBA::Object_var object = broker.AdvertizeInstance(
      &servant, programSettings.GetServerName().c_str(), programSettings.GetServerKind().c_str());

  auto registrarClient = boost::make_shared<Tidings::RegistrarClient>(
      programSettings.GetRegistrarClientSettings(), broker, program);
  program.Initialize(object.in(), registrarClient);
  program.AwaitSubscription();
  registrarClient->Register(object.in(), true);
  {
    Logger::Locked locked(logger);
    locked->Write(Logger::LT_NOTICE, ("Serving as " + programSettings.GetServerName() + "/" +
                                      programSettings.GetServerKind() + " at board address " +
                                      std::to_string(registrarClient->GetMyBoardAddress()))
                                         .c_str());
  }
  broker.ListenForRequests();
}

} // namespace

int main(int argc, char **argv) {
  try {
    Run(argc, argv);
  } catch (CORBA::Exception &e) {
    std::cerr << "Caught CORBA exception: " << TarvoFramework::DecodeCORBAException(e) << std::endl;
    return 1;
  } catch (const std::exception &e) {
    std::cerr << "Caught " << Tidings::EventTransceiver::ClassName(typeid(e)) << ": " << e.what()
              << std::endl;
    return 1;
  }
  return 0;
}
