#pragma once

#include "GPSSample.h"
#include "SwellfixControllerBase0.h"
#include "SwellfixControllerPersistSettings.h"
#include "SwellfixControllerSettings.h"
#include "SwellfixDataFiles.h"

#include "InertialLib/InertialController3DMGXX.h"

#include "Tidings/server/SensorController.h"

#include "TarvoFramework/concurrency/Semaphore.h"
#include "TarvoFramework/concurrency/SignalSubscriber.h"
#include "TarvoFramework/logging/FilterLogger.h"
#include "TarvoFramework/process/PowerSwitch.h"

#include <boost/shared_ptr.hpp>
#include <boost/signals2/signal.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Brinewright {
namespace Swellfix {

typedef Tidings::SensorController<SwellfixControllerBase0, SwellfixCommandBase, SwellfixCommandID,
                                  Tidings::SensorControllerExceptions>
    SwellfixControllerTemplate;

// The GPS wave program's controller: drives the inertial and GPS sensor, records its
// packets and the system's GPS fixes in the raw data file, cuts the samples into periods
// aligned to the UTC clock and has each period's sea state computed on a thread of its
// own, which fires the telemetry and spectrum signals.
//
// Threads and locks. Commands run on the template's worker; GPS and shutdown events arrive
// on ORB threads; the four sensor callbacks run on the protocol's receive thread; the
// sample-period thread runs while started; each finished period is computed on a thread of
// its own, which works on its own copy of the period and fires the telemetry and spectrum
// signals. Computations and the sample-period thread are joined by Stop, Shutdown or the
// destructor, so none outlives the controller. Locks:
// - the life lock serialises Start, Stop and Shutdown (from commands and events) and guards
//   the sensor and the sample-period thread's handle;
// - the state lock guards the flags, the last system fix and the current lists;
// - the controller lock guards the period length, the input type and the sampling rate;
// - the computations lock guards the list of running computations;
// - the data files guard themselves: the file lock, then the unwritable-files lock;
// - the power keeper's lock guards the power-off verb the stop keeps while the sensor is on.
// Order: the template's program firing lock and worker firing mutex (held while an event is
// delivered or a command runs), then life lock, then state lock, then controller lock, then
// computations lock; the data files' locks come last. The power keeper's lock is taken under
// the life lock alone. The sensor is destroyed with the life lock
// alone held: its destruction waits for the receive thread, whose callbacks take the state lock.
class SwellfixController : public SwellfixControllerTemplate,
                           public Inertial3DXGXXLib::InertialController3DMGXXClient {
public:
  typedef Inertial3DXGXXLib::Inertial3DMGXXCustomMessages::GPSReport GPSReport;
  typedef Inertial3DXGXXLib::Inertial3DMGXXCustomMessages::AHRSReport AHRSReport;

  // Receive times are the system clock, seconds since the epoch.
  struct TimedSYSGPSReport {
    double receiveTime;
    GPSSample sample;
  };
  struct TimedGPSReport {
    double receiveTime;
    GPSReport report;
  };
  struct TimedAHRSReport {
    double receiveTime;
    AHRSReport report;
  };
  struct SamplePeriodGPS {
    double firstTime = 0, firstLatitude = 0, firstLongitude = 0;
    double lastTime = 0, lastLatitude = 0, lastLongitude = 0;
  };
  struct WavesData {
    double Hs = 0, Ta = 0, Tp = 0, Dp = 0;
  };
  // What a period's computation works on: its own copies.
  struct Period {
    std::vector<TimedSYSGPSReport> systemGPS;
    std::vector<TimedGPSReport> sensorGPS;
    std::vector<TimedAHRSReport> ahrs;
    int inputType = 0;
    double fs = 4.0;
    int periodMinutes = 30;
  };

  typedef boost::signals2::signal<void(SwellfixController &, const SamplePeriodGPS &,
                                       const WavesData &, std::uint32_t, double, std::uint32_t)>
      TelemSignal;
  typedef boost::signals2::signal<void(SwellfixController &, const SamplePeriodGPS &, std::uint32_t,
                                       const std::vector<double> &, const std::vector<double> &)>
      SpectrumSignal;
  typedef boost::signals2::signal<void(SwellfixController &, const std::string &)> RawDataSignal;

  // How long the sensor may take to acknowledge each configuration command.
  static constexpr unsigned sensorReplyTimeoutMs = 2000;

  // Keeps a reference to the settings, which must outlive the controller. An empty state
  // file name keeps the run-time state in memory only. Each start opens the sensor's port
  // through openPort.
  SwellfixController(SwellfixControllerSettings &settings, const std::string &stateFileName,
                     TarvoFramework::IObjectBroker &broker, TarvoFramework::Logger &logger,
                     const std::string &messageSpecification,
                     const boost::shared_ptr<GPSSampleSubscriber> &gpsSubscriber,
                     const boost::shared_ptr<ShutdownSubscriber> &shutdownSubscriber,
                     TarvoFramework::SerialPortFactory openPort = TarvoFramework::OpenSerialPort);
  ~SwellfixController() override;

  void Initialize() override;
  void Shutdown() override;
  void OnShutdownEvent() override;
  void OnGPSSampleEvent(const Tidings::GPSSampleEvent &event) override;

  // SwellfixControllerBase0
  std::string GetDefaultOutputFormatter() const override { return "xml"; }
  SwellfixCommandPtr ParseCommand(ParsingContext &context, bool internal) override;
  SwellfixControllerPersistSettings &GetPersistSettings() override { return persistSettings; }
  void SetAutoStart(bool value) override;
  void SetOutputFile(const std::string &fileName) override { files.SetOutputFile(fileName); }
  void SetPowerImmediate(bool on) override;
  // A start that fails leaves the controller stopped and powered off, logs the failure and
  // throws it on.
  void Start(int inputType) override;
  void Stop() override;
  void SetPeriod(int minutes) override;
  int GetPeriod() override;

  // Below 1 minute is refused with an error line and the length kept.
  void SetSeaStateInterval(int minutes);
  const SwellfixControllerSettings &GetSettings() const { return settings; }
  bool IsStarted() const;
  static const char *ShowInputType(int inputType);

  TarvoFramework::SignalConnection SubscribeSwellfixRawData(const RawDataSignal::slot_type &slot);
  TarvoFramework::SignalConnection SubscribeSwellfixTelem(const TelemSignal::slot_type &slot);
  TarvoFramework::SignalConnection SubscribeSwellfixSpectrum(const SpectrumSignal::slot_type &slot);

  // InertialController3DMGXXClient, on the protocol's receive thread.
  void OnDiscard(Inertial3DXGXXLib::Inertial3DMGXXProtocol &protocol,
                 Inertial3DXGXXLib::Inertial3DMGXXProtocol::Iterator first,
                 Inertial3DXGXXLib::Inertial3DMGXXProtocol::Iterator last) override;
  void OnReceive(Inertial3DXGXXLib::Inertial3DMGXXProtocol &protocol,
                 Inertial3DXGXXLib::Inertial3DMGXXProtocol::Iterator first,
                 Inertial3DXGXXLib::Inertial3DMGXXProtocol::Iterator last) override;
  void OnGPSReport(Inertial3DXGXXLib::Inertial3DMGXXCustomMessages &messages,
                   GPSReport report) override;
  void OnAHRSReport(Inertial3DXGXXLib::Inertial3DMGXXCustomMessages &messages,
                    AHRSReport report) override;

  // One period's checks, records, wave computation and signals; the body of each
  // period's computation thread.
  void ProcessSwellfix(const Period &period);
  // Waits for every period computation started so far.
  void WaitForComputations();

  // UTC date and time fields of the sensor's report as seconds since the epoch.
  static double GPSReportTime(const GPSReport &report);

  // GPS time ends a period at its length; a period that no valid fix ends (GPS lost while
  // collecting) is ended by the monotonic clock this long after that, so that the sensor's
  // reports never pile up in it without end.
  static constexpr std::chrono::seconds periodOverrun{10};
  // What times a period's length when GPS does not; replaceable for tests.
  typedef std::function<std::chrono::steady_clock::time_point()> MonotonicClock;
  void SetMonotonicClock(MonotonicClock clock) { monotonic = std::move(clock); }

private:
  void Log(TarvoFramework::Logger::LogType type, const std::string &text) const {
    logger.Write(type, text.c_str());
  }
  void StartLocked(int inputType);
  void StopLocked();
  // Copies the current lists into a period and starts its computation; state lock held.
  void EndPeriodLocked(const std::string &logText);
  // Marks the start of collecting a period of the given minutes; state lock held.
  void StartCollectingLocked(int minutes);
  void SamplePeriodThread();
  void JoinSamplePeriodThread();
  void SavePersistSettings();
  // The input type and the period length, read together under the controller lock.
  void ReadSampling(int &type, int &period) const;

  TelemSignal telemSignal;
  SpectrumSignal spectrumSignal;
  RawDataSignal rawDataSignal;
  TarvoFramework::FilterLogger inertialLogger;

  // The period length and the input type, read by the sensor's and the events' threads.
  mutable std::recursive_mutex controllerLock;
  SwellfixControllerSettings &settings;
  const std::string stateFileName;
  SwellfixControllerPersistSettings persistSettings;
  SwellfixDataFiles files;
  const std::string messageSpecification;
  // Opens the sensor's port at each start.
  const TarvoFramework::SerialPortFactory openPort;
  double fs;
  int periodMinutes;
  int inputType;

  // Serialises Start, Stop and Shutdown, which come from commands and events.
  std::recursive_mutex lifeLock;
  bool shutDown = false;
  boost::shared_ptr<Inertial3DXGXXLib::InertialController3DMGXX> sensor;
  std::thread samplePeriodThread;
  TarvoFramework::Semaphore periodSemaphore{0, false};

  // Guards the flags, the last fix and the current lists.
  mutable std::mutex stateLock;
  bool started = false;
  bool collecting = false;
  std::chrono::steady_clock::time_point collectingEnd; // by the monotonic clock
  MonotonicClock monotonic = std::chrono::steady_clock::now;
  bool gpsValid = false;
  GPSSample systemGPS;
  Period current;

  std::mutex computationsLock;
  std::list<std::future<void>> computations;

  // The power switch, its power-off verb kept by the broker's stop from the power-on until the
  // power-off.
  TarvoFramework::PowerSwitch powerSwitch;
};

} // namespace Swellfix
} // namespace Brinewright
