#include "Tidings/server/SensorControllerIDLMapping.h"

#include "Tidings/events/EventPropertyValue.h"
#include "Tidings/server/SensorControllerExceptions.h"

#include "Tidings/events/RunTimeTypeName.h"

#include <stdexcept>
#include <vector>

namespace Brinewright {
namespace Tidings {

using TarvoFramework::ThrowCORBAException;
using TarvoFramework::ThrowCORBAException2;

void RaiseControllerExceptionAsIDL(TarvoFramework::Logger &logger) {
  try {
    throw;
  } catch (CORBA::Exception &e) {
    const std::string line =
        "Caught " + TarvoFramework::DecodeCORBAException(e) + " in SendCommand";
    {
      TarvoFramework::Logger::Locked locked(logger);
      locked->Write(TarvoFramework::Logger::LT_ERROR, line.c_str());
    }
    throw;
  } catch (const SensorControllerExceptions::Aborted &e) {
    ThrowCORBAException<Tarvo::NotReady>(e.what());
  } catch (const SensorControllerExceptions::CommFailure &e) {
    ThrowCORBAException<Tarvo::CommFailure>(e.what());
  } catch (const SensorControllerExceptions::NotReady &e) {
    ThrowCORBAException<Tarvo::NotReady>(e.what());
  } catch (const SensorControllerExceptions::ReturnsAsynchronously &) {
    ThrowCORBAException<Tarvo::WillCompleteAsynchronously>();
  } catch (const SensorControllerExceptions::UnavailableInPowerOffState &e) {
    ThrowCORBAException<Tarvo::UnavailableInPowerOffState>(e.what());
  } catch (...) {
    RaiseOtherExceptionAsIDL();
  }
}

void RaiseOtherExceptionAsIDL() {
  try {
    throw;
  } catch (const std::invalid_argument &e) {
    ThrowCORBAException2<Tarvo::BadParameter>("command", e.what());
  } catch (const std::exception &e) {
    ThrowCORBAException<Tarvo::NotReady>("Caught exception " + RunTimeTypeName(typeid(e)) + " '" +
                                         e.what() + "'");
  } catch (...) {
    // Nothing to tell about it but that it happened.
    ThrowCORBAException<Tarvo::NotReady>("Caught unknown exception type");
  }
}

const char *CommandText(const CORBA::Any &command, TarvoFramework::Logger &logger) {
  const char *text = nullptr;
  if (!(command >>= text)) {
    const char *message = "Incoming command type is not a string";
    {
      TarvoFramework::Logger::Locked locked(logger);
      locked->Write(TarvoFramework::Logger::LT_ERROR, message);
    }
    ThrowCORBAException2<Tarvo::BadParameter>("command", message);
  }
  return text;
}

CORBA::Any *ControllerResultToAny(const std::string &result,
                                  TarvoFramework::IObjectBroker &broker) {
  EventPropertyValue value(broker);
  value.SetUInt8Vector(std::vector<unsigned char>(result.begin(), result.end()));
  CORBA::Any_var any = new CORBA::Any;
  value.CopyOut(any.inout());
  return any._retn();
}

} // namespace Tidings
} // namespace Brinewright
