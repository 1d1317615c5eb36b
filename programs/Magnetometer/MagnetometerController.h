#pragma once

#include "AlarmSink.h"
#include "MagnetometerAlarms.h"
#include "MagnetometerControllerBase0.h"
#include "MagnetometerData.h"
#include "MagnetometerDataFilter.h"
#include "MagnetometerProtocol.h"

#include "Tidings/server/SensorController.h"

#include "TarvoFramework/concurrency/LockableConceptMutex.h"
#include "TarvoFramework/filesets/CSVSampleFileSet.h"
#include "TarvoFramework/process/PowerSwitch.h"
#include "TarvoFramework/stop/StopWait.h"

#include <boost/signals2.hpp>
#include <boost/thread/thread.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <stdexcept>
#include <string>
#include <sys/time.h>

namespace Brinewright {
namespace Magnetometer {

typedef Tidings::SensorController<MagnetometerControllerBase0, MagnetometerCommandBase,
                                  MagnetometerCommandID, Tidings::SensorControllerExceptions>
    MagnetometerControllerTemplate;

// Everything that touches the instrument: its power, the serial dialogue,
// the raw data files, the per-minute value, the clock and the remembered
// auto-start flag.
//
// Threads and locks:
// - Commands run one at a time on the template's worker thread; they start
//   and stop the protocol, as do Initialize's auto-start and Shutdown (once
//   the worker has ended, on the owner's thread or the shutdown event's).
// - Data lines arrive on the protocol's listener thread, under the
//   protocol's firing lock; it alone touches the sample window and the
//   filter, and it fires the per-minute signal under firingMutex. It never
//   talks to the instrument: a line that comes back and a clock out of step
//   hand their clock setting, a restart its start, to the worker as commands.
// - The clock thread waits on clockCondition (with clockMutex) until a
//   setting is due, then queues the clock setting for the worker as a
//   command; it does not set the clock itself.
// - ORB threads deliver the GPS samples (noted in the position) and the
//   shutdown event.
// protocolMutex guards the protocol pointer only; firingMutex is the
// per-minute signal's lock; clockMutex the clock thread's stop
// flag; the power keeper's own lock the power-off verb it keeps.
// The one order: the template's firing locks, then the protocol's locks (see
// MagnetometerProtocol), then firingMutex, then the position's own lock. Queueing a command takes
// the template's own mutex and the queue's, each held only over its own fields, so the
// listener and the clock thread queue under any of these. Nothing is taken under
// protocolMutex or clockMutex; the power keeper's lock is taken alone.
//
// Started means that a protocol exists: the instrument is powered, cycles at
// 1 Hz and the clock thread runs. Shut the controller down before it goes.
//
// The stop: every wait of the instrument's (its wake, an exchange, the clock thread's
// pause) ends when the broker's stop begins, and Shutdown interrupts a start or a command
// under way before it waits for the worker, so that the shutdown event cuts them short too.
// A start that a stop cut short leaves the instrument as the orderly stop does (cycle off,
// line closed, power off); during Initialize it ends the start-up (Initialize throws), so
// that the program unwinds. Once the stop has begun no start switches the instrument on, and
// while it is on the broker's stop keeps the power-off verb, should the stop's deadline pass
// with a thread still busy.
class MagnetometerController : public MagnetometerControllerTemplate {
public:
  // Fired once a minute with the minute's start, the position of the line
  // that completed it, the filtered field and the record that stands for it.
  typedef boost::signals2::signal<void(MagnetometerController &, const timeval &, double, double,
                                       double, const MagnetometerData &)>
      RawDataSignal;
  // The time of day; replaceable so that tests need not wait a minute.
  typedef std::function<timeval()> Clock;
  // What times the interval between per-minute events, which a step of the time of day must
  // not stretch; replaceable as well.
  typedef std::function<std::chrono::steady_clock::time_point()> MonotonicClock;

  class NotInitialized : public std::runtime_error {
  public:
    NotInitialized() : std::runtime_error("Magnetometer controller has not been initialized") {}
  };

  static const std::string rawRecordType; // "RAW"

  // Keeps a reference to the settings, which must outlive the controller. openPort opens the
  // instrument's line each time the instrument is started.
  MagnetometerController(
      const MagnetometerControllerSettings &settings, TarvoFramework::IObjectBroker &broker,
      TarvoFramework::Logger &logger, const boost::shared_ptr<GPSSampleSubscriber> &gpsSubscriber,
      const boost::shared_ptr<ShutdownSubscriber> &shutdownSubscriber,
      const std::string &persistentSettingsFile, AlarmSinkPtr alarmReporter,
      Clock clock = SystemClock, MonotonicClock monotonic = std::chrono::steady_clock::now,
      TarvoFramework::SerialPortFactory openPort = TarvoFramework::OpenSerialPort);
  // Shuts down when the owner did not.
  ~MagnetometerController() override;

  void Initialize() override;
  // Idempotent.
  void Shutdown() override;

  // MagnetometerControllerBase0
  std::string GetData(const std::string &recordType,
                      const TarvoFramework::TimeRange &range) override;
  const MagnetometerControllerSettings &GetSettings() const override { return settings; }
  MagnetometerControllerPersistentSettings &GetPersistentSettings() override {
    return persistentSettings;
  }
  bool GetAutoStart() const override;
  void SetAutoStart(bool value) override;
  void Start() override;
  void Stop() override;
  std::string SyncClock() override;
  void ZeroPressure() override;

  std::string GetDefaultOutputFormatter() const override { return "basic"; }
  MagnetometerCommandPtr ParseCommand(ParsingContext &context, bool internal) override;

