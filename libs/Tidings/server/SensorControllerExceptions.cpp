#include "Tidings/server/SensorControllerExceptions.h"

#include <typeinfo>

namespace Brinewright {
namespace Tidings {

int SensorControllerExceptions::ExceptionToNumber(const std::exception &e) {
  const std::type_info &type = typeid(e);
  if (type == typeid(Aborted))
    return AbortedNumber;
  if (type == typeid(CommFailure))
    return CommFailureNumber;
  if (type == typeid(std::invalid_argument))
    return InvalidArgumentNumber;
  if (type == typeid(NotReady))
    return NotReadyNumber;
  if (type == typeid(UnavailableInPowerOffState))
    return UnavailableInPowerOffStateNumber;
  if (type == typeid(ReturnsAsynchronously))
    return ReturnsAsynchronouslyNumber;
  if (dynamic_cast<const std::runtime_error *>(&e))
    return RuntimeErrorNumber;
  if (dynamic_cast<const std::logic_error *>(&e))
    return LogicErrorNumber;
  return OtherExceptionNumber;
}

void SensorControllerExceptions::ThrowException(int number, const std::string &message) {
  switch (number) {
  case NoException:
    return;
  case AbortedNumber:
    throw Aborted(message);
  case CommFailureNumber:
    throw CommFailure(message);
  case InvalidArgumentNumber:
    throw std::invalid_argument(message);
  case LogicErrorNumber:
    throw std::logic_error(message);
  case NotReadyNumber:
    throw NotReady(message);
  case UnavailableInPowerOffStateNumber:
    throw UnavailableInPowerOffState(message);
  case ReturnsAsynchronouslyNumber:
    throw ReturnsAsynchronously(message);
  default:
    throw std::runtime_error(message);
  }
}

void SensorControllerExceptions::ThrowException(int number, const std::string & /*text*/,
                                                const std::string &message) {
  ThrowException(number, message);
}

} // namespace Tidings
} // namespace Brinewright
