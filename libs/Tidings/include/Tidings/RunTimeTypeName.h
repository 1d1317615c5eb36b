#pragma once

#include <string>
#include <typeinfo>

namespace Brinewright {
namespace Tidings {

// The type's run-time name as the error texts show it, without the leading "*"
// that some names carry.
inline std::string RunTimeTypeName(const std::type_info &type) {
  const char *name = type.name();
  return name[0] == '*' ? name + 1 : name;
}

} // namespace Tidings
} // namespace Brinewright
