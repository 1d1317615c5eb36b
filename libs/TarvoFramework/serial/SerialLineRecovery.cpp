#include "TarvoFramework/serial/SerialLineRecovery.h"

#include "TarvoFramework/logging/Logger.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cerrno>
#include <iostream>

namespace Brinewright {
namespace TarvoFramework {

const boost::posix_time::time_duration SerialLineRecovery::FirstPause =
    boost::posix_time::millisec(500);
const boost::posix_time::time_duration SerialLineRecovery::MaxPause = boost::posix_time::seconds(4);

namespace {
typedef boost::mutex::scoped_lock Guard;
} // namespace

SerialLineRecovery::SerialLineRecovery(ISerialPort &port, Logger *logger)
    : port(port), logger(logger) {}

bool SerialLineRecovery::IsHangUp(const std::exception &failure) {
  const auto *system = dynamic_cast<const ISerialPort::SystemError *>(&failure);
  return system != nullptr && system->GetErrno() == EIO;
}

void SerialLineRecovery::Log(bool error, const std::string &text) const {
  if (logger == nullptr) {
    std::cerr << text << std::endl;
    return;
  }
  Logger::Locked log(*logger);
  if (error)
    log->errorStream << text << std::endl;
  else
    log->noticeStream << text << std::endl;
}

bool SerialLineRecovery::HungUp(const std::string &reason) {
  std::string text;
  {
    Guard guard(mutex);
    if (!fault.empty())
      return false;
    fault = "the line " + port.GetPortName() + " has hung up (" + reason + ")";
    pause = FirstPause;
    attempts = 0;
    nextAttempt = Clock::now() + std::chrono::microseconds(pause.total_microseconds());
    text = fault + "; reopening it until the device is back";
  }
  Log(true, text);
  return true;
}

boost::posix_time::time_duration SerialLineRecovery::UntilNextAttempt() const {
  Guard guard(mutex);
  const auto left = nextAttempt - Clock::now();
  if (fault.empty() || left <= Clock::duration::zero())
    return boost::posix_time::time_duration(0, 0, 0, 0);
  return boost::posix_time::microseconds(
      std::chrono::duration_cast<std::chrono::microseconds>(left).count());
}

bool SerialLineRecovery::Reopen() {
  bool reopened = false;
  try {
    port.Reopen();
    reopened = true;
  } catch (const std::exception &) {
    // the device is still away
  }
  Guard guard(mutex);
  ++attempts;
  // The pause grows even after an opening that worked: a line that hangs up
  // again at once (a far end that is still closed) must not be reopened in a
  // tight loop.
  pause = std::min(pause * 2, MaxPause);
  nextAttempt = Clock::now() + std::chrono::microseconds(pause.total_microseconds());
  // Failures are not logged: the episode's line says what happened, the line that ends it
  // how many attempts it took.
  return reopened;
}

bool SerialLineRecovery::Served() {
  std::string text;
  {
    Guard guard(mutex);
    if (fault.empty())
      return false;
    fault.clear();
    text = "the line " + port.GetPortName() + " is back after " + std::to_string(attempts) +
           (attempts == 1 ? " reopening" : " reopenings");
  }
  Log(false, text);
  return true;
}

std::string SerialLineRecovery::Fault() const {
  Guard guard(mutex);
  return fault;
}

unsigned SerialLineRecovery::Attempts() const {
  Guard guard(mutex);
  return attempts;
}

bool SerialLineRecovery::InEpisode() const {
  Guard guard(mutex);
  return !fault.empty();
}

} // namespace TarvoFramework
} // namespace Brinewright
