/*
 * Runs the system's ping as a child process and turns its outcome into one result byte for the
 * subscribers. Ping calls Run, which bounds the child's life, then decodes the wait status and
 * fires the signal on the calling thread, so the slots run before Ping returns.
 */
#include "Ping.h"

#include "TarvoFramework/process/ProcessRunner.h"

#include <boost/make_shared.hpp>
#include <boost/thread/lock_types.hpp>
#include <chrono>

#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <vector>

namespace Brinewright {
namespace Shorecomm {

using TarvoFramework::ByteArray;
using TarvoFramework::Logger;
using TarvoFramework::ProcessRunner;

Pinger::Pinger(Logger &logger, TarvoFramework::StopWait &stop)
    : pingResult(boost::make_shared<PingResultSignal>()), logger(logger), stop(stop) {}

TarvoFramework::SignalConnection
Pinger::SubscribeToPingResult(const PingResultSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(*pingResult, slot);
}

void Pinger::Log(Logger::LogType type, const std::string &text) {
  Logger::Locked locked(logger);
  locked->Write(type, text.c_str());
}

int Pinger::Run(const std::string &host, const std::string &waitSeconds) {
  const double wait = std::strtod(waitSeconds.c_str(), nullptr);
  ProcessRunner::Options options;
  // Text that is no number, or a wait of 0 or less or of 3600 seconds and more, counts as 0 here,
  // which keeps the bound finite: "2.5" gives 12500 ms, "abc" and "7200" give 10000 ms.
  options.bound = std::chrono::milliseconds(
      static_cast<long>(((wait > 0 && wait < 3600 ? wait : 0) + graceSeconds) * 1000));
  options.captureOutput = true; // ping's report is not the program's
  options.outputLimit = 0;
  const ProcessRunner::Result result =
      ProcessRunner(stop).Run({"sudo", "-n", "ping", "-c", "1", "-W", waitSeconds, host}, options);
  switch (result.ending) {
  case ProcessRunner::Ending::NotStarted:
    Log(Logger::LT_ERROR, "Pinger::Ping could not run ping: " + result.failure);
    return -1;
  case ProcessRunner::Ending::Stopped:
    Log(Logger::LT_INFO, "Pinger::Ping: ping of " + host + " given up: stopping");
    return -1;
  case ProcessRunner::Ending::TimedOut:
    Log(Logger::LT_ERROR, "Pinger::Ping: ping of " + host + " outlived its wait and is killed");
    return -1;
  default:
    return result.waitStatus;
  }
}

void Pinger::Ping(const std::string &host, const std::string &waitSeconds) {
  ByteArray result;
  // Starts as failed, so that only a normal exit with status 0 changes what is reported.
  result.push_back(255);
  const std::string line = "sudo -n ping -c 1 -W " + waitSeconds + " " + host;
  Log(Logger::LT_DEBUG, line);
  const int status = Run(host, waitSeconds);
  Log(Logger::LT_DEBUG, "Pinger::Ping: returned from " + line);
  // Run's -1 is not a wait status, so it is tested before the macros take the value apart.
  if (status == -1 || !WIFEXITED(status))
    Log(Logger::LT_ERROR, "Ping " + host + " exited abnormally");
  else if (WEXITSTATUS(status) != 0)
    Log(Logger::LT_ERROR,
        "Ping " + host + " failed with status " + std::to_string(WEXITSTATUS(status)));
  else {
    Log(Logger::LT_DEBUG, "Ping " + host + " successful");
    result[0] = 0;
  }
  // Pings from several threads fire one after another; the command itself runs outside this lock
  // and may overlap.
  boost::unique_lock<TarvoFramework::ILockableConcept> firing(firingLock);
  (*pingResult)(*this, result);
}

} // namespace Shorecomm
} // namespace Brinewright
