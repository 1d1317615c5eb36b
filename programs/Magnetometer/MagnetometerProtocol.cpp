/*
 * Opens and wakes the serial line, turns the bytes received on it into published records and
 * answer lines, and runs the commands that wait for an answer. Received bytes go from the listener
 * to OnBytes, through the classifier, and out through Publish on one of two signals. An exchange
 * subscribes a queue to the answer signal, writes one command character and lets a matcher decide
 * which line ends it. The public commands choose the matcher, the tries and the time-out, and all
 * run through Exchange. They need a successful Initialize first, and their waits share one mutex
 * and condition with Interrupt.
 */
#include "MagnetometerProtocol.h"

#include "Tidings/events/RunTimeTypeName.h"

#include "MagnetometerAlarms.h"

#include "TarvoFramework/broker/BwtTarvoIdl.h"
#include "TarvoFramework/concurrency/SignalSubscriber.h"
#include "TarvoFramework/logging/CaughtException.h"
#include "TarvoFramework/serial/LineOpening.h"
#include "TarvoFramework/values/TextUtilities.h"

#include <boost/thread/lock_types.hpp>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <thread>

namespace Brinewright {
namespace Magnetometer {

using TarvoFramework::Logger;
using Lock = boost::unique_lock<TarvoFramework::ILockableConcept>;

namespace {

const char *const cyclingOff = "Cycling off"; // the answer to the cycle-off command

// A negative span becomes 0 instead of a negative wait: one second gives 1000, minus five
// milliseconds gives 0.
std::chrono::milliseconds Milliseconds(const boost::posix_time::time_duration &span) {
  return std::chrono::milliseconds(std::max<long long>(0, span.total_milliseconds()));
}

} // namespace

// The slot captures this and runs on the listener's thread inside Publish, so the queue must stay
// where it was built until its destructor has disconnected it.
MagnetometerProtocol::SynchronousMessageQueue::SynchronousMessageQueue(
    MagnetometerProtocol &protocol)
    : protocol(protocol) {
  connection = protocol.SubscribeSynchronousMessages(
      [this](MagnetometerProtocol &, const timeval &, const std::string &line) {
        {
          // The mutex that Take waits with: a line pushed without it could arrive between Take's
          // check and its sleep, and its notification would be lost.
          std::lock_guard<std::mutex> guard(this->protocol.interruptMutex);
          lines.push_back(line);
        }
        this->protocol.interruptCondition.notify_all();
      });
}

MagnetometerProtocol::SynchronousMessageQueue::~SynchronousMessageQueue() {
  // Publish holds this mutex for the whole delivery, so once it is ours no slot is running.
  // Without it the listener's thread could still push into lines while they are being destroyed.
  Lock firing(protocol.FiringMutex());
  connection.reset();
}

bool MagnetometerProtocol::SynchronousMessageQueue::Take(
    std::string &line, std::chrono::steady_clock::time_point until, bool forStop) {
  std::unique_lock<std::mutex> lock(protocol.interruptMutex);
  if (forStop) {
    // Through a stop that never begins: the program's stop has begun and must not cut this
    // wait, whose bound is what the stop has left.
    TarvoFramework::StopWait().WaitUntil(lock, protocol.interruptCondition, until,
                                         [this] { return !lines.empty(); });
  } else {
    protocol.stop.WaitUntil(lock, protocol.interruptCondition, until,
                            [this] { return !lines.empty() || protocol.interrupted; });
  }
  // The result depends on the queue alone, not on what ended the wait: an answer that arrives
  // together with an interruption is still handed out.
  if (lines.empty())
    return false;
  line = std::move(lines.front());
  lines.pop_front();
  return true;
}

// With the default timing the wake takes about 14.5 seconds: 14 writes, each followed by a
// one-second pause, then 500 ms to settle.
MagnetometerProtocol::MagnetometerProtocol(Logger &logger, MagnetometerProtocolSettings settings,
                                           AlarmSinkPtr alarmReporter)
    : MagnetometerProtocol(logger, std::move(settings), std::move(alarmReporter), WakeUpTiming()) {}

// The classifier reads this->settings because the parameter of the same name has been moved from
// by then. That relies on settings being declared before classifier in the class.
MagnetometerProtocol::MagnetometerProtocol(Logger &logger, MagnetometerProtocolSettings settings,
                                           AlarmSinkPtr alarmReporter, const WakeUpTiming &wakeUp,
                                           TarvoFramework::SerialPortFactory openPort,
                                           const TarvoFramework::StopWait &stop)
    : logger(logger), settings(std::move(settings)), wakeUp(wakeUp), openPort(std::move(openPort)),
      stop(stop), classifier(this->settings.GetMessageLength()),
      alarmReporter(std::move(alarmReporter)) {}

MagnetometerProtocol::~MagnetometerProtocol() = default;

// Holds the logger's lock for the whole line, so lines from different threads do not mix. A level
// without a case of its own goes to the debug stream.
void MagnetometerProtocol::Log(Logger::LogType type, const std::string &text) {
  Logger::Locked log(logger);
  switch (type) {
  case Logger::LT_ERROR:
    log->errorStream << text << std::endl;
    break;
  case Logger::LT_WARNING:
    log->warningStream << text << std::endl;
    break;
  case Logger::LT_NOTICE:
    log->noticeStream << text << std::endl;
    break;
  case Logger::LT_INFO:
    log->infoStream << text << std::endl;
    break;
  default:
    log->debugStream << text << std::endl;
    break;
  }
}

// Holds the object's lock through the whole wake, so Shutdown, IsInitialized and the start of an
// exchange block until it ends. Interrupt takes a different mutex and can therefore cut the wake
// short.
void MagnetometerProtocol::Initialize() {
  Lock guard(*this);
  const std::string operation = "MagnetometerProtocol::Initialize";
  Log(Logger::LT_INFO, operation);
  // Tested outside the try block: the handlers below release the port, which here would close a
  // line that is in use.
  if (initialized) {
    const std::string text = operation + ": : already initialized";
    Log(Logger::LT_ERROR, text);
    throw std::runtime_error(text);
  }
  try {
    // A start that the stop overtook opens nothing.
    ThrowIfInterrupted(operation + ": not started");
    port = TarvoFramework::OpenLine(openPort, settings.GetSerialPortSettings(), logger);

    Log(Logger::LT_INFO, "Sending a string of 0's to ensure the instrument is ready to receive");
    // Each pause ends at the stop: the wake is then abandoned, the line closed (below).
    for (unsigned i = 0; i < wakeUp.writes; ++i) {
      port->Write(std::string(1, CYCLE_OFF));
      if (!PauseFor(Milliseconds(wakeUp.pause)))
        ThrowIfInterrupted(operation + ": the wake was cut short after " + std::to_string(i + 1) +
                           " of its " + std::to_string(wakeUp.writes) + " writes");
    }
    if (!PauseFor(Milliseconds(wakeUp.settle)))
      ThrowIfInterrupted(operation + ": the wake was cut short in its settling pause");

    Log(Logger::LT_INFO, "Flushing port");
    port->FlushAll();

    // Reset while there is no listener: once listening starts, the classifier belongs to the
    // listener's thread and has no lock of its own.
    classifier.Reset();
    listener.reset(
        new TarvoFramework::SerialListener(*port, settings.GetSerialListenerSettings(), logger));
    // All three subscriptions are made before listener->Initialize, so that the first bytes or an
    // early fault find their slots connected.
    listenerConnection = listener->Subscribe(
        [this](TarvoFramework::SerialListener &source, const TarvoFramework::ByteArray &bytes) {
          OnBytes(source, bytes);
        });
    cutConnection = listener->SubscribeCut(
        [this](TarvoFramework::SerialListener &, bool midRecord) { classifier.Cut(midRecord); });
    lineConnection =
        listener->SubscribeLine([this](TarvoFramework::SerialListener &, const std::string &fault) {
          {
            // Stored before the signal fires, so a slot that calls LineFault sees the new state.
            // The inner block releases the mutex first, because such a slot would otherwise
            // deadlock on it.
            std::lock_guard<std::mutex> guard(lineFaultMutex);
            lineFault = fault;
          }
          Lock firing(firingMutex);
          lineSignal(*this, fault);
        });
    listener->Initialize();
    // Set last, after every step that can throw: an exchange is refused until the listener runs.
    initialized = true;
  } catch (const Interrupted &e) {
    // The stop's doing, not the instrument's fault.
    Log(Logger::LT_NOTICE, e.what());
    ReleasePort();
    throw;
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, "During MagnetometerProtocol::Initialize, caught " +
                              Tidings::RunTimeTypeName(typeid(e)) + " " + e.what());
    ReleasePort();
    throw;
  }
}

void MagnetometerProtocol::Interrupt() {
  {
    std::lock_guard<std::mutex> guard(interruptMutex);
    // Nothing sets this back to false, so a later Initialize or ordinary exchange on the same
    // object throws Interrupted as well.
    interrupted = true;
  }
  interruptCondition.notify_all();
}

bool MagnetometerProtocol::IsInterrupted() const {
  std::lock_guard<std::mutex> guard(interruptMutex);
  return interrupted || stop.Requested();
}

// The answer comes from the flags after the wait, not from how the wait ended: a pause that ran
// out just as the stop began also returns false.
bool MagnetometerProtocol::PauseFor(std::chrono::milliseconds pause) const {
  std::unique_lock<std::mutex> lock(interruptMutex);
  stop.WaitFor(lock, interruptCondition, pause, [this] { return interrupted; });
  return !interrupted && !stop.Requested();
}

// When both causes apply, the program's stop is the one named, as in
// "MagnetometerProtocol::Initialize: not started: the program is stopping".
void MagnetometerProtocol::ThrowIfInterrupted(const std::string &what) const {
  if (!IsInterrupted())
    return;
  throw Interrupted(what + (stop.Requested() ? ": the program is stopping"
                                             : ": the instrument is being stopped"));
}

// Undoes a complete or a partial start, which is why listener and port are tested separately: if
// opening the line failed, there is nothing to undo. The listener is shut down before the port it
// reads from is closed. Callers hold the object's lock.
void MagnetometerProtocol::ReleasePort() {
  if (listener) {
    {
      // Keeps the connections from being dropped in the middle of a delivery. The block ends
      // before Shutdown, so a delivery waiting for this mutex is not held up while the listener
      // stops.
      Lock firing(listener->FiringMutex());
      listenerConnection.reset();
      lineConnection.reset();
      cutConnection.reset();
    }
    listener->Shutdown();
    listener.reset();
  }
  listenerConnection.reset();
  lineConnection.reset();
  if (port) {
    if (port->IsOpen())
      port->Close(false);
    // An exchange under way holds its own shared pointer, so the port object may outlive this
    // reset, though already closed.
    port.reset();
  }
}

// Waits for the object's lock, and so for a wake in progress unless Interrupt has cut it. It does
// not take sendMutex, so it can close the port while an exchange still waits for its answer.
void MagnetometerProtocol::Shutdown() {
  Log(Logger::LT_INFO, "MagnetometerProtocol::Shutdown()");
  Lock guard(*this);
  if (!initialized) {
    Log(Logger::LT_INFO, "MagnetometerProtocol::Shutdown already shut down");
    return;
  }
  initialized = false;
  ReleasePort();
  Log(Logger::LT_INFO, "MagnetometerProtocol::Shutdown done");
}

// The cast is needed because locking modifies the object. The call can block for as long as a wake
// lasts.
bool MagnetometerProtocol::IsInitialized() const {
  Lock guard(const_cast<MagnetometerProtocol &>(*this));
  return initialized;
}

boost::shared_ptr<boost::signals2::scoped_connection>
MagnetometerProtocol::SubscribeAsynchronousMessages(const RecordSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(asynchronousMessages, slot);
}

boost::shared_ptr<boost::signals2::scoped_connection>
MagnetometerProtocol::SubscribeSynchronousMessages(const MessageSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(synchronousMessages, slot);
}

boost::shared_ptr<boost::signals2::scoped_connection>
MagnetometerProtocol::SubscribeLine(const LineSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(lineSignal, slot);
}

// Returns a copy, which stays valid when the listener's thread stores another fault.
std::string MagnetometerProtocol::LineFault() const {
  std::lock_guard<std::mutex> guard(lineFaultMutex);
  return lineFault;
}

void MagnetometerProtocol::setLatAndLong(double newLatitude, double newLongitude) {
  position.Note(newLatitude, newLongitude);
}

// Runs on the listener's thread. One chunk may yield no item, one or several; they are handled in
// the order in which the classifier lists them.
void MagnetometerProtocol::OnBytes(TarvoFramework::SerialListener &,
                                   const TarvoFramework::ByteArray &bytes) {
  if (bytes.empty())
    return;
  std::vector<MagnetometerLineClassifier::Item> items;
  classifier.Feed(bytes.ToASCIIString(), items);
  for (const auto &item : items) {
    switch (item.kind) {
    case MagnetometerLineClassifier::Item::DataRecord:
      // Delivers the whole item, so subscribers get the parsed columns; an answer line below is
      // delivered as text only.
      Publish(asynchronousMessages, item, item.text, "(Mag) Received asynch message '");
      break;
    case MagnetometerLineClassifier::Item::AnswerLine:
      Publish(synchronousMessages, item.text, item.text, "(Mag) Received response message '");
      break;
    case MagnetometerLineClassifier::Item::Garbled:
      Logger::Locked(logger)->Write(Logger::LT_WARNING,
                                    ("(Mag) Ignoring a message because it found a null "
                                     "character in the line '" +
                                     item.text + "'")
                                        .c_str());
      RaiseGarbledAlarm();
      break;
    case MagnetometerLineClassifier::Item::WrongLength:
      Logger::Locked(logger)->Write(Logger::LT_WARNING,
                                    ("(Mag) Ignoring asynch message of incorrect length (" +
                                     std::to_string(item.text.size()) + "): '" + item.text + "'")
                                        .c_str());
      break;
    }
  }
}

// With no position noted yet, the alarm carries a default-constructed fix. CORBA::Exception needs
// its own handler because it does not derive from std::exception.
void MagnetometerProtocol::RaiseGarbledAlarm() {
  const Tidings::LastPosition::Fix fix = position.LastOr({});
  try {
    MagnetometerAlarms(GARBLED_MESSAGE, logger)
        .callAlarm(alarmReporter, fix.latitude, fix.longitude);
  } catch (const std::exception &e) {
    // A failing reporter must not stop the instrument's data.
    Log(Logger::LT_ERROR, std::string("(Mag) Exception occurred ") + e.what());
  } catch (CORBA::Exception &) {
    Log(Logger::LT_ERROR, "(Mag) Exception occurred " + TarvoFramework::DescribeCaughtException());
  }
}

// The time is taken before logging and before waiting for firingMutex, so neither delays the
// stamp. An exception from a slot ends the delivery of this message: slots connected after it are
// not called, but the listener's thread goes on to the next item.
template <class Signal, class Delivered>
void MagnetometerProtocol::Publish(Signal &signal, const Delivered &delivered,
                                   const std::string &line, const char *what) {
  timeval received{};
  // If the clock cannot be read, subscribers get a time of zero and the message is still
  // delivered.
  if (gettimeofday(&received, nullptr) != 0)
    received = timeval{};
  // The signal's kind is the source: answers still show while data records flood.
  Logger::Locked(logger)->Write(Logger::LT_INFO, (what + line + "'").c_str());
  Lock firing(firingMutex);
  try {
    signal(*this, received, delivered);
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, std::string("(Mag) Exception occurred ") + e.what());
  } catch (CORBA::Exception &) {
    // A publish that found no event manager: its cause, not "unknown".
    Log(Logger::LT_ERROR, "(Mag) Exception occurred " + TarvoFramework::DescribeCaughtException());
  } catch (...) {
    Log(Logger::LT_ERROR, "(Mag) Unknown Exception occurred.");
  }
}

