#pragma once

#include "CtdprobeCodec.h"
#include "CtdprobeRecords.h"
#include "CtdprobeSensorSettings.h"

#include "TarvoFramework/concurrency/LockableConceptMutex.h"
#include "TarvoFramework/concurrency/SignalSubscriber.h"
#include "TarvoFramework/concurrency/TimeCounter.h"
#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/process/PowerSwitch.h"
#include "TarvoFramework/serial/ISerialPort.h"
#include "TarvoFramework/serial/SerialListener.h"
#include "TarvoFramework/serial/SerialPortSettings.h"

#include <boost/shared_ptr.hpp>
#include <boost/signals2.hpp>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace Brinewright {
namespace Ctdprobe {

class CommandBuffer;

// Time budgets of the dialogue. The defaults are the instrument's; bench
// set-ups and tests shorten them.
struct CtdprobeSensorTiming {
  double awakeSec = 110.0;       // silence after which an exchange wakes the instrument
  unsigned wakeTryMs = 1000;     // per carriage return of a wake-up
  unsigned commandTryMs = 10000; // per transmission of a command
  unsigned statusTryMs = 10000;  // per status request of the logging check
  unsigned attemptWakeMs = 5000; // per wake-up of an attempt at one baud rate
  unsigned baudChangeMs = 5000;  // per wait of a baud-rate change
};

// How long one establishment of communication may take. Unbounded, each rate gets every
// wake-up try; bounded, each rate gets one, and no wait runs past the bound: the walk then
// ends within a caller's time.
struct CtdprobeEstablishBound {
  unsigned milliseconds = 0; // 0: unbounded
};

// The one part of the driver that talks to the CTD instrument: a text
// dialogue of command, echo, reply and the prompt "S>", with unsolicited
// sample lines in between while the instrument logs. Exchanges from several
// threads are serialised by the port lock; received bytes arrive on the
// serial listener's thread and reach a running exchange through its command
// buffer, everything else the asynchronous path.
//
// The received bytes are cut into lines and prompts by their content, never by
// the line's quiet; an answer runs from its echo to its prompt, and a sample
// line that comes in the middle of one is a sample like any other.
//
// Threads and locks: portMutex serialises the exchanges of all callers and
// guards the port and listener; the listener's thread frames the received
// bytes (the framer is its own) and fires the signals under firingMutex, the
// lock of every subscriber; an exchange passes on what is not its answer
// under firingMutex too; activityMutex guards the activity counter;
// lineMutex the line's fault text; the power keeper's lock the power-off verb the stop keeps
// while the instrument is on. The one order: portMutex, then the listener's firing mutex,
// then firingMutex, then activityMutex or lineMutex; the power keeper's lock comes last.
//
// Call Initialize, then EstablishComms (which opens the port), then any
// operation; Shutdown or destruction closes the port.
class CtdprobeSensor {
public:
  typedef CtdprobeSample Sample;
  typedef CtdprobeHeader Header;
  typedef CtdprobeConfigData ConfigData;
  typedef CtdprobeHardwareData HardwareData;
  typedef CtdprobeHardwareID HardwareID;

  enum PumpStatus { PUMP_OFF = 0, PUMP_SLOW = 1, PUMP_FAST = 2 };

  typedef boost::signals2::signal<void(CtdprobeSensor &, const Sample &)> SampleSignal;
  typedef boost::signals2::signal<void(CtdprobeSensor &, const std::string &)> RawSignal;
  // A slot that claims a block empties it.
  typedef boost::signals2::signal<void(std::string &)> DataSignal;
  // Fired on the listener's thread with the fault when the line hangs up, and with an empty
  // text when it serves again.
  typedef boost::signals2::signal<void(CtdprobeSensor &, const std::string &)> LineSignal;

  typedef CtdprobeSensorTiming Timing;

  static constexpr unsigned maxTries = 5;
  // A unit is completed at this size even without its end.
  static constexpr std::size_t maxBurstBytes = 4194304;

  // Keeps references to the settings and the logger, which must outlive it. openPort opens
  // the line each time it is (re)opened, from the settings' port settings at the rate tried.
  CtdprobeSensor(const CtdprobeSensorSettings &settings, TarvoFramework::Logger &logger,
                 const Timing &timing = Timing(),
                 TarvoFramework::SerialPortFactory openPort = TarvoFramework::OpenSerialPort);
  virtual ~CtdprobeSensor();
  CtdprobeSensor(const CtdprobeSensor &) = delete;
  CtdprobeSensor &operator=(const CtdprobeSensor &) = delete;

  void Initialize();
  bool IsInitialized() const { return initialized; }
  bool IsPowered() const { return powered; }
  bool IsPowerStateKnown() const { return powerStateKnown; }
  // Runs the power verb of the settings (nothing when it is empty). While the instrument is
  // on, the process's stop keeps its power-off verb, should the stop's deadline pass.
  void SetPower(bool on);

  void OpenPort(unsigned baud);
  void ClosePort();
  bool IsPortOpen() const;
  // Empty while the line serves (or was never opened); else why not, naming the port: it has
  // hung up and is being reopened, or it could not be opened. Any thread may ask.
  std::string LineFault() const;
  void Shutdown();

  void DoWrite(const std::string &text);
  [[noreturn]] void DoThrow(const std::string &text);

  // Wakes the instrument unless it was heard within the last awakeSec.
  void VerifyReacting();
  // One exchange; returns the reply: the lines between the echo and the
  // prompt, without the sample lines that came meanwhile (unless the command
  // is answered with samples). The reply must hold the tags that are not empty.
  std::string SendCommand(const std::string &command, const std::string &startTag,
                          const std::string &endTag, bool waitForPrompt);
  std::string SendCommand(const std::string &command, bool waitForPrompt);

