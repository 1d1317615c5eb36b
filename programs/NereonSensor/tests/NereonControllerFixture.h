#pragma once

#include "NereonController.h"

#include "NereonSimulator.h"

#include "TarvoFramework/serial/SerialPortSettings.h"
#include "TarvoTesting/PtyInstrument.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>

// A wave-sensor controller on the simulated sensor, with its data files in
// a temporary directory.
namespace NereonTesting {

using namespace Brinewright::Nereon;
using Brinewright::NereonSim::NereonSimulator;
using Brinewright::TarvoFramework::ISerialPort;
using Brinewright::TarvoFramework::Semaphore;
using Brinewright::TarvoFramework::SerialPortSettings;
using Brinewright::Testing::PtyInstrument;
using Brinewright::Testing::RecordingLogger;
using Brinewright::Testing::TempDir;

// 2013-05-05 10:00:00 UTC.
inline constexpr long tenOClock = 1367748000;

// Runs the every-minute thread through simulated time: each wait moves the
// clock on at once, until the end is reached; then waits are real again.
class FakeClock : public NereonClock {
public:
  explicit FakeClock(double start, double end = 0.0) : seconds(start), end(end) {}

  bool Now(timeval &now) override {
    const double value = seconds;
    now.tv_sec = static_cast<long>(std::floor(value));
    now.tv_usec = static_cast<long>((value - std::floor(value)) * 1e6);
    return true;
  }
  bool WaitForStop(Semaphore &stop, unsigned milliseconds) override {
    if (seconds >= end)
      return stop.TimedWait(std::max(milliseconds, 1u), false);
    seconds = seconds + milliseconds / 1000.0;
    return stop.TryWait();
  }
  void Set(double value) { seconds = value; }
  double Get() const { return seconds; }

private:
  std::atomic<double> seconds;
  const double end;
};

class NereonControllerTest : public ::testing::Test {
protected:
  NereonControllerTest() {
    settings.powerOnDelaySeconds = 0;
    settings.poweronConfigSeconds = 0;
    settings.outFileName = temp.File("raw.txt");
    settings.processedDataFileName = temp.File("processed.txt");
    settings.spectrumFileName = temp.File("spectrum.txt");
    settings.spectrum2FileName = temp.File("spectrum2.txt");
    settings.recordFileName = temp.File("record.txt");
    settings.gpsFileName = temp.File("gps.txt");
    settings.defaultScriptFile = temp.File("script.txt"); // callers' run files go beside it
    settings.comment = "#";
  }

  // Its waits end at the stop given, else at that of the process's server broker (none).
  std::unique_ptr<NereonController>
  Make(std::shared_ptr<NereonClock> clock = std::make_shared<NereonClock>(),
       Brinewright::TarvoFramework::StopWait *stop = nullptr) {
    return MakeAt(simulator.LinkPath(), std::move(clock), stop);
  }
  // With the sensor at the device given.
  std::unique_ptr<NereonController>
  MakeAt(const std::string &sensorPath,
         std::shared_ptr<NereonClock> clock = std::make_shared<NereonClock>(),
         Brinewright::TarvoFramework::StopWait *stop = nullptr) {
    // A line is open for one port at a time; the controller of an earlier Make is gone.
    sensorPort.reset();
    gpsPort.reset();
    SerialPortSettings sensorSettings;
    sensorSettings.SetPortName(sensorPath.c_str());
    sensorPort = sensorSettings.CreatePort(logger);
    SerialPortSettings gpsSettings;
    gpsSettings.SetPortName(gps.DevicePath().c_str());
    gpsPort = gpsSettings.CreatePort(logger);
    return std::make_unique<NereonController>(
        *sensorPort, *gpsPort, settings, logger, clock,
        stop ? *stop : Brinewright::TarvoFramework::StopWait::Process());
  }

  TempDir temp;
  RecordingLogger logger;
  NereonControllerSettings settings;
  NereonSimulator simulator{temp.File("sensor")};
  PtyInstrument gps;
  boost::shared_ptr<ISerialPort> sensorPort, gpsPort;
};

} // namespace NereonTesting
