/*
 * Checks that a target refuses a number sent as a command. Only BadParameter with the exact
 * parameter name and message succeeds; another BadParameter or a normal return is a failure, and
 * other exceptions pass through to the caller.
 */
#include "TarvoTesting/ServantCalls.h"

#include <string>

namespace Brinewright::Testing {

::testing::AssertionResult RefusesNonText(Tarvo::ICommandable_ptr target) {
  CORBA::Any number;
  number <<= CORBA::Long(5);
  CORBA::Any_var ignored;
  try {
    target->SendCommand(number, "", "", ignored.out());
  } catch (const Tarvo::BadParameter &e) {
    if (std::string(e.parameterName.in()) == "command" &&
        std::string(e.message.in()) == "Incoming command type is not a string")
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "BadParameter(\"" << e.parameterName.in() << "\", \"" << e.message.in() << "\")";
  }
  return ::testing::AssertionFailure() << "a number was taken as a command";
}

} // namespace Brinewright::Testing
