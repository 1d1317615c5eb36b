#include "HostlinkLib/controllers/LastPosition.h"

#include "Tidings/events/EventSettings.h"
#include "Tidings/events/GPSSampleEvent.h"
#include "Tidings/transport/EventTransceiver.h"

#include "TarvoFramework/concurrency/SystemClocks.h"
#include "TarvoFramework/logging/Logger.h"

#include <iomanip>
#include <sstream>
#include <utility>

namespace Brinewright::Hostlink {

using TarvoFramework::Logger;

LastPosition::LastPosition(PassOn passOn) : passOn(std::move(passOn)) {}

void LastPosition::NoteSampleEvent(const Tidings::IEventBase &event,
                                   const Tidings::EventSettings &gps, const char *context,
                                   Logger &logger) {
  const auto &sample = Tidings::EventTransceiver::UpcastEventRef<Tidings::GPSSampleEvent>(
      event, gps.GetType(), context);
  std::ostringstream line;
  line << gps << ": ";
  if (!sample.HasGPS()) {
    line << "no gps data";
    logger.Write(Logger::LT_INFO, line.str().c_str());
    return;
  }
  const std::string source = sample.GetSourceName();
  if (!source.empty())
    line << "[" << source << "] ";
  const double latitude = sample.GetLatitude();
  const double longitude = sample.GetLongitude();
  line << "latitude=" << std::setprecision(9) << latitude << " longitude=" << std::setprecision(10)
       << longitude << " numSatellites=" << sample.GetNumSatellites();
  logger.Write(Logger::LT_INFO, line.str().c_str());
  Store(latitude, longitude, true);
}

void LastPosition::Adopt(double latitude, double longitude) {
  Store(latitude, longitude, false);
}

LastPosition::Fix LastPosition::Last() const {
  Fix fix;
  if (const std::optional<Tidings::LastPosition::Fix> last = position.Last()) {
    fix.positionValid = true;
    fix.latitude = last->latitude;
    fix.longitude = last->longitude;
  }
  fix.lastGPSUpTime = lastGPSUpTime;
  return fix;
}

void LastPosition::Store(double latitude, double longitude, bool fromSampleEvent) {
  if (fromSampleEvent)
    lastGPSUpTime = TarvoFramework::GetSystemUpTimeSecondsDouble();
  position.Note(latitude, longitude);
  passOn(latitude, longitude);
}

} // namespace Brinewright::Hostlink
