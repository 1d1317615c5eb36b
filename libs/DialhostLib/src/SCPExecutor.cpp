#include "DialhostLib/SCPExecutor.h"

#include "TarvoFramework/concurrency/Semaphore.h"
#include "TarvoFramework/concurrency/SystemClocks.h"
#include "TarvoFramework/process/AsynchronousProcessExecutor.h"
#include "TarvoFramework/process/ProcessRunner.h"
#include "TarvoFramework/settings/ReplacementFile.h"
#include "TarvoFramework/stop/StopWait.h"
#include "TarvoFramework/values/RunTimeTypeName.h"

#include <boost/algorithm/string/trim.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/make_shared.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace Brinewright {
namespace DialhostLib {

using TarvoFramework::AsynchronousProcessExecutor;
using TarvoFramework::ByteArray;
using TarvoFramework::LineMachine;
using TarvoFramework::Logger;

namespace {

typedef boost::unique_lock<boost::recursive_mutex> Lock;

std::string TypeName(const std::exception &e) {
  return TarvoFramework::RunTimeTypeName(typeid(e));
}

template <class T> std::string Text(const T &value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

double UpTime() {
  return TarvoFramework::GetSystemUpTimeSecondsDouble();
}

} // namespace

std::ostream &operator<<(std::ostream &stream, SCPExecutor::QueueEntry::Type type) {
  static const char *const names[] = {
      "UNSPECIFIED", "ABORT_DELAY", "CONNECTION_STATE_CHANGED", "SHUT_DOWN", "SCP_EXITED",
      "SCP_OUTPUT",  "USER_OUTPUT", "USER_PROGRAM_EXITED"};
  const int value = static_cast<int>(type);
  if (value >= -1 && value <= 6)
    return stream << names[value + 1];
  return stream << value << "?";
}

SCPExecutor::SCPExecutor(const SCPExecutorSettings &settings,
                         boost::shared_ptr<TarvoFramework::Logger> logger)
    : settings(settings), logger(std::move(logger)), queue(settings.GetQueueCapacity()) {}

SCPExecutor::~SCPExecutor() {
  try {
    Shutdown();
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, std::string("SCPExecutor shutdown failed while destroying: ") + e.what());
  }
}

void SCPExecutor::Log(Logger::LogType type, const std::string &text) const {
  Logger::Locked log(logger);
  log->Write(type, text.c_str());
}

void SCPExecutor::lock() {
  mutex.lock();
}
bool SCPExecutor::try_lock() {
  return mutex.try_lock();
}
void SCPExecutor::unlock() {
  mutex.unlock();
}

boost::shared_ptr<boost::signals2::scoped_connection>
SCPExecutor::Subscribe(const Dialhost::StatusSignal::slot_type &slot) {
  return boost::make_shared<boost::signals2::scoped_connection>(statusSignal.connect(slot));
}

void SCPExecutor::Initialize() {
  Log(Logger::LT_INFO, "SCPExecutor initializing");
  if (thread.joinable())
    throw AlreadyInitialized("This SCPExecutor instance was already initialized");
  lines = boost::make_shared<LineMachine>();
  thread = std::thread([this] { Cycle(); });
}

void SCPExecutor::QueueConnect() {
  {
    Lock guard(mutex);
    if (!thread.joinable())
      throw NotInitialized("QueueConnect: this SCPExecutor instance has not been initialized");
  }
  // Never waits: a full queue means the call-in thread is busy with a call-in and has
  // entries to read already, and a caller holding its own lock must not wait for that.
  if (!queue.Write(QueueEntry(QueueEntry::ABORT_DELAY), 0, false))
    Log(Logger::LT_WARNING, "Call-now request dropped: the call-in queue is full");
}

void SCPExecutor::Shutdown() {
  Lock guard(mutex);
  Log(Logger::LT_INFO, "SCPExecutor starting to shut down");
  if (!thread.joinable())
    return;
  std::thread running = std::move(thread);
  queue.WriteExpand(QueueEntry(QueueEntry::SHUT_DOWN)); // never waits on a full queue
  // The call-in thread may wait inside the link's own connect or disconnect, which reads no
  // entry of ours (a daemon that never reports the link): ending the link ends that wait and
  // stops the daemon within its bounded stop.
  const boost::shared_ptr<Dialhost> link = host;
  guard.unlock();
  if (link)
    link->Shutdown();
  running.join();
}

void SCPExecutor::Put(const QueueEntry &entry) {
  queue.Write(entry, true);
}

SCPExecutor::QueueEntry SCPExecutor::Take() {
  return queue.Read();
}

// Slots of other threads.

void SCPExecutor::DialhostCallback(Dialhost &dialhost, Dialhost::ConnectionStatus status) {
  QueueEntry entry(QueueEntry::CONNECTION_STATE_CHANGED);
  entry.connectionStatus = status;
  // Never waits: the call-in thread may itself be waiting for the link's thread, which runs
  // this slot, while call-now requests fill the queue.
  queue.WriteExpand(entry);
  statusSignal(dialhost, status);
}

void SCPExecutor::FeedLines(const ByteArray &bytes) {
  std::vector<std::string> finished;
  lines->Feed(bytes, finished);
  for (const std::string &line : finished)
    LineHandler(line);
}

void SCPExecutor::LineHandler(const std::string &line) {
  QueueEntry entry(copyVerb ? QueueEntry::SCP_OUTPUT : QueueEntry::USER_OUTPUT);
  entry.line = line;
  Log(Logger::LT_INFO, "Received " + Text(entry.type) + " '" + line + "'");
  Put(entry);
}

void SCPExecutor::APEExitHandler(int waitStatus) {
  // A last line without its end is still a line of the verb's output.
  if (lastOutputByte != '\n' && lastOutputByte != '\r') {
    const char end = '\n';
    FeedLines(ByteArray(&end, 1));
  }
  QueueEntry entry(copyVerb ? QueueEntry::SCP_EXITED : QueueEntry::USER_PROGRAM_EXITED);
  const bool exited = WIFEXITED(waitStatus);
  const bool signaled = WIFSIGNALED(waitStatus);
  entry.exitStatus = exited ? WEXITSTATUS(waitStatus) : 1;
  Log(Logger::LT_INFO, Text(entry.type) + " exited=" + (exited ? "1" : "0") +
                           " exitStatus=" + std::to_string(entry.exitStatus) +
                           " signaled=" + (signaled ? "1" : "0"));
  Put(entry);
}

// The call-in thread.

void SCPExecutor::Cycle() {
  Log(Logger::LT_NOTICE, "SCPExecutor background thread starting");
  const double started = UpTime();
  try {
    for (bool first = true;; first = false) {
      DropHost();
      // The system settles before the first call-in; a call-now does not cut that short.
      while (first && UpTime() - started < 10) {
        try {
          Delay(static_cast<float>(10 - (UpTime() - started)), "startup settling");
        } catch (const AbortDelay &) {
        }
      }
      CallIn(first);
    }
  } catch (const ShutdownRequested &e) {
    Log(Logger::LT_NOTICE, std::string("SCPExecutor thread received shutdown request and will "
                                       "now exit (") +
                               e.what() + ")");
  }
  DropHost();
  Log(Logger::LT_NOTICE, "SCPExecutor thread exiting");
}

void SCPExecutor::DropHost() {
  hostConnection.reset();
  boost::shared_ptr<Dialhost> dropped;
  Lock guard(mutex);
  dropped.swap(host);
  guard.unlock(); // the link ends outside the lock, which Shutdown takes
}

void SCPExecutor::CallIn(bool /*first*/) {
  try {
    Connect();
    if (RunSCPVerb() && RunVerifyVerb())
      RunUserCommand();
  } catch (const ShutdownRequested &) {
    throw;
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, "SCPExecutor thread caught " + TypeName(e) + " '" + e.what() + "'");
  }
  try {
    Disconnect();
  } catch (const ShutdownRequested &) {
    throw;
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, "SCPExecutor thread caught " + TypeName(e) + " '" + e.what() + "'");
  }
  try {
    const float interval = GetNextCallInterval();
    if (!(interval > 0))
      for (;;)
        Delay(3600, "call-in interval (indefinite)");
    Delay(interval, "call-in interval");
  } catch (const AbortDelay &) {
    Log(Logger::LT_NOTICE, "Aborted call-in interval wait");
  } catch (const ShutdownRequested &) {
    throw;
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, "SCPExecutor thread caught " + TypeName(e) + " '" + e.what() + "'");
  }
}

