#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace Brinewright {
namespace Tidings {

// The failures of controllers and commands. A command stores a failure as a
// number and a text, so that it can be raised again on the thread that waits
// for the command.
struct SensorControllerExceptions {
  class Aborted : public std::runtime_error {
  public:
    explicit Aborted(const std::string &message) : std::runtime_error(message) {}
  };
  class CommFailure : public std::runtime_error {
  public:
    explicit CommFailure(const std::string &message) : std::runtime_error(message) {}
  };
  class NotReady : public std::runtime_error {
  public:
    explicit NotReady(const std::string &message) : std::runtime_error(message) {}
  };
  // Not a failure: the command was queued and its result follows as an event.
  class ReturnsAsynchronously : public std::runtime_error {
  public:
    explicit ReturnsAsynchronously(const std::string &message) : std::runtime_error(message) {}
  };
  class UnavailableInPowerOffState : public std::runtime_error {
  public:
    explicit UnavailableInPowerOffState(const std::string &message) : std::runtime_error(message) {}
  };

  // The stored form of a failure.
  enum Number {
    NoException = 0,
    AbortedNumber = 1,
    CommFailureNumber = 2,
    InvalidArgumentNumber = 3,
    LogicErrorNumber = 4,
    NotReadyNumber = 5,
    UnavailableInPowerOffStateNumber = 6,
    ReturnsAsynchronouslyNumber = 7,
    RuntimeErrorNumber = 8,
    OtherExceptionNumber = -1
  };

  // The exact classes above (and std::invalid_argument) have their own
  // numbers; other runtime errors are 8, other logic errors 4, the rest -1.
  static int ExceptionToNumber(const std::exception &e);
  // Raises the exception the number stands for with the message; 0 raises
  // nothing, and a number without a class of its own raises
  // std::runtime_error, so that no stored failure is lost.
  static void ThrowException(int number, const std::string &message);
  static void ThrowException(int number, const std::string &text, const std::string &message);
};

} // namespace Tidings
} // namespace Brinewright
