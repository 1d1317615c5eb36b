#include "InertialModes.h"
#include "InertialProgram.h"
#include "InertialProgramSettings.h"

#include "Tidings/RegistrarClient.h"
#include "Tidings/RunTimeTypeName.h"

#include "TarvoFramework/BwtTarvoObjectBroker.h"

#include <boost/make_shared.hpp>

#include <ctime>
#include <iostream>

namespace Brinewright {
namespace Inertial {

using Inertial3DXGXXLib::Inertial3DMGXXCustomMessages;

const Inertial3DXGXXLib::BenchDefaults &BenchDefaults() {
  static const Inertial3DXGXXLib::BenchDefaults defaults{
      "InertialTest", "/dev/ttyUSB1", Inertial3DMGXXCustomMessages::DefaultSpecification};
  return defaults;
}

std::string TakeMessageSpecification(ArgumentList &arguments) {
  return Inertial3DXGXXLib::TakeMessageSpecification(
      arguments, Inertial3DMGXXCustomMessages::DefaultSpecification);
}

namespace {

typedef POA_Brinewright::Tarvo::ISensorWithEvents_tie<InertialProgram> Servant;

// The ORB's argument vector over the list; the list must outlive it.
std::vector<char *> ArgumentVector(ArgumentList &arguments) {
  std::vector<char *> argv;
  for (std::string &argument : arguments)
    argv.push_back(&argument[0]);
  argv.push_back(nullptr);
  return argv;
}

} // namespace

CORBAServer::CORBAServer(ArgumentList arguments) {
  tzset();
  try {
    const std::string specification = TakeMessageSpecification(arguments);
    InertialProgramSettings settings;
    settings.Load("Inertial-config.xml", false);
    Tidings::SensorProgramSettings &server = settings.GetSensorProgramSettings();
    TarvoFramework::StdOutLogger logger(server.GetLoggerSettings());
    TarvoFramework::ObjectBroker broker(true);
    std::vector<char *> argumentVector = ArgumentVector(arguments);
    int argc = static_cast<int>(arguments.size());
    char **argv = argumentVector.data();
    broker.Initialize(argc, argv);
    InertialProgram program(broker, settings, InertialProgram::stateFileName, logger,
                            specification);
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
    exitStatus = 1;
  } catch (const std::exception &e) {
    std::cerr << "Caught " << Tidings::RunTimeTypeName(typeid(e)) << ": " << e.what() << std::endl;
    exitStatus = 1;
  }
}

} // namespace Inertial
} // namespace Brinewright
