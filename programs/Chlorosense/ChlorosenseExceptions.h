#pragma once

#include <stdexcept>
#include <string>

namespace Brinewright {
namespace Chlorosense {
namespace Exceptions {

// The driver's own failure classes. Its commands report failures through the
// controller template's failure numbers instead; these stay for callers that
// name them.
#define CHLOROSENSE_EXCEPTION(Name)                                                                \
  class Name : public std::runtime_error {                                                         \
  public:                                                                                          \
    explicit Name(const std::string &message) : std::runtime_error(message) {}                     \
  };
CHLOROSENSE_EXCEPTION(Aborted)
CHLOROSENSE_EXCEPTION(CommFailure)
CHLOROSENSE_EXCEPTION(NotReady)
CHLOROSENSE_EXCEPTION(UnavailableInPowerOffState)
CHLOROSENSE_EXCEPTION(TimedOut)
CHLOROSENSE_EXCEPTION(UnknownCommand)
CHLOROSENSE_EXCEPTION(ParamError)
CHLOROSENSE_EXCEPTION(FileError)
CHLOROSENSE_EXCEPTION(ConfigError)
CHLOROSENSE_EXCEPTION(PowerFailure)
CHLOROSENSE_EXCEPTION(ExeFailure)
#undef CHLOROSENSE_EXCEPTION

// Message texts; each follows a name, hence the leading blank.
extern const char *const timedOutError;
extern const char *const unknownError;
extern const char *const unknownCommand;
extern const char *const paramError;
extern const char *const fileOpenError;
extern const char *const fileWriteError;
extern const char *const fileCreateError;

} // namespace Exceptions
} // namespace Chlorosense
} // namespace Brinewright
