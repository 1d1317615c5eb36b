#pragma once

#include "Tidings/server/LastPosition.h"

#include "TarvoFramework/TarvoFrameworkFwd.h"

#include <atomic>
#include <functional>

namespace Brinewright::Tidings {
class EventSettings;
class IEventBase;
} // namespace Brinewright::Tidings

namespace Brinewright::Hostlink {

// The last position a board-link controller knows, from the GPS sample events of other
// programs or from the board. Each new position is passed on (to the controller's telemetry
// and alarm reports). Written on event threads and the link thread, read by others; the
// position is kept as one pair, the up time of the last sample beside it.
class LastPosition {
public:
  struct Fix {
    bool positionValid = false;
    double latitude = 0;      // degrees
    double longitude = 0;     // degrees
    double lastGPSUpTime = 0; // system up time of the last GPS sample event with a fix
  };

  using PassOn = std::function<void(double latitude, double longitude)>;

  explicit LastPosition(PassOn passOn);

  // One GPS sample event of the gps settings' type, up-cast with the context text ("Class::
  // GPSReceiveHandler"; another type throws). Logs it; with a fix stores it with the up time
  // and passes it on.
  void NoteSampleEvent(const Tidings::IEventBase &event, const Tidings::EventSettings &gps,
                       const char *context, TarvoFramework::Logger &logger);
  // A position taken from the board: stored and passed on; the up time of the last sample
  // event stays.
  void Adopt(double latitude, double longitude);
  Fix Last() const;

private:
  void Store(double latitude, double longitude, bool fromSampleEvent);

  const PassOn passOn;
  Tidings::LastPosition position;
  std::atomic<double> lastGPSUpTime{0};
};

} // namespace Brinewright::Hostlink
