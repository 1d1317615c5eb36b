#pragma once

#include "AlarmSink.h"
#include "MagnetometerCodec.h"
#include "MagnetometerProtocolSettings.h"
#include "MagnetometerTimeComponents.h"

#include "Tidings/server/LastPosition.h"

#include "TarvoFramework/concurrency/LockableConceptMutex.h"
#include "TarvoFramework/concurrency/TimeCounter.h"
#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/serial/ISerialPort.h"
#include "TarvoFramework/serial/SerialListener.h"
#include "TarvoFramework/serial/SerialPortSettings.h"
#include "TarvoFramework/stop/StopWait.h"
#include "TarvoFramework/values/ByteArray.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/signals2.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <sys/time.h>

namespace Brinewright {
namespace Magnetometer {

// The only code that talks to the towed magnetometer. It owns the serial port
// and a listener thread that cuts the received bytes into lines: data records
// go out on the asynchronous signal with their columns parsed, every other
// line on the synchronous signal. Commands are single characters sent as
// blocking exchanges that wait for the expected answer line and resend on
// time-out.
//
// Every wait of the protocol (the wake's pauses, an exchange's wait for its answer, the
// clock setting's pauses) ends when the program's stop begins (the StopWait it was given)
// or when Interrupt is called; the operation then throws Interrupted and unwinds. Only the
// stop's own cycle-off (StopCycleWithin) still waits for its answer, within what is left of
// the stop.
//
// Threads and locks: the object itself is the lock of Initialize, Shutdown
// and the port pointer; sendMutex serialises the exchanges, so one caller at
// a time talks to the instrument while the listener keeps delivering
// records. The listener's thread alone touches the classifier and fires the
// signals under firingMutex, the subscribers' lock; lineFaultMutex guards
// the line's last fault; interruptMutex the interruption,
// which Interrupt sets without any other lock, so that a stop never waits for the lock
// that a wake holds, and the answer lines of the exchange under way.
// The one order: sendMutex, then the object, then the listener's firing
// mutex, then firingMutex, then lineFaultMutex, the position's own lock or interruptMutex. A
// subscriber must not start an exchange: it runs on the listener's thread,
// which the exchange waits for.
class MagnetometerProtocol : public TarvoFramework::LockableConceptMutex {
public:
  // The command characters.
  enum CommandMessages : char {
    CYCLE_OFF = '0',
    CYCLE_4HZ = '1',
    CYCLE_2HZ = '2',
    CYCLE_1HZ = '3',
    CYCLE_0_3HZ = '4',
    CYCLE_0_2HZ = '5',
    CYCLE_0_1HZ = '6',
    ZERO_PRESSURE = 'p',
    GET_TIME = 't',
    SET_TIME = 'T'
  };

  // Slots get the protocol, the time of day the line was taken and the line.
  typedef boost::signals2::signal<void(MagnetometerProtocol &, const timeval &,
                                       const std::string &)>
      MessageSignal;
  // A data record: its text and its columns, parsed once by the classifier.
  typedef MagnetometerLineClassifier::Item Record;
  // Slots get the protocol, the time of day the record was taken and the record.
  typedef boost::signals2::signal<void(MagnetometerProtocol &, const timeval &, const Record &)>
      RecordSignal;
  // The listener's view of the line: the fault when it hangs up, empty when it serves again.
  typedef boost::signals2::signal<void(MagnetometerProtocol &, const std::string &)> LineSignal;

  // The instrument's clock value (see MagnetometerTimeComponents).
  typedef MagnetometerTimeComponents TimeComponents;

  // What a wait of the protocol throws when the stop or Interrupt ended it.
  class Interrupted : public std::runtime_error {
  public:
    explicit Interrupted(const std::string &message) : std::runtime_error(message) {}
  };

  // A pause that ends early when the stop begins: true when it ran its whole time.
  typedef std::function<bool(std::chrono::milliseconds)> Pause;

  // Decides whether an answer line completes the current exchange; may answer
  // an intermediate prompt on the port while rejecting it.
  class IMatches {
  public:
    virtual ~IMatches() = default;
    virtual bool matches(const std::string &line) = 0;
  };

  // Accepts exactly the expected text.
  class StringHelper : public IMatches {
  public:
    explicit StringHelper(const std::string &expected) : expected(expected) {}
    bool matches(const std::string &line) override { return line == expected; }

  private:
    std::string expected;
  };

  // Accepts "Zero pressure is NNNmV" and keeps the millivolts; answers the
  // question "Set zero pressure now? (y/n)" with "y".
  class PressureHelper : public IMatches {
  public:
    explicit PressureHelper(const boost::shared_ptr<TarvoFramework::ISerialPort> &port)
        : port(port) {}
    bool matches(const std::string &line) override;
    std::uint16_t GetZeroPressureMV() const { return zeroPressureMV; }

