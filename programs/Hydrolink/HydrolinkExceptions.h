#pragma once

#include <stdexcept>
#include <string>

namespace Brinewright {
namespace Hydrolink {
namespace Exceptions {

// The failure kinds that the state machine reports with each command completion, by
// number; the command objects turn a number back into the exception of that kind.
enum ExceptionTypes {
  None = 0,
  AbortedType = 1,
  CommFailureType = 2,
  NotReadyType = 3,
  UnavailableInPowerOffStateType = 4
};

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

class UnavailableInPowerOffState : public std::runtime_error {
public:
  explicit UnavailableInPowerOffState(const std::string &message) : std::runtime_error(message) {}
};

} // namespace Exceptions
} // namespace Hydrolink
} // namespace Brinewright
