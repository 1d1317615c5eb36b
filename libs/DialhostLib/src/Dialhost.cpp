#include "DialhostLib/Dialhost.h"

#include "TarvoFramework/concurrency/Semaphore.h"
#include "TarvoFramework/concurrency/SystemClocks.h"
#include "TarvoFramework/process/AsynchronousProcessExecutor.h"
#include "TarvoFramework/process/ChildStart.h"
#include "TarvoFramework/serial/ISerialPort.h"
#include "TarvoFramework/serial/SerialListener.h"
#include "TarvoFramework/stop/StopWait.h"
#include "TarvoFramework/values/LineMachine.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/make_shared.hpp>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace Brinewright {
namespace DialhostLib {

using TarvoFramework::AsynchronousProcessExecutor;
using TarvoFramework::ByteArray;
using TarvoFramework::ISerialPort;
using TarvoFramework::LineMachine;
using TarvoFramework::Logger;
using TarvoFramework::SerialListener;

namespace {

std::string TypeName(const std::type_info &type) {
  std::string name = TarvoFramework::RunTimeTypeName(type);
  if (!name.empty() && name[0] == '*')
    name.erase(0, 1);
  return name;
}

template <class T> std::string Text(const T &value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

// Milliseconds left of a wait of seconds that began at start (up-time), rounded up.
unsigned RemainingMs(double start, double seconds) {
  const double left = seconds - (TarvoFramework::GetSystemUpTimeSecondsDouble() - start);
  return left <= 0 ? 0u : static_cast<unsigned>(std::ceil(left * 1000.0));
}

using StopClock = TarvoFramework::StopWait::Clock;

StopClock::time_point InMs(unsigned milliseconds) {
  return TarvoFramework::StopWait::Until(std::chrono::milliseconds(milliseconds));
}

// The next entry by until, woken by the program's stop too: false when the time passed,
// ShutDown (with the text) when the stop began first.
template <class Queue, class Entry>
bool NextBy(Queue &queue, Entry &entry, StopClock::time_point until, const char *stopped) {
  const TarvoFramework::StopWait &stop = TarvoFramework::StopWait::Process();
  if (queue.ReadTest(entry, stop, until))
    return true;
  if (stop.Requested())
    throw Dialhost::ShutDown(stopped);
  return false;
}

int RegistrationStatus(const std::string &line) {
  const std::string tag = "+CREG:";
  if (line.compare(0, tag.size(), tag) != 0)
    throw std::invalid_argument("Registration status line (" + line +
                                ") is exepected to start with " + tag);
  std::vector<std::string> fields;
  boost::algorithm::split(fields, line.substr(tag.size()), boost::algorithm::is_any_of(","));
  if (fields.size() < 2)
    throw std::invalid_argument("Registration status line (" + line +
                                ") token count expected to be at least 2");
  return std::stoi(fields[1]);
}

} // namespace

// The modem's receive path for one connection attempt: non-empty lines go to the command
// queue.
class Dialhost::SerialLineMachine {
public:
  SerialLineMachine(EntryQueue &queue, ISerialPort &port)
      : listener(port, 500, boost::posix_time::milliseconds(100)) {
    dataConnection = listener.Subscribe([this, &queue](SerialListener &, const ByteArray &block) {
      std::vector<std::string> finished;
      std::string opening;
      // The modem's lines are answers, judged by their content: the first after the opening,
      // a tail or the answer to the first command, is one too.
      if (lines.Feed(block, finished, &opening))
        finished.insert(finished.begin(), opening);
      for (const std::string &line : finished)
        if (!line.empty())
          queue.Write(QueueEntry(QueueEntry::LINE_RECEIVED, line), true);
    });
    cutConnection = FollowCuts(listener, lines);
    listener.Initialize();
  }
  ~SerialLineMachine() {
    dataConnection.reset();
    cutConnection.reset();
    listener.Shutdown();
  }

private:
  LineMachine lines;
  SerialListener listener;
  boost::shared_ptr<boost::signals2::scoped_connection> dataConnection;
  boost::shared_ptr<boost::signals2::scoped_connection> cutConnection;
};

// One run of the protocol daemon verb; dropping it stops the daemon.
class Dialhost::APEClient {
public:
  APEClient(const boost::shared_ptr<Logger> &logger, EntryQueue &queue, const std::string &verb)
      : logger(logger), queue(queue), executor(logger, 15, true, 9, 500, true, 1024),
        exited(1, false) {
    // SIGTERM gives the daemon its time to hang up before SIGKILL follows.
    executor.SetKillGrace(std::chrono::milliseconds(DaemonStopTimeoutMs));
    outputConnection = executor.SubscribeReportSignal(
        [this](AsynchronousProcessExecutor &, const ByteArray &bytes, bool) {
          std::vector<std::string> finished;
          lines.Feed(bytes, finished);
          for (const std::string &line : finished)
            OnLine(line);
        });
    exitConnection = executor.SubscribeExitSignal(
        [this](AsynchronousProcessExecutor &, int status) { OnExit(status); });
    exited.TryWait();
    try {
      executor.RunAsynch(verb, true, true);
    } catch (const std::exception &) {
      exited.Post();
      throw;
    }
  }

