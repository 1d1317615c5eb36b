#include "GPSSimulator.h"

#include "FixwatchLib/NMEAChecksum.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <thread>

namespace Brinewright {
namespace GPSSim {

namespace {

// A listener that has stopped reading must not make the simulator block on a full line.
const int backlogLimit = 2048;

// ddmm.mmmm (or dddmm.mmmm) and the hemisphere letter.
std::string Angle(double degrees, int degreeDigits, char positive, char negative) {
  const double magnitude = std::fabs(degrees);
  const int whole = static_cast<int>(magnitude);
  char text[32];
  std::snprintf(text, sizeof text, "%0*d%07.4f,%c", degreeDigits, whole, (magnitude - whole) * 60,
                degrees < 0 ? negative : positive);
  return text;
}

} // namespace

GPSSimulator::GPSSimulator(const std::string &linkPath, double latitude, double longitude)
    : latitude(latitude), longitude(longitude),
      line(linkPath, TarvoFramework::ISerialPort::BR_9600, backlogLimit) {
  worker.Start([this](Lock &lock) { Turn(lock); });
}

std::string GPSSimulator::Burst(std::time_t second, double latitude, double longitude) {
  std::tm utc{};
  gmtime_r(&second, &utc);
  char time[32], date[32], zda[96];
  std::snprintf(time, sizeof time, "%02d%02d%02d.00", utc.tm_hour, utc.tm_min, utc.tm_sec);
  std::snprintf(date, sizeof date, "%02d%02d%02d", utc.tm_mday, utc.tm_mon + 1, utc.tm_year % 100);
  std::snprintf(zda, sizeof zda, "GPZDA,%s,%02d,%02d,%04d,00,00", time, utc.tm_mday, utc.tm_mon + 1,
                utc.tm_year + 1900);
  const std::string position = Angle(latitude, 2, 'N', 'S') + "," + Angle(longitude, 3, 'E', 'W');
  using FixwatchLib::NMEASentence;
  return NMEASentence(zda) +
         NMEASentence(std::string("GPGST,") + time + ",1.0,0.5,0.5,45.0,1.2,1.1,2.0") +
         NMEASentence(std::string("GPGGA,") + time + "," + position + ",1,08,0.9,2.5,M,46.9,M,,") +
         NMEASentence("GPVTG,054.7,T,034.4,M,005.5,N,010.2,K,A") +
         NMEASentence(std::string("GPRMC,") + time + ",A," + position + ",005.5,054.7," + date +
                      ",1.5,W,A");
}

void GPSSimulator::Turn(Lock &lock) {
  using namespace std::chrono;
  // Up to the next whole second, in short steps so that a stop is quick.
  const auto now = system_clock::now();
  const auto next = ceil<seconds>(now + milliseconds(1));
  lock.unlock();
  std::this_thread::sleep_for(std::min<system_clock::duration>(next - now, milliseconds(200)));
  lock.lock();
  if (system_clock::now() < next || worker.Stopping())
    return;
  if (line.Write(Burst(system_clock::to_time_t(next), latitude, longitude)))
    ++bursts;
}

} // namespace GPSSim
} // namespace Brinewright
