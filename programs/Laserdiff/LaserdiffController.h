#pragma once

#include "LaserdiffCodec.h"
#include "LaserdiffControllerBase0.h"
#include "LaserdiffDataFiles.h"
#include "LaserdiffStatus.h"

#include "Tidings/server/LastPosition.h"
#include "Tidings/server/SensorController.h"

#include "TarvoFramework/concurrency/Timer.h"
#include "TarvoFramework/concurrency/TimerCollection.h"
#include "TarvoFramework/logging/CaughtException.h"
#include "TarvoFramework/serial/ISerialPort.h"
#include "TarvoFramework/serial/SerialListener.h"
#include "TarvoFramework/serial/SerialPortSettings.h"
#include "TarvoFramework/values/LineMachine.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <mutex>

namespace Brinewright {
namespace Laserdiff {

typedef Tidings::SensorController<LaserdiffControllerBase0, LaserdiffCommandBase,
                                  LaserdiffCommandID, LaserdiffExceptionPolicy>
    LaserdiffControllerTemplate;

// Owns the serial line to the particle-size instrument: wakes it with
// breaks, follows its status from what it prints, pushes the stored
// instrument settings, polls them, switches its power through the power
// signal, puts an idle instrument to sleep and marks a silent one OFF, and
// writes every sample to the data files.
//
// Threads and locks:
// - The initialising thread wakes the instrument and pushes its settings.
// - The listener thread handles every line under lineMutex, and the ended
//   sample (data files, sample subscribers) after releasing it. It arms the
//   timers at the first bytes, and notes the line's loss and return under
//   lineStateMutex; a return queues its commands for the worker.
// - The timer thread runs the sleep and communications timers with the timer
//   collection's lock held.
// - The template's worker runs the commands; ORB threads set the position
//   and deliver the shutdown event.
// powerMutex serialises power switching; userSettingsMutex guards the user
// settings and their file name; lineMutex the dialogue (the settings poll
// looks at it); statusMutex goes with statusChanged; stopMutex with stopRequested;
// portMutex the port, line machine and listener; lineStateMutex, taken alone, the line's
// fault; the position's own lock is taken alone.
// The one order: powerMutex, then the timer collection's lock, then
// userSettingsMutex, then lineMutex, then one of statusMutex,
// portMutex, stopMutex and a line subscriber's locks (a command's replyMutex,
// then its keyMutex: see LaserdiffCommands.h), which are never held together.
// Nothing that takes userSettingsMutex (sample subscribers, settings setters)
// runs under lineMutex. LaserdiffDataFiles' own lock comes after
// userSettingsMutex, which is held while the file names are set; the listener
// takes it with no other lock held to write a sample, and nothing of the
// controller's is taken under it.
class LaserdiffController : public LaserdiffControllerTemplate {
public:
  typedef std::function<std::time_t()> Clock;
  typedef std::chrono::milliseconds Millis;

  // The instrument's pace. The defaults suit the real instrument; tests and
  // bench set-ups shorten them (call SetTiming before Initialize).
  struct Timing {
    Millis breakWait{500};         // after each break
    Millis wakeBreakGap{50};       // between the five breaks of Initialize
    Millis sleepCheckWait{2000};   // 14 of these for a first answer
    Millis settingsLineWait{1000}; // after each pushed settings line
    Millis pollCommandGap{5};      // between the commands of a settings poll
    Millis goWait{1000};           // for sampling to start after "GO"
    Millis second{1000};           // one second of the settings' time values
  };

  // Keeps a reference to the settings, which must outlive the controller. openPort opens the
  // instrument's line from the settings' port settings at each Initialize.
  LaserdiffController(const LaserdiffControllerSettings &settings,
                      TarvoFramework::IObjectBroker &broker, TarvoFramework::Logger &logger,
                      const boost::shared_ptr<GPSSampleSubscriber> &gpsSubscriber,
                      const boost::shared_ptr<ShutdownSubscriber> &shutdownSubscriber,
                      Clock clock = SystemClock,
                      TarvoFramework::SerialPortFactory openPort = TarvoFramework::OpenSerialPort);
  ~LaserdiffController() override;

  void SetTiming(const Timing &value) { timing = value; }

