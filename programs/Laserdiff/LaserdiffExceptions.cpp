/*
 * Turns a caught exception into the small number a command can store, and that number back into a
 * thrown exception of the driver's own class. A table keyed by run-time type serves the first
 * direction and a switch the second. Several types share a number, so a round trip can change the
 * class: a std::invalid_argument goes in as 7 and comes out as Exceptions::ParamError. A new
 * failure class needs an entry in both places.
 */
#include "LaserdiffExceptions.h"

#include <typeindex>
#include <typeinfo>
#include <unordered_map>

namespace Brinewright {
namespace Laserdiff {

namespace {

typedef LaserdiffExceptionPolicy Policy;
typedef Tidings::SensorControllerExceptions Template;

// The table is a local static, built on the first call, so code that runs during static
// initialisation can use it too, and concurrent first calls build it once.
const std::unordered_map<std::type_index, int> &Numbers() {
  static const std::unordered_map<std::type_index, int> numbers = {
      {typeid(Exceptions::Aborted), Policy::AbortedNumber},
      {typeid(Exceptions::CommFailure), Policy::CommFailureNumber},
      {typeid(Exceptions::NotReady), Policy::NotReadyNumber},
      {typeid(Exceptions::UnavailableNotOn), Policy::UnavailableNotOnNumber},
      {typeid(Exceptions::TimedOut), Policy::TimedOutNumber},
      {typeid(Exceptions::Unknown), Policy::UnknownNumber},
      {typeid(Exceptions::ParamError), Policy::ParamErrorNumber},
      {typeid(Exceptions::FileError), Policy::FileErrorNumber},
      {typeid(Exceptions::ConfigError), Policy::ConfigErrorNumber},
      {typeid(Exceptions::PowerFailure), Policy::PowerFailureNumber},
      {typeid(Exceptions::ExeFailure), Policy::ExeFailureNumber},
      {typeid(Exceptions::NoResponse), Policy::NoResponseNumber},
      {typeid(Template::Aborted), Policy::AbortedNumber},
      {typeid(Template::CommFailure), Policy::CommFailureNumber},
      {typeid(Template::NotReady), Policy::NotReadyNumber},
      {typeid(std::invalid_argument), Policy::ParamErrorNumber}};
  return numbers;
}

} // namespace

int LaserdiffExceptionPolicy::ExceptionToNumber(const std::exception &e) {
  // typeid on the reference gives the dynamic type, and the lookup does not follow base classes: a
  // plain std::runtime_error, or a class derived from a listed one, yields 6.
  const auto found = Numbers().find(typeid(e));
  return found == Numbers().end() ? UnknownNumber : found->second;
}

void LaserdiffExceptionPolicy::ThrowException(int number, const std::string &message) {
  switch (number) {
  case NoException:
    return;
  case AbortedNumber:
    throw Exceptions::Aborted(message);
  case CommFailureNumber:
    throw Exceptions::CommFailure(message);
  case NotReadyNumber:
    throw Exceptions::NotReady(message);
  case UnavailableNotOnNumber:
    throw Exceptions::UnavailableNotOn(message);
  case TimedOutNumber:
    throw Exceptions::TimedOut(message);
  case UnknownNumber:
    throw Exceptions::Unknown(message);
  case ParamErrorNumber:
    throw Exceptions::ParamError(message);
  case FileErrorNumber:
    throw Exceptions::FileError(message);
  case ConfigErrorNumber:
    throw Exceptions::ConfigError(message);
  case PowerFailureNumber:
    throw Exceptions::PowerFailure(message);
  case ExeFailureNumber:
    throw Exceptions::ExeFailure(message);
  case NoResponseNumber:
    throw Exceptions::NoResponse(message);
  default:
    // A 13 or a -1 ends here; converted again by ExceptionToNumber, the result is 6.
    throw std::runtime_error(message);
  }
}

void LaserdiffExceptionPolicy::ThrowException(int number, const std::string & /*text*/,
                                              const std::string &message) {
  ThrowException(number, message);
}

} // namespace Laserdiff
} // namespace Brinewright
