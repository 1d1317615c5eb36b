#include "RuncapProgram.h"

#include "TarvoFramework/logging/StdOutLogger.h"
#include "TarvoFramework/process/ProcessRunner.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/make_shared.hpp>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <stdexcept>
#include <unistd.h>

namespace runcap2 {

using Brinewright::TarvoFramework::AsynchronousProcessExecutor;
using Brinewright::TarvoFramework::ByteArray;
using Brinewright::TarvoFramework::Logger;
using Brinewright::TarvoFramework::ProcessRunner;
using Brinewright::TarvoFramework::StdOutLogger;
using Brinewright::TarvoFramework::StopWait;

namespace {

// The semaphore's wait takes an unsigned 32-bit millisecond count.
constexpr double LongestTimeoutSeconds = UINT32_MAX / 1000.0;

void WriteAll(int fd, const unsigned char *data, size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written <= 0)
      return; // the reader is gone; nothing left to pass the output to
    data += written;
    size -= static_cast<size_t>(written);
  }
}

} // namespace

RuncapProgram::RuncapProgram(int argc, char **argv) : arguments(argv, argv + argc) {}

void RuncapProgram::SetOptions(const std::vector<std::string> &argumentVector) {
  std::vector<std::string> rest(argumentVector);
  if (!rest.empty())
    rest.erase(rest.begin());
  bool signalGiven = false;
  const auto once = [](bool &given, const std::string &option) {
    if (given)
      throw std::invalid_argument(option + " was specified more than once");
    given = true;
  };
  bool debugGiven = false;
  while (!rest.empty()) {
    const std::string &argument = rest.front();
    if (!boost::starts_with(argument, "--"))
      break;
    if (boost::iequals(argument, debugOption)) {
      once(debugGiven, debugOption);
      debug = true;
    } else if (boost::istarts_with(argument, signalOption)) {
      once(signalGiven, signalOption);
      killSignal = boost::lexical_cast<int>(argument.substr(signalOption.size()));
      // 0 kills nothing, and no other number names a signal of this system.
      if (killSignal < 1 || killSignal > SIGRTMAX)
        throw std::invalid_argument("Cannot specify a signal outside 1 to " +
                                    std::to_string(SIGRTMAX));
    } else if (boost::istarts_with(argument, timeoutOption)) {
      once(timeoutGiven, timeoutOption);
      timeoutSeconds = boost::lexical_cast<float>(argument.substr(timeoutOption.size()));
      if (std::isnan(timeoutSeconds))
        throw std::invalid_argument("Cannot specify a timeout that is not a number");
      if (timeoutSeconds < 0)
        throw std::invalid_argument("Cannot specify a negative timeout value");
      // Infinity is no limit at all; a finite limit must fit the semaphore's wait.
      if (!std::isinf(timeoutSeconds) &&
          static_cast<double>(timeoutSeconds) > LongestTimeoutSeconds)
        throw std::invalid_argument("Cannot specify a timeout above " +
                                    std::to_string(static_cast<long>(LongestTimeoutSeconds)) +
                                    " seconds");
    } else {
      throw std::invalid_argument("Unknown option " + argument + "\n");
    }
    rest.erase(rest.begin());
  }
  if (!timeoutGiven)
    throw std::invalid_argument("Missing timeout specification");
  // The executor cannot start an empty argument vector.
  if (rest.empty())
    throw std::invalid_argument("Missing command to run");
  childArguments = rest;
}

unsigned RuncapProgram::WaitMilliseconds() const {
  return static_cast<unsigned>(std::ceil(static_cast<double>(timeoutSeconds) * 1000.0));
}

int RuncapProgram::RunProgram() {
  boost::shared_ptr<Logger> logger;
  if (debug) {
    const std::string name = arguments.empty() ? "---" : arguments.front();
    logger = boost::make_shared<StdOutLogger>(name.c_str(), 1, Logger::LT_DEBUG);
  }
  AsynchronousProcessExecutor executor(logger, killSignal, true, 9, 500, false, 1024);
  const auto exitConnection = executor.SubscribeExitSignal(
      [this](AsynchronousProcessExecutor &e, int code) { OnExit(e, code); });
  const auto reportConnection =
      executor.SubscribeReportSignal([this](AsynchronousProcessExecutor &e, const ByteArray &bytes,
                                            bool fromStdErr) { OnReport(e, bytes, fromStdErr); });
  const StopWait &stop = StopWait::Process();
  if (stop.Requested())
    return 1;
  executor.RunAsynch(childArguments, true, true);
  const bool unlimited = std::isinf(timeoutSeconds);
  const StopWait::Clock::time_point until =
      unlimited ? StopWait::Clock::time_point::max()
                : StopWait::Until(std::chrono::milliseconds(WaitMilliseconds()));
  if (stop.Acquire(exited, until)) {
    const int status = executor.GetResultCode();
    return (status & 0x7f) != 0 ? 1 : (status >> 8) & 0xff;
  }
  if (stop.Requested()) {
    // The stop has sent the kill signal to the command's group, and the executor sends SIGKILL
    // after its grace; the tool ends once the command has (the executor's destructor sends
    // SIGKILL to one still there).
    StopWait().Acquire(exited, StopWait::Until(ProcessRunner::killGrace + std::chrono::seconds(1)));
    return 1;
  }
  executor.Kill(killSignal);
  // The dying child's last output passes meanwhile; a stop cuts the pause short.
  stop.SleepFor(std::chrono::seconds(1));
  return 1;
}

void RuncapProgram::OnReport(AsynchronousProcessExecutor &, const ByteArray &bytes,
                             bool fromStdErr) {
  if (bytes.empty())
    return;
  WriteAll(fromStdErr ? 2 : 1, bytes.data(), bytes.size());
}

void RuncapProgram::OnExit(AsynchronousProcessExecutor &, int) {
  exited.Post();
}

} // namespace runcap2
