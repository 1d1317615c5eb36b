#pragma once

#include "HydrolinkCommSM.h"
#include "HydrolinkCommand.h"
#include "HydrolinkControllerInternal.h"
#include "HydrolinkControllerSettings.h"
#include "HydrolinkPrivilege.h"
#include "HydrolinkRangeTelemetryEvent.h"
#include "HydrolinkStrings.h"

#include "TarvoFramework/broker/BwtTarvoIObjectBroker.h"
#include "TarvoFramework/concurrency/QueueWorker.h"
#include "TarvoFramework/concurrency/Semaphore.h"
#include "TarvoFramework/concurrency/TimerCollection.h"
#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/process/PowerSwitch.h"
#include "TarvoFramework/serial/ISerialPort.h"
#include "TarvoFramework/serial/PseudoTerminalMaster.h"
#include "TarvoFramework/serial/SerialListener.h"

#include <boost/signals2/signal.hpp>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Brinewright {
namespace Hydrolink {

// The acoustic modem driver's moving parts: the modem port's listener feeding the link state
// machine, the pseudo-terminal that offers the acoustic link to other programs, the machine's
// timers, the command queue and the every-minute range reading.
//
// Threads and locks:
// - The modem port's listener and the pseudo-terminal's listener hand their bytes to the
//   machine, whose worker thread alone runs it and carries out its actions (modem writes,
//   breaks, power, timers) and notifications (pass-through data to the pseudo-terminal).
// - The command queue's worker and the every-minute thread run commands, one at a time under
//   commandMutex; ORB threads queue them and wait.
// - The timer collection's thread fires the machine's timers under the collection's lock.
// commandMutex: one command at a time; rangingMutex: the ranging fields and the timer map;
// partsMutex: the parts and the initialized flag, against the threads that use them while
// they are taken down; the power keeper's lock: the power-off verb the stop keeps while the
// modem is on.
// The one order: commandMutex, then the timer collection's lock, then rangingMutex, then
// partsMutex, then the machine's locks (see HydrolinkCommSM), then the power keeper's. No timer is
// inserted or removed under rangingMutex, and no part is started or stopped under partsMutex.
class HydrolinkController : private HydrolinkControllerInternal, public HydrolinkStrings {
public:
  using ByteArray = TarvoFramework::ByteArray;
  using ReceivedDataSignal =
      boost::signals2::signal<void(HydrolinkController &, const ByteArray &)>;
  using ReportRangedTelemetrySignal = boost::signals2::signal<void(
      HydrolinkController &, std::shared_ptr<HydrolinkRangeTelemetryEvent>)>;
  using StateChangeSignal = boost::signals2::signal<void(HydrolinkController &, bool, bool)>;
  using Timers = TarvoFramework::TimerCollection<void *>;
  using CommandQueue = TarvoFramework::QueueWorker<HydrolinkCommandPtr>;

  HydrolinkController(TarvoFramework::ISerialPort &modemPort,
                      const HydrolinkControllerSettings &settings, Timers &timers,
                      TarvoFramework::IObjectBroker &broker, TarvoFramework::Logger &logger);
  // Shuts an initialised controller down first, so that no thread outlives it.
  ~HydrolinkController() override;

  void CheckPriv(unsigned level) const override;
  void EveryMinute() override;
  unsigned GetPriv() const override;
  bool IsConnected() const override;
  bool IsPowered() const override;
  std::string ModemLineName() const override;
  HydrolinkCommSM &GetSM() override;
  HydrolinkCommandPtr ParseCommand(const std::string &text) override;
  HydrolinkCommandPtr ParseCommand(const std::string &text, bool internal) override;
  HydrolinkCommandPtr ParseCommand(const std::string &text, bool internal,
                                   unsigned privilege) override;
  void SetPriv(unsigned level) override;
  void StartRangeTelemetry(unsigned address, unsigned minutes) override;
  void StopRangeTelemetry() override;

  virtual void Initialize();
  virtual void Shutdown();
  // Runs one command text (one line or several) and returns its result; raises its failure.
  virtual std::string SendCommand(const std::string &text);
  virtual TarvoFramework::SignalConnection
  SubscribeReceivedDataSignal(const ReceivedDataSignal::slot_type &slot);
  virtual TarvoFramework::SignalConnection
  SubscribeReportRangedTelemetrySignal(const ReportRangedTelemetrySignal::slot_type &slot);
  virtual TarvoFramework::SignalConnection
  SubscribeStateChangeSignal(const StateChangeSignal::slot_type &slot);
  virtual void TransmitData(const ByteArray &bytes);

