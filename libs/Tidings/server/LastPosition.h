#pragma once

#include <mutex>
#include <optional>

namespace Brinewright {
namespace Tidings {

class GPSSampleEvent;

// The last position a program knows, fed from its GPS subscription and read by its other
// threads. Latitude and longitude are stored and read together under one lock, so that no
// reader pairs one fix's latitude with the next one's longitude.
class LastPosition {
public:
  struct Fix {
    double latitude = 0;  // degrees
    double longitude = 0; // degrees
  };

  LastPosition() = default;
  // A copy takes the other's last fix, read under its lock.
  LastPosition(const LastPosition &other);
  LastPosition &operator=(const LastPosition &other);

  void Note(double latitude, double longitude);
  // Stores the sample's position; false, storing nothing, when the sample has none.
  bool Note(const GPSSampleEvent &sample);

  // None before the first fix.
  std::optional<Fix> Last() const;
  // The last fix, or `none` before the first.
  Fix LastOr(Fix none) const;

private:
  mutable std::mutex mutex;
  std::optional<Fix> last;
};

} // namespace Tidings
} // namespace Brinewright
