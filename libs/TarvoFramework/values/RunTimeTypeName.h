#pragma once

#include <boost/core/demangle.hpp>

#include <string>
#include <typeinfo>

namespace Brinewright {
namespace TarvoFramework {

// The type's run-time name as a reader writes it in C++ ("std::invalid_argument",
// "Brinewright::Laserdiff::Exceptions::NotReady"), not the compiler's encoded form, and
// without the leading "*" that some encoded names carry.
inline std::string RunTimeTypeName(const std::type_info &type) {
  const char *name = type.name();
  return boost::core::demangle(name[0] == '*' ? name + 1 : name);
}

} // namespace TarvoFramework
} // namespace Brinewright