  // A daemon that ignores SIGTERM is killed with SIGKILL when the executor goes.
  ~APEClient() {
    try {
      executor.Kill();
    } catch (const std::exception &) {
      // it has ended already
    }
    // Part of ending what the program started, so a stop does not cut it: only its deadline.
    const auto until =
        std::min(TarvoFramework::StopWait::Until(std::chrono::milliseconds(DaemonStopTimeoutMs)),
                 TarvoFramework::StopWait::Process().Deadline());
    if (!TarvoFramework::StopWait().Acquire(exited, until))
      Log(Logger::LT_WARNING, "Protocol daemon did not end within " +
                                  std::to_string(DaemonStopTimeoutMs) +
                                  " ms of SIGTERM; killing it");
    exitConnection.reset();
    outputConnection.reset();
  }

private:
  void Log(Logger::LogType type, const std::string &text) {
    Logger::Locked log(logger);
    log->Write(type, text.c_str());
  }

  void OnLine(const std::string &line) {
    Log(Logger::LT_INFO, "Daemon> " + line);
    if (!linkStarted) {
      if (line.find("Connect: ppp") != std::string::npos) {
        linkStarted = true;
        queue.Write(QueueEntry(QueueEntry::PPP_CONNECTING), true);
      }
      return;
    }
    if (addressesSeen)
      return;
    GetIPAddressFromString(line, localAddress, "local");
    GetIPAddressFromString(line, remoteAddress, "remote");
    if (!localAddress.empty() && !remoteAddress.empty()) {
      addressesSeen = true;
      queue.Write(QueueEntry(QueueEntry::PPP_CONNECTED), true);
    }
  }

  void OnExit(int status) {
    Log(Logger::LT_INFO, "Process exited with result code " + std::to_string(status));
    linkStarted = addressesSeen = false;
    localAddress.clear();
    remoteAddress.clear();
    queue.Write(QueueEntry(QueueEntry::PPP_DISCONNECTED), true);
    exited.Post();
  }

