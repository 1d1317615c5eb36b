#pragma once

#include "DialhostLib/Dialhost.h"
#include "DialhostLib/SCPExecutorSettings.h"

#include "TarvoFramework/concurrency/WaitableThreadSafeQueue.h"
#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/values/ByteArray.h"
#include "TarvoFramework/values/LineMachine.h"

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/signals2.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include <atomic>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <thread>

namespace Brinewright {
namespace TarvoFramework {
class AsynchronousProcessExecutor;
}

namespace DialhostLib {

// The call-in cycle of the dial-up program: ten seconds after Initialize and
// then once per call-in interval it brings the link up, writes the modem's
// serial and SIM numbers to files, runs the copy verb and, when that worked
// (and the verification verb, when configured, passes), the user command;
// then it takes the link down and waits. QueueConnect cuts the wait short.
// Everything other threads have to say reaches the call-in thread through one
// queue.
class SCPExecutor : private boost::noncopyable {
public:
  class AbortDelay : public std::runtime_error {
  public:
    explicit AbortDelay(const std::string &what) : std::runtime_error(what) {}
  };
  class AlreadyInitialized : public std::runtime_error {
  public:
    explicit AlreadyInitialized(const std::string &what) : std::runtime_error(what) {}
  };
  class NotInitialized : public std::runtime_error {
  public:
    explicit NotInitialized(const std::string &what) : std::runtime_error(what) {}
  };
  class ShutdownRequested : public std::runtime_error {
  public:
    explicit ShutdownRequested(const std::string &what) : std::runtime_error(what) {}
  };

  struct QueueEntry {
    enum Type {
      UNSPECIFIED = -1,
      ABORT_DELAY = 0,
      CONNECTION_STATE_CHANGED = 1,
      SHUT_DOWN = 2,
      SCP_EXITED = 3,
      SCP_OUTPUT = 4,
      USER_OUTPUT = 5,
      USER_PROGRAM_EXITED = 6
    };
    Type type = UNSPECIFIED;
    Dialhost::ConnectionStatus connectionStatus = Dialhost::DISCONNECTED;
    int exitStatus = 0;
    std::string line;

    QueueEntry() = default;
    explicit QueueEntry(Type type) : type(type) {}
  };

  SCPExecutor(const SCPExecutorSettings &settings,
              boost::shared_ptr<TarvoFramework::Logger> logger);
  virtual ~SCPExecutor();

  void Initialize();
  // Starts a call-in now when the executor waits between call-ins.
  void QueueConnect();
  void Shutdown();
  boost::shared_ptr<boost::signals2::scoped_connection>
  Subscribe(const Dialhost::StatusSignal::slot_type &slot);
  virtual void lock();
  virtual bool try_lock();
  virtual void unlock();

  // The seconds until the next call-in: the interval verb's answer, or the
  // configured interval when it gives none that may be used.
  float GetNextCallInterval();

private:
  // What one verb run came to.
  struct VerbResult {
    int exitStatus = 0;
    bool noSuchFile = false; // an output line said "No such file or directory"
    bool killed = false;     // the link went down while it ran
  };

  void Cycle();
  void CallIn(bool first);
  void Connect();
  void SaveNumber(const std::string &fileName, const std::string &number, const char *what,
                  const char *where);
  bool RunSCPVerb();
  bool RunVerifyVerb();
  void RunUserCommand();
  VerbResult RunVerb(const std::string &verb, bool copyStep, const char *during);
  void Disconnect();
  // Drops the link and its connection; the link ends outside the lock.
  void DropHost();
  // Runs the verb within its time limit; false (logged) when it could not start or was
  // killed at the limit. The output is the verb's standard output.
  bool RunIntervalVerb(const std::string &verb, std::string &output);
  void Delay(float seconds, const std::string &purpose);
  QueueEntry Take();

  void DialhostCallback(Dialhost &host, Dialhost::ConnectionStatus status);
  void FeedLines(const TarvoFramework::ByteArray &bytes);
  void LineHandler(const std::string &line);
  void APEExitHandler(int waitStatus);
  void Put(const QueueEntry &entry);
  void Log(TarvoFramework::Logger::LogType type, const std::string &text) const;

  boost::recursive_mutex mutex;
  Dialhost::StatusSignal statusSignal;
  const SCPExecutorSettings settings;
  std::atomic<bool> copyVerb{false};
  char lastOutputByte = '\n'; // of the running verb, on its executor's thread
  boost::shared_ptr<TarvoFramework::Logger> logger;
  boost::shared_ptr<Dialhost> host; // set on the call-in thread under the mutex
  TarvoFramework::WaitableThreadSafeQueue<QueueEntry> queue;
  boost::shared_ptr<boost::signals2::scoped_connection> hostConnection;
  boost::shared_ptr<TarvoFramework::LineMachine> lines;
  std::thread thread;
};

std::ostream &operator<<(std::ostream &stream, SCPExecutor::QueueEntry::Type type);

} // namespace DialhostLib
} // namespace Brinewright
