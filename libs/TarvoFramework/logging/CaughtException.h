#pragma once

#include "TarvoFramework/logging/Logger.h"

#include <string>
#include <utility>

namespace Brinewright {
namespace TarvoFramework {

// What a boundary logs of the exception being handled, whatever its kind: a CORBA
// system exception by name with its minor code ("CORBA::TRANSIENT, minor code 0x535500c8
// (TRANSIENT_CallTimedout)"), another CORBA exception as DecodeCORBAException renders it,
// a standard exception by its readable type name and message. Call only inside a catch block.
std::string DescribeCaughtException();

// The exception being handled as its type and its text apart, for the lines that quote the
// text: a CORBA system exception gives "CORBA::TRANSIENT" and "minor code 0x535500c8
// (TRANSIENT_CallTimedout)", another CORBA exception "CORBA exception" and what
// DecodeCORBAException renders, a standard exception its readable type name and message, and
// an exception of unknown type an empty type and text. Call only inside a catch block.
struct CaughtCause {
  std::string type;
  std::string text;
};
CaughtCause DescribeCaughtCause();

// "TRANSIENT", "COMM_FAILURE" or "OBJECT_NOT_EXIST" when the exception being handled says
// that the peer called is gone (no process listens, the connection broke, the object is no
// more), else empty: what a program stopping after its peer meets. Call only inside a catch
// block.
std::string PeerGoneCause();

// Writes "<prefix> <type> '<text>'" at the given level, an exception of unknown type as
// "<prefix> <unknown>": the form of the boundaries whose lines peers and stored logs read.
// Call only inside a catch block.
void LogCaughtQuoted(Logger &logger, Logger::LogType level, const std::string &prefix,
                     const std::string &unknown = "an exception of unknown type");

// Writes "<where> caught <description>" at error level: the one log line of a boundary
// (thread body, signal slot, timer, servant) that goes on after a failure. Call only inside
// a catch block.
void LogCaughtException(Logger &logger, const std::string &where);

// Runs work; any exception it lets out is logged as LogCaughtException does and goes no
// further. Returns whether the work ended normally.
template <class Work>
bool RunLoggingFailures(Logger &logger, const std::string &where, Work &&work) {
  try {
    work();
    return true;
  } catch (...) {
    LogCaughtException(logger, where);
    return false;
  }
}

// A boost::signals2 combiner for signals fired on a thread that must go on (a listener, a
// worker): every slot is called even when an earlier one throws, and each failure is logged
// as "<where>: a slot" caught ... (to nowhere without a logger).
class LoggingSlotDelivery {
public:
  typedef void result_type;
  explicit LoggingSlotDelivery(Logger *logger = nullptr, std::string where = "signal")
      : logger(logger), where(std::move(where)) {}
  template <class Iterator> void operator()(Iterator first, Iterator last) const {
    for (; first != last; ++first) {
      try {
        *first;
      } catch (...) {
        if (logger)
          LogCaughtException(*logger, where + ": a slot");
      }
    }
  }

private:
  Logger *logger;
  std::string where;
};

} // namespace TarvoFramework
} // namespace Brinewright
