#pragma once

#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>

namespace Brinewright::Hostlink {

// A position as the board reports it: latitude and longitude, each held both as
// degrees/minutes/seconds/hemisphere and as one signed number in ten-thousandths
// of a minute (degrees x 600000 + minutes x 10000 + fraction), negative for south
// and west.
class LatLon {
public:
  enum EHemisphere { NORTH = 0, SOUTH = 1, EAST = 2, WEST = 3 };

  class InvalidFix : public std::runtime_error {
  public:
    explicit InvalidFix(const std::string &message) : std::runtime_error(message) {}
  };
  static const std::string invalidFixMessage; // "Fix is invalid"

  class Components {
  public:
    // An invalid component of the given kind.
    Components(bool isLatitude, bool locked);
    Components(const Components &other, bool locked);
    // From the integer form.
    Components(int32_t numeric, bool isLatitude, bool locked);
    // The kind follows the hemisphere.
    Components(uint32_t degrees, uint32_t minutes, float seconds, EHemisphere hemisphere,
               bool locked);
    Components(const Components &other) = default;
    Components &operator=(const Components &other) = default;
    virtual ~Components() = default;

    bool IsValid() const { return valid_; }
    void Invalidate() { valid_ = false; }
    bool IsLatitude() const { return isLatitude_; }
    bool IsLongitude() const { return !isLatitude_; }
    bool IsLocked() const { return locked_; }

    // These throw InvalidFix when the component is not valid.
    EHemisphere GetHemisphere() const;
    int32_t GetNumeric() const;
    uint32_t GetDegrees() const;
    uint32_t GetMinutes() const;
    float GetSeconds() const;
    float GetMinutesAsFloat() const;
    double GetAsDouble() const;

    void SetNumeric(int32_t numeric);
    void SetDegrees(uint32_t degrees);
    void SetMinutes(uint32_t minutes);
    void SetSeconds(float seconds);
    void SetHemisphere(EHemisphere hemisphere);
    void SetMinutesAsFloat(float minutes);

    std::string ToString() const;

    // Integer form to parts and back, with the range checks of the kind.
    static void ComputeComponents(int32_t numeric, bool isLatitude, EHemisphere &hemisphere,
                                  uint32_t &degrees, uint32_t &minutes, float &seconds);
    static int32_t ComputeNumeric(uint32_t degrees, uint32_t minutes, float seconds,
                                  EHemisphere hemisphere);

  private:
    void CheckValid() const;
    void RecomputeNumeric();
    void RecomputeParts();

    bool valid_;
    bool isLatitude_;
    bool locked_;
    EHemisphere hemisphere_;
    uint32_t degrees_;
    uint32_t minutes_;
    float seconds_;
    int32_t numeric_;
  };

  LatLon();
  LatLon(int32_t latitude, int32_t longitude);
  LatLon(const Components &latitude, const Components &longitude);
  virtual ~LatLon() = default;

  const Components &GetLatitude() const { return latitude_; }
  const Components &GetLongitude() const { return longitude_; }
  void SetLatitude(const Components &latitude);
  void SetLongitude(const Components &longitude);

  bool IsValid() const { return latitude_.IsValid() && longitude_.IsValid(); }
  void Invalidate();

  std::string ToString() const;

private:
  Components latitude_;
  Components longitude_;
};

std::ostream &operator<<(std::ostream &os, const LatLon::Components &component);
std::ostream &operator<<(std::ostream &os, const LatLon &position);

} // namespace Brinewright::Hostlink