  boost::shared_ptr<Logger> logger;
  EntryQueue &queue;
  LineMachine lines;
  bool linkStarted = false;
  bool addressesSeen = false;
  std::string localAddress;
  std::string remoteAddress;
  AsynchronousProcessExecutor executor;
  TarvoFramework::Semaphore exited;
  TarvoFramework::SignalConnection outputConnection;
  TarvoFramework::SignalConnection exitConnection;
};

Dialhost::QueueEntry::QueueEntry(Type type, const std::string &text)
    : type(type), line(boost::make_shared<const std::string>(text)) {}

void Dialhost::QueueEntry::Rethrow() const {
  const std::type_info &type = errorType ? *errorType : typeid(void);
#define DIALHOST_RETHROW(Name)                                                                     \
  if (type == typeid(Name))                                                                        \
  throw Name(errorText)
  DIALHOST_RETHROW(ModemPowerControlFailure);
  DIALHOST_RETHROW(ModemResponseTimeout);
  DIALHOST_RETHROW(ModemRegistrationRefused);
  DIALHOST_RETHROW(ModemRegistrationTimeout);
  DIALHOST_RETHROW(NotDisconnected);
  DIALHOST_RETHROW(PPPConnectionFailed);
  DIALHOST_RETHROW(ServerDialupFailed);
  DIALHOST_RETHROW(ShutDown);
  DIALHOST_RETHROW(SystemError);
#undef DIALHOST_RETHROW
  throw std::runtime_error(errorText);
}

std::ostream &operator<<(std::ostream &stream, Dialhost::ConnectionStatus status) {
  static const char *const names[] = {"DISCONNECTED", "INITIALIZING_MODEM", "DIALING",
                                      "CONNECTING",   "CONNECTED",          "DISCONNECTING"};
  if (status >= 0 && status <= 5)
    return stream << names[status];
  return stream << static_cast<int>(status);
}

std::ostream &operator<<(std::ostream &stream, Dialhost::QueueEntry::Type type) {
  switch (type) {
  case Dialhost::QueueEntry::UNSPECIFIED:
    return stream << "UNSPECIFIED";
  case Dialhost::QueueEntry::START_CONNECT:
    return stream << "START_CONNECT";
  case Dialhost::QueueEntry::START_DISCONNECT:
    return stream << "START_DISCONNECT";
  case Dialhost::QueueEntry::SHUT_DOWN:
    return stream << "SHUT_DOWN";
  case Dialhost::QueueEntry::LINE_RECEIVED:
    return stream << "LINE_RECEIVED";
  case Dialhost::QueueEntry::PPP_CONNECTED:
    return stream << "PPP_CONNECTED";
  case Dialhost::QueueEntry::PPP_DISCONNECTED:
    return stream << "PPP_DISCONNECTED";
  case Dialhost::QueueEntry::ACTION_SUCCEEDED:
    return stream << "ACTION_SUCCEEDED";
  case Dialhost::QueueEntry::ACTION_FAILED:
    return stream << "ACTION_FAILED";
  default:
    return stream << static_cast<int>(type) << "?";
  }
}

void GetIPAddressFromString(const std::string &line, std::string &address,
                            const std::string &label) {
  if (!address.empty() || line.compare(0, label.size(), label) != 0)
    return;
  const std::size_t at = line.find("IP address", label.size());
  if (at != std::string::npos)
    address = boost::algorithm::trim_copy(line.substr(at));
}

Dialhost::QueuePtrLifespan::QueuePtrLifespan(Dialhost &host, unsigned capacity)
    : host(host), queue(boost::make_shared<EntryQueue>(capacity)) {
  Lock guard(host.objectLock);
  host.replyQueues.push_back(queue);
}

Dialhost::QueuePtrLifespan::~QueuePtrLifespan() {
  Lock guard(host.objectLock);
  host.replyQueues.remove(queue);
}

Dialhost::Dialhost(const DialhostSettings &settings, boost::shared_ptr<Logger> logger,
                   TarvoFramework::SerialPortFactory openPort)
    : settings(settings), logger(std::move(logger)), openPort(std::move(openPort)),
      commandQueue(settings.GetQueueCapacity()) {}

Dialhost::~Dialhost() {
  try {
    Shutdown();
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, std::string("Dialhost shutdown failed while destroying: ") + e.what());
  }
}

void Dialhost::Log(Logger::LogType type, const std::string &text) const {
  Logger::Locked log(logger);
  log->Write(type, text.c_str());
}

void Dialhost::lock() {
  objectLock.lock();
}
bool Dialhost::try_lock() {
  return objectLock.try_lock();
}
void Dialhost::unlock() {
  objectLock.unlock();
}

Dialhost::ConnectionStatus Dialhost::GetConnectionStatus() {
  Lock guard(objectLock);
  return connectionStatus;
}

bool Dialhost::IsConnected() {
  return GetConnectionStatus() == CONNECTED;
}

std::string Dialhost::GetModemSerialNumber() const {
  Lock guard(objectLock);
  return modemSerialNumber;
}

std::string Dialhost::GetModemSimCardNumber() const {
  Lock guard(objectLock);
  return modemSimCardNumber;
}

boost::shared_ptr<boost::signals2::scoped_connection>
Dialhost::Subscribe(const StatusSignal::slot_type &slot) {
  return boost::make_shared<boost::signals2::scoped_connection>(statusSignal.connect(slot));
}

std::string Dialhost::GetErrorMessage(int errorNumber) {
  char buffer[256] = {0};
  // The GNU variant may return a static text instead of filling the buffer.
  const char *text = strerror_r(errorNumber, buffer, sizeof buffer);
  return text ? text : buffer;
}

void Dialhost::RunExec(const std::string &verb) {
  const std::string command = boost::algorithm::trim_copy(verb);
  if (command.empty())
    throw PPPConnectionFailed("Protocol daemon verb does not name an executable");
  TarvoFramework::BecomeShellCommand(command);
}

// Caller side.

void Dialhost::Connect() {
  Lock action(actionLock);
  Lock object(objectLock);
  if (shutDown)
    throw ShutDown("Dialhost cannot connect: already shut down");
  QueuePtrLifespan reply(*this, settings.GetQueueCapacity());
  ConnectionStatus status = connectionStatus;
  if (status == CONNECTED)
    return;
  if (status == DISCONNECTING) {
    AwaitActionComplete(reply.get(), object, false);
    status = connectionStatus;
    if (status == CONNECTED)
      return;
  }
  if (status == DISCONNECTED) {
    if (!thread.joinable())
      thread = std::thread([this] { Run(); });
    StartAction(QueueEntry::START_CONNECT);
    if (connectionStatus == CONNECTED)
      return;
    status = INITIALIZING_MODEM;
  }
  if (status == INITIALIZING_MODEM || status == DIALING || status == CONNECTING) {
    AwaitActionComplete(reply.get(), object, true);
    return;
  }
  Log(Logger::LT_WARNING, "Dialhost unexpected initial value for connectionStatus (" +
                              Text(status) + ") in connection attempt");
}

void Dialhost::Disconnect() {
  Lock action(actionLock);
  Lock object(objectLock);
  if (shutDown)
    throw ShutDown("Dialhost::Disconnect: already shut down");
  QueuePtrLifespan reply(*this, settings.GetQueueCapacity());
  const ConnectionStatus status = connectionStatus;
  Log(Logger::LT_DEBUG, "Dialhost::Disconnect initial state = " + Text(status));
  switch (status) {
  case DISCONNECTED:
    return;
  case INITIALIZING_MODEM:
  case DIALING:
  case CONNECTING:
  case CONNECTED:
    StartAction(QueueEntry::START_DISCONNECT);
    AwaitActionComplete(reply.get(), object, false);
    return;
  case DISCONNECTING:
    AwaitActionComplete(reply.get(), object, false);
    return;
  default:
    Log(Logger::LT_WARNING, "Dialhost unexpected initial value for connectionStatus (" +
                                Text(status) + ") in disconnection attempt");
  }
}

void Dialhost::StartAction(QueueEntry::Type type) {
  commandQueue.Write(QueueEntry(type), true);
}

void Dialhost::AwaitActionComplete(const ReplyQueue &queue, Lock &object, bool connecting) {
  const std::string what = connecting ? "connection" : "disconnection";
  object.unlock();
  for (;;) {
    const QueueEntry entry = queue->Read();
    if (entry.type == QueueEntry::ACTION_SUCCEEDED)
      break;
    if (entry.type == QueueEntry::ACTION_FAILED) {
      object.lock();
      entry.Rethrow();
    }
    if (entry.type == QueueEntry::SHUT_DOWN) {
      object.lock();
      throw ShutDown("Dialhost detected object shut down while awaiting " + what + " complete");
    }
    Log(Logger::LT_WARNING, "Dialhost got unexpected message type " + Text(entry.type) +
                                " while awaiting " + what + " complete");
  }
  object.lock();
}

void Dialhost::Shutdown() {
  Lock object(objectLock);
  if (thread.joinable()) {
    if (!shutDown) // never waits: the thread may be past reading its queue
      commandQueue.WriteExpand(QueueEntry(QueueEntry::SHUT_DOWN));
    object.unlock();
    if (thread.get_id() == std::this_thread::get_id())
      thread.detach(); // called from a status slot: the thread ends by itself
    else
      thread.join();
    object.lock();
  }
  shutDown = true;
  object.unlock();
  SetModemPower(false);
}

// Background thread.

void Dialhost::Run() {
  try {
    Loop();
  } catch (const ShutDown &) {
    Log(Logger::LT_ERROR, "Dialhost background thread caught ShutDown and will now exit");
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, "Dialhost background thread caught exception of type " +
                              TypeName(typeid(e)) + ": '" + e.what() + "' and will now exit");
  }
  {
    Lock object(objectLock);
    shutDown = true;
  }
  NewConnectionStatus(DISCONNECTED, true);
  // Nobody is left to answer a caller still waiting.
  Reply(QueueEntry(QueueEntry::SHUT_DOWN));
}

