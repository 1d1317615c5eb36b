#pragma once

namespace Brinewright {
namespace EcoSensorLib {

// One GPS fix: the reference point of the distance-based export. Latitude 100 and
// longitude 200 lie outside the valid ranges and mean that no fix has been taken yet.
class GPSSample {
public:
  GPSSample() = default;
  GPSSample(long utc, double latitude, double longitude)
      : utc(utc), latitude(latitude), longitude(longitude) {}

  long GetUTC() const { return utc; }
  double GetLatitude() const { return latitude; }
  double GetLongitude() const { return longitude; }
  bool HasFix() const { return !(latitude == 100.0 && longitude == 200.0); }

  void UpdateGPS(long newUtc, double newLatitude, double newLongitude) {
    utc = newUtc;
    latitude = newLatitude;
    longitude = newLongitude;
  }

private:
  long utc = 0;
  double latitude = 100.0;
  double longitude = 200.0;
};

} // namespace EcoSensorLib
} // namespace Brinewright