std::string MagnetometerProtocol::Describe(char command) {
  // The cast matters: std::isprint is undefined for a negative value, which a plain char above
  // 0x7F can have.
  if (std::isprint(static_cast<unsigned char>(command)))
    return std::string("'") + command + "'";
  return "0x" + TarvoFramework::HexText(static_cast<unsigned char>(command), 2);
}

// Copies the pointer under the object's lock and releases the lock before RequireLine, which may
// spend time reopening. The copy keeps the port object alive for the caller even if Shutdown runs
// meanwhile.
boost::shared_ptr<TarvoFramework::ISerialPort> MagnetometerProtocol::PortForExchange() {
  boost::shared_ptr<TarvoFramework::ISerialPort> line;
  {
    Lock guard(*this);
    if (!initialized)
      throw std::runtime_error("MagnetometerProtocol::SendMessage: instance is not initialized");
    line = port;
  }
  RequireLine();
  return line;
}

// Without a listener it returns quietly; refusing an uninitialised protocol is left to
// PortForExchange.
void MagnetometerProtocol::RequireLine() {
  boost::shared_ptr<TarvoFramework::SerialListener> watcher;
  {
    Lock guard(*this);
    watcher = listener;
  }
  if (!watcher)
    return;
  // Outside the object lock: reopening a port may take a while.
  const std::string fault = watcher->LineFault();
  // A reopening is attempted only when there is a fault. If it fails, the exception carries the
  // fault read before the attempt.
  if (fault.empty() || watcher->ReopenNow())
    return;
  throw std::runtime_error("MagnetometerProtocol::SendMessage: " + fault);
}