void Dialhost::Loop() {
  NewConnectionStatus(DISCONNECTED, false);
  QueueEntry::Type lastRequest = QueueEntry::UNSPECIFIED;
  for (;;) {
    const QueueEntry entry = commandQueue.Read();
    const ConnectionStatus status = GetConnectionStatus();
    switch (entry.type) {
    case QueueEntry::START_CONNECT:
      lastRequest = QueueEntry::START_CONNECT;
      if (status == DISCONNECTED)
        DoConnect();
      break;
    case QueueEntry::START_DISCONNECT:
      lastRequest = QueueEntry::START_DISCONNECT;
      if (status == CONNECTED)
        DoDisconnect();
      break;
    case QueueEntry::SHUT_DOWN:
      return;
    default:
      if (entry.type == QueueEntry::PPP_DISCONNECTED && status == CONNECTED) {
        lastRequest = QueueEntry::START_DISCONNECT;
        DoDisconnect();
      } else if (lastRequest == QueueEntry::START_CONNECT && status == DISCONNECTED) {
        DoConnect();
      } else if (lastRequest == QueueEntry::START_DISCONNECT && status == CONNECTED) {
        DoDisconnect();
      }
      break;
    }
  }
}

void Dialhost::Reply(const QueueEntry &entry) {
  Lock object(objectLock);
  for (const ReplyQueue &queue : replyQueues)
    queue->WriteExpand(entry);
}

