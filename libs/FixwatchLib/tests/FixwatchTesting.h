#pragma once

#include "FixwatchLib/FixwatchProg.h"

#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"
#include "TarvoFramework/logging/FilterLogger.h"
#include "TarvoFramework/serial/SerialPortSettings.h"

#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/PtyInstrument.h"
#include "TarvoTesting/RecordingLogger.h"

#include <atomic>
#include <memory>
#include <string>

namespace Brinewright {
namespace FixwatchLib {
namespace FixwatchTesting {

// The program object in this process on a pseudo-terminal, without the ORB: commands, the
// output file, the clock and the PPS thread are driven directly. Nothing reaches the real
// clock: the clock setter and the PPS wait are the test's, and the verbs are fake commands.
class ProgramTest : public Brinewright::Testing::TempDirTest {
protected:
  void SetUp() override {
    TarvoFramework::SerialPortSettings port = settings.GetPortSettings();
    port.SetPortName(gps.DevicePath().c_str());
    settings.SetPortSettings(port);
    settings.SetSetTimeOnPPS(false);
    settings.SetDateSetDirectly(false);
    settings.SetDateVerb("");
    settings.SetHardwareClockVerb("");
  }

  FixwatchProg &Program() {
    if (!program) {
      serial.reset(); // a line is open for one port at a time
      serial = settings.GetPortSettings().CreatePort(logger);
      program = std::make_unique<FixwatchProg>(*programBroker, settings, persistent,
                                               tmp.File("persistent.xml"), *serial, logger, quiet);
      program->SetClockSetter([this](const timeval &time) {
        clockSettings.push_back(time);
        return clockSetterResult.load();
      });
    }
    return *program;
  }

  // A command as a caller sends it; the result text.
  std::string Call(const std::string &command) {
    CORBA::Any any;
    any <<= command.c_str();
    CORBA::Any_var result;
    Program().SendCommand(any, "test", "t-1", result.out());
    const char *text = nullptr;
    result.in() >>= text;
    return text ? text : "";
  }

  TarvoFramework::ObjectBroker broker{false};
  // The program's: samples of received sentences carry them through the ORB's sequences, which
  // need an initialised broker (the shared test broker).
  TarvoFramework::IObjectBroker *programBroker = &broker;
  Brinewright::Testing::PtyInstrument gps;
  Brinewright::Testing::RecordingLogger logger;
  TarvoFramework::FilterLogger quiet{logger, TarvoFramework::Logger::LT_WARNING};
  FixwatchSettings settings;
  FixwatchPersistentSettings persistent;
  boost::shared_ptr<TarvoFramework::ISerialPort> serial;
  std::unique_ptr<FixwatchProg> program;
  std::vector<timeval> clockSettings;
  std::atomic<int> clockSetterResult{0};
};

} // namespace FixwatchTesting
} // namespace FixwatchLib
} // namespace Brinewright
