#pragma once

#include "OpticsLib/EcoSensorSettings.h"

#include "TarvoFramework/concurrency/Semaphore.h"
#include "TarvoFramework/concurrency/WaitableThreadSafeQueue.h"
#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/process/PowerSwitch.h"
#include "TarvoFramework/serial/ISerialPort.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace Brinewright {
namespace EcoSensorLib {

// The one thread that runs every command of the optical sensor program, one at a time, and
// the text dialogue with the sensor. Answers are not read here: the program's line handler
// sees them on the listener's thread and reports them through the client's ResultWrapper,
// whose post of the reply semaphore ends the wait of the transmission.
//
// Threads and locks: the current mutex guards the current entry, which the listener's
// thread reads while the worker's thread sets it; the stop mutex pairs with the stop
// condition, which cuts a pause short; the queues guard themselves; the power keeper's lock
// guards the power-off verb the process's stop keeps while the sensor is switched on. Each
// is taken alone.
class EcoCommandWorker {
public:
  enum ECO_COMMAND_T {
    ECO_UNKNOWN = 0,
    ECO_START = 1,
    ECO_STOP = 2,
    ECO_OUTPUT = 4,
    ECO_WAKEUP = 5,
    ECO_SLEEP = 6,
    ECO_SETAVG = 7,
    ECO_GETCONFIG = 8,
    ECO_SETPKT = 9,
    ECO_SETCONFIG = 10,
    ECO_GETUGL = 11,
    ECO_SELECT = 12,
    ECO_SHUTDOWN = 13,
    ECO_ENDSCRIPT = 14,
    ECO_EXPORT_FILE = 15,
    ECO_EXPORT_COUNTS = 16,
    ECO_EXPORT_COLUMN = 17,
    ECO_EXPORT_TELEMETRY = 18,
    ECO_EXPORT_VERBOSE = 19
  };

  // Where a command came from; it decides how its outcome is reported.
  enum CommandSource { SOURCE_INTERNAL = 0, SOURCE_REQUESTER = 1, SOURCE_SCRIPT = 2 };

  // The program's view of the sensor: in its menu, streaming samples, or switched off.
  enum DeviceState { STOP = 0, RUN = 1, SLEEP = 2 };

  typedef std::variant<int, long, double, std::string> Param;

  struct QueueEntry {
    QueueEntry() = default;
    QueueEntry(ECO_COMMAND_T type, const std::string &command, const std::string &requester,
               const std::string &transactionID, int source, int skipPause)
        : type(type), command(command), requester(requester), transactionID(transactionID),
          source(source), skipPause(skipPause) {}
    QueueEntry(ECO_COMMAND_T type, int source, int skipPause)
        : type(type), source(source), skipPause(skipPause) {}

    void pushback(double value) { params.emplace_back(value); }
    void pushback(int value) { params.emplace_back(value); }
    void pushback(const std::string &value) { params.emplace_back(value); }
    void pushback(long value) { params.emplace_back(value); }

    ECO_COMMAND_T type = ECO_UNKNOWN;
    std::string command = "Unknown command";
    std::string requester = "NONE";
    std::string transactionID = "NONE";
    std::vector<Param> params;
    int source = SOURCE_INTERNAL;
    int skipPause = 0;
  };
  typedef std::shared_ptr<QueueEntry> EntryPtr;
  typedef TarvoFramework::WaitableThreadSafeQueue<EntryPtr> EntryQueue;

  // The command being executed, as the line handler and the result reporter see it.
  struct CurrentElement {
    ECO_COMMAND_T type = ECO_UNKNOWN;
    std::string command = "Unknown command";
    std::string requester = "NONE";
    std::string transactionID = "NONE";
    std::uint8_t source = SOURCE_INTERNAL;
    std::uint8_t skipPause = 0;
  };

  // What the worker needs of the program it works for.
  class Client {
  public:
    virtual ~Client() = default;
    // Reports the outcome of the current command ("ACK" or "NACK") and posts the reply
    // semaphore.
    virtual void ResultWrapper(const std::string &text, const std::string &acknowledgement) = 0;
    // The text followed by the time and position stamp.
    virtual std::string AddGPSInfo(const std::string &text) = 0;
    // Whether a line of the script in progress has failed.
    virtual bool ScriptFailed() = 0;
    virtual void NACKScriptResult(const std::string &text) = 0;
    virtual void EndScript() = 0;
    // Runs an entry of the samples file, the selection or the exports; false for a type it
    // does not know.
    virtual bool RunEntry(const QueueEntry &entry) = 0;
  };