  void Initialize() override;
  // Idempotent; breaks off the controller's own waits.
  void Shutdown() override;
  void OnGPSSampleEvent(const Tidings::GPSSampleEvent &sample) override;
  void OnShutdownEvent() override { Shutdown(); }
  // One command line: "--run" first, then the driver's verbs in order.
  LaserdiffCommandPtr ParseCommand(ParsingContext &context, bool internal) override;

  // LaserdiffControllerBase0
  TarvoFramework::SignalConnection
  SubscribeReceivedDataByteSignal(const ReceivedDataByteSignal::slot_type &slot) override;
  TarvoFramework::SignalConnection
  SubscribeReceivedDataStringSignal(const ReceivedDataStringSignal::slot_type &slot) override;
  TarvoFramework::SignalConnection
  SubscribeProcessedSampleSignal(const ProcessedSampleSignal::slot_type &slot) override;
  TarvoFramework::SignalConnection
  SubscribePowerSignal(const PowerSignal::slot_type &slot) override;
  void Sleep() override;
  std::uint32_t GetInstrumentStatus() const override { return status; }
  std::string GetLineFault() const override;
  void SetInstrumentStatus(std::uint32_t value) override;
  void Send(const std::string &text) override;
  void SendByteArray(const TarvoFramework::ByteArray &bytes) override;
  std::string GetSampleFilename() override { return dataFiles.GetSampleFileName(); }
  void SetSampleFilename(const std::string &name) override;
  void PowerOn() override;
  void PowerOff() override;
  void Stop() override;
  void Start() override;
  void SetVal(const std::vector<std::string> &values) override;
  void SensorCommand(const std::string &command) override;
  void SendBreak() override;
  std::vector<std::string> GetLastSample() override;
  bool SaveUserSettings(const std::string &fileName) override;
  LaserdiffSettings LoadUserSettings(const std::string &path) override;
  LaserdiffSettings GetInstrumentSettings(bool cached) override;
  bool InitializeInstrumentSettings() override;
  std::string GetSerialNumber() override;
  std::vector<std::vector<std::string>> GetBackgroundSamples() override;
  bool WakeUp() override;
  std::string GetTelemetryFileName() override;
  void SetTelemetryRate(std::uint32_t seconds) override;
  std::string GetBackgroundFileNameAndPath() override;
  std::string GetFactoryFileNameAndPath() override;
  std::string GetInstrumentDataFileNameAndPath() override;
  std::string GetRingAreaFileNameAndPath() override;
  std::uint32_t GetMaxFileSizeBytes() override { return settings.GetMaxDataFileSizeBytes(); }
  void SetBackgroundFileName(const std::string &name) override;
  void SetFactoryFileName(const std::string &name) override;
  void SetInstrumentDataFileName(const std::string &name) override;
  void SetRingAreaFileName(const std::string &name) override;
  void SetUserSettingsFileName(const std::string &name) override;
  std::string GetUserSettingsFileName() override;
  std::string GetBackgroundFileTimeStamp() override;
  void SetTelemetryState(bool on) override;
  void SetTimeToSleep(std::uint32_t seconds) override;

  // Asks the instrument for its settings; true when a whole block came.
  bool PollLaserdiffForSettings();
  // The communications timer's period: the sample interval, at least 300 s.
  static std::uint32_t CommunicationsPeriodSeconds(std::int32_t sampleInterval);
  // The background file's time stamp from its name.
  static std::string BackgroundFileTimeStamp(const std::string &backgroundFileName);
  static std::time_t SystemClock() { return std::time(nullptr); }

private:
  typedef std::lock_guard<std::recursive_mutex> Lock;
  typedef TarvoFramework::TimerCollection<void *> Timers;

  void OpenPort();
  void ClosePort();
  void OnSerialReceive(TarvoFramework::SerialListener &listener,
                       const TarvoFramework::ByteArray &bytes);
  void OnLineMachineFeed(const std::string &line);
  // The listener's line went (the fault) or came back (empty).
  void OnLine(const std::string &fault);
  // Queues the verb on the command worker as the controller's own command.
  void QueueOwnCommand(const std::string &verb);
  // Reports and writes one finished sample; called without the line lock.
  void OnSampleEnded(const LaserdiffLineDialogue::Effects &effects, std::vector<std::string> sample,
                     const std::string &serialNumber);
  void WriteSampleFiles(const LaserdiffLineDialogue::Effects &effects,
                        const LaserdiffRawStamp &stamp, const std::vector<std::string> &received);
  void Write(const std::function<void(TarvoFramework::ISerialPort &)> &write);

