#pragma once

#include <cstdlib>

namespace Brinewright {
namespace Fuzzing {

// A broken property ends the run, so that libFuzzer keeps the input that broke it.
inline void Require(bool condition) {
  if (!condition)
    std::abort();
}

} // namespace Fuzzing
} // namespace Brinewright