// Blocks for up to tries times the time-out: 3 tries of 2000 ms can take 6 seconds, on top of
// waiting for another caller's exchange to finish.
void MagnetometerProtocol::SendMessage(CommandMessages command, IMatches &matcher) {
  // A setting of 0 tries still sends the command once.
  Exchange(command, matcher, std::max(1u, static_cast<unsigned>(settings.GetMaxTries())),
           settings.GetAckTimeoutMS());
}

// One queue serves all attempts, so a late answer to the first transmission can complete the
// second. The matcher runs on the caller's thread, and whatever it throws leaves through here,
// disconnecting the queue and releasing sendMutex.
void MagnetometerProtocol::Exchange(CommandMessages command, IMatches &matcher, unsigned tries,
                                    unsigned timeoutMs, bool forStop) {
  const std::string description = Describe(command);
  const std::string prefix = "MagnetometerProtocol::SendMessage: ";
  // Does nothing for the stop's own exchange, which must go on after the stop has begun.
  const auto cut = [&] {
    if (!forStop)
      ThrowIfInterrupted(prefix + "the exchange of command " + description + " was cut short");
  };
  cut();
  // This lock is not itself interruptible. Interrupt ends the ordinary exchange that holds it, and
  // the check at the top of the loop then throws before this command is written.
  Lock exchange(sendMutex);
  const boost::shared_ptr<TarvoFramework::ISerialPort> line = PortForExchange();
  // Connected before the command goes out, so that no answer is missed.
  SynchronousMessageQueue answers(*this);

  for (unsigned attempt = 1; attempt <= tries; ++attempt) {
    cut();
    Log(Logger::LT_DEBUG, prefix + "sending message " + description);
    line->Write(std::string(1, static_cast<char>(command)));
    // The stop's own exchange gets no more than what is left of the stop.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // With a 2000 ms time-out and 500 ms left of the stop, the wait lasts 500 ms.
    if (forStop && stop.Requested())
      until = std::min(until, stop.Deadline());
    std::string answer;
    // Lines that do not match use up the time; they do not extend it. The stop and Interrupt
    // wake the wait for the answer.
    for (;;) {
      // No line means either an interruption, where cut throws, or a time-out, where the break
      // leads to the next attempt.
      if (!answers.Take(answer, until, forStop)) {
        cut();
        break;
      }
      // The matcher may write to the port, for instance to answer a prompt, and return false to
      // wait for the next line. The time it spends counts against the same deadline.
      const bool matched = matcher.matches(answer);
      Logger::Locked(logger)->Write(Logger::LT_DEBUG,
                                    (prefix + "received synchronous message '" + answer + "'" +
                                     (matched ? " -- MATCHED" : " -- not matching"))
                                        .c_str());
      if (matched) {
        Log(Logger::LT_DEBUG, prefix + "returning SUCCESS");
        return;
      }
    }
    Log(Logger::LT_WARNING, prefix + "read timeout");
  }
  const std::string text = prefix + "for command " + description +
                           ", expected response was not received after " + std::to_string(tries) +
                           " tries";
  Log(Logger::LT_ERROR, text);
  throw std::runtime_error(text);
}

