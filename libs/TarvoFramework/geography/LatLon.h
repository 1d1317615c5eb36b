#pragma once

#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <string>

namespace Brinewright {
namespace TarvoFramework {

// A position of two coordinate values. Each value is held both as degrees, minutes,
// seconds and hemisphere and as one signed 32-bit number in ten-thousandths of a minute
// (degrees x 600000 + minutes x 10000 + seconds x 10000/60, negative south and west);
// every setter recomputes the other form.
class LatLon {
public:
  // The fixed type makes any integer a caller converts a value that can be held and
  // refused ("Invalid value for hemisphere") rather than undefined behaviour.
  enum EHemisphere : int { NORTH = 0, SOUTH = 1, EAST = 2, WEST = 3 };

  class InvalidFix : public std::runtime_error {
  public:
    explicit InvalidFix(const std::string &message) : std::runtime_error(message) {}
  };
  static const std::string invalidFixMessage; // "Fix is invalid"

  // One latitude or longitude. Reading any part of an invalid component throws InvalidFix;
  // out-of-range values throw std::invalid_argument and leave the component invalid.
  class Component {
  public:
    // Invalid, all numbers 0, hemisphere NORTH for a latitude and EAST for a longitude.
    Component(bool isLatitude, bool locked);
    // A copy that takes its lock from the flag.
    Component(const Component &other, bool locked);
    Component(std::int32_t numeric, bool isLatitude, bool locked);
    // The kind follows the hemisphere.
    Component(unsigned int degrees, unsigned int minutes, float seconds, EHemisphere hemisphere,
              bool locked);
    Component(const Component &other) = default;
    // Copies every member, the lock included.
    Component &operator=(const Component &other) = default;
    virtual ~Component() = default;

    bool IsValid() const { return valid; }
    void Invalidate() { valid = false; }
    bool IsLatitude() const { return isLatitude; }
    bool IsLongitude() const { return !isLatitude; }
    bool IsLocked() const { return locked; }

    EHemisphere GetHemisphere() const;
    std::int32_t GetNumeric() const;
    unsigned int GetDegrees() const;
    unsigned int GetMinutes() const;
    float GetSeconds() const;
    float GetMinutesAsFloat() const;
    // Signed decimal degrees.
    double GetAsDouble() const;

    // These four change nothing, not even the validity, when the value is already held.
    void SetNumeric(std::int32_t numeric);
    void SetDegrees(unsigned int degrees);
    void SetMinutes(unsigned int minutes);
    void SetSeconds(float seconds);
    void SetMinutesAsFloat(float minutes);
    void SetAsDouble(double value);
    // A locked component keeps its kind: std::invalid_argument for a hemisphere of the
    // other kind. A value outside the four is refused before anything changes.
    void SetHemisphere(EHemisphere hemisphere);

    // The numeric form to the parts (written before they are range-checked) and back.
    static void ComputeComponents(std::int32_t numeric, bool isLatitude, EHemisphere &hemisphere,
                                  unsigned int &degrees, unsigned int &minutes, float &seconds);
    static void ComputeNumeric(unsigned int degrees, unsigned int minutes, float seconds,
                               EHemisphere hemisphere, std::int32_t &numeric);

    // "047 36.3000 N", or "*invalid*".
    std::string ToString() const;

  private:
    void RequireValid() const;
    void RecomputeNumeric();

    bool valid;
    bool isLatitude;
    bool locked;
    EHemisphere hemisphere;
    unsigned int degrees = 0;
    unsigned int minutes = 0;
    float seconds = 0;
    std::int32_t numeric = 0;
  };

  // Both components invalid.
  LatLon();
  LatLon(std::int32_t latitude, std::int32_t longitude);
  // Locked copies; std::invalid_argument when the kinds are wrong.
  LatLon(const Component &latitude, const Component &longitude);
  virtual ~LatLon() = default;

  bool IsValid() const { return latitude.IsValid() && longitude.IsValid(); }
  void Invalidate();
  const Component &GetLatitude() const { return latitude; }
  const Component &GetLongitude() const { return longitude; }
  // The position's components stay locked to their kind, whatever the lock of the one given.
  void SetLatitude(const Component &component);
  void SetLongitude(const Component &component);

  // Great-circle distance in metres; std::invalid_argument when either end is invalid.
  double ComputeDistance(const LatLon &other) const;

  // "(<latitude>,<longitude>)".
  std::string ToString() const;

private:
  Component latitude;
  Component longitude;
};

std::ostream &operator<<(std::ostream &out, const LatLon::Component &component);
std::ostream &operator<<(std::ostream &out, const LatLon &position);

} // namespace TarvoFramework
} // namespace Brinewright
