#pragma once

#include <cstdint>
#include <string>

namespace Brinewright {
namespace Laserdiff {

// The instrument's state as the controller follows it from what it prints.
enum LaserdiffStatus : std::uint32_t {
  LASERDIFF_UNKNOWN = 0,  // nothing heard yet
  LASERDIFF_OFF = 1,      // unpowered or not answering
  LASERDIFF_ON = 2,       // at its command prompt
  LASERDIFF_SAMPLING = 3, // running a measurement
  LASERDIFF_SLEEPING = 4  // in its low-power sleep
};

// "UNKNOWN", "OFF", "ON", "SAMPLING", "SLEEPING"; the empty text for any other value.
std::string LaserdiffStatusToString(std::uint32_t status);
// OFF, ON, SAMPLING or SLEEPING in any case; every other text, "UNKNOWN" too, gives 0.
std::uint32_t LaserdiffStringToStatus(const std::string &text);

} // namespace Laserdiff
} // namespace Brinewright
