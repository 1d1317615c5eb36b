#pragma once

#include <exception>
#include <string>

namespace Brinewright::Testing {

// The message of the E that call throws, or "(nothing thrown)"; other exceptions pass on.
template <class E = std::exception, class Call> std::string ThrownText(Call call) {
  try {
    call();
  } catch (const E &e) {
    return e.what();
  }
  return "(nothing thrown)";
}

} // namespace Brinewright::Testing