void Dialhost::NewConnectionStatus(ConnectionStatus status, bool onlyIfChanged) {
  Lock events(eventLock);
  ConnectionStatus old;
  {
    Lock object(objectLock);
    old = connectionStatus;
    connectionStatus = status;
  }
  const bool fire = !onlyIfChanged || old != status;
  Log(Logger::LT_NOTICE, "Dialhost new connection status is " + Text(status) + " was " + Text(old) +
                             (fire ? "" : " (not firing event)"));
  if (fire)
    statusSignal(*this, status);
}

void Dialhost::DoConnect() {
  try {
    NewConnectionStatus(INITIALIZING_MODEM, true);
    SetModemPower(true);
    {
      const boost::shared_ptr<ISerialPort> port =
          openPort(settings.GetSerialPortSettings(), *logger);
      SerialLineMachine lines(commandQueue, *port);
      ConfigureModem(*port);
      NewConnectionStatus(DIALING, true);
      if (!settings.GetPhoneNumber().empty())
        DialGateway(*port);
      else
        Log(Logger::LT_INFO, "Skipping dialing phase since no phone number was specified");
    } // the daemon gets the device
    StartProtocolDaemon();
    Reply(QueueEntry(QueueEntry::ACTION_SUCCEEDED));
  } catch (const std::exception &e) {
    FailConnect(e);
    // The request to shut down was taken inside the attempt: the thread ends now.
    if (typeid(e) == typeid(ShutDown))
      throw ShutDown(e.what());
  }
}