void MagnetometerProtocol::SendMessage(CommandMessages command, const std::string &expected) {
  StringHelper matcher(expected);
  SendMessage(command, matcher);
}

void MagnetometerProtocol::StopCycle() {
  SendMessage(CYCLE_OFF, cyclingOff);
}

// The time bounds the wait for the answer, not the wait for sendMutex before it, so an owner that
// is stopping calls Interrupt first to end a running exchange. Asked for 5000 ms with an
// acknowledge time-out of 2000 ms, it waits at most 2000 ms.
void MagnetometerProtocol::StopCycleWithin(unsigned timeoutMs) {
  StringHelper matcher(cyclingOff);
  Exchange(CYCLE_OFF, matcher, 1, std::min(timeoutMs, settings.GetAckTimeoutMS()), true);
}

// The switch both checks the rate and picks the confirmation, which must match exactly:
// CYCLE_0_3HZ sends '4' and waits for "Cycle at 0.3Hz". CYCLE_OFF is no rate and throws before
// anything is written.
void MagnetometerProtocol::StartCycle(CommandMessages rate) {
  const char *expected = nullptr;
  switch (rate) {
  case CYCLE_4HZ:
    expected = "Cycle at 4Hz";
    break;
  case CYCLE_2HZ:
    expected = "Cycle at 2Hz";
    break;
  case CYCLE_1HZ:
    expected = "Cycle at 1Hz";
    break;
  case CYCLE_0_3HZ:
    expected = "Cycle at 0.3Hz";
    break;
  case CYCLE_0_2HZ:
    expected = "Cycle at 0.2Hz";
    break;
  case CYCLE_0_1HZ:
    expected = "Cycle at 0.1Hz";
    break;
  default:
    throw std::invalid_argument("MagnetometerProtocol::StartCycle: unexpected start command 0x" +
                                TarvoFramework::HexText(static_cast<unsigned char>(rate), 2));
  }
  SendMessage(rate, expected);
}

