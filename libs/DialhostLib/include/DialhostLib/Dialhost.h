#pragma once

#include "DialhostLib/DialhostSettings.h"

#include "TarvoFramework/concurrency/WaitableThreadSafeQueue.h"
#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/process/PowerSwitch.h"

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/signals2.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include <iosfwd>
#include <list>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeinfo>

namespace Brinewright {
namespace TarvoFramework {
class ISerialPort;
}

namespace DialhostLib {

// Brings a point-to-point link up and down over an Iridium modem: powers the
// modem, configures it with AT commands, waits for network registration,
// dials, and runs the protocol daemon until the link is up. One background
// thread does the work, fed by a command queue that also carries the modem's
// lines and the daemon's progress; Connect and Disconnect block until their
// action has finished and throw its error.
//
// Threads and locks. Callers' threads run Connect, Disconnect and Shutdown
// and read the status; the background thread runs the actions and fires the
// status signal; the serial listener's thread and the daemon's reader only
// write lines and progress to the command queue. actionLock serialises the
// callers' actions and is held while they wait for their reply (without the
// object lock). eventLock is taken by the background thread alone while it
// sets and fires a status, so that statuses fire in order. objectLock guards
// the status, the shut-down flag, the thread object, the modem's numbers and
// the reply queues; it is what lock() takes, and it is taken last: after
// actionLock or after eventLock, which are never held together. The power
// keeper's lock (the modem's power-off verb, kept by the process's stop while
// the modem is on) is taken alone. A status slot must not call Connect or
// Disconnect (the background thread would wait for itself); Shutdown from a
// slot lets the thread end by itself.
class Dialhost : private boost::noncopyable {
public:
  enum ConnectionStatus {
    DISCONNECTED = 0,
    INITIALIZING_MODEM = 1,
    DIALING = 2,
    CONNECTING = 3,
    CONNECTED = 4,
    DISCONNECTING = 5
  };

#define DIALHOST_ERROR(Name, Base)                                                                 \
  class Name : public Base {                                                                       \
  public:                                                                                          \
    explicit Name(const std::string &what) : Base(what) {}                                         \
  }
  DIALHOST_ERROR(ModemPowerControlFailure, std::runtime_error);
  DIALHOST_ERROR(ModemResponseTimeout, std::runtime_error);
  DIALHOST_ERROR(ModemRegistrationRefused, std::runtime_error);
  DIALHOST_ERROR(ModemRegistrationTimeout, std::runtime_error);
  DIALHOST_ERROR(NotDisconnected, std::logic_error);
  DIALHOST_ERROR(PPPConnectionFailed, std::runtime_error);
  DIALHOST_ERROR(ReceivedFailingResponse, std::runtime_error);
  DIALHOST_ERROR(ResponseTimeout, std::runtime_error);
  DIALHOST_ERROR(ServerDialupFailed, std::runtime_error);
  DIALHOST_ERROR(ShutDown, std::runtime_error);
  DIALHOST_ERROR(SystemError, std::runtime_error);
#undef DIALHOST_ERROR

  // One entry of the command queue and of the callers' reply queues.
  struct QueueEntry {
    enum Type {
      UNSPECIFIED = -1,
      START_CONNECT = 0,
      START_DISCONNECT = 1,
      SHUT_DOWN = 2,
      LINE_RECEIVED = 3,
      PPP_CONNECTING = 4,
      PPP_CONNECTED = 5,
      PPP_DISCONNECTED = 6,
      ACTION_SUCCEEDED = 7,
      ACTION_FAILED = 8
    };
    Type type = UNSPECIFIED;
    boost::shared_ptr<const std::string> line;
    const std::type_info *errorType = nullptr;
    std::string errorText;

    QueueEntry() = default;
    explicit QueueEntry(Type type) : type(type) {}
    QueueEntry(Type type, const std::string &line);
    QueueEntry(Type type, const std::type_info &errorType, const std::string &errorText)
        : type(type), errorType(&errorType), errorText(errorText) {}

    // Raises the carried error again, as its own class where it is one of ours.
    [[noreturn]] void Rethrow() const;
  };
  typedef TarvoFramework::WaitableThreadSafeQueue<QueueEntry> EntryQueue;
  typedef boost::signals2::signal<void(Dialhost &, ConnectionStatus)> StatusSignal;

  // openPort opens the modem's port for each connection attempt; tests give an
  // in-memory one.
  Dialhost(const DialhostSettings &settings, boost::shared_ptr<TarvoFramework::Logger> logger,
           TarvoFramework::SerialPortFactory openPort = TarvoFramework::OpenSerialPort);
  // Shuts down; a failure of the power-off verb is logged, never thrown.
  virtual ~Dialhost();

