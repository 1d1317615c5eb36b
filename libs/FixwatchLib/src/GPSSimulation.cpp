// The simulated vessel sailing a circle, which replaces the receiver for bench work.
#include "FixwatchLib/GPSEventSource.h"

#include "Log.h"

#include "TarvoFramework/concurrency/SystemClocks.h"

#include <boost/make_shared.hpp>

#include <cmath>
#include <sstream>

namespace Brinewright {
namespace FixwatchLib {

using Lock = boost::unique_lock<TarvoFramework::ILockableConcept>;
using TarvoFramework::Geodetic::Location;

namespace {

const double TwoPi = 6.28318530718;
const double MetresPerSecondPerKnot = 0.5144444444444445;

std::string RangeText(const char *what, double value) {
  std::ostringstream text;
  text << what << " (" << value << ") is out of range";
  return text.str();
}

} // namespace

GPSEventSource::SimulationMode::SimulationMode()
    : active(false), speed(0), radius(0), clockwise(false),
      startTime(TarvoFramework::GetSystemUpTimeSecondsDouble()), startAngle(0) {}

GPSEventSource::SimulationMode::SimulationMode(const Location &centre, double speedKnots,
                                               double radiusMetres, bool clockwise,
                                               double startAngle)
    : active(true), centre(centre), speed(speedKnots), radius(radiusMetres), clockwise(clockwise),
      startTime(TarvoFramework::GetSystemUpTimeSecondsDouble()), startAngle(startAngle) {}

bool GPSEventSource::SimulationMode::Sails(double elapsedSeconds) const {
  return active && centre.valid && radius > 0 && elapsedSeconds >= 0;
}

double GPSEventSource::SimulationMode::Elapsed() const {
  return TarvoFramework::GetSystemUpTimeSecondsDouble() - startTime;
}

double GPSEventSource::SimulationMode::GetAngle(double elapsedSeconds) const {
  if (!Sails(elapsedSeconds))
    return 0;
  const double circumference = std::fabs(radius * TwoPi);
  const double sailed = std::fabs(speed * elapsedSeconds * MetresPerSecondPerKnot);
  double angle = 0;
  if (circumference != 0) {
    double whole = 0;
    angle = std::modf(sailed / circumference, &whole) * 360;
  }
  return clockwise ? startAngle + angle : startAngle - angle;
}

double GPSEventSource::SimulationMode::GetAngle() const {
  return GetAngle(Elapsed());
}

Location GPSEventSource::SimulationMode::GetPosition(double elapsedSeconds) const {
  if (!Sails(elapsedSeconds))
    return centre;
  return TarvoFramework::Geodetic::OffsetLocation(
      centre,
      TarvoFramework::Geodetic::BearingAndDistance(GetAngle(elapsedSeconds), radius * 0.001));
}

Location GPSEventSource::SimulationMode::GetPosition() const {
  return GetPosition(Elapsed());
}

GPSEventSource::SimulationWorker::SimulationWorker()
    : TarvoFramework::QueueWorker<boost::shared_ptr<SimulationMode>>(0) {}

// The read time-out hook belongs to this class: stop the thread while it still exists.
GPSEventSource::SimulationWorker::~SimulationWorker() {
  _Shutdown(nullptr);
}

int GPSEventSource::SimulationWorker::DetermineReadTimeout() {
  if (!simulating)
    return -1;
  timespec now;
  if (!TarvoFramework::GetWallClockTimeSpec(now))
    return -1;
  // Rounded up, so the wait always ends past the next second: rounded to the
  // nearest, it came to 0 in the last half millisecond of a second and gave
  // that second two samples.
  const long remaining = 1000000 - now.tv_nsec / 1000;
  return static_cast<int>((remaining + 999) / 1000);
}

void GPSEventSource::CheckSimulationCentre(double latitude, double longitude) {
  // Written so that NaN fails the test too.
  if (!(latitude >= -90 && latitude <= 90))
    throw std::invalid_argument(RangeText("Latitude", latitude));
  if (!(longitude >= -180 && longitude <= 180))
    throw std::invalid_argument(RangeText("Longitude", longitude));
}

void GPSEventSource::StartSimulation(double latitude, double longitude, double speedKnots,
                                     double radiusMetres, bool clockwise) {
  CheckSimulationCentre(latitude, longitude);
  Lock lock(simulationLock);
  auto mode =
      boost::make_shared<SimulationMode>(Location(latitude, longitude), speedKnots, radiusMetres,
                                         clockwise, simulationMode.GetAngle());
  simulationWorker.EnqueueWorkItem(mode, true);
}

void GPSEventSource::StopSimulation() {
  Lock lock(simulationLock);
  simulationWorker.EnqueueWorkItem(boost::make_shared<SimulationMode>(), true);
}

void GPSEventSource::OnSimulationWorkerItem(const boost::shared_ptr<SimulationMode> &mode) {
  Lock lock(simulationLock);
  simulationMode = *mode;
  simulationWorker.simulating = mode->active;
}

void GPSEventSource::OnSimulationWorkerTimeout() {
  try {
    double speed = 0;
    Location position;
    {
      Lock lock(simulationLock);
      if (!simulationMode.active)
        return;
      speed = simulationMode.speed;
      position = simulationMode.GetPosition();
    }
    Tidings::GPSSampleEvent event(objectBroker);
    timespec now{0, 0};
    if (!TarvoFramework::GetWallClockTimeSpec(now))
      now = timespec{0, 0};
    event.SetTime(timeval{now.tv_sec, static_cast<suseconds_t>(now.tv_nsec / 1000)});
    event.SetGPS(position.latitude, position.longitude, 5);
    event.SetElevation(0);
    event.SetCourse(0, 0, speed, speed * 1.852);
    event.SetSimulated(true);
    Lock lock(firingMutex);
    sampleSignal(*this, event);
  } catch (const std::exception &e) {
    // The worker's thread goes on with the next second.
    Log(logger, TarvoFramework::Logger::LT_ERROR,
        std::string("Simulated GPS sample failed: ") + e.what());
  }
}

} // namespace FixwatchLib
} // namespace Brinewright
