#pragma once

#include <boost/core/demangle.hpp>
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
    return boost::core::demangle(typeid(e).name()) + " '" + e.what() + "'";
  } catch (...) {
    return "an exception of unknown type";
  }
}

} // namespace PelmMonitor
} // namespace Brinewright
