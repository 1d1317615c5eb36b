#pragma once

#include "TRX4ControllerSettings.h"

#include "Tidings/server/LastPosition.h"
#include "Tidings/server/SensorCommandBase.h"
#include "Tidings/server/SensorController.h"
#include "Tidings/server/SensorControllerBase.h"
#include "Tidings/server/SensorControllerBaseCommandID.h"
#include "Tidings/server/SensorControllerExceptions.h"

#include "TarvoFramework/concurrency/WaitableThreadSafeQueue.h"
#include "TarvoFramework/process/PowerSwitch.h"
#include "TarvoFramework/serial/ISerialPort.h"
#include "TarvoFramework/serial/SerialListener.h"
#include "TarvoFramework/serial/SerialPortSettings.h"
#include "TarvoFramework/values/LineMachine.h"

#include <boost/signals2.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <sys/time.h>
#include <thread>

namespace Brinewright {
namespace Tagreceiver {

typedef Tidings::SensorCommandBase<Tidings::SensorControllerBaseCommandID> TRX4CommandBase;
typedef Tidings::SensorController<
    Tidings::SensorControllerBase<TRX4CommandBase, Tidings::SensorControllerBaseCommandID>,
    TRX4CommandBase, Tidings::SensorControllerBaseCommandID, Tidings::SensorControllerExceptions>
    TRX4ControllerTemplate;

// True when the text begins with the prefix, byte for byte; an empty prefix
// matches every text.
bool StartsWith(const std::string &text, const std::string &prefix);

// The fixed pauses of the tag receiver's start dialogue; tests shorten them.
struct TRX4DialoguePauses {
  std::chrono::milliseconds beforePowerOn{5000};
  std::chrono::milliseconds beforeStartStudy{5000}; // the receiver's own start-up
  std::chrono::milliseconds afterWakeup{1000};
};

// The acoustic tag receiver: its serial line split into lines, its power
// verbs, the start dialogue that puts it into real-time reporting, and the
// detections handed one at a time to the reported-tag signal, at once or one
// per ReportDelaySeconds. It takes no commands of its own.
//
// Threads and locks. The listener thread splits the received bytes into
// lines and queues them (it is the queues' only writer) with the position of
// their receipt; the dialogue thread alone writes to the port, reads both
// queues and fires the reported-tag signal; ORB threads bring GPS samples and
// the shutdown event. Shutdown stops and joins the dialogue thread before the
// listener stops and the port goes. Locks:
// - the port mutex guards the port, listener and line machine pointers; the
//   port's own lock serialises its use;
// - the last position guards itself;
// - the dialogue mutex guards the stop request and the request to run the
//   start-up sequence again, and pairs with the wake-up;
//   the dialogue's wait conditions read the queues under it;
// - each queue guards itself;
// - the power keeper's lock guards the power-off verb kept by the stop.
// Each of the four is taken alone and released before another is taken;
// only a queue's own lock is taken under the dialogue mutex. No lock is held
// while the listener is stopped or a signal fired.
class TRX4Controller : public TRX4ControllerTemplate {
public:
  // The line, its receipt time, and the latitude and longitude then.
  typedef boost::signals2::signal<void(const std::string &, const timeval &, double, double)>
      ReportedTagSignal;

  // One detection not yet delivered.
  struct ReportQueueEntry {
    std::string line;
    timeval receiptTime{};
    double latitude = 0.0;
    double longitude = 0.0;
  };

  typedef TRX4DialoguePauses DialoguePauses;

  TRX4Controller(const TRX4ControllerSettings &settings, TarvoFramework::IObjectBroker &broker,
                 TarvoFramework::Logger &logger,
                 const boost::shared_ptr<GPSSampleSubscriber> &gpsSubscriber,
                 const boost::shared_ptr<ShutdownSubscriber> &shutdownSubscriber,
                 DialoguePauses pauses = DialoguePauses(),
                 TarvoFramework::SerialPortFactory openPort = TarvoFramework::OpenSerialPort);
  ~TRX4Controller() override;

  // Opens the port (through the factory given at construction) and starts the listener and
  // the dialogue thread.
  void Initialize() override;
  // Stops the dialogue thread and the input, releases the port and runs the
  // power-off verb; a second call does nothing.
  void Shutdown() override;
  void OnGPSSampleEvent(const Tidings::GPSSampleEvent &sample) override;
  void OnShutdownEvent() override;

  virtual void OnSerialReceive(TarvoFramework::SerialListener &listener,
                               const TarvoFramework::ByteArray &bytes);
  virtual void OnLineReceive(const std::string &line);

  // At least 6 comma-separated fields, the fourth starting with TagPrefix.
  bool IsTagDetection(const std::string &line) const;