  void EnqueueCommand(const HydrolinkCommandPtr &command, bool wait);
  bool IsRanging() const { return rangingActive; }

private:
  // Refuses a modem command with the reason while the modem's line is hung up.
  void CheckModemLine(HydrolinkCommand &command);
  using Machine = std::shared_ptr<HydrolinkCommSMWithEvents>;

  void Build();
  // Takes down whatever is built; after a failed start the closing is logged as an error.
  void TakeDown(bool failedStart);
  Machine GetMachine() const;
  void CQItemProcessed(const HydrolinkCommandPtr &command);
  void ReceivedModemSerialData(const ByteArray &bytes);
  void ReceivedPseudoPortSerialData(const ByteArray &bytes);
  void MachineActionBreak(uint32_t ms);
  void MachineActionSendLLData(const ByteArray &bytes);
  void MachineActionStartTimer(uint32_t ms, int32_t cookie);
  void MachineActionStopTimer(int32_t cookie);
  void MachineActionSetModemPower(bool on);
  void MachineEventCommandComplete(int32_t cookie, const std::string &what,
                                   const std::string &result, Exceptions::ExceptionTypes code,
                                   const std::string &message);
  void MachineEventPassthruData(const ByteArray &bytes);
  // Writes what the link's reader has room for, never waiting; the rest is dropped and
  // logged once per episode.
  void WriteToLink(TarvoFramework::ISerialPort &terminal, const ByteArray &bytes);
  void MachineEventStateTransition(int from, int to);
  void TimerExpired(TarvoFramework::Timer &timer);
  void ClearTimers();
  void EveryMinuteThread();
  // From the power-on until the power-off, the power-off verb is kept by the stop.
  void PowerOn();
  void PowerOff();
  void SwitchPower(bool on);
  void Log(TarvoFramework::Logger::LogType type, const std::string &text) const;
  // Logs the bytes' view at LT_DEBUG, or the count at LT_INFO.
  void LogBytes(const std::string &debugText, const ByteArray &bytes,
                const std::string &infoText) const;

  TarvoFramework::ISerialPort &modemPort;
  const HydrolinkControllerSettings &settings;
  Timers &timers;
  TarvoFramework::IObjectBroker &broker;
  TarvoFramework::Logger &logger;

  std::recursive_mutex rangingMutex;
  std::recursive_mutex commandMutex;
  // Guards the parts below against the threads that use them while they are taken down.
  mutable std::recursive_mutex partsMutex;
  // A running timer of the machine: the collection's shared timer is filled in once the
  // insert (made without the ranging mutex) has returned.
  struct MachineTimer {
    TarvoFramework::Timer *identity = nullptr;
    boost::shared_ptr<TarvoFramework::Timer> timer;
    TarvoFramework::SignalConnection connection;
  };
  std::map<int32_t, MachineTimer> timerMap;
  std::shared_ptr<TarvoFramework::PseudoTerminalMaster> pseudoTerminal;
  ReceivedDataSignal receivedDataSignal;
  ReportRangedTelemetrySignal reportRangedTelemetrySignal;
  StateChangeSignal stateChangeSignal;
  std::shared_ptr<std::thread> everyMinuteThread;
  TarvoFramework::Semaphore wake{1, false};
  bool initialized = false;
  HydrolinkPrivilege threshold;
  std::atomic<bool> rangingActive{false};
  // Set when the controller starts going down: queued commands are refused from then on.
  std::atomic<bool> takingDown{false};
  // Pass-through data the link's reader left no room for, in the present episode.
  std::atomic<bool> linkDropping{false};
  std::atomic<unsigned long> linkBytesDropped{0};
  uint32_t rangingMinutes = 5;
  int32_t rangingCountdown = 0;
  uint32_t rangingAddress = 0;
  std::shared_ptr<TarvoFramework::SerialListener> modemListener;
  std::shared_ptr<TarvoFramework::SerialListener> pseudoPortListener;
  Machine machine;
  std::vector<TarvoFramework::SignalConnection> connections;
  std::shared_ptr<CommandQueue> commandQueue;
  TarvoFramework::SignalConnection commandQueueConnection;
  // The power switch, its power-off verb kept by the broker's stop from the power-on until the
  // power-off.
  TarvoFramework::PowerSwitch powerSwitch;
};

} // namespace Hydrolink
} // namespace Brinewright
