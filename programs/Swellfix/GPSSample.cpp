#include "GPSSample.h"

namespace Brinewright {
namespace Swellfix {

GPSSample::GPSSample() {
  UpdateDate(ClockNow());
}

void GPSSample::UpdateDate(const timeval &time) {
  fixTime = time;
  SetCalendarTime(time.tv_sec);
}

void GPSSample::UpdateGPS(const timeval &time, double latitude, double longitude) {
  UpdateDate(time);
  SetPosition(latitude, longitude);
}

} // namespace Swellfix
} // namespace Brinewright
