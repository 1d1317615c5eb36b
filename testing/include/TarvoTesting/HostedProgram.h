#pragma once

#include "TarvoTesting/ProgramSystemTest.h"
#include "TarvoTesting/RecordingLogger.h"

#include "Tidings/registry/RegistrarClient.h"
#include "Tidings/transport/EventTransceiver.h"

#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"
#include "TarvoFramework/logging/Logger.h"

#include "all.hh"

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <iostream>
#include <memory>
#include <string>

namespace Brinewright::Testing {

// A sensor program object in the test's own process, advertised as name by the test's
// server-role broker and registered as the program would register itself, so that a test can
// drive the program object while the event manager and the registry are real. Shut down (unless
// the test has done so) and withdrawn when the object goes away.
template <class Program> class HostedProgram {
public:
  typedef POA_Brinewright::Tarvo::ISensorWithEvents_tie<Program> Servant;

  template <class Settings>
  HostedProgram(TarvoFramework::ObjectBroker &broker, Settings &settings,
                TarvoFramework::Logger &logger, const std::string &name)
      : broker_(broker), program_(broker, settings, logger), servant_(program_) {
    CORBA::Object_var self = broker_.AdvertizeInstance(&servant_, name.c_str(), "");
    try {
      registrar_ = boost::make_shared<Tidings::RegistrarClient>(
          settings.GetSensorProgramSettings().GetRegistrarClientSettings(), broker_, program_);
      program_.Initialize(self.in(), registrar_);
      registrar_->Register(self.in(), true);
    } catch (...) {
      // The destructor does not run: the servant must not stay active, nor the name bound,
      // after the object goes.
      Withdraw();
      broker_.UnadvertiseInstance(name.c_str(), "");
      throw;
    }
  }
  ~HostedProgram() { Withdraw(); }
  HostedProgram(const HostedProgram &) = delete;
  HostedProgram &operator=(const HostedProgram &) = delete;

  Program &Get() { return program_; }

private:
  void Withdraw() {
    try {
      program_.Shutdown();
    } catch (const Tidings::EventTransceiver::AlreadyShutDown &) {
      // The test shut the program down itself.
    } catch (const Tidings::EventTransceiver::NotInitialized &) {
      // Its Initialize failed before the transceiver's.
    }
    broker_.DeactivateInstance(&servant_);
  }

  TarvoFramework::ObjectBroker &broker_;
  Program program_;
  Servant servant_;
  boost::shared_ptr<Tidings::RegistrarClient> registrar_;
};

// A test of a sensor program object hosted in the test's process beside the event manager
// stand-in and the registry stand-in, which hands out the board ID given; its log lines are
// kept, and shown when the test fails.
template <class Program, class Settings> class HostedProgramTest : public ProgramSystemTest {
protected:
  HostedProgramTest(const std::string &executable, unsigned defaultBoardID)
      : ProgramSystemTest(executable), defaultBoardID(defaultBoardID) {}

  void SetUp() override {
    ProgramSystemTest::SetUp();
    StartEventManager();
    StartRegistry(defaultBoardID);
    StartServerBroker();
    StartRecorder();
  }

  void TearDown() override {
    hosted.reset();
    if (HasFailure())
      std::cerr << logger.Dump();
    ProgramSystemTest::TearDown();
  }

  // The program object with the settings as they are now, advertised under the executable's
  // name.
  void Start() {
    hosted = std::make_unique<HostedProgram<Program>>(*broker, settings, logger, executable);
  }
  Program &Hosted() { return hosted->Get(); }

  const unsigned defaultBoardID;
  RecordingLogger logger;
  Settings settings;
  std::unique_ptr<HostedProgram<Program>> hosted;
};

} // namespace Brinewright::Testing
