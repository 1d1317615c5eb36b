#pragma once

#include "TarvoFramework/serial/ISerialPort.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/thread/mutex.hpp>

#include <chrono>
#include <string>

namespace Brinewright {
namespace TarvoFramework {

class Logger;

// What a port's reader does when its line hangs up (the device was unplugged,
// lost power or its far end closed): log the episode once, naming the port,
// reopen the port's path with a growing but bounded pause between attempts,
// and log once more when the line serves again. One per port, used by the
// thread that reads it; the fault is read by any thread (a command that must
// answer with the reason).
class SerialLineRecovery {
public:
  // First pause after a hang-up, and the longest one: a device that comes
  // back is served again within this time, and a line that stays away costs
  // one open attempt per MaxPause.
  static const boost::posix_time::time_duration FirstPause;
  static const boost::posix_time::time_duration MaxPause;

  SerialLineRecovery(ISerialPort &port, Logger *logger);

  // Whether a read's outcome is a hang-up: readable but no bytes, or an
  // input/output error.
  static bool IsHangUp(const std::exception &failure);

  // The reader saw the line hang up. Starts an episode (logged) unless one
  // is running; returns whether it started one.
  bool HungUp(const std::string &reason);
  // How long the reader should wait before it calls Reopen; zero when due.
  boost::posix_time::time_duration UntilNextAttempt() const;
  // Tries to reopen the port's path; true when a line is in place again (it
  // serves once a read passes without hanging up). Each failure doubles the
  // pause up to MaxPause.
  bool Reopen();
  // A read passed without a hang-up: ends a running episode (logged).
  // Returns whether it ended one.
  bool Served();

  // Empty while the line serves; else why not, naming the port.
  std::string Fault() const;
  bool InEpisode() const;
  // Reopenings tried in the present or last episode.
  unsigned Attempts() const;

private:
  typedef std::chrono::steady_clock Clock;

  void Log(bool error, const std::string &text) const;

  ISerialPort &port;
  Logger *logger;
  mutable boost::mutex mutex;
  std::string fault;
  boost::posix_time::time_duration pause = FirstPause;
  Clock::time_point nextAttempt;
  unsigned attempts = 0;
};

} // namespace TarvoFramework
} // namespace Brinewright
