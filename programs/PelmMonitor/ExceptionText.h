#pragma once

#include "TarvoFramework/values/RunTimeTypeName.h"
#include <exception>
#include <string>
#include <typeinfo>

namespace Brinewright {
namespace PelmMonitor {

// "<type> '<what>'" of the exception being handled; call only inside a catch block.
inline std::string DescribeCurrentException() {
  try {
    throw;
  } catch (const std::exception &e) {
    return TarvoFramework::RunTimeTypeName(typeid(e)) + " '" + e.what() + "'";
  } catch (...) {
    return "an exception of unknown type";
  }
}

} // namespace PelmMonitor
} // namespace Brinewright