  private:
    boost::shared_ptr<TarvoFramework::ISerialPort> port;
    std::uint16_t zeroPressureMV = 0;
  };

  // Accepts "Time: YY.JJJ/HH:MM:SS.s" and keeps the time. In set mode it
  // answers the prompt for the new time, timed so that the time sent takes
  // effect on a whole second.
  class TimeHelper : public IMatches {
  public:
    // Get mode.
    TimeHelper();
    // Set mode: the time to set, counted from the moment of construction. Its pauses go
    // through pause (by default those of StopWait::Process()); one that the stop ends
    // throws Interrupted, with the digits sent so far.
    TimeHelper(const TimeComponents &timeToSet,
               const boost::shared_ptr<TarvoFramework::ISerialPort> &port, Pause pause = {});
    bool matches(const std::string &line) override;
    const TimeComponents &GetReceivedTime() const { return received; }

    // Time the instrument takes from the first digit to the new time taking
    // effect: ten gaps between the digits and its own processing.
    static constexpr unsigned setLatencyMs = 1150;
    static constexpr unsigned digitGapMs = 100;

  private:
    void SendClockSetting();
    boost::posix_time::ptime Target() const;

    bool setMode;
    TimeComponents received;
    TimeComponents timeToSet;
    TarvoFramework::TimeCounter counter;
    boost::shared_ptr<TarvoFramework::ISerialPort> port;
    Pause pause;
  };

  // Queues every answer line of one protocol for its lifetime; an exchange
  // reads its answers from it. The lines are kept under the protocol's interruptMutex and
  // announced on its interruptCondition, so that one wait is woken by an answer, by
  // Interrupt and by the stop alike.
  class SynchronousMessageQueue {
  public:
    explicit SynchronousMessageQueue(MagnetometerProtocol &protocol);
    // Disconnects while no line is being delivered.
    ~SynchronousMessageQueue();
    SynchronousMessageQueue(const SynchronousMessageQueue &) = delete;
    SynchronousMessageQueue &operator=(const SynchronousMessageQueue &) = delete;

    // The oldest line not yet taken: false when none came by until, or, unless forStop (the
    // stop's own exchange, which neither cuts), once the stop has begun or Interrupt was
    // called.
    bool Take(std::string &line, std::chrono::steady_clock::time_point until, bool forStop);

  private:
    MagnetometerProtocol &protocol;
    std::deque<std::string> lines; // under the protocol's interruptMutex
    boost::shared_ptr<boost::signals2::scoped_connection> connection;
  };

  // How the instrument is woken before listening starts: the cycle-off
  // command sent several times with pauses, then a pause to let it settle.
  struct WakeUpTiming {
    unsigned writes = 14;
    boost::posix_time::time_duration pause = boost::posix_time::seconds(1);
    boost::posix_time::time_duration settle = boost::posix_time::milliseconds(500);
  };

  // Opens nothing. The reporter may be empty (alarms are then only logged). Its waits end at
  // the stop of the program's server broker (StopWait::Process()).
  MagnetometerProtocol(TarvoFramework::Logger &logger, MagnetometerProtocolSettings settings,
                       AlarmSinkPtr alarmReporter);
  // The same with another wake-up pacing, for bench set-ups and tests, another way to open
  // the line (Initialize opens it from the settings' port settings) and the stop its waits
  // end at, which must outlive the protocol.
  MagnetometerProtocol(TarvoFramework::Logger &logger, MagnetometerProtocolSettings settings,
                       AlarmSinkPtr alarmReporter, const WakeUpTiming &wakeUp,
                       TarvoFramework::SerialPortFactory openPort = TarvoFramework::OpenSerialPort,
                       const TarvoFramework::StopWait &stop = TarvoFramework::StopWait::Process());
  // Releases without shutting down: the owner calls Shutdown first.
  ~MagnetometerProtocol() override;
  MagnetometerProtocol(const MagnetometerProtocol &) = delete;
  MagnetometerProtocol &operator=(const MagnetometerProtocol &) = delete;

  // Opens the port, wakes the instrument, flushes and starts listening.
  // std::runtime_error when already initialised; the port's exception when it
  // cannot be opened, with nothing left open; Interrupted, with nothing left open, when the
  // stop has begun or begins during the wake, or Interrupt was called.
  void Initialize();
  // Ends every wait of the protocol under way or to come but the stop's own cycle-off: a
  // wake, an exchange, a clock setting. For the owner's stop, from any thread; takes no lock
  // that a wake or an exchange holds. For good: the owner then shuts the protocol down.
  void Interrupt();
  bool IsInterrupted() const;
  // Stops listening and closes the port; harmless when not initialised.
  void Shutdown();
  bool IsInitialized() const;

