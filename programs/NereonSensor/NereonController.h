#pragma once

#include "GPSSample.h"
#include "NereonClock.h"
#include "NereonControllerInterface.h"
#include "NereonControllerSettings.h"
#include "NereonExceptions.h"
#include "NereonMOTMessage.h"
#include "NereonReceivedLines.h"
#include "NereonSampleBuffer.h"

#include "TarvoFramework/concurrency/QueueWorker.h"
#include "TarvoFramework/concurrency/Semaphore.h"
#include "TarvoFramework/files/RecordFile.h"
#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/process/PowerSwitch.h"
#include "TarvoFramework/serial/ISerialPort.h"
#include "TarvoFramework/serial/SerialListener.h"
#include "TarvoFramework/stop/StopWait.h"

#include <boost/shared_ptr.hpp>
#include <boost/signals2.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace Brinewright {
namespace Tidings {
class GPSSampleEvent;
}

namespace Nereon {

// Drives the motion wave sensor: records and parses what it sends, frames
// and sends what the commands build, runs the commands one at a time on its
// worker, switches the sensor through the power verbs, records the GPS
// receiver's text on demand, and every minute runs the power schedule and,
// at each sea-state interval, the sea-state cycle with its data files.
//
// Threads and locks. The sensor listener's thread records and parses what
// the sensor sends (its line assembler is its own) and fires the received-
// and raw-data signals; the GPS listener's thread records the GPS text (its
// line assembler is its own); the command worker runs every command; the
// every-minute thread runs the power schedule and the sea-state cycle; the
// callers' threads (ORB, program) queue commands, read and set values and
// deliver GPS fixes. Locks:
// - the sea-state mutex keeps a command and a cycle apart: the worker holds
//   it while a command runs, the every-minute thread while a cycle runs;
// - the MOT message's own lock guards its queues and results for a cycle
//   (its counters are atomic: the sensor listener counts without it);
// - the controller mutex guards the interval, the configuration values and
//   report, the file names, the last received text and the last fix; the
//   wait for the configuration report takes it only to look;
// - the GPS listener mutex keeps the start and stop of the GPS listener one
//   step (it joins that thread, which never takes it);
// - the power-off mutex makes a switch-off one step (the state looked at, the verb, the
//   state set), since the stop's and the start-up's unwinding may switch off at once;
// - the sample buffer's, the unwritable files', the stop and the power keeper's mutexes
//   are leaves: nothing is taken while one is held.
// Order: sea-state mutex, then the MOT message's lock, then the GPS listener
// mutex, then the power-off mutex, then the controller mutex, then a leaf. No signal is fired with
// the controller mutex held.
//
// The stop: every wait of the controller (the power-on delay, the wait for the
// configuration report, the pause after a switch-off, the every-minute thread's wait) ends
// when the program's stop begins (the StopWait it is given: the broker's) as well as at
// Shutdown. A stop during Initialize ends it: what it switched on is switched off at once
// and Initialize throws, so that the start-up unwinds. Once the stop has begun nothing
// switches the sensor on; while it is on, the stop keeps its power-off verb, should the
// stop's deadline pass with a thread still busy.
class NereonController : public NereonControllerInterface {
public:
  class OpenFileError : public std::runtime_error {
  public:
    explicit OpenFileError(const std::string &message) : std::runtime_error(message) {}
  };

  typedef boost::signals2::signal<void(NereonController &, const std::string &, const std::string &,
                                       const std::string &)>
      AsynchResponseSignal;
  typedef boost::signals2::signal<void(NereonController &, double, double, double, double, unsigned,
                                       unsigned, unsigned)>
      TelemSignal;
  typedef std::vector<double> Vector;
  typedef boost::signals2::signal<void(NereonController &, const Vector &, const Vector &,
                                       const Vector &, const Vector &, const Vector &,
                                       const Vector &, unsigned)>
      DatawellSpectrumSignal;
  typedef boost::signals2::signal<void(NereonController &, const Vector &, const Vector &,
                                       const Vector &, const Vector &, unsigned, unsigned)>
      NDBCSpectrumSignal;
  typedef boost::signals2::signal<void(NereonController &, const std::string &)> RawDataSignal;

  static const char *const openFileError;

  // Checks that the interval and the collecting time hold the samples of one
  // computation (ConfigError) and takes the raw data file's name from the
  // record file (OpenFileError). The clock defaults to the system's; the stop that ends the
  // controller's waits, which must outlive it, to the program's server broker's.
  NereonController(TarvoFramework::ISerialPort &sensorPort, TarvoFramework::ISerialPort &gpsPort,
                   const NereonControllerSettings &settings, TarvoFramework::Logger &logger,
                   std::shared_ptr<NereonClock> clock = std::make_shared<NereonClock>(),
                   TarvoFramework::StopWait &stop = TarvoFramework::StopWait::Process());
  // Shuts down when still running, so that no thread outlives the controller.
  ~NereonController() override;
  NereonController(const NereonController &) = delete;
  NereonController &operator=(const NereonController &) = delete;