  // Thrown by WriteToQueue once the worker has been told to end.
  class ShutDown : public std::logic_error {
  public:
    ShutDown() : std::logic_error("The command worker has shut down") {}
  };

  static constexpr unsigned QueueCapacity = 20;

  EcoCommandWorker(const EcoSensorSettings &settings, TarvoFramework::ISerialPort &port,
                   TarvoFramework::Logger &logger, Client &client);
  // Ends the worker when nobody has, and waits for it.
  ~EcoCommandWorker();
  EcoCommandWorker(const EcoCommandWorker &) = delete;
  EcoCommandWorker &operator=(const EcoCommandWorker &) = delete;

  // Starts the thread; a second call does nothing.
  void StartThread();
  // Empties both queues, queues the end entry and posts the reply semaphore, so that the
  // worker ends at its next step; transmissions, power-on and pauses stop at once. A
  // second call does nothing.
  void Shutdown();
  // Waits for the thread to end.
  void Join();
  bool IsShutDown() const { return stopping; }
  // The pause between switching the sensor off and on again in a wake-up (one minute, so
  // that the sensor's supply drains); tests shorten it.
  void SetPowerOffPause(std::chrono::milliseconds pause) { powerOffPause = pause; }

  // Source 0 and 1 to the command queue, 2 to the staging queue; waits while the queue is
  // full. ShutDown after Shutdown.
  void WriteToQueue(std::uint8_t source, const EntryPtr &entry);
  EntryQueue &CommandQueue() { return commandQueue; }
  EntryQueue &StagingQueue() { return stagingQueue; }
  TarvoFramework::Semaphore &ReplySemaphore() { return replySemaphore; }

  DeviceState GetDeviceState() const { return deviceState; }
  void SetDeviceState(DeviceState state) { deviceState = state; }
  CurrentElement GetCurrent() const;

  // The worker loop: the thread's body.
  void operator()();

  // The dialogue; each returns 0 or -1 and reports its own outcome.
  int TX(const std::string &text);
  int DelayTX(const std::string &text, int seconds);
  int KickStart(const std::string &text);
  int Start();
  int Stop(int mode);
  int WakeUp(int skipPause);
  int Sleep();
  int GetConfig();
  int Query();
  int SetConfig();
  int GetUgl();
  int SetAvg(const std::vector<Param> &params);
  int SetPkt(const std::vector<Param> &params);
  int PowerOn();
  int PowerOff();

private:
  // Runs one entry; false for ECO_SHUTDOWN.
  bool Execute(const QueueEntry &entry);
  void Dispatch(const QueueEntry &entry);
  void SetCurrent(const QueueEntry &entry);
  void Report(const std::string &text, const std::string &acknowledgement);
  // Reports the current command's text followed by the suffix.
  void ReportCurrent(const std::string &suffix, const std::string &acknowledgement);
  void ReportFailure(const QueueEntry &entry, const std::string &what);
  // A configuration command: refused while the sensor runs, power-cycled when unanswered.
  int MenuCommand(const std::string &text);
  // Logs a power verb that failed; whether it succeeded (or there is none).
  bool Told(const std::string &verb, const char *name, const TarvoFramework::PowerResult &result);
  // Sleeps, or less when the worker is told to end; false then.
  bool Pause(std::chrono::milliseconds duration);
  void Log(TarvoFramework::Logger::LogType type, const std::string &text);

  const EcoSensorSettings &settings;
  TarvoFramework::ISerialPort &port;
  TarvoFramework::Logger &logger;
  Client &client;

  EntryQueue commandQueue{QueueCapacity};
  EntryQueue stagingQueue{QueueCapacity};
  TarvoFramework::Semaphore replySemaphore{1, false};
  std::atomic<DeviceState> deviceState{RUN};
  std::chrono::milliseconds powerOffPause{std::chrono::minutes(1)};

  mutable std::mutex currentMutex;
  CurrentElement current;

  std::mutex stopMutex;
  std::condition_variable stopCondition;
  std::atomic<bool> stopping{false};
  std::thread thread;
  // The power switch, its power-off verb kept by the stop from the power-on until the power-off.
  TarvoFramework::PowerSwitch powerSwitch{"the optical sensor's power"};
};

} // namespace EcoSensorLib
} // namespace Brinewright