  boost::shared_ptr<boost::signals2::scoped_connection>
  SubscribeReportedTag(const ReportedTagSignal::slot_type &slot);

  // The shell's status of the verb; 0 when the verb is empty. From the power-on until the
  // power-off, the power-off verb is kept by the stop (should its deadline pass).
  int PowerOn();
  int PowerOff();

  // Lines waiting in the two queues, and the lines dropped from them because they were full.
  unsigned QueuedLines() const;
  unsigned DroppedLines() const;

  // The receiver's commands: the bytes written, or -1 when the write failed.
  int TRX4cmdWakeup();
  int TRX4cmdStop();
  int TRX4cmdStart();
  int TRX4cmdRTMprofile(int profile, int interval);
  int TRX4cmdRTMautoErase(int count);
  int TRX4cmdRTM232();
  int TRX4cmdQuit();
  // The start-up command sequence: the result of the answered QUIT, else -1.
  int TRX4startStudy();

private:
  typedef std::lock_guard<std::mutex> Lock;

  // One queue that a receiver left talking could fill: at its bound the oldest line goes, so
  // the latest answers stay; one warning when it starts dropping, the count when it drains.
  template <class T> struct BoundedInput {
    BoundedInput(const char *what, unsigned bound) : what(what), bound(bound), queue(bound) {}
    const char *const what;
    const unsigned bound;
    TarvoFramework::WaitableThreadSafeQueue<T> queue;
    std::atomic<unsigned> episodeDrops{0};
    std::atomic<unsigned> totalDrops{0};
  };
  template <class T> void Push(BoundedInput<T> &input, const T &item);
  template <class T> bool Take(BoundedInput<T> &input, T &out);
  template <class T> void Clear(BoundedInput<T> &input);
  template <class T> void EndDropEpisode(BoundedInput<T> &input);

  void Log(TarvoFramework::Logger::LogType type, const std::string &text);
  int Send(const std::string &text);
  int SendCommandWord(const std::string &word);
  // The verb's wait status, or 0 with no verb.
  int SwitchPower(bool on);
  void ReleaseInput();

  // The dialogue thread.
  void TRX4comm();
  void ReportCycle();
  void Deliver(const ReportQueueEntry &entry);
  void DeliverQueuedAtStop();
  // Waits until the condition holds, the time is up or a stop is requested;
  // the condition's value at the end.
  bool WaitFor(const std::function<bool()> &condition, std::chrono::milliseconds limit);
  // False when a stop was requested.
  bool Pause(std::chrono::milliseconds length);
  bool StopRequested() const;
  void WakeDialogue();
  void StopDialogue();
  // The listener's line went (the fault) or came back (empty).
  void OnLine(const std::string &fault);
  // A returned line asks for the start-up sequence again; taken by the dialogue thread.
  bool StudyAgainAsked();
  bool StudyAgainPending() const;
  // The start-up sequence; a receiver that answers none of it is told and switched off
  // again, and switched on before the sequence when it is run again.
  void SetUpReceiver();

  const TRX4ControllerSettings &settings;
  const DialoguePauses pauses;
  const TarvoFramework::SerialPortFactory openPort;
  const std::string commandPrefix;

  Tidings::LastPosition position;

  // Guards the port, listener and line machine pointers; the port's own
  // lock serialises its use.
  std::mutex portMutex;
  boost::shared_ptr<TarvoFramework::ISerialPort> port;
  boost::shared_ptr<TarvoFramework::SerialListener> listener;
  TarvoFramework::SignalConnection listenerConnection;
  TarvoFramework::SignalConnection lineStateConnection;
  TarvoFramework::SignalConnection cutConnection;
  boost::shared_ptr<TarvoFramework::LineMachine> lineMachine;

  ReportedTagSignal reportedTagSignal;

  // The dialogue thread's own: steps of the last start-up sequence answered, and whether it
  // switched an unanswering receiver off.
  unsigned studyAnswered = 0;
  bool switchedOffUnanswered = false;

  // The dialogue waits for one answer at a time; detections wait out the report throttle.
  BoundedInput<std::string> responses{"answer", 64};
  BoundedInput<ReportQueueEntry> reports{"tag report", 10000};

  // The dialogue thread's stop request and wake-up: the received lines and
  // the stop request notify it.
  mutable std::mutex dialogueMutex;
  std::condition_variable dialogueWake;
  bool stopRequested = false;
  bool studyAgain = false; // the line came back: the receiver may have lost its set-up
  std::thread dialogue;

  std::atomic<bool> running{false};

  // The power switch, its power-off verb kept by the broker's stop from the power-on until the
  // power-off.
  TarvoFramework::PowerSwitch powerSwitch;
};

} // namespace Tagreceiver
} // namespace Brinewright
