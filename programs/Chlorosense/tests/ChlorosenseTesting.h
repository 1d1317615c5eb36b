/*
 * Runs a ChlorosenseController inside a temporary directory, against whatever serial device a test
 * names. Configure fills the settings and saves the calibration file, before Make or Initialize
 * builds the controller from them. Samples and headers that the controller signals are stored
 * under one mutex, and the accessors take the same mutex, so a test can read while another thread
 * delivers. The controller gets its time from a clock that adds an atomic offset, which lets a
 * test move time without waiting. On destruction the controller is shut down, and the log is
 * printed if the test failed.
 */
#pragma once

#include "ChlorosenseCalibrationSettings.h"
#include "ChlorosenseController.h"

#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"

#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/Wait.h"

#include <atomic>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Brinewright {
namespace Chlorosense {
namespace Testing {

using Brinewright::Testing::RecordingLogger;

// One sample signal as a handler saw it.
struct Sample {
  // The sample handler fills this by position, and all five members are doubles, so a changed
  // order would still compile and mix up the readings.
  double signal, reference, rawTemperature, concentration, temperature;
};

// A controller in a temporary directory: its raw, export, calibration and
// archive files there, its port the given device, its clock the system's
// shifted by an offset. The calibration file holds a complete set.
class ControllerFixture : public Brinewright::Testing::TempDirTest {
protected:
  void Configure(const std::string &device) {
    TarvoFramework::SerialPortSettings port;
    port.SetPortName(device.c_str());
    settings.SetSerialPortSettings(port);
    settings.SetSerialListenerSettings(
        TarvoFramework::SerialListenerSettings(1024, boost::posix_time::milliseconds(20)));
    settings.SetNoResponseTries(2);
    // Generous for a loaded machine; tests of silence shorten it.
    settings.SetResponseTimeoutSeconds(3);
    settings.SetRawFileName(tmp.File("raw.csv"));
    settings.SetExportFileName(tmp.File("export.csv"));
    settings.SetCalibrationFileName(tmp.File("calibration.xml"));
    settings.SetDefaultTarFile(tmp.File("roll"));
    settings.SetDefaultTarDir(tmp.File("archive"));
    settings.SetRawFileSize(1000000);
    std::filesystem::create_directories(tmp.File("archive"));
    calibration.SetSerial("155-0042");
    calibration.SetTemperature1(1e-6);
    calibration.SetTemperature2(2.5e-3);
    calibration.SetTemperature3(-5);
    calibration.SetFluoroSig2(12);
    calibration.SetFluoroSig3(-0.1);
    calibration.Save(tmp.File("calibration.xml"), false);
  }

  // Members are destroyed in reverse order, so mutex and delivered go before controller. Shutting
  // down here happens while the handlers' targets still exist. The log is printed afterwards and
  // so includes the shutdown.
  ~ControllerFixture() override {
    if (controller)
      controller->Shutdown();
    if (::testing::Test::HasFailure())
      std::cerr << logger.Dump();
  }

  void Make() {
    controller = std::make_unique<ChlorosenseController>(
        settings, broker, logger, nullptr, nullptr,
        [this] {
          timeval now = ChlorosenseController::SystemClock();
          // Works in fractional seconds and splits them again below: 100 s and 750000 us with an
          // offset of 0.5 give 101.25, which becomes 101 s and 250000 us.
          const double shifted = now.tv_sec + now.tv_usec / 1e6 + clockOffset.load();
          now.tv_sec = static_cast<time_t>(shifted);
          now.tv_usec = static_cast<suseconds_t>((shifted - now.tv_sec) * 1e6);
          return now;
        },
        openPort);
    samples = controller->SubscribeSampleSignal(
        [this](ChlorosenseController &, double sig, double ref, double raw, double conc,
               double temp, const ChlorosenseController::header_t &) {
          std::lock_guard<std::mutex> guard(mutex);
          delivered.push_back(Sample{sig, ref, raw, conc, temp});
        });
    headers = controller->SubscribeHeaderSignal(
        [this](ChlorosenseController &, const ChlorosenseController::header_t &header) {
          std::lock_guard<std::mutex> guard(mutex);
          // Taken from the steady clock, so clockOffset does not distort the measured gaps between
          // headers.
          headerTimes.push_back(std::chrono::steady_clock::now());
          lastHeader = header;
        });
  }

  void Initialize() {
    // The handlers are connected in Make, before the controller is initialized, so signals raised
    // during the start are recorded too.
    Make();
    controller->Initialize();
  }

  std::string Send(const std::string &text) {
    ChlorosenseController::ParsingContext context(*controller, text, ChlorosenseCommandID());
    return controller->SendCommand(context);
  }

  std::vector<Sample> Samples() {
    std::lock_guard<std::mutex> guard(mutex);
    return delivered;
  }
  std::size_t HeaderCount() {
    std::lock_guard<std::mutex> guard(mutex);
    return headerTimes.size();
  }

  ChlorosenseControllerSettings settings;
  // How the controller opens its line: the real port unless a test hands it an in-memory one.
  TarvoFramework::SerialPortFactory openPort = TarvoFramework::OpenSerialPort;
  ChlorosenseCalibrationSettings calibration;
  TarvoFramework::ObjectBroker broker{false};
  RecordingLogger logger;
  std::atomic<double> clockOffset{0.0};
  std::unique_ptr<ChlorosenseController> controller;
  TarvoFramework::SignalConnection samples, headers;
  std::mutex mutex;
  std::vector<Sample> delivered;
  std::vector<std::chrono::steady_clock::time_point> headerTimes;
  ChlorosenseController::header_t lastHeader;
};

} // namespace Testing
} // namespace Chlorosense
} // namespace Brinewright