  virtual void Connect();
  virtual void Disconnect();
  virtual ConnectionStatus GetConnectionStatus();
  virtual std::string GetModemSerialNumber() const;
  virtual std::string GetModemSimCardNumber() const;
  virtual bool IsConnected();
  // Ends the background thread (failing a running action and releasing every
  // waiting caller) and powers the modem off.
  virtual void Shutdown();
  virtual boost::shared_ptr<boost::signals2::scoped_connection>
  Subscribe(const StatusSignal::slot_type &slot);
  virtual void lock();
  virtual bool try_lock();
  virtual void unlock();

  static std::string GetErrorMessage(int errorNumber);
  // Replaces the process by "sh -c verb"; returns only when that fails.
  static void RunExec(const std::string &verb);

  // How long a daemon may take to end after SIGTERM before it is killed.
  static constexpr unsigned DaemonStopTimeoutMs = 5000;

private:
  class SerialLineMachine;
  class APEClient;
  typedef boost::shared_ptr<EntryQueue> ReplyQueue;
  typedef boost::unique_lock<boost::recursive_mutex> Lock;

  // Puts the caller's reply queue on the list for the length of its call.
  class QueuePtrLifespan {
  public:
    QueuePtrLifespan(Dialhost &host, unsigned capacity);
    ~QueuePtrLifespan();
    const ReplyQueue &get() const { return queue; }

  private:
    Dialhost &host;
    ReplyQueue queue;
  };

  // Background thread.
  void Run();
  void Loop();
  void DoConnect();
  void DoDisconnect();
  void FailConnect(const std::exception &error);
  void Reply(const QueueEntry &entry);
  void NewConnectionStatus(ConnectionStatus status, bool onlyIfChanged);
  void SetModemPower(bool on);
  // Takes the queue's entries for that long; a shutdown request ends it, and
  // so does the daemon's end when the daemon must run.
  void Delay(float seconds, bool daemonMustRun = false);
  void ConfigureModem(TarvoFramework::ISerialPort &port);
  void AwaitModemRegistration(TarvoFramework::ISerialPort &port);
  void DialGateway(TarvoFramework::ISerialPort &port);
  void StartProtocolDaemon();

  // Modem dialogue.
  void Send(TarvoFramework::ISerialPort &port, const std::string &command);
  // Waits for a line starting with prefix (any line when empty); a negative
  // time means the modem response time-out.
  std::string ExpectSingle(const std::string &prefix, double seconds, bool logReturn);
  void SendExpect(TarvoFramework::ISerialPort &port, const std::string &command,
                  const std::string &success, const std::string &failure);
  std::string SendExpectSingle(TarvoFramework::ISerialPort &port, const std::string &command,
                               const std::string &prefix, const std::string &success,
                               const std::string &failure);
  // The tries of both: with recordPrefix, each judged line follows a recorded one.
  std::string SendTries(TarvoFramework::ISerialPort &port, const std::string &command,
                        const std::string *recordPrefix, const std::string &success,
                        const std::string &failure);

  // Caller side.
  void AwaitActionComplete(const ReplyQueue &queue, Lock &objectLock, bool connecting);
  void StartAction(QueueEntry::Type type);

  void Log(TarvoFramework::Logger::LogType type, const std::string &text) const;

  const DialhostSettings settings;
  boost::shared_ptr<TarvoFramework::Logger> logger;
  const TarvoFramework::SerialPortFactory openPort;
  ConnectionStatus connectionStatus = DISCONNECTED;
  bool shutDown = false;
  StatusSignal statusSignal;
  std::thread thread;
  mutable boost::recursive_mutex objectLock;
  boost::recursive_mutex actionLock;
  boost::recursive_mutex eventLock;
  std::string modemSerialNumber;
  std::string modemSimCardNumber;
  EntryQueue commandQueue;
  std::list<ReplyQueue> replyQueues;
  boost::shared_ptr<APEClient> daemonClient;
  // The power switch, its power-off verb kept by the stop from the power-on until the power-off.
  TarvoFramework::PowerSwitch powerSwitch{"the dial-up modem's power"};
};

std::ostream &operator<<(std::ostream &stream, Dialhost::ConnectionStatus status);
std::ostream &operator<<(std::ostream &stream, Dialhost::QueueEntry::Type type);

// Sets address to the rest of line from "IP address" on, when address is still
// empty and line starts with label.
void GetIPAddressFromString(const std::string &line, std::string &address,
                            const std::string &label);

} // namespace DialhostLib
} // namespace Brinewright