  // Both timers measure the time since the instrument last sent anything.
  template <class Command> void RunDirectly(const std::vector<std::string> &tokens);
  void ResetSleepTimer();
  void ResetCommunicationsTimer();
  void ArmTimer(boost::shared_ptr<TarvoFramework::Timer> &timer,
                TarvoFramework::SignalConnection &connection, Millis delay,
                void (LaserdiffController::*handler)());
  Millis QuietTime() const;
  Millis CommunicationsPeriod();
  void OnSleepTimer();
  void OnCommunicationsTimer();

  // Waits, or less when the controller shuts down; false then.
  bool Pause(Millis duration);
  bool PauseSeconds(std::int32_t seconds);
  // Waits until the status satisfies the test; false on the deadline.
  bool AwaitStatus(const std::function<bool(std::uint32_t)> &test, Millis deadline);
  Millis Seconds(std::int64_t seconds) const;

  // User settings: kept in the file at instrumentFilePath + file name.
  std::string UserSettingsPath() const;
  // Changes a field of the user settings and saves them.
  void ChangeUserSettings(const std::function<void(LaserdiffControllerSettings &)> &change);
  std::string InstrumentPath(const std::string &(LaserdiffControllerSettings::*name)() const);

  void Log(TarvoFramework::Logger::LogType type, const std::string &text);
  void LogException(TarvoFramework::Logger::LogType type, const std::string &front,
                    const std::exception &e);

  const LaserdiffControllerSettings &settings;
  Clock clock;
  const TarvoFramework::SerialPortFactory openPort;
  Timing timing;
  std::atomic<std::uint32_t> status{LASERDIFF_UNKNOWN};
  std::atomic<std::uint32_t> timeToSleep{0};
  std::atomic<bool> stopping{false};
  std::atomic<bool> timersArmed{false};
  std::atomic<std::int64_t> lastReceivedMs{0}; // steady clock

  // Guards the dialogue, which the listener thread feeds. Lock order: the
  // user-settings lock before this one, never after it; so nothing that takes
  // the user-settings lock (sample subscribers, settings setters) runs while
  // it is held.
  std::recursive_mutex lineMutex;
  LaserdiffLineDialogue dialogue;

  // Guards the user settings and their file name.
  mutable std::recursive_mutex userSettingsMutex;
  LaserdiffControllerSettings userSettings;
  std::string userSettingsFileName;

  Tidings::LastPosition position;

  std::mutex statusMutex; // with statusChanged; the value itself is atomic
  std::condition_variable statusChanged;
  std::mutex stopMutex;
  std::condition_variable stopRequested;
  std::mutex powerMutex;

  std::mutex portMutex;
  boost::shared_ptr<TarvoFramework::ISerialPort> port;
  boost::shared_ptr<TarvoFramework::LineMachine> lineMachine;
  boost::shared_ptr<TarvoFramework::SerialListener> listener;
  TarvoFramework::SignalConnection listenerConnection;
  TarvoFramework::SignalConnection lineStateConnection;
  TarvoFramework::SignalConnection cutConnection;

  // Why the line does not serve (empty while it does), and whether the instrument was
  // sampling when it went; taken alone.
  mutable std::mutex lineStateMutex;
  std::string lineFault;
  bool startWhenBack = false;

  ReceivedDataByteSignal receivedDataByteSignal;
  ReceivedDataStringSignal receivedDataStringSignal;
  ProcessedSampleSignal processedSampleSignal;
  PowerSignal powerSignal;

  LaserdiffDataFiles dataFiles;

  // Replaced under the collection's lock, from the listener and timer threads.
  boost::shared_ptr<TarvoFramework::Timer> sleepTimer;
  TarvoFramework::SignalConnection sleepConnection;
  boost::shared_ptr<TarvoFramework::Timer> communicationsTimer;
  TarvoFramework::SignalConnection communicationsConnection;
  // Last, so that its thread is gone before anything its timers use.
  boost::shared_ptr<Timers> timers;
};

} // namespace Laserdiff
} // namespace Brinewright