void Dialhost::FailConnect(const std::exception &error) {
  Log(Logger::LT_ERROR, "DoConnect caught " + TypeName(typeid(error)) + ": " + error.what());
  NewConnectionStatus(DISCONNECTING, true);
  daemonClient.reset();
  // Whatever fails in the clean-up, the waiter hears of the attempt's own error.
  try {
    SetModemPower(false);
    Delay(settings.GetPowerOffDelaySeconds());
  } catch (...) {
    NewConnectionStatus(DISCONNECTED, true);
    Reply(QueueEntry(QueueEntry::ACTION_FAILED, typeid(error), error.what()));
    throw;
  }
  NewConnectionStatus(DISCONNECTED, true);
  Reply(QueueEntry(QueueEntry::ACTION_FAILED, typeid(error), error.what()));
}

void Dialhost::DoDisconnect() {
  NewConnectionStatus(DISCONNECTING, true);
  daemonClient.reset();
  SetModemPower(false);
  Delay(settings.GetPowerOffDelaySeconds());
  NewConnectionStatus(DISCONNECTED, true);
  Reply(QueueEntry(QueueEntry::ACTION_SUCCEEDED));
}

void Dialhost::SetModemPower(bool on) {
  const std::string &verb = on ? settings.GetPowerOnVerb() : settings.GetPowerOffVerb();
  const TarvoFramework::PowerResult result =
      powerSwitch.Switch(on, settings.GetPowerOnVerb(), settings.GetPowerOffVerb(), logger.get());
  if (result.outcome == TarvoFramework::PowerResult::Outcome::NoVerb)
    return;
  if (!result.Succeeded())
    throw ModemPowerControlFailure(
        std::string("Dialhost setting modem power ") + (on ? "ON" : "OFF") + " verb='" + verb +
        "' failed with exit code " + std::to_string(result.ShellStatus()) + result.Note());
  if (on && settings.GetPowerOnDelaySeconds() != 0)
    Delay(settings.GetPowerOnDelaySeconds());
}

void Dialhost::Delay(float seconds, bool daemonMustRun) {
  {
    Lock object(objectLock);
    if (shutDown)
      return;
  }
  const double start = TarvoFramework::GetSystemUpTimeSecondsDouble();
  for (;;) {
    QueueEntry entry;
    if (!NextBy(commandQueue, entry, InMs(RemainingMs(start, seconds)),
                "Dialhost: the program is stopping; the delay is cut"))
      return;
    if (entry.type == QueueEntry::SHUT_DOWN)
      throw ShutDown("Dialhost detected object shutdown while delaying");
    // Dropped here, the daemon's end would leave the host CONNECTED without a link.
    if (daemonMustRun && entry.type == QueueEntry::PPP_DISCONNECTED)
      throw PPPConnectionFailed(
          "Dialhost external process exited before indicating good connection");
  }
}

// Modem dialogue.

void Dialhost::Send(ISerialPort &port, const std::string &command) {
  Log(Logger::LT_INFO, "Dialhost sending '" + command + "\\r' to modem");
  port.Write(command + "\r");
}

std::string Dialhost::ExpectSingle(const std::string &prefix, double seconds, bool logReturn) {
  if (seconds < 0)
    seconds = settings.GetModemResponseTimeoutSeconds();
  if (prefix.empty())
    Log(Logger::LT_INFO, "Dialhost expecting a single line within " + Text(seconds) + " seconds");
  else
    Log(Logger::LT_INFO, "Dialhost expecting a single line starting with '" + prefix + "' within " +
                             Text(seconds) + " seconds");
  const double start = TarvoFramework::GetSystemUpTimeSecondsDouble();
  for (;;) {
    const unsigned remaining = RemainingMs(start, seconds);
    QueueEntry entry;
    if (remaining == 0 ||
        !NextBy(commandQueue, entry, InMs(remaining),
                "Dialhost: the program is stopping; no more waiting for the modem"))
      throw ResponseTimeout("Dialhost response timeout from modem");
    if (entry.type == QueueEntry::SHUT_DOWN)
      throw ShutDown("Dialhost received shutdown request while waiting for input");
    if (entry.type != QueueEntry::LINE_RECEIVED)
      continue;
    const std::string &line = *entry.line;
    Log(Logger::LT_INFO, "Dialhost received '" + line + "' from modem");
    if (!prefix.empty() && line.compare(0, prefix.size(), prefix) != 0)
      continue;
    if (logReturn)
      Log(Logger::LT_INFO, "Dialhost returning response '" + line + "'");
    return line;
  }
}