  void Initialize();
  void Shutdown();
  // Runs the command text on the worker and waits for it. Empty when the
  // result follows through the asynch-response signal; "NAK,\t" and the
  // reason when the text could not be run.
  std::shared_ptr<std::string> SendCommand(const std::string &text, const std::string &requester,
                                           const std::string &transactionID);

  Connection SubscribeRawDataSignal(const RawDataSignal::slot_type &slot);
  Connection SubscribeAsynchResponse(const AsynchResponseSignal::slot_type &slot);
  Connection SubscribeTelem(const TelemSignal::slot_type &slot);
  Connection SubscribeDatawellSpectrum(const DatawellSpectrumSignal::slot_type &slot);
  Connection SubscribeNDBCSpectrum(const NDBCSpectrumSignal::slot_type &slot);

  // NereonControllerInterface
  NereonCommandPtr ParseCommand(const std::string &text, const std::string &requester,
                                const std::string &transactionID, bool nested) override;
  Connection SubscribeReceivedDataSignal(const ReceivedDataSignal::slot_type &slot) override;
  void TransmitData(const std::string &text) override;
  int CreateFile(const std::string &fileName) override;
  bool SaveOutputRecord(const std::string &fileName) override;
  int WriteFile(int kind, const std::string &text, const std::string &fileName) override;
  void AsynchComplete(const std::string &response, const std::string &requester,
                      const std::string &transactionID) override;
  std::int32_t GetLFSP() const override;
  std::int32_t GetLFLP() const override;
  std::int32_t GetHFLP() const override;
  std::int32_t GetSAResist() const override;
  void SetLFSP(std::int32_t value) override;
  void SetLFLP(std::int32_t value) override;
  void SetHFLP(std::int32_t value) override;
  void SetSAResist(std::int32_t value) override;
  bool GetPowerStatus() const override { return powerStatus; }
  void SetPowerStatus(bool on) override { powerStatus = on; }
  int PowerOn() override;
  int PowerOff() override;
  bool GetOutputStatus() const override { return outputStatus; }
  void SetOutputStatus(bool on) override { outputStatus = on; }
  std::string GetOutputFileName() const override;
  void SetOutputFileName(const std::string &name) override;
  bool GetGPSOutputStatus() const override { return gpsOutputStatus; }
  void SetGPSOutputStatus(bool on) override;
  std::string GetGPSFileName() const override;
  void SetGPSFileName(const std::string &name) override;
  std::int32_t GetSeaStateInterval() override;
  void SetSeaStateInterval(std::int32_t minutes) override;
  NereonCommandPtr ProcessCommand(const std::string &text, const std::string &requester,
                                  const std::string &transactionID) override;
  std::string GetCommentCharacters() const override { return settings.comment; }
  std::string GetCurrentScriptFile() const override;
  void SetCurrentScriptFile(const std::string &name) override;
  std::string GetProcessedOutputFileName() const override;
  void SetProcessedOutputFileName(const std::string &name) override;
  std::string GetSpectrumFileName() const override;
  void SetSpectrumFileName(const std::string &name) override;
  std::string GetSpectrum2FileName() const override;
  void SetSpectrum2FileName(const std::string &name) override;
  void PowerManagerAllowance(bool allowed) override { powerManagerAllowed = allowed; }

  void GPSSampleHandler(const Tidings::GPSSampleEvent &event);

  // Data files.
  void FileHeaderComment(const std::string &fileName);
  int Save2Record(const std::string &fileName, const std::string &recordFile);
  // One sea-state cycle; does nothing outside the minutes of the interval.
  void ProcessSeaState();

  // Seconds since 1970 with the microseconds as fraction; second receives
  // the UTC second of the minute. 0 and 0 when the clock cannot be read.
  double GetCurrentTime(int &second);

  void lock() { controllerMutex.lock(); }
  bool try_lock() { return controllerMutex.try_lock(); }
  void unlock() { controllerMutex.unlock(); }

private:
  typedef std::lock_guard<std::recursive_mutex> Guard;
  typedef TarvoFramework::QueueWorker<NereonCommandPtr> CommandWorker;