void SCPExecutor::Connect() {
  Log(Logger::LT_INFO, "SCPExecutor starting to connect");
  if (!host) {
    const auto created = boost::make_shared<Dialhost>(settings.GetDialhostSettings(), logger);
    hostConnection =
        created->Subscribe([this](Dialhost &dialhost, Dialhost::ConnectionStatus status) {
          DialhostCallback(dialhost, status);
        });
    const Lock guard(mutex); // Shutdown reads it from another thread
    host = created;
  }
  if (host->GetConnectionStatus() == Dialhost::CONNECTED)
    return;
  host->Connect();
  for (;;) {
    const QueueEntry entry = Take();
    if (entry.type == QueueEntry::CONNECTION_STATE_CHANGED) {
      if (entry.connectionStatus != Dialhost::CONNECTED)
        continue;
      SaveNumber(settings.GetModemSerialNumberFilename(), host->GetModemSerialNumber(),
                 "Saving modem serial number '", "' while saving modem serial number to file");
      SaveNumber(settings.GetModemSimCardFilename(), host->GetModemSimCardNumber(),
                 "Saving modem SIM card number '", "' while saving SIM card number to file");
      return;
    }
    if (entry.type == QueueEntry::SHUT_DOWN)
      throw ShutdownRequested("Shut down detected while awaiting connect");
    Log(Logger::LT_INFO,
        "Unhandled message type " + Text(entry.type) + " while awaiting connect (ignored)");
  }
}