void Dialhost::SendExpect(ISerialPort &port, const std::string &command, const std::string &success,
                          const std::string &failure) {
  Log(Logger::LT_INFO, "Dialhost to send command '" + command + "' expecting '" + success +
                           "' if successful or '" + failure + "' for errors");
  SendTries(port, command, nullptr, success, failure);
}

std::string Dialhost::SendExpectSingle(ISerialPort &port, const std::string &command,
                                       const std::string &prefix, const std::string &success,
                                       const std::string &failure) {
  Log(Logger::LT_INFO,
      "Dialhost to send command '" + command + "' expecting '" + success + "' if successful or '" +
          failure + "' for errors and recording a response lines starting with '" + prefix + "'");
  return SendTries(port, command, &prefix, success, failure);
}

std::string Dialhost::SendTries(ISerialPort &port, const std::string &command,
                                const std::string *recordPrefix, const std::string &success,
                                const std::string &failure) {
  const unsigned tries = settings.GetSendTries();
  const double budget = settings.GetModemResponseTimeoutSeconds();
  for (unsigned attempt = 1;; ++attempt) {
    const bool last = attempt >= tries;
    Send(port, command);
    const double start = TarvoFramework::GetSystemUpTimeSecondsDouble();
    const auto left = [&] {
      return std::max(0.0, budget - (TarvoFramework::GetSystemUpTimeSecondsDouble() - start));
    };
    try {
      std::string recorded;
      for (;;) {
        if (recordPrefix)
          recorded = ExpectSingle(*recordPrefix, left(), false);
        const std::string line = ExpectSingle(std::string(), left(), true);
        if (line == success)
          return recorded;
        if (line == failure) {
          if (last)
            throw ReceivedFailingResponse("Dialhost received failing response");
          break;
        }
      }
    } catch (const ResponseTimeout &e) {
      Log(Logger::LT_ERROR, "Dialhost caught " + TypeName(typeid(e)));
      if (last)
        throw;
    }
  }
}

void Dialhost::ConfigureModem(ISerialPort &port) {
  port.SetRts(true);
  port.SetDtr(true);
  for (const char *command :
       {"ATV1", "ATE0", "AT&K3", "AT&D2", "ATS0=0", "AT+SBDMTA=0", "AT+CIER=0,0,0", "AT+CREG=0"})
    SendExpect(port, command, "OK", "ERROR");
  Log(Logger::LT_INFO,
      "Modem Manufacturer = " + SendExpectSingle(port, "AT+CGMI", "", "OK", "ERROR"));
  Log(Logger::LT_INFO, "Modem Model = " + SendExpectSingle(port, "AT+CGMM", "", "OK", "ERROR"));
  AwaitModemRegistration(port);
  const std::string imei = SendExpectSingle(port, "AT+CGSN", "", "OK", "ERROR");
  Log(Logger::LT_INFO, "IMEI = " + imei);
  {
    Lock object(objectLock);
    modemSerialNumber = imei;
  }
  const std::string iccid = SendExpectSingle(port, "AT+CICCID", "", "OK", "ERROR");
  Log(Logger::LT_INFO, "SIM card ID = " + iccid);
  {
    Lock object(objectLock);
    modemSimCardNumber = iccid;
  }
  const std::string pin = SendExpectSingle(port, "AT+CPIN?", "+CPIN:", "OK", "ERROR");
  if (pin != "+CPIN:SIM PIN2")
    throw ModemRegistrationTimeout("The SIM pin is not unlocked or is not ready (" + pin + ")");
  SendExpect(port, "AT+CBST=71,0,1", "OK", "ERROR");
}

