#pragma once

#include "all.hh"

#include <sstream>
#include <string>
#include <typeinfo>

namespace Brinewright {
namespace TarvoFramework {

// Appends the message of an exception that is exactly a T.
template <class T> bool Decode(CORBA::Exception &e, std::ostringstream &out) {
  T *typed = T::_downcast(&e);
  if (!typed || typeid(*typed) != typeid(T))
    return false;
  const char *message = typed->message.in();
  if (message && *message)
    out << " with message='" << message << "'";
  return true;
}

// As Decode, for exceptions with a parameter name and a message.
template <class T> bool Decode2(CORBA::Exception &e, std::ostringstream &out) {
  T *typed = T::_downcast(&e);
  if (!typed || typeid(*typed) != typeid(T))
    return false;
  const char *name = typed->parameterName.in() ? typed->parameterName.in() : "";
  const char *message = typed->message.in() ? typed->message.in() : "";
  if (*name || *message)
    out << " with parameterName='" << name << "' and message='" << message << "'";
  return true;
}

// One line of text for any CORBA exception, for logs and error output.
std::string DecodeCORBAException(CORBA::Exception &e);

} // namespace TarvoFramework
} // namespace Brinewright