  void CheckSampleCount() const;
  void ReadRecordFile();
  void WaitForConfiguration();
  void StopThreadsAndListeners();
  void StopGPSListener();
  void OnSensorData(const TarvoFramework::ByteArray &block);
  void OnSensorLines(const std::vector<std::string> &lines);
  void OnSensorLine(const std::string &line);
  void OnGPSData(const TarvoFramework::ByteArray &block);
  void OnGPSLines(const std::vector<std::string> &lines);
  void RunCommand(const NereonCommandPtr &command);
  void EveryMinuteThread();
  void CycleOrLog();
  void WriteResults(int spectra, int samplesPerSpectrum, int gaps);
  std::string RecordPrefix();
  void SetFileName(std::string &member, const char *label, const std::string &name);
  // The verb's status as a shell tells it; a verb that did not end by itself is logged.
  int Told(const std::string &verb, const TarvoFramework::PowerResult &result) const;
  // False when the stop or Shutdown cut it short.
  bool WaitPowerOnDelay();
  // Ends the controller's own waits: Shutdown's first step, and the program's stop's.
  void RequestStop();
  void Log(TarvoFramework::Logger::LogType type, const std::string &text) const;
  bool Debugging() const { return logger.LogEnabled(TarvoFramework::Logger::LT_DEBUG); }

  TarvoFramework::ISerialPort &sensorPort;
  TarvoFramework::ISerialPort &gpsPort;
  const NereonControllerSettings &settings;
  TarvoFramework::Logger &logger;
  std::shared_ptr<NereonClock> clock;
  TarvoFramework::StopWait &stop;

  AsynchResponseSignal asynchResponseSignal;
  TelemSignal telemSignal;
  DatawellSpectrumSignal datawellSpectrumSignal;
  NDBCSpectrumSignal ndbcSpectrumSignal;
  RawDataSignal rawDataSignal;

  mutable std::recursive_mutex controllerMutex;
  std::recursive_mutex seaStateMutex;
  std::thread everyMinuteThread;
  TarvoFramework::Semaphore stopSemaphore{0, false};
  // Cuts the power-on delay short when the controller shuts down or the program's stop
  // begins, so that a switch-on by the every-minute thread never holds up the shutdown.
  std::mutex stopMutex;
  std::condition_variable stopCondition;
  bool stopRequested = false;
  bool initialized = false;

  boost::shared_ptr<TarvoFramework::SerialListener> sensorListener;
  boost::shared_ptr<boost::signals2::scoped_connection> sensorConnection;
  boost::shared_ptr<boost::signals2::scoped_connection> sensorCutConnection;
  // Each listener's own thread feeds its lines: records and parsing take whole lines.
  NereonReceivedLines sensorLines;
  NereonReceivedLines gpsLines;
  std::mutex gpsListenerMutex;
  std::mutex powerOffMutex; // see the lock order above
  boost::shared_ptr<TarvoFramework::SerialListener> gpsListener;
  boost::shared_ptr<boost::signals2::scoped_connection> gpsConnection;
  boost::shared_ptr<boost::signals2::scoped_connection> gpsCutConnection;
  std::shared_ptr<CommandWorker> commandWorker;
  TarvoFramework::SignalConnection workerConnection;

  // Names and texts below are guarded by the controller mutex.
  std::string outputFileName;
  std::string processedFileName;
  std::string spectrumFileName;
  std::string spectrum2FileName;
  std::string gpsFileName;
  std::string currentScriptFile;
  std::string lastReceived;
  // The sensor announces its configuration once after power-on and then
  // streams; the announcement is kept so that the wait at start-up cannot
  // miss it behind a later block.
  std::string configurationReport;
  std::int32_t lfsp, lflp, hflp, saresist;
  std::int32_t seaStateInterval;
  GPSSample lastFix;
  bool gpsValid = false;

  std::atomic<bool> outputStatus{false};
  std::atomic<bool> gpsOutputStatus{false};
  std::atomic<bool> powerStatus{false};
  std::atomic<bool> powerManagerAllowed{false};

  NereonSampleBuffer sampleBuffer;
  std::shared_ptr<NereonMOTMessage> motMessage;

  // Files that could not be written, each logged once until it works again.
  std::mutex unwritableMutex;
  // The files whose records are being lost, each with its episode.
  std::map<std::string, TarvoFramework::WriteEpisode> unwritableFiles;

  // Last, so that they go first: a keeper or a hook that runs uses the members above.
  // The power switch, its power-off verb kept by the stop while the sensor is on or being switched
  // on.
  TarvoFramework::PowerSwitch powerSwitch;
  // Ends the controller's waits when the program's stop begins.
  TarvoFramework::StopWait::Keeper stopHook;
};

} // namespace Nereon
} // namespace Brinewright
