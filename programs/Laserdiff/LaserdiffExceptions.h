#pragma once

#include "Tidings/server/SensorControllerExceptions.h"

#include <exception>
#include <stdexcept>
#include <string>

namespace Brinewright {
namespace Laserdiff {

// The driver's failures. A command records a failure as the position of its
// class in this list (1 to 12) and a message; the waiting caller gets it
// raised as that class.
namespace Exceptions {

#define LASERDIFF_EXCEPTION(Name)                                                                  \
  class Name : public std::runtime_error {                                                         \
  public:                                                                                          \
    explicit Name(const std::string &message) : std::runtime_error(message) {}                     \
  }

LASERDIFF_EXCEPTION(Aborted);
LASERDIFF_EXCEPTION(CommFailure);
LASERDIFF_EXCEPTION(NotReady);
LASERDIFF_EXCEPTION(UnavailableNotOn);
LASERDIFF_EXCEPTION(TimedOut);
LASERDIFF_EXCEPTION(Unknown);
LASERDIFF_EXCEPTION(ParamError);
LASERDIFF_EXCEPTION(FileError);
LASERDIFF_EXCEPTION(ConfigError);
LASERDIFF_EXCEPTION(PowerFailure);
LASERDIFF_EXCEPTION(ExeFailure);
LASERDIFF_EXCEPTION(NoResponse);

#undef LASERDIFF_EXCEPTION

} // namespace Exceptions

// The exceptions policy of the sensor-controller template for this driver:
// the numbers a command records are those of the list above. What the
// template raises itself (not initialised, shut down, will complete
// asynchronously) keeps the template's own classes, which the program maps
// to the IDL exceptions.
struct LaserdiffExceptionPolicy {
  typedef Tidings::SensorControllerExceptions::NotReady NotReady;
  typedef Tidings::SensorControllerExceptions::ReturnsAsynchronously ReturnsAsynchronously;

  enum Number {
    NoException = 0,
    AbortedNumber = 1,
    CommFailureNumber = 2,
    NotReadyNumber = 3,
    UnavailableNotOnNumber = 4,
    TimedOutNumber = 5,
    UnknownNumber = 6,
    ParamErrorNumber = 7,
    FileErrorNumber = 8,
    ConfigErrorNumber = 9,
    PowerFailureNumber = 10,
    ExeFailureNumber = 11,
    NoResponseNumber = 12
  };

  // The list's classes by exact type; the template's Aborted, CommFailure and
  // NotReady as their namesakes; std::invalid_argument as a parameter error;
  // anything else as Unknown.
  static int ExceptionToNumber(const std::exception &e);
  // Raises the class of the number with the message; 0 raises nothing, and a
  // number outside the list std::runtime_error, so that no failure is lost.
  static void ThrowException(int number, const std::string &message);
  static void ThrowException(int number, const std::string &text, const std::string &message);
};

} // namespace Laserdiff
} // namespace Brinewright