void Dialhost::AwaitModemRegistration(ISerialPort &port) {
  SendExpect(port, "AT+CIER=1,1,1", "OK", "ERROR");
  SendExpect(port, "AT+CREG=2", "OK", "ERROR");
  std::string line = SendExpectSingle(port, "AT+CREG?", "+CREG", "OK", "ERROR");
  const double start = TarvoFramework::GetSystemUpTimeSecondsDouble();
  const double limit = settings.GetModemRegistrationTimeoutSeconds();
  for (;;) {
    const int status = RegistrationStatus(line);
    Log(Logger::LT_INFO, "Iridium network registration status = " + std::to_string(status));
    switch (status) {
    case 1:
    case 5:
      SendExpect(port, "AT+CIER=0,0,0", "OK", "ERROR");
      SendExpect(port, "AT+CREG=0", "OK", "ERROR");
      return;
    case 0:
      throw ModemRegistrationTimeout(
          "Modem returned registration status 0 (not registered, not searching for a new "
          "operator)");
    case 3:
      throw ModemRegistrationRefused("Modem returned registration status 3 (registration denied)");
    case 2:
    case 4: {
      const double left = limit - (TarvoFramework::GetSystemUpTimeSecondsDouble() - start);
      if (left <= 0)
        throw ModemRegistrationTimeout("Timeout during modem registration");
      try {
        line = ExpectSingle("+CREG", left, false);
      } catch (const ResponseTimeout &) {
        throw ModemRegistrationTimeout("Timeout during modem registration");
      }
      break;
    }
    default:
      throw ModemResponseTimeout("Received unexpected registration code " + std::to_string(status) +
                                 "\n");
    }
  }
}

void Dialhost::DialGateway(ISerialPort &port) {
  Send(port, "ATD" + settings.GetPhoneNumber());
  std::string line;
  try {
    line = ExpectSingle(std::string(), settings.GetDialupTimeoutSeconds(), true);
  } catch (const ResponseTimeout &) {
    throw ServerDialupFailed("Timeout while waiting for response to dialup command");
  }
  if (line.compare(0, 7, "CONNECT") == 0)
    return;
  for (const char *failure : {"NO CARRIER", "NO ANSWER", "ERROR", "NO DIALTONE", "BUSY"})
    if (line == failure)
      throw ServerDialupFailed("Dial-in failed with '" + line + "' message");
  throw ServerDialupFailed("Dial-in failed with unexpected message '" + line + "'");
}

void Dialhost::StartProtocolDaemon() {
  const std::string &verb = settings.GetProtocolDaemonVerb();
  Log(Logger::LT_INFO, "Executing protocol daemon verb '" + verb + "'");
  daemonClient.reset();
  try {
    daemonClient = boost::make_shared<APEClient>(logger, commandQueue, verb);
  } catch (const std::exception &e) {
    throw PPPConnectionFailed("Caught " + TypeName(typeid(e)) + " '" + e.what() +
                              "' while calling external protocol verb");
  }
  for (;;) {
    QueueEntry entry;
    NextBy(commandQueue, entry, StopClock::time_point::max(),
           "Dialhost: the program is stopping; no more waiting for the PPP server");
    switch (entry.type) {
    case QueueEntry::PPP_CONNECTING:
      NewConnectionStatus(CONNECTING, true);
      break;
    case QueueEntry::PPP_CONNECTED:
      Log(Logger::LT_INFO, "Waiting for 1 second after PPP connected");
      Delay(1, true);
      NewConnectionStatus(CONNECTED, true);
      return;
    case QueueEntry::PPP_DISCONNECTED:
      throw PPPConnectionFailed(
          "Dialhost external process exited before indicating good connection");
    case QueueEntry::SHUT_DOWN:
      throw ShutDown("Dialhost received shutdown request while waiting PPP server to connect");
    default:
      Log(Logger::LT_DEBUG, "Dialhost got unexpected message type " + Text(entry.type) +
                                " (ignored) while waiting for for external process to connect");
    }
  }
}

} // namespace DialhostLib
} // namespace Brinewright