  // Data records; the slot stays connected while the pointer is kept.
  boost::shared_ptr<boost::signals2::scoped_connection>
  SubscribeAsynchronousMessages(const RecordSignal::slot_type &slot);
  // Every other line.
  boost::shared_ptr<boost::signals2::scoped_connection>
  SubscribeSynchronousMessages(const MessageSignal::slot_type &slot);
  // Fired on the listener's thread, with the firing mutex held.
  boost::shared_ptr<boost::signals2::scoped_connection>
  SubscribeLine(const LineSignal::slot_type &slot);
  // Empty while the line serves or the protocol is not initialised; else why it does not.
  std::string LineFault() const;
  // While the line is hung up, one attempt to reopen it; when that fails, std::runtime_error
  // naming the fault, so that a command fails at once instead of waiting out every try of an
  // exchange with an instrument that cannot hear it. Every exchange begins with it.
  void RequireLine();
  // Held while either signal fires; lock it to disconnect between deliveries.
  TarvoFramework::ILockableConcept &FiringMutex() { return firingMutex; }

  // The position that alarms raised here carry.
  void setLatAndLong(double latitude, double longitude);

  // One blocking exchange: returns once the matcher accepts an answer.
  // std::runtime_error when not initialised, while the line is hung up (RequireLine) or when
  // no answer was accepted after maxTries transmissions of ackTimeoutMS each.
  void SendMessage(CommandMessages command, IMatches &matcher);
  void SendMessage(CommandMessages command, const std::string &expected);

  void StopCycle();
  // The cycle-off command sent once, its answer awaited at most the time (and
  // never longer than ackTimeoutMS nor than what is left of the program's stop): for a stop
  // that must end within the process monitor's kill time whether or not the instrument still
  // answers. The stop's own exchange: neither the stop nor Interrupt cuts it. Fails as
  // StopCycle does.
  void StopCycleWithin(unsigned timeoutMs);
  // Rates "1" to "6"; any other value throws std::invalid_argument and sends nothing.
  void StartCycle(CommandMessages rate);
  // The zero-pressure reading in millivolts.
  std::uint16_t ZeroPressureSensor();
  TimeComponents GetTime();
  // Stops the cycle, sets the clock and returns the instrument's time as it
  // reports it afterwards. The cycle stays off.
  TimeComponents SetTime(const TimeComponents &time);

  // The text of a command in the logs: 'p', or 0x41 for an unprintable one.
  static std::string Describe(char command);

private:
  void OnBytes(TarvoFramework::SerialListener &listener, const TarvoFramework::ByteArray &bytes);
  // Logs the line as what, then fires under firingMutex; what a slot throws is logged.
  template <class Signal, class Delivered>
  void Publish(Signal &signal, const Delivered &delivered, const std::string &line,
               const char *what);
  void RaiseGarbledAlarm();
  void Log(TarvoFramework::Logger::LogType type, const std::string &text);
  void ReleasePort();
  boost::shared_ptr<TarvoFramework::ISerialPort> PortForExchange();
  // forStop: the stop's own exchange, which the stop does not cut (see StopCycleWithin).
  void Exchange(CommandMessages command, IMatches &matcher, unsigned tries, unsigned timeoutMs,
                bool forStop = false);
  // A pause of the protocol: true when it ran its whole time, false when the stop or
  // Interrupt ended it.
  bool PauseFor(std::chrono::milliseconds pause) const;
  // Interrupted, naming what was cut, once the stop has begun or Interrupt was called.
  void ThrowIfInterrupted(const std::string &what) const;

  TarvoFramework::Logger &logger;
  const MagnetometerProtocolSettings settings;
  const WakeUpTiming wakeUp;
  const TarvoFramework::SerialPortFactory openPort;
  const TarvoFramework::StopWait &stop;
  mutable std::mutex interruptMutex;
  mutable std::condition_variable interruptCondition;
  bool interrupted = false; // under interruptMutex
  bool initialized = false;
  TarvoFramework::LockableConceptMutex firingMutex;
  TarvoFramework::LockableConceptMutex sendMutex;
  boost::shared_ptr<TarvoFramework::ISerialPort> port;
  boost::shared_ptr<TarvoFramework::SerialListener> listener;
  boost::shared_ptr<boost::signals2::scoped_connection> listenerConnection;
  boost::shared_ptr<boost::signals2::scoped_connection> lineConnection;
  boost::shared_ptr<boost::signals2::scoped_connection> cutConnection;
  LineSignal lineSignal;
  mutable std::mutex lineFaultMutex; // set on the listener's thread, read by any
  std::string lineFault;
  RecordSignal asynchronousMessages;
  MessageSignal synchronousMessages;
  // Receive state, touched only by the listener thread.
  MagnetometerLineClassifier classifier;
  AlarmSinkPtr alarmReporter;
  Tidings::LastPosition position;
};

} // namespace Magnetometer
} // namespace Brinewright
