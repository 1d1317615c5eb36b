/*
 * Keeps the latest GPS fix for several threads; reads and writes of the pair go through one mutex,
 * and both copy operations read the source through Last().
 */
#include "Tidings/server/LastPosition.h"

#include "Tidings/events/GPSSampleEvent.h"

namespace Brinewright {
namespace Tidings {

LastPosition::LastPosition(const LastPosition &other) : last(other.Last()) {}

LastPosition &LastPosition::operator=(const LastPosition &other) {
  // Reads the source before locking this object, so the two mutexes are not held together:
  // opposite assignments in two threads cannot deadlock, and self-assignment does not lock twice.
  const std::optional<Fix> copied = other.Last();
  const std::lock_guard<std::mutex> guard(mutex);
  last = copied;
  return *this;
}

void LastPosition::Note(double latitude, double longitude) {
  const std::lock_guard<std::mutex> guard(mutex);
  last = Fix{latitude, longitude};
}

bool LastPosition::Note(const GPSSampleEvent &sample) {
  if (!sample.HasGPS())
    return false;
  Note(sample.GetLatitude(), sample.GetLongitude());
  return true;
}

std::optional<LastPosition::Fix> LastPosition::Last() const {
  const std::lock_guard<std::mutex> guard(mutex);
  return last;
}

LastPosition::Fix LastPosition::LastOr(Fix none) const {
  return Last().value_or(none);
}

} // namespace Tidings
} // namespace Brinewright
