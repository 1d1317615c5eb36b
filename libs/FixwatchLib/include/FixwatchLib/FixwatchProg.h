#pragma once

#include "FixwatchLib/FixwatchSettings.h"
#include "FixwatchLib/GPSEventSource.h"

#include "Tidings/events/GPSSampleEvent.h"
#include "Tidings/transport/EventTransceiver.h"

#include "TarvoFramework/broker/BwtTarvoIdl.h"
#include "TarvoFramework/concurrency/QueueWorker.h"
#include "TarvoFramework/concurrency/TimeCounter.h"
#include "TarvoFramework/stop/StopWait.h"

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/recursive_mutex.hpp>
#include <boost/thread/thread.hpp>

#include <functional>
#include <mutex>
#include <string>
#include <sys/time.h>
#include <vector>

namespace Brinewright {
namespace FixwatchLib {

// The GPS listener program object: the GPS event source of the receiver, the program's
// event transceiver and the servant body of its "GPS" commands. It publishes every sample
// under the configured GPS event specs, announces the GPS going online and offline, keeps
// the system clock on GPS time (directly or by the PPS line), writes the output file, and
// takes the board link's host GPS samples while its own GPS is offline.
//
// Threads and locks. The event source's threads hand samples over and publish them (publishing
// only queues them for the event link's thread; the serial listener's also writes the NMEA
// lines to the output file); the set-time worker sets the clock (waiting, through the stop, for
// the turn of the second the date verb is told) and the slow worker writes the GPS lines to the
// output file, so a slow file system never delays the clock; each worker gets only the samples
// it has work for, a setting due or a line to write, and sleeps through the others; the PPS
// thread waits on the PPS line; ORB threads run commands and bring the host samples. Locks:
// - the event source's firing mutex is held while it fires samples, NMEA data and status;
// - the program lock (recursive) guards the output file's name and state and the
//   persistent settings;
// - the repeated-faults mutex guards the filter of faults written once a minute;
// - the hardware clock mutex keeps the check and record of the hardware clock one step;
// - the PPS info's mutex guards the time handed to the PPS thread.
// Order: the firing mutex, then the program lock, then the repeated-faults mutex; the hardware
// clock and PPS info mutexes are taken alone; the transceiver's own locks, which a publish takes
// under the firing mutex, are innermost and never held while it calls out. No lock is held
// while a worker or the PPS thread is stopped.
class FixwatchProg : public Tidings::EventTransceiver,
                     public GPSEventSource,
                     public TarvoFramework::ICommandableBase {
public:
  typedef boost::shared_ptr<Tidings::IEventBase> Item;
  typedef TarvoFramework::QueueWorker<Item> Worker;
  // A sample for the clock, with when its first timed sentence arrived (none for a host
  // sample, whose arrival the board link does not tell).
  struct TimedItem {
    Item sample;
    boost::optional<TimePoint> arrival;
  };
  typedef TarvoFramework::QueueWorker<TimedItem> SetTimeWorker;

  static const std::string SensorCategory;
  static const std::string AutoStartCmd;
  static const std::string DefaultOutputCmd;
  static const std::string OutputCmd;
  static const std::string ShowSimulationCmd;
  static const std::string SimulationCmd;
  static const std::string StartCmd;
  static const std::string StopCmd;

  // The interface of the command classes: one object per SendCommand call.
  class ICommandBase {
  public:
    // False when the tokens are not this command; Tarvo::BadParameter when they are, but
    // malformed.
    virtual bool Parse(const std::vector<std::string> &tokens, const std::string &requester,
                       const std::string &transactionID) = 0;
    virtual bool RunImmediate(CORBA::Any_OUT_arg result) = 0;
    virtual void Run() = 0;

  protected:
    ~ICommandBase() = default;
  };

  // The time of the last real sample and when its first timed sentence arrived, handed to
  // the PPS thread.
  class PPSInfo {
  public:
    PPSInfo();
    void StoreTimeForPPS(const timeval &time, TimePoint arrival);
    // A time that arrived now, on the steady clock.
    void StoreTimeForPPS(const timeval &time);
    // For an edge at the given steady time, when the stored time is less than 1000 ms old:
    // the second that edge begins, the stored second plus the edges since its arrival (the
    // first edge after it begins the stored second plus one). None for an edge before the
    // arrival.
    bool Candidate(TimePoint edge, timeval &candidate);
    bool IsRunning();
    void StopRunning();
    // How old the stored time is (for tests that place an edge at an exact age).
    TarvoFramework::TimeCounter &StoredTimeCounter() { return storedTimeCounter; }

  private:
    boost::recursive_mutex mutex;
    TarvoFramework::TimeCounter storedTimeCounter;
    timeval storedTime;
    TimePoint storedArrival;
    bool running;
  };

  // Test seams: the system clock setter (settimeofday), the wait for one PPS edge
  // (AwaitPPS on the settings' GPIO with 1000 ms, throwing) and the shell that runs the clock
  // verbs (system, whose -1 a test cannot provoke otherwise); tests must never reach the real
  // clock. Set them before Initialize.
  typedef std::function<int(const timeval &)> ClockSetter;
  typedef std::function<void()> PPSWait;
  typedef std::function<int(const std::string &)> ShellRunner;
  // The pause until the turn of a second before the date verb runs: true when it ran its
  // whole time, false when the stop ended it (the process's stop by default).
  typedef std::function<bool(TarvoFramework::StopWait::Clock::duration)> Pause;
  void SetClockSetter(const ClockSetter &setter) { clockSetter = setter; }
  void SetPPSWait(const PPSWait &wait) { ppsWait = wait; }
  void SetShellRunner(const ShellRunner &runner) { shellRunner = runner; }
  void SetPause(const Pause &pause) { this->pause = pause; }

  // The program's settings file, in its working directory.
  static constexpr const char *settingsFileName = "Fixwatch-config.xml";

  FixwatchProg(TarvoFramework::IObjectBroker &broker, FixwatchSettings &settings,
               FixwatchPersistentSettings &persistentSettings,
               const std::string &persistentSettingsFileName, TarvoFramework::ISerialPort &port,
               TarvoFramework::Logger &logger, TarvoFramework::Logger &filterLogger);
  ~FixwatchProg() override;

  using Tidings::EventTransceiver::Initialize;
  void Initialize(CORBA::Object_ptr self) override;
  void Shutdown() override;

  CORBA::Double Ping();
  void SendCommand(const CORBA::Any &command, const char *requester, const char *transactionID,
                   CORBA::Any_OUT_arg result) override;

  void lock() { programLock.lock(); }
  bool try_lock() { return programLock.try_lock(); }
  void unlock() { programLock.unlock(); }

  // Output file and its persistent default; each under the program lock.
  void StartSensor();
  void StopSensor();
  bool OutputStarted();
  void SetOutputFileName(const std::string &name);
  void SetOutputFileName();
  std::string GetOutputFileName();
  std::string GetDefaultOutputFileName();
  void SetDefaultOutputFileName(const std::string &name);
  // The path of an output file a caller names: a plain name beside the settings' default
  // output file, never the settings or persistent settings file; "" stays "". Tarvo::BadParameter
  // naming the fault otherwise.
  std::string CallerOutputFile(const std::string &name) const;
  bool GetAutoStartStatus();
  void SetAutoStartStatus(bool value);
  // GPS START: falls back to the settings' default name (returning a warning text) and
  // throws Tarvo::NotReady when there is none.
  std::string StartOutput();

  void OutputLine(const std::string &line);
  void OutputNMEA(const std::string &sentence);
  void OutputGPS(const Tidings::GPSSampleEvent &sample);

  // Clock setting: one attempt from a sample, and the hardware clock after a setting. With
  // the arrival of its first timed sentence (on the steady clock) the time since is added,
  // and the date verb, which takes whole seconds, runs at the turn of the second it is told;
  // without one the sample's time is taken as it is.
  void SetTime(const Tidings::GPSSampleEvent &sample,
               const boost::optional<TimePoint> &arrival = boost::none);
  void UpdateHWClock();
  // The date verb with its placeholders replaced from the UTC second.
  static std::string FormatDateVerb(const std::string &verb, std::time_t second);

  // The PPS thread, started by Initialize when setTimeOnPPS is set and stopped by Shutdown.
  void StartPPSThread();
  void StopPPSThread();
  PPSInfo &GetPPSInfo() { return ppsInfo; }

  // The event source's samples, the host samples and the two workers' items.
  void HandleListenerEvent(const Tidings::GPSSampleEvent &sample);
  void OnHostGPSSample(const Tidings::IEventBase &event);
  void ForwardEvent(const Tidings::GPSSampleEvent &sample);

  FixwatchSettings &Settings() { return settings; }

private:
  typedef std::unique_lock<std::recursive_mutex> ProgramLock;

  void HandleNMEAData(const std::string &sentence);
  void StatusChange(bool online);
  void HandleSetTimeWorker(const TimedItem &item);
  void HandleSlowWorker(const Item &item);
  // What SetTime checks before it sets the clock (logging why not): the sample's accuracy, its
  // time and position, and the clock's offset from it; fix is the time to set.
  bool ClockSettingDue(const Tidings::GPSSampleEvent &sample,
                       const boost::optional<TimePoint> &arrival, timeval &fix);
  // Queues the sample on the set-time worker only when a setting is due, so that the worker
  // wakes for a setting and not for every sample.
  void EnqueueClockSetting(const Item &sample, const boost::optional<TimePoint> &arrival);
  // Publishes the sample and queues its output line on the slow worker when one is due.
  void HandOn(const Item &sample);
  void PPSThread();
  bool PPSPass(TarvoFramework::TimeCounter &lastSet, TarvoFramework::TimeCounter &outage);
  void LogLine(TarvoFramework::Logger::LogType type, const std::string &text);
  void LogOnce(TarvoFramework::Logger::LogType type, const std::string &text);
  void SavePersistentSettings();
  boost::shared_ptr<ICommandBase> ParseCommand(const std::vector<std::string> &tokens,
                                               const std::string &requester,
                                               const std::string &transactionID);

  TarvoFramework::IObjectBroker &broker;
  FixwatchSettings &settings;
  FixwatchPersistentSettings &persistentSettings;
  const std::string persistentSettingsFileName;
  TarvoFramework::Logger &processLogger;
  std::recursive_mutex programLock;
  bool outputStarted = false;
  std::string outputFileName;
  std::mutex hwClockMutex; // the check and record of the hardware clock are one step
  bool hwClockSetOnce = false;
  double hwClockLastSet = 0;
  std::atomic<bool> gpsStatusKnown{false};
  std::atomic<bool> gpsOnline{true};
  boost::optional<boost::thread> ppsThread;
  PPSInfo ppsInfo;
  ClockSetter clockSetter;
  PPSWait ppsWait;
  ShellRunner shellRunner;
  Pause pause;
  SetTimeWorker setTimeWorker;
  Worker slowWorker;
  // Faults that would repeat with every sample (a lost output line, a bad divisor) are
  // written once per quiet minute.
  GPSEventSource::RepeatedErrorFilter repeatedFaults;
  std::mutex repeatedFaultsMutex;
  TarvoFramework::SignalConnection sampleConnection;
  TarvoFramework::SignalConnection nmeaConnection;
  TarvoFramework::SignalConnection statusConnection;
  TarvoFramework::SignalConnection setTimeConnection;
  TarvoFramework::SignalConnection slowConnection;
  TarvoFramework::SignalConnection hostGPSConnection;
};

} // namespace FixwatchLib
} // namespace Brinewright
