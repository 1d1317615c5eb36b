/*
 * Gives each controller test a temporary directory, settings whose files lie in it, and a
 * simulated instrument that the controller reaches by the path ttyLISST. A test first changes
 * settings, openPort or timing, then calls Start() for the instrument and Initialize() for the
 * controller; Make() hands those values over, so it has to come after the changes. The destructor
 * ends the controller before the instrument. The test sets the controller's clock through now,
 * which the controller reads by a callback.
 */
#pragma once

// The controller against the simulated instrument on a pseudo-terminal in a
// temporary directory, with the instrument's pace shortened.
#include "LaserdiffController.h"
#include "LaserdiffSimulator.h"

#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"

#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/RecordingLogger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <iostream>
#include <memory>

namespace LaserdiffTesting {

using namespace Brinewright;
using namespace Brinewright::Laserdiff;
using Brinewright::LaserdiffSim::LaserdiffSimulator;
using Brinewright::Testing::ReadFile;
using Brinewright::Testing::RecordingLogger;
typedef std::chrono::milliseconds Millis;

class LaserdiffControllerTest : public Brinewright::Testing::TempDirTest {
protected:
  LaserdiffControllerTest() {
    TarvoFramework::SerialPortSettings port;
    port.SetPortName(tmp.File("ttyLISST").c_str());
    settings.SetSerialPortSettings(port);
    settings.SetSerialListenerSettings(
        TarvoFramework::SerialListenerSettings(1024, boost::posix_time::milliseconds(10)));
    settings.SetNoResponseTries(3);
    settings.SetResponseTimeoutSeconds(5);
    settings.SetPowerDelaySeconds(1);
    settings.SetDataFilePath(tmp.Path() + "/");
    settings.SetInstrumentFilePath(tmp.Path() + "/");
    settings.SetOutputFileName("sample.txt");
    settings.SetRawDataFileName("raw.log");
    settings.SetUserSettingsFileName("Laserdiff-user.xml");
    timing.breakWait = Millis(20);
    timing.wakeBreakGap = Millis(5);
    timing.sleepCheckWait = Millis(50);
    timing.settingsLineWait = Millis(10);
    timing.goWait = Millis(1000);
    // A configured second lasts 200 ms here: a response timeout of 100 s becomes 100 * 200 ms = 20
    // s of real waiting.
    timing.second = Millis(200);
  }

  // The controller goes first, so that it does not see its line hang up during the teardown. It is
  // null when a test has already reset it.
  ~LaserdiffControllerTest() override {
    if (controller)
      controller->Shutdown();
    controller.reset();
    simulator.reset();
    if (::testing::Test::HasFailure())
      std::cerr << logger.Dump();
  }

  void Start(bool poweredOn) {
    simulator = std::make_unique<LaserdiffSimulator>(tmp.File("ttyLISST"), poweredOn);
  }

  // Kept apart from Initialize() so that a test can catch what the start-up throws.
  void Make() {
    controller = std::make_unique<LaserdiffController>(
        settings, broker, logger, nullptr, nullptr, [this] { return now.load(); }, openPort);
    controller->SetTiming(timing);
  }

  void Initialize() {
    Make();
    controller->Initialize();
  }

  // Empty until the first sample is written.
  std::string SampleFile() const {
    return std::filesystem::exists(tmp.File("sample.txt")) ? ReadFile(tmp.File("sample.txt")) : "";
  }

  // The command lines the instrument got, from the first pushed setting on.
  std::vector<std::string> PushedAndPolled() const {
    // The dialogue before the settings is cut off; without an "OM=0" find() gives end() and the
    // result is empty.
    std::vector<std::string> commands = simulator->Commands();
    const auto first = std::find(commands.begin(), commands.end(), "OM=0");
    return std::vector<std::string>(first, commands.end());
  }

  TarvoFramework::ObjectBroker broker{false};
  RecordingLogger logger;
  LaserdiffControllerSettings settings;
  // How the controller opens its line: the real port unless a test hands it an in-memory one.
  TarvoFramework::SerialPortFactory openPort = TarvoFramework::OpenSerialPort;
  LaserdiffController::Timing timing;
  std::atomic<std::time_t> now{1000000};
  std::unique_ptr<LaserdiffSimulator> simulator;
  std::unique_ptr<LaserdiffController> controller;
};

} // namespace LaserdiffTesting
