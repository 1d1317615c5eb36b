#include "TarvoFramework/process/RunAndLog.h"
#include "TarvoFramework/concurrency/StopWait.h"

#include "TarvoFramework/concurrency/Semaphore.h"
#include "TarvoFramework/process/AsynchronousProcessExecutor.h"

#include <atomic>
#include <csignal>
#include <sys/wait.h>

namespace Brinewright {
namespace TarvoFramework {

namespace {

const unsigned deadlineMs = 10 * 60 * 1000;

} // namespace

bool RunAndLog(Logger &logger, const std::vector<std::string> &command) {
  const auto log = [&logger](Logger::LogType type, const std::string &text) {
    Logger::Locked locked(logger);
    locked->Write(type, text.c_str());
  };
  std::string line;
  for (const std::string &argument : command)
    line += (line.empty() ? "" : " ") + argument;
  log(Logger::LT_DEBUG, "Executing '" + line + "'");

  Semaphore ended(0, false);
  // Written on the executor's thread; atomic, since the semaphore's ordering is not one the
  // thread checker can see.
  std::atomic<int> status{-1};
  AsynchronousProcessExecutor executor(logger, SIGTERM, true, SIGKILL, 0, true, 4096);
  const SignalConnection exit =
      executor.SubscribeExitSignal([&](AsynchronousProcessExecutor &, int waitStatus) {
        status = waitStatus;
        ended.Post();
      });
  try {
    executor.RunAsynch(command, true, true);
  } catch (const std::exception &e) {
    log(Logger::LT_WARNING, "Command '" + line + "' could not be started: " + e.what());
    return false;
  }
  // The stop ends it as the deadline does: the command is killed.
  if (!TarvoFramework::StopWait::Process().AcquireFor(ended,
                                                      std::chrono::milliseconds(deadlineMs))) {
    log(Logger::LT_WARNING,
        "Command '" + line + "' did not end within " + std::to_string(deadlineMs / 1000) + " s");
    return false; // the executor kills it as it goes
  }
  const int raw = status;
  if (raw == -1 || WIFSIGNALED(raw)) {
    log(Logger::LT_WARNING, "Command '" + line + "' terminated abnormally");
    return false;
  }
  if (WEXITSTATUS(raw) != 0) {
    log(Logger::LT_WARNING,
        "Command '" + line + "' exited with status " + std::to_string(WEXITSTATUS(raw)));
    return false;
  }
  log(Logger::LT_DEBUG, "Command '" + line + "' succeeded");
  return true;
}

} // namespace TarvoFramework
} // namespace Brinewright
