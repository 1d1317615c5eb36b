#pragma once

#include "Tidings/events/LocalGPSFix.h"

#include <sys/time.h>

namespace Brinewright {
namespace Nereon {

// The last GPS fix as the data files print it: local calendar time and
// position.
class GPSSample : public Tidings::LocalGPSFix {
public:
  // The time now, no position.
  GPSSample();

  void UpdateDate(const timeval &time);
  void UpdateGPS(const timeval &time, double latitude, double longitude);
};

} // namespace Nereon
} // namespace Brinewright
