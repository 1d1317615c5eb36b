#pragma once

#include "Tidings/events/LocalGPSFix.h"

#include <sys/time.h>

namespace Brinewright {
namespace Swellfix {

// The last system GPS fix as the controller keeps it: the fix time itself, its local
// calendar date and time for the records, and the position.
class GPSSample : public Tidings::LocalGPSFix {
public:
  // The time now (the epoch when the clock cannot be read), no position.
  GPSSample();

  void UpdateDate(const timeval &time);
  void UpdateGPS(const timeval &time, double latitude, double longitude);

  // Seconds since the epoch with the microseconds as fraction.
  double GetSampleTime() const { return fixTime.tv_sec + fixTime.tv_usec / 1000000.0; }
  const timeval &GetGPSTime() const { return fixTime; }

private:
  timeval fixTime{};
};

} // namespace Swellfix
} // namespace Brinewright