  // Communication establishment.
  bool CheckLogging();
  bool TryComms(unsigned baud);
  bool EstablishComms(bool verbose, CtdprobeEstablishBound bound = CtdprobeEstablishBound());
  // Why the last establishment failed, naming the line; empty after one that succeeded.
  std::string EstablishFailure() const;
  void EstablishCommsIfPortClosed();
  void ChangeBaudRates(unsigned baud);
  void EnterQuiescentMode();

  // Instrument operations.
  Sample SampleNow(bool withPump);
  Sample SamplePressureNow();
  boost::shared_ptr<std::vector<Sample>> SampleNowNoPump(unsigned count);
  Sample GetLastSample();
  Sample GetLastPressureSample();
  std::string GetDisplayStatus();
  std::string GetStatusData();
  std::string GetDisplayCalibration();
  ConfigData GetConfigurationData();
  HardwareData GetHarwareData();
  // Tolerant: the instrument's refusal because it already is (not) logging
  // is no failure.
  void StartAutonomousSampling(bool tolerant);
  void StopAutonomousSampling(bool tolerant);
  void SetTime(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
               unsigned second);
  // The computer's local time.
  void SetTime();
  void SetSampleNumber(unsigned number);
  void SetAutoSamplingInterval(unsigned seconds);
  void SetAutoSamplingMinConductivity(float frequency);
  void SetAutoSamplingRealtimeTransmit(bool on);
  void SetAutoRun(bool on);
  void SetOxygenInstalled(bool on);
  void SetCustomPumpMode(bool on);
  void SetPump(PumpStatus status);
  void ResetLogging();
  boost::shared_ptr<std::vector<Sample>> UploadSamples(unsigned count);
  boost::shared_ptr<std::vector<Header>> UploadHeaders();
  // Only the harmless queries and "qs"; std::invalid_argument for others.
  std::string SendLowLevelCommand(const std::string &command);

  // Held while any of the sensor's signals fires; the lock of the subscribers.
  TarvoFramework::LockableConceptMutex firingMutex;

private:
  SampleSignal asynchronousSampleSignal;
  RawSignal rawSendSignal;
  RawSignal rawReceiveSignal;
  LineSignal lineSignal;

public:
  TarvoFramework::SignalSubscriber<SampleSignal> asynchronousSampleSubscriber;
  TarvoFramework::SignalSubscriber<RawSignal> rawSendSubscriber;
  TarvoFramework::SignalSubscriber<RawSignal> rawReceiveSubscriber;
  TarvoFramework::SignalSubscriber<LineSignal> lineSubscriber;

private:
  friend class CommandBuffer;
  typedef boost::unique_lock<TarvoFramework::ILockableConcept> Lock;

  void OnSerialReceive(TarvoFramework::SerialListener &listener,
                       const TarvoFramework::ByteArray &block);
  void OnAsynchronousData(std::string &text);
  void OnLine(const std::string &fault);
  void SetLineFault(const std::string &fault);
  void CompleteUnit(std::string &text);
  void RefuseSampleLine(const std::string &line, const std::string &why);
  // Runs the power-on verb, the power-off verb kept by the stop from before it runs.
  void SwitchOn();
  void PauseActivity();
  void ResetActivity();
  bool SampleMarkers(const std::string &reply);
  void ThrowOnErrorReply(const std::string &reply);
  // How a reply that the prompt has ended goes on: false when the try failed.
  bool FinishReply(std::string &reply, const std::string &startTag, const std::string &endTag,
                   CommandBuffer &buffer);
  bool WakeAttempt(const std::string &wakeText, unsigned tryMs, bool forwardOthers,
                   unsigned tries = maxTries);
  // A wait's milliseconds cut to what the establishment's bound leaves.
  unsigned WithinBound(unsigned milliseconds) const;
  bool BoundPassed() const;
  void ForceSettings();
  void Debug(const std::string &text);
  void Log(TarvoFramework::Logger::LogType type, const std::string &text);
  bool DebugEnabled() const;

  const CtdprobeSensorSettings &settings;
  TarvoFramework::Logger &logger;
  const Timing timing;
  const TarvoFramework::SerialPortFactory openPort;
  mutable TarvoFramework::LockableConceptMutex portMutex;
  bool initialized = false;
  bool powered = false;
  bool powerStateKnown = false;
  bool sampling = false;
  // Set while a bounded establishment runs; both under portMutex.
  bool bounded = false;
  std::chrono::steady_clock::time_point boundEnd;
  std::string establishFailure;   // under portMutex
  std::string lastAttemptFailure; // under portMutex
  boost::shared_ptr<TarvoFramework::ISerialPort> serialPort;
  boost::shared_ptr<TarvoFramework::SerialListener> serialListener;
  TarvoFramework::SignalConnection listenerConnection;
  TarvoFramework::SignalConnection lineConnection;
  TarvoFramework::SignalConnection cutConnection;
  mutable std::mutex lineMutex; // guards lineFault alone
  std::string lineFault;
  DataSignal asynchronousDataSignal;
  TarvoFramework::SignalSubscriber<DataSignal> asynchronousDataSubscriber;
  DataSignal receivedDataSignal;
  TarvoFramework::SignalSubscriber<DataSignal> receivedDataSubscriber;
  TarvoFramework::SignalConnection asynchronousDataConnection;
  // The listener's thread only, and the caller's that closes the port once that thread ended.
  CtdprobeReceiveFramer receiveFramer;
  std::size_t refusedLines = 0; // under firingMutex, as every asynchronous-data slot runs
  TarvoFramework::LockableConceptMutex activityMutex;
  TarvoFramework::TimeCounter activityCounter;
  TarvoFramework::PowerSwitch powerSwitch{"the CTD's power"};
};

} // namespace Ctdprobe
} // namespace Brinewright
