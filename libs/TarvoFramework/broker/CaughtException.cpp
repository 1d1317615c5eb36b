/*
 * Turns the exception being handled into one line of text and writes it to a logger as an error.
 * LogCaughtException gets its text from DescribeCaughtException, which rethrows the current
 * exception to sort it by type.
 */
#include "TarvoFramework/CaughtException.h"

#include "TarvoFramework/BwtTarvoIdl.h"
#include "TarvoFramework/Logger.h"
#include "TarvoFramework/RunTimeTypeName.h"

#include <cstdio>
#include <exception>
#include <typeinfo>

namespace Brinewright {
namespace TarvoFramework {

namespace {

std::string DescribeSystemException(const CORBA::SystemException &e) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(e.minor()));
  std::string text = std::string("CORBA::") + e._name() + ", minor code " + code;
  const char *meaning = e.NP_minorString();
  if (meaning && *meaning)
    text += std::string(" (") + meaning + ")";
  return text;
}

} // namespace

// Call only from inside a catch handler: with no exception in flight, the bare throw ends the
// process through std::terminate. SystemException is caught ahead of its base CORBA::Exception,
// which would otherwise take it and lose the minor code.
std::string DescribeCaughtException() {
  try {
    throw;
  } catch (const CORBA::SystemException &e) {
    return DescribeSystemException(e);
  } catch (CORBA::Exception &e) {
    return "CORBA exception " + DecodeCORBAException(e);
  } catch (const std::exception &e) {
    return RunTimeTypeName(typeid(e)) + ": " + e.what();
  } catch (...) {
    return "an exception of unknown type";
  }
}

void LogCaughtException(Logger &logger, const std::string &where) {
  const std::string line = where + " caught " + DescribeCaughtException();
  Logger::Locked locked(logger);
  locked->Write(Logger::LT_ERROR, line.c_str());
}

} // namespace TarvoFramework
} // namespace Brinewright