  void OnGPSSampleEvent(const Tidings::GPSSampleEvent &sample) override;
  void OnShutdownEvent() override;

  // Starts the instrument unless it runs.
  void InitializeProtocol();
  // Inside a handler: the failure of a set-up that reached an open line, naming the instrument.
  [[noreturn]] void RethrowSetUpFailure() const;
  // Runs the power verb; true when it succeeded or none is configured.
  bool SetPower(bool on);
  void VerifyStarted();
  void VerifyInitialized() const;
  bool IsStarted() const;

  boost::shared_ptr<boost::signals2::scoped_connection>
  SubscribeRawDataCollection(const RawDataSignal::slot_type &slot);
  // Held while the per-minute signal fires.
  TarvoFramework::ILockableConcept &GetFiringMutex() { return firingMutex; }

  static timeval SystemClock();

  // How the instrument is woken at each start; call before Initialize. For
  // bench set-ups and tests: the default suits the real instrument.
  void SetWakeUpTiming(const MagnetometerProtocol::WakeUpTiming &timing) { wakeUpTiming = timing; }

  // The time of a data record: its own stamp "*YY.JJJ/HH:MM:SS.s" in UTC, as the record
  // read it, when that is a possible moment from 2000 to 2037; else the reception time.
  static timeval LineTime(const MagnetometerData &record, const timeval &received);

private:
  void OnAsynchMessage(MagnetometerProtocol &protocol, const timeval &received,
                       const MagnetometerProtocol::Record &line);
  void OnLine(MagnetometerProtocol &protocol, const std::string &fault);
  void OnSynchMessage(MagnetometerProtocol &protocol, const timeval &received,
                      const std::string &line);
  // True when the instrument's sample time is too far from the clock; a clock setting is
  // then queued, at once on the first such record and then once per outOfStepSyncInterval
  // while the clock stays out of step.
  bool checkClockSynch(long sampleTime);
  void BackgroundSetClock();
  // Queues a command that the controller raises itself, without waiting.
  template <class Command>
  void EnqueueOwnCommand(const std::string &text, const MagnetometerCommandID &id);
  void DropProtocolConnection(MagnetometerProtocol &protocol);
  // Stop's work; at the orderly stop (promptly, or once the program's stop has begun) the
  // cycle-off command gets one short try, so that an instrument that no longer answers
  // cannot hold the stop past the process monitor's kill time.
  void StopInstrument(bool promptly);
  // Whether the controller or the program is stopping: no instrument is started then.
  bool Stopping() const;
  boost::shared_ptr<MagnetometerProtocol> CurrentProtocol() const;
  void RaiseAlarm(MagnetometerAlarmSet number);
  long Now() const { return clock().tv_sec; }
  void LogLine(TarvoFramework::Logger::LogType type, const std::string &text);
  // Adds a valid record to the window within its bound; one line when it starts dropping
  // and one with the count when it stops.
  void AddToWindow(const MagnetometerData &record);

  // Shutdown may come from the event thread and from the owner at once.
  std::atomic<bool> controllerInitialized{false};
  // Set by Shutdown once there is something to stop: no instrument is started from then on.
  std::atomic<bool> shutdownBegun{false};
  const std::string persistentSettingsFile;
  const MagnetometerControllerSettings &settings;
  MagnetometerControllerPersistentSettings persistentSettings;
  // Touched only by the listener thread.
  std::list<MagnetometerData> sampleWindow;
  std::size_t windowDrops = 0; // in the episode of a full window
  MagnetometerDataFilter dataFilter;
  long lastMinuteStamp;
  // The monotonic moment of lastMinuteStamp: the interval to the next event is timed from it.
  std::chrono::steady_clock::time_point lastMinuteMark;
  unsigned impossibleStamps = 0; // records in a row whose own time is impossible
  // The episode of an instrument clock out of step: its records, the settings it was given,
  // and when it was last set.
  unsigned outOfStepRecords = 0;
  unsigned outOfStepSyncs = 0;
  std::chrono::steady_clock::time_point lastOutOfStepSync;
  static constexpr std::chrono::minutes outOfStepSyncInterval{10};
  TarvoFramework::LockableConceptMutex firingMutex;
  RawDataSignal rawDataSignal;
  TarvoFramework::CSVSampleFileSet fileSet;
  // Written by the event thread, read by the listener and clock threads.
  Tidings::LastPosition position;
  // Set and cleared on the thread that starts or stops the instrument, read
  // by the event thread that passes on positions.
  mutable std::mutex protocolMutex;
  boost::shared_ptr<MagnetometerProtocol> protocol;
  boost::shared_ptr<boost::signals2::scoped_connection> asynchConnection;
  boost::shared_ptr<boost::signals2::scoped_connection> synchConnection;
  boost::shared_ptr<boost::signals2::scoped_connection> lineConnection;
  // The clock thread's pause ends when its flag is set or the broker's stop begins.
  std::mutex clockMutex;
  std::condition_variable clockCondition;
  bool clockStopRequested = false; // under clockMutex
  boost::shared_ptr<boost::thread> clockThread;
  AlarmSinkPtr alarmReporter;
  MagnetometerAlarms warningAlarms;
  Clock clock;
  MonotonicClock monotonic;
  const TarvoFramework::SerialPortFactory openPort;
  MagnetometerProtocol::WakeUpTiming wakeUpTiming;
  // The power switch, its power-off verb kept by the broker's stop while the instrument is on.
  TarvoFramework::PowerSwitch powerSwitch;
};

} // namespace Magnetometer
} // namespace Brinewright