void SCPExecutor::SaveNumber(const std::string &fileName, const std::string &number,
                             const char *what, const char *where) {
  const std::string file = boost::algorithm::trim_copy(fileName);
  if (file.empty())
    return;
  Log(Logger::LT_INFO, what + number + "' to " + file);
  try {
    // Written beside it and renamed over it: a kill or a full disk leaves the last whole
    // number, never a torn one.
    TarvoFramework::ReplacementFile::Replace(file, number);
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, "Caught exception " + TypeName(e) + " '" + e.what() + where);
  }
}

SCPExecutor::VerbResult SCPExecutor::RunVerb(const std::string &verb, bool copyStep,
                                             const char *during) {
  copyVerb = copyStep;
  lines->Reset();
  lastOutputByte = '\n';
  AsynchronousProcessExecutor executor(logger, 15, true, 9, 500, true, 1024);
  // Declared after the executor, so they are dropped before it kills what still runs.
  const auto exitConnection = executor.SubscribeExitSignal(
      [this](AsynchronousProcessExecutor &, int status) { APEExitHandler(status); });
  const auto outputConnection = executor.SubscribeReportSignal(
      [this](AsynchronousProcessExecutor &, const ByteArray &bytes, bool) {
        if (!bytes.empty())
          lastOutputByte = static_cast<char>(bytes.back());
        FeedLines(bytes);
      });
  executor.RunAsynch(verb, true, true);

  const QueueEntry::Type exitType =
      copyStep ? QueueEntry::SCP_EXITED : QueueEntry::USER_PROGRAM_EXITED;
  VerbResult result;
  for (;;) {
    const QueueEntry entry = Take();
    if (entry.type == QueueEntry::CONNECTION_STATE_CHANGED) {
      // The link went down under the verb: it cannot do its work.
      if (entry.connectionStatus == Dialhost::DISCONNECTED && !result.killed) {
        executor.Kill();
        result.killed = true;
      }
    } else if (entry.type == QueueEntry::SHUT_DOWN) {
      throw ShutdownRequested(std::string("Shut down detected while ") + during);
    } else if (entry.type == exitType) {
      result.exitStatus = entry.exitStatus;
      return result;
    } else if (copyStep && entry.type == QueueEntry::SCP_OUTPUT) {
      if (entry.line.find("No such file or directory") != std::string::npos)
        result.noSuchFile = true;
    } else {
      Log(Logger::LT_INFO,
          "Unhandled message type " + Text(entry.type) + " while " + during + " (ignored)");
    }
  }
}

bool SCPExecutor::RunSCPVerb() {
  Log(Logger::LT_INFO, "SCPExecutor running SCP verb '" + settings.GetSCPVerb() + "'");
  const VerbResult result = RunVerb(settings.GetSCPVerb(), true, "running SCP verb");
  return result.exitStatus == 0 && !result.noSuchFile && !result.killed;
}

bool SCPExecutor::RunVerifyVerb() {
  const std::string verb = boost::algorithm::trim_copy(settings.GetVerifyVerb());
  if (verb.empty())
    return true;
  Log(Logger::LT_INFO, "SCPExecutor running verify verb '" + verb + "'");
  const VerbResult result = RunVerb(verb, false, "running verify verb");
  if (result.exitStatus == 0 && !result.killed)
    return true;
  Log(Logger::LT_WARNING, "Verify verb failed with exit status " +
                              std::to_string(result.exitStatus) + "; user command skipped");
  return false;
}

void SCPExecutor::RunUserCommand() {
  Log(Logger::LT_INFO, "SCPExecutor running user command '" + settings.GetRunVerb() + "'");
  RunVerb(settings.GetRunVerb(), false, "running user command");
}

