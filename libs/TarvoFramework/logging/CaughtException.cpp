/*
 * Turns the exception being handled into text and log lines. The describing functions rethrow it
 * with a bare throw and sort it by type in their handlers; the logging functions finish the line
 * before they take the logger's lock, so the lock covers only the write. A bare throw while no
 * exception is being handled ends the program through std::terminate.
 */
#include "TarvoFramework/logging/CaughtException.h"

#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/values/DecodeCORBAException.h"
#include "TarvoFramework/values/RunTimeTypeName.h"

#include <cstdio>
#include <exception>
#include <typeinfo>

namespace Brinewright {
namespace TarvoFramework {

namespace {

std::string MinorCode(const CORBA::SystemException &e) {
  char code[16];
  // Padded to eight hex digits, so a minor of 0x2a gives "0x0000002a": with the terminating null
  // 11 of the 16 bytes.
  std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(e.minor()));
  std::string text = std::string("minor code ") + code;
  const char *meaning = e.NP_minorString();
  if (meaning && *meaning)
    text += std::string(" (") + meaning + ")";
  return text;
}

const char *const corbaException = "CORBA exception";

} // namespace

CaughtCause DescribeCaughtCause() {
  try {
    // The handler for CORBA::SystemException has to stand before the one for its base
    // CORBA::Exception, which would otherwise take system exceptions as well and lose their minor
    // code.
    throw;
  } catch (const CORBA::SystemException &e) {
    return {std::string("CORBA::") + e._name(), MinorCode(e)};
  } catch (CORBA::Exception &e) {
    return {corbaException, DecodeCORBAException(e)};
  } catch (const std::exception &e) {
    return {RunTimeTypeName(typeid(e)), e.what()};
  } catch (...) {
    return {};
  }
}

std::string DescribeCaughtException() {
  try {
    throw;
  } catch (const CORBA::SystemException &e) {
    return std::string("CORBA::") + e._name() + ", " + MinorCode(e);
  } catch (CORBA::Exception &e) {
    return std::string(corbaException) + " " + DecodeCORBAException(e);
  } catch (const std::exception &e) {
    return RunTimeTypeName(typeid(e)) + ": " + e.what();
  } catch (...) {
    return "an exception of unknown type";
  }
}

std::string PeerGoneCause() {
  try {
    throw;
  } catch (const CORBA::TRANSIENT &e) {
    return e._name();
  } catch (const CORBA::COMM_FAILURE &e) {
    return e._name();
  } catch (const CORBA::OBJECT_NOT_EXIST &e) {
    return e._name();
  } catch (...) {
    return "";
  }
}

void LogCaughtQuoted(Logger &logger, Logger::LogType level, const std::string &prefix,
                     const std::string &unknown) {
  const CaughtCause cause = DescribeCaughtCause();
  // Only an exception of unknown type leaves the type empty, so that is what selects the form
  // without quotes.
  const std::string line = cause.type.empty() ? prefix + " " + unknown
                                              : prefix + " " + cause.type + " '" + cause.text + "'";
  Logger::Locked locked(logger);
  locked->Write(level, line.c_str());
}

void LogCaughtException(Logger &logger, const std::string &where) {
  const std::string line = where + " caught " + DescribeCaughtException();
  Logger::Locked locked(logger);
  locked->Write(Logger::LT_ERROR, line.c_str());
}

} // namespace TarvoFramework
} // namespace Brinewright
