#pragma once

#include "CtdprobeControllerBase0.h"
#include "CtdprobeSensor.h"

#include "Tidings/server/LastPosition.h"
#include "Tidings/server/SensorController.h"

#include "TarvoFramework/concurrency/LockableConceptMutex.h"
#include "TarvoFramework/concurrency/Semaphore.h"
#include "TarvoFramework/concurrency/TimeCounter.h"
#include "TarvoFramework/filesets/CSVSampleFileSet.h"

#include <boost/signals2.hpp>
#include <boost/thread/thread.hpp>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

namespace Brinewright {
namespace Ctdprobe {

typedef Tidings::SensorController<CtdprobeControllerBase0, CtdprobeCommandBase, CtdprobeCommandID,
                                  Tidings::SensorControllerExceptions>
    CtdprobeControllerTemplate;

// The fixed waits of the controller; tests shorten them.
struct CtdprobeControllerTiming {
  double stage2DelaySec = 10.0;    // from Initialize to block reporting and auto-run
  double recoveryRestSec = 60.0;   // rest after a failed cycle
  unsigned sampleSlackMs = 30000;  // beyond one sample period for each sample to arrive
  double clockIntervalSec = 43200; // between settings of the instrument's clock
  // An establishment run by a command that a caller waits for ends within this bound, well
  // inside the 20 s a waiting caller's call may take.
  unsigned commandEstablishMs = 15000;
  CtdprobeSensor::Timing sensor;
};

// The heart of the CTD program: owns the one sensor, keeps the run-time
// state, runs the duty cycle on a thread of its own, parses and runs the
// "CTD" commands, writes the data file set, and tells the program about
// samples, the instrument's identity and changed telemetry settings.
//
// Threads and locks:
// - ORB requests parse commands; the template's worker runs them one at a
//   time; the stage-2 thread starts auto-run; the duty-cycle thread samples;
//   the sensor's listener thread delivers samples and raw traffic, which are
//   written to the file set and passed on under signalMutex. The stage-2
//   thread, the worker and every stop report the telemetry settings, also
//   under signalMutex.
// samplingMutex serialises starting and stopping the duty-cycle thread (and
// is held while it is joined, so that thread never takes it); sensorMutex
// guards the sensor pointer and is held while the sensor is made and woken;
// signalMutex is the four subscribers' lock, held while their signals fire;
// stage2Mutex guards the stage-2 stop flag;
// statusSensorMutex the status's copy of the sensor pointer (taken alone).
// The one order: the template's locks, then samplingMutex, then sensorMutex,
// then the sensor's own locks (see CtdprobeSensor), then signalMutex, then
// the position's own lock. stage2Mutex is taken alone. A subscriber must not call back
// into the sensor: the sensor's locks may be held while its signal fires.
// Shut the controller down before it goes.
class CtdprobeController : public CtdprobeControllerTemplate {
public:
  typedef boost::signals2::signal<void(CtdprobeController &, const CtdprobeSensor::Sample &, bool)>
      SampleSignal;
  typedef boost::signals2::signal<void(CtdprobeController &, const std::string &,
                                       const std::string &)>
      SerialNumberSignal;
  typedef boost::signals2::signal<void(CtdprobeController &, unsigned, unsigned)>
      TelemetryChangedSignal;

  typedef CtdprobeControllerTiming Timing;

  // Keeps a reference to the settings, which must outlive the controller.
  // Either subscriber may be empty. openPort is how the sensor opens its line.
  CtdprobeController(const CtdprobeControllerSettings &settings,
                     TarvoFramework::IObjectBroker &broker, TarvoFramework::Logger &logger,
                     const boost::shared_ptr<GPSSampleSubscriber> &gpsSubscriber,
                     const boost::shared_ptr<ShutdownSubscriber> &shutdownSubscriber,
                     const Timing &timing = Timing(),
                     TarvoFramework::SerialPortFactory openPort = TarvoFramework::OpenSerialPort);
  ~CtdprobeController() override;

  void Initialize() override;
  // May run twice (shutdown event, then the owner).
  void Shutdown() override;

  // CtdprobeControllerBase0
  std::string GetDefaultOutputFormatter() const override;
  CtdprobeCommandPtr ParseCommand(ParsingContext &context, bool internal) override;
  void ConfigureBlockReporting() override;
  boost::shared_ptr<CtdprobeSensor> GetSensorPtr(bool turnOn) override;
  boost::shared_ptr<CtdprobeSensor> GetSensorPtrForCaller() override;
  std::string CommunicationFailure() override;
  CtdprobeControllerPersistSettings &GetPersistSettings() override { return *persistSettings; }
  const CtdprobeControllerSettings &GetSettings() const override { return settings; }
  std::string GetStatus() override;
  bool IsOxygenInstalled() const override { return oxygenInstalled; }
  void SavePersistentSettings() override;
  void SetPower(bool on) override;
  void StartSampling() override;
  void StopSampling() override;

  void OnGPSSampleEvent(const Tidings::GPSSampleEvent &sample) override;
  void OnShutdownEvent() override;

