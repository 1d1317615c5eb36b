#pragma once

#include "Tidings/server/SensorControllerBaseCommandID.h"

#include "TarvoFramework/broker/BwtTarvoIObjectBroker.h"
#include "TarvoFramework/broker/BwtTarvoIdl.h"
#include "TarvoFramework/logging/Logger.h"

#include "all.hh"

#include <string>

namespace Brinewright {
namespace Tidings {

// Raises, for the exception being handled, the IDL exception that
// ICommandable::SendCommand reports for it. Call only inside a catch block.
//   CORBA exception            -> the same, after the log line "Caught <decoded> in SendCommand"
//   Aborted, NotReady          -> NotReady with the message
//   CommFailure                -> CommFailure with the message
//   ReturnsAsynchronously      -> WillCompleteAsynchronously
//   UnavailableInPowerOffState -> UnavailableInPowerOffState with the message
//   std::invalid_argument      -> BadParameter, parameter "command", with the message
//   other std::exception       -> NotReady "Caught exception <type> '<message>'"
//   anything else              -> NotReady "Caught unknown exception type"
[[noreturn]] void RaiseControllerExceptionAsIDL(TarvoFramework::Logger &logger);

// The tail of both mappings, for the exception being handled. Call only inside a catch block.
//   std::invalid_argument      -> BadParameter, parameter "command", with the message
//   other std::exception       -> NotReady "Caught exception <type> '<message>'"
//   anything else              -> NotReady "Caught unknown exception type"
[[noreturn]] void RaiseOtherExceptionAsIDL();

// The mapping of a program whose controller has failure classes of its own and never
// completes a command later. Call only inside a catch block.
//   CORBA exception            -> the same, without a log line
//   Aborted, NotReady          -> NotReady with the message
//   CommFailure                -> CommFailure with the message
//   UnavailableInPowerOffState -> UnavailableInPowerOffState with the message
//   anything else              -> as RaiseOtherExceptionAsIDL
template <class Aborted, class CommFailure, class NotReady, class UnavailableInPowerOffState>
[[noreturn]] void RaiseDriverExceptionAsIDL() {
  try {
    throw;
  } catch (CORBA::Exception &) {
    throw;
  } catch (const Aborted &e) {
    TarvoFramework::ThrowCORBAException<Tarvo::NotReady>(e.what());
  } catch (const CommFailure &e) {
    TarvoFramework::ThrowCORBAException<Tarvo::CommFailure>(e.what());
  } catch (const NotReady &e) {
    TarvoFramework::ThrowCORBAException<Tarvo::NotReady>(e.what());
  } catch (const UnavailableInPowerOffState &e) {
    TarvoFramework::ThrowCORBAException<Tarvo::UnavailableInPowerOffState>(e.what());
  } catch (...) {
    RaiseOtherExceptionAsIDL();
  }
}

// The text of a command; for a value that is no string, the log line and BadParameter
// "Incoming command type is not a string", parameter "command".
const char *CommandText(const CORBA::Any &command, TarvoFramework::Logger &logger);

// The result form of the instrument programs: the text's bytes as a
// UINT8_VECTOR property value.
CORBA::Any *ControllerResultToAny(const std::string &result, TarvoFramework::IObjectBroker &broker);

// The body of a driver program's ICommandable::SendCommand: hands the text to
// the controller (which may be null before the program has built it) and
// converts the outcome.
template <class Controller>
void SendCommandToController(Controller *controller, TarvoFramework::IObjectBroker &broker,
                             TarvoFramework::Logger &logger, const CORBA::Any &command,
                             const char *requester, const char *transactionID,
                             CORBA::Any_OUT_arg result) {
  if (!controller)
    TarvoFramework::ThrowCORBAException<Tarvo::NotReady>(
        "The controller object has not been instantiated");
  const char *text = CommandText(command, logger);
  try {
    typename Controller::ParsingContext context(
        *controller, text,
        SensorControllerBaseCommandID(requester ? requester : "",
                                      transactionID ? transactionID : ""));
    result = ControllerResultToAny(controller->SendCommand(context), broker);
  } catch (...) {
    RaiseControllerExceptionAsIDL(logger);
  }
}

} // namespace Tidings
} // namespace Brinewright