void SCPExecutor::Disconnect() {
  Log(Logger::LT_INFO, "SCPExecutor starting to disconnect");
  if (host && host->GetConnectionStatus() != Dialhost::DISCONNECTED) {
    host->Disconnect();
    for (;;) {
      const QueueEntry entry = Take();
      if (entry.type == QueueEntry::CONNECTION_STATE_CHANGED) {
        if (entry.connectionStatus == Dialhost::DISCONNECTED)
          break;
        continue;
      }
      if (entry.type == QueueEntry::SHUT_DOWN)
        throw ShutdownRequested("Shut down detected while awaiting disconnect");
      Log(Logger::LT_INFO,
          "Unhandled message type " + Text(entry.type) + " while awaiting disconnect (ignored)");
    }
  }
  DropHost();
}

bool SCPExecutor::RunIntervalVerb(const std::string &verb, std::string &output) {
  const float limit = settings.GetNextCallIntervalVerbTimeLimit();
  TarvoFramework::ProcessRunner::Options options;
  options.bound = std::chrono::milliseconds(static_cast<long>(std::ceil(limit * 1000.0f)));
  options.captureOutput = true;
  options.mergeStandardError = false;
  TarvoFramework::ProcessRunner::Result result =
      TarvoFramework::ProcessRunner().RunShell(verb, options);
  switch (result.ending) {
  case TarvoFramework::ProcessRunner::Ending::NotStarted:
    Log(Logger::LT_ERROR, "popen() failed for next call interval verb: " + result.failure);
    return false;
  case TarvoFramework::ProcessRunner::Ending::TimedOut:
    Log(Logger::LT_ERROR, "Next call interval verb did not end within " + Text(limit) +
                              " seconds (nextCallIntervalVerbTimeLimit); killing it");
    return false;
  case TarvoFramework::ProcessRunner::Ending::Stopped:
    Log(Logger::LT_INFO, "Next call interval verb " + result.Describe());
    return false;
  default:
    break;
  }
  output = std::move(result.output);
  return true;
}

float SCPExecutor::GetNextCallInterval() {
  float seconds = settings.GetCallInterval();
  const std::string verb = boost::algorithm::trim_copy(settings.GetNextCallIntervalVerb());
  if (!verb.empty()) {
    Log(Logger::LT_INFO, "Executing next call interval verb '" + verb + "'");
    std::string output;
    if (RunIntervalVerb(verb, output)) {
      boost::algorithm::trim(output);
      if (output.empty()) {
        Log(Logger::LT_INFO, "Next call interval verb returned blank");
      } else {
        try {
          const float answer = boost::lexical_cast<float>(output);
          // An answer above 0 is held to the bounds of the configured interval.
          if (answer > 0)
            MustBeInRange(answer, 10.0f, 2678400.0f, "Call-in interval (", ")", true);
          seconds = answer;
        } catch (const std::invalid_argument &e) {
          Log(Logger::LT_ERROR, e.what());
        } catch (const std::exception &e) {
          Log(Logger::LT_ERROR, "Caught " + TypeName(e) + " '" + e.what() +
                                    "' while converting next call interval content (" + output +
                                    ") to float");
        }
      }
    }
  }
  Log(Logger::LT_INFO, "Next call interval is " + Text(seconds) + " seconds");
  return seconds;
}

void SCPExecutor::Delay(float seconds, const std::string &purpose) {
  Log(Logger::LT_INFO, "SCPExecutor delaying " + Text(seconds) + " seconds for " + purpose);
  // A call interval may be hours long: the stop ends it as the owner's message does.
  const TarvoFramework::StopWait &stop = TarvoFramework::StopWait::Process();
  const auto until = TarvoFramework::StopWait::Clock::now() +
                     std::chrono::duration_cast<TarvoFramework::StopWait::Clock::duration>(
                         std::chrono::duration<double>(seconds > 0 ? seconds : 0));
  for (;;) {
    QueueEntry entry;
    if (!queue.ReadTest(entry, stop, until)) {
      if (stop.Requested())
        throw ShutdownRequested("SCPExecutor ended its delay for " + purpose + " at the stop");
      return;
    }
    if (entry.type == QueueEntry::ABORT_DELAY)
      throw AbortDelay("Aborting Delay since ABORT_DELAY message was received");
    if (entry.type == QueueEntry::SHUT_DOWN)
      throw ShutdownRequested("SCPExecutor detected object shutdown while delaying for " + purpose);
    Log(Logger::LT_INFO,
        "Unhandled message type " + Text(entry.type) + " while delaying for " + purpose);
  }
}

} // namespace DialhostLib
} // namespace Brinewright