  // The instrument's identity from its hardware data.
  static bool IsO2Installed(const CtdprobeSensor::HardwareData &data);
  static std::string GetSerialNumber(const CtdprobeSensor::HardwareData &data);

  // Held while the sample, serial-number, telemetry-changed and collected-sample
  // signals fire; the lock of the four subscribers.
  TarvoFramework::LockableConceptMutex signalMutex;

private:
  SampleSignal sampleSignal;
  SerialNumberSignal serialNumberSignal;
  TelemetryChangedSignal telemetryChangedSignal;
  CtdprobeSensor::SampleSignal collectedSampleSignal;

public:
  TarvoFramework::SignalSubscriber<SampleSignal> sampleSubscriber;
  TarvoFramework::SignalSubscriber<SerialNumberSignal> serialNumberSubscriber;
  TarvoFramework::SignalSubscriber<TelemetryChangedSignal> telemetryChangedSubscriber;
  TarvoFramework::SignalSubscriber<CtdprobeSensor::SampleSignal> collectedSampleSubscriber;

  // Waits up to the seconds on a fresh counter unless one is given; a post
  // only makes it look at the run flag again.
  static void WaitSec(TarvoFramework::Semaphore &semaphore, const std::atomic<bool> &run,
                      double seconds, boost::shared_ptr<TarvoFramework::TimeCounter> &counter);

private:
  typedef boost::unique_lock<TarvoFramework::ILockableConcept> Lock;

  void StartupStage2();
  void StopStage2();
  // Stops sampling, powers off and closes the port; the first failure is returned.
  std::exception_ptr ShutdownSensor(CtdprobeSensor &existing);
  void Background(unsigned flushSec, unsigned periodSec, unsigned blockSize, unsigned offSec);
  void Recover(const boost::shared_ptr<CtdprobeSensor> &sensor);
  // Waits up to the seconds, or less when the duty cycle is stopped or the line comes back.
  void RestUnlessLineBack(double seconds);
  void OnLine(const std::string &fault);
  boost::shared_ptr<CtdprobeSensor> GetSensorPtr(bool turnOn, CtdprobeEstablishBound bound);
  void EstablishCommunication(CtdprobeSensor &sensor, CtdprobeEstablishBound bound);
  void AnnounceIdentity(const std::string &serial, const std::string &version);
  void PowerOffAfterFailure(const char *context);
  void OnAsynchronousSample(CtdprobeSensor &sensor, const CtdprobeSensor::Sample &sample);
  void OnRawReceive(CtdprobeSensor &sensor, const std::string &text);
  void OnRawSend(CtdprobeSensor &sensor, const std::string &text);
  void WriteRecord(const std::string &type, const timeval &time,
                   const std::vector<std::string> &fields);
  void LogLine(TarvoFramework::Logger::LogType type, const std::string &text);
  void SaveDefaultsQuietly();

  const CtdprobeControllerSettings &settings;
  const Timing timing;
  const TarvoFramework::SerialPortFactory openPort;
  boost::shared_ptr<CtdprobeControllerPersistSettings> persistSettings;
  Tidings::LastPosition position;
  TarvoFramework::LockableConceptMutex sensorMutex;
  boost::shared_ptr<CtdprobeSensor> sensor;
  // The sensor for the status, which must not wait while sensorMutex is held for an
  // establishment that tries every rate.
  mutable std::mutex statusSensorMutex;
  boost::shared_ptr<CtdprobeSensor> statusSensor;
  std::atomic<bool> communicating{false};
  std::string communicationFailure; // why the last establishment failed; under sensorMutex
  // Times communication was established: an instrument met anew may have been power-cycled
  // and lost its interval, so the duty cycle sets it up again.
  std::atomic<unsigned> establishments{0};
  // The line came back after a hang-up: the duty cycle establishes communication again.
  std::atomic<bool> lineBack{false};
  std::atomic<bool> oxygenInstalled{false};
  std::string serialNumber;
  std::string softwareVersion;
  TarvoFramework::Semaphore wakeSemaphore;
  // Serialises starting and stopping: two duty cycles never run at once.
  std::recursive_mutex samplingMutex;
  boost::shared_ptr<boost::thread> backgroundThread;
  std::atomic<bool> autoSampling{false};
  std::atomic<bool> runBackground{false};
  TarvoFramework::CSVSampleFileSet fileSet;
  std::atomic<bool> recordLost{false}; // a record could not be written: logged once per episode
  std::string persistentFileName;
  TarvoFramework::SignalConnection sampleConnection;
  TarvoFramework::SignalConnection rawReceiveConnection;
  TarvoFramework::SignalConnection rawSendConnection;
  TarvoFramework::SignalConnection lineConnection;
  // The stage-2 thread: interruptible, joined by Shutdown.
  std::mutex stage2Mutex;
  std::condition_variable stage2Stop;
  bool stage2Stopping = false;
  boost::shared_ptr<boost::thread> stage2Thread;
};

} // namespace Ctdprobe
} // namespace Brinewright

// The name made absolute against the working directory; empty on any failure.
std::string absfilename(const std::string &name);
