#pragma once

#include <stdexcept>
#include <string>

namespace Brinewright {
namespace Nereon {
namespace Exceptions {

// The failure kinds a command records; the controller raises the matching
// exception to the caller that waits for the command.
enum ExceptionTypes {
  None = 0,
  AbortedType = 1,
  CommFailureType = 2,
  NotReadyType = 3,
  UnavailableInPowerOffStateType = 4
};

#define NEREON_EXCEPTION(Name)                                                                     \
  class Name : public std::runtime_error {                                                         \
  public:                                                                                          \
    explicit Name(const std::string &message) : std::runtime_error(message) {}                     \
  }

NEREON_EXCEPTION(Aborted);
NEREON_EXCEPTION(CommFailure);
NEREON_EXCEPTION(NotReady);
NEREON_EXCEPTION(UnavailableInPowerOffState);
NEREON_EXCEPTION(TimedOut);
NEREON_EXCEPTION(ParamError);
NEREON_EXCEPTION(ConfigError);

#undef NEREON_EXCEPTION

// Raises the exception of a recorded failure kind; nothing for None or an
// unknown kind.
inline void ThrowRecorded(int kind, const std::string &message) {
  switch (kind) {
  case AbortedType:
    throw Aborted(message);
  case CommFailureType:
    throw CommFailure(message);
  case NotReadyType:
    throw NotReady(message);
  case UnavailableInPowerOffStateType:
    throw UnavailableInPowerOffState(message);
  default:
    return;
  }
}

// Appended to a command text or a file name.
const char *const timedOutError = " timed out without a correct response";
const char *const unknownError = " unknown error";
const char *const unknownCommand = " unknown command";
const char *const paramError = " has wrong command parameter";
const char *const fileOpenError = " failed to open";
const char *const fileWriteError = " failed to write";
const char *const fileCreateError = " failed to create";

} // namespace Exceptions
} // namespace Nereon
} // namespace Brinewright
