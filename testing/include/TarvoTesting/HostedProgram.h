#pragma once

#include "Tidings/RegistrarClient.h"
#include "Tidings/SensorProgramSettings.h"

#include "TarvoFramework/BwtTarvoObjectBroker.h"
#include "TarvoFramework/Logger.h"

#include "all.hh"

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <string>

namespace Brinewright::Testing {

// A sensor program object in the test's own process, advertised as name by the test's
// server-role broker and registered as the program would register itself, so that a test can
// drive the program object while the event manager and the registry are real. Shut down and
// withdrawn when the object goes away.
template <class Program> class HostedProgram {
public:
  typedef POA_Brinewright::Tarvo::ISensorWithEvents_tie<Program> Servant;

  template <class Settings>
  HostedProgram(TarvoFramework::ObjectBroker &broker, Settings &settings,
                TarvoFramework::Logger &logger, const std::string &name)
      : broker_(broker), program_(broker, settings, logger), servant_(program_) {
    CORBA::Object_var self = broker_.AdvertizeInstance(&servant_, name.c_str(), "");
    registrar_ = boost::make_shared<Tidings::RegistrarClient>(
        settings.GetSensorProgramSettings().GetRegistrarClientSettings(), broker_, program_);
    program_.Initialize(self.in(), registrar_);
    registrar_->Register(self.in(), true);
  }
  ~HostedProgram() {
    program_.Shutdown();
    broker_.DeactivateInstance(&servant_);
  }
  HostedProgram(const HostedProgram &) = delete;
  HostedProgram &operator=(const HostedProgram &) = delete;

  Program *operator->() { return &program_; }
  Program &operator*() { return program_; }

private:
  TarvoFramework::ObjectBroker &broker_;
  Program program_;
  Servant servant_;
  boost::shared_ptr<Tidings::RegistrarClient> registrar_;
};

} // namespace Brinewright::Testing