std::uint16_t MagnetometerProtocol::ZeroPressureSensor() {
  // The matcher needs the port because it answers the instrument's question in the middle of the
  // exchange. An uninitialised protocol or a dead line already throws here.
  PressureHelper matcher(PortForExchange());
  SendMessage(ZERO_PRESSURE, matcher);
  // Reached only after an accepted answer, since a failed exchange throws; the matcher's initial 0
  // is not returned as a reading in that case.
  return matcher.GetZeroPressureMV();
}

MagnetometerProtocol::TimeComponents MagnetometerProtocol::GetTime() {
  TimeHelper matcher;
  SendMessage(GET_TIME, matcher);
  return matcher.GetReceivedTime();
}

MagnetometerProtocol::TimeComponents MagnetometerProtocol::SetTime(const TimeComponents &time) {
  // Made first: its counter measures the time spent since the caller read the clock.
  TimeHelper matcher(time, PortForExchange(),
                     [this](std::chrono::milliseconds pause) { return PauseFor(pause); });
  // If this fails, the exception leaves the clock untouched. The time it takes is made up for:
  // when the caller passes 12:00:00 and stopping takes 3 seconds, the setting is worked out from
  // 12:00:03.
  StopCycle();
  SendMessage(SET_TIME, matcher);
  return matcher.GetReceivedTime();
}

} // namespace Magnetometer
} // namespace Brinewright
