#include "Ping.h"

#include "TarvoFramework/concurrency/Semaphore.h"
#include "TarvoFramework/process/AsynchronousProcessExecutor.h"

#include <atomic>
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

Pinger::Pinger(Logger &logger, const TarvoFramework::StopWait &stop)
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
  TarvoFramework::AsynchronousProcessExecutor executor(logger, SIGKILL, true, SIGKILL, 0, true,
                                                       4096);
  TarvoFramework::Semaphore ended(0, false);
  // Written on the executor's thread; atomic, since the semaphore's ordering is not one the
  // thread checker can see.
  std::atomic<int> status{-1};
  auto exit =
      executor.SubscribeExitSignal([&](TarvoFramework::AsynchronousProcessExecutor &, int raw) {
        status = raw;
        ended.Post();
      });
  try {
    executor.RunAsynch(
        std::vector<std::string>{"sudo", "-n", "ping", "-c", "1", "-W", waitSeconds, host}, true,
        true);
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, std::string("Pinger::Ping could not run ping: ") + e.what());
    return -1;
  }
  const double wait = std::strtod(waitSeconds.c_str(), nullptr);
  const unsigned limitMs =
      static_cast<unsigned>(((wait > 0 && wait < 3600 ? wait : 0) + graceSeconds) * 1000);
  const auto waited = [&](std::chrono::milliseconds bound) {
    return stop.AcquireFor(ended, bound);
  };
  if (!waited(std::chrono::milliseconds(limitMs))) {
    if (stop.Requested()) {
      // The executor kills the command as it goes.
      Log(Logger::LT_INFO, "Pinger::Ping: ping of " + host + " given up: stopping");
      return -1;
    }
    Log(Logger::LT_ERROR, "Pinger::Ping: ping of " + host + " outlived its wait and is killed");
    executor.Kill();
    if (!waited(std::chrono::seconds(graceSeconds)))
      return -1;
  }
  return status;
}

void Pinger::Ping(const std::string &host, const std::string &waitSeconds) {
  ByteArray result;
  result.push_back(255);
  const std::string line = "sudo -n ping -c 1 -W " + waitSeconds + " " + host;
  Log(Logger::LT_DEBUG, line);
  const int status = Run(host, waitSeconds);
  Log(Logger::LT_DEBUG, "Pinger::Ping: returned from " + line);
  if (status == -1 || !WIFEXITED(status))
    Log(Logger::LT_ERROR, "Ping " + host + " exited abnormally");
  else if (WEXITSTATUS(status) != 0)
    Log(Logger::LT_ERROR,
        "Ping " + host + " failed with status " + std::to_string(WEXITSTATUS(status)));
  else {
    Log(Logger::LT_DEBUG, "Ping " + host + " successful");
    result[0] = 0;
  }
  boost::unique_lock<TarvoFramework::ILockableConcept> firing(firingLock);
  (*pingResult)(*this, result);
}

} // namespace Shorecomm
} // namespace Brinewright
