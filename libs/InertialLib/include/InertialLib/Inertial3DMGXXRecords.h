#pragma once

// The decoded data fields of the sensor's AHRS and GPS packets. Each record decodes one
// field's big-endian data and renders it as a CSV row under its headings or as text.

#include "InertialLib/IMPayloadField.h"
#include "InertialLib/Inertial3DMGXXProtocol.h"

#include <string>

namespace Brinewright {
namespace TarvoFramework {
class ByteStream;
}
namespace Inertial3DXGXXLib {

// Big-endian IEEE 754 values; the framework's stream reads floating values in host order.
void Deserial(TarvoFramework::ByteStream &stream, float &value);
void Deserial(TarvoFramework::ByteStream &stream, double &value);
// Three big-endian singles in radians, stored in degrees.
void DeserialDeg(TarvoFramework::ByteStream &stream, float &a, float &b, float &c);

class Inertial3DMGXXProtocol::ProtocolBase {
public:
  virtual ~ProtocolBase() = default;
  // Decodes the field's data; data of the wrong length throws the ByteStream exceptions,
  // keeping the values read so far. A field without data leaves the record as it was.
  virtual void FromPayload(const IMPayloadField &field) = 0;
  // Records are only decoded; the field is left unchanged.
  virtual void ToPayload(IMPayloadField &field) const;
  virtual std::string ToString(bool csv) const = 0;
};

class Inertial3DMGXXProtocol::AHRSBeaconedTimestamp : public ProtocolBase {
public:
  unsigned secondsCounter = 0;
  unsigned nanosecondsCounter = 0;
  bool goodBeacon = false;

  void FromPayload(const IMPayloadField &field) override;
  std::string ToString(bool csv) const override;
  static std::string GetHeadings();
  static std::string GetNillLine();
};

class Inertial3DMGXXProtocol::AHRSEulerAngles : public ProtocolBase {
public:
  // Degrees.
  float roll = 0, pitch = 0, yaw = 0;

  void FromPayload(const IMPayloadField &field) override;
  std::string ToString(bool csv) const override;
  static std::string GetHeadings();
  static std::string GetNillLine();
};

// The three-axis vectors; each kind differs only in its headings (and the gyro in its unit).
class Inertial3DMGXXProtocol::Vector3 : public ProtocolBase {
public:
  float x = 0, y = 0, z = 0;

  void FromPayload(const IMPayloadField &field) override;
  std::string ToString(bool csv) const override;
  static std::string GetNillLine();
};

class Inertial3DMGXXProtocol::AHRSScaledAccelerometerVector : public Vector3 {
public:
  static std::string GetHeadings();
};

// Degrees per second.
class Inertial3DMGXXProtocol::AHRSScaledGyroVector : public Vector3 {
public:
  void FromPayload(const IMPayloadField &field) override;
  static std::string GetHeadings();
};

class Inertial3DMGXXProtocol::AHRSScaledMagnetometerVector : public Vector3 {
public:
  static std::string GetHeadings();
};

class Inertial3DMGXXProtocol::AHRSDeltaThetaVector : public Vector3 {
public:
  static std::string GetHeadings();
};

class Inertial3DMGXXProtocol::AHRSDeltaVelocityVector : public Vector3 {
public:
  static std::string GetHeadings();
};

class Inertial3DMGXXProtocol::AHRSOrientationMatrix : public ProtocolBase {
public:
  float m11 = 0, m12 = 0, m13 = 0, m21 = 0, m22 = 0, m23 = 0, m31 = 0, m32 = 0, m33 = 0;

  void FromPayload(const IMPayloadField &field) override;
  std::string ToString(bool csv) const override;
  static std::string GetHeadings();
  static std::string GetNillLine();
};

class Inertial3DMGXXProtocol::AHRSOrientationUpdateMatrix : public ProtocolBase {
public:
  float c11 = 0, c12 = 0, c13 = 0, c21 = 0, c22 = 0, c23 = 0, c31 = 0, c32 = 0, c33 = 0;

  void FromPayload(const IMPayloadField &field) override;
  std::string ToString(bool csv) const override;
  static std::string GetHeadings();
  static std::string GetNillLine();
};

class Inertial3DMGXXProtocol::GPSUTCTime : public ProtocolBase {
public:
  unsigned short year = 0;
  unsigned char month = 0, day = 0, hour = 0, minute = 0, second = 0;
  unsigned milliseconds = 0;
  bool gpsTimeValid = false;
  bool utcValid = false;

  void FromPayload(const IMPayloadField &field) override;
  std::string ToString(bool csv) const override;
  static std::string GetHeadings();
  static std::string GetNillLine();
};

class Inertial3DMGXXProtocol::GPSLLHPosition : public ProtocolBase {
public:
  double latitude = 0, longitude = 0, heightAboveEllipsoid = 0, heightAboveMSL = 0;
  float horizontalAccuracy = 0, verticalAccuracy = 0;
  bool latLonValid = false, ellipsoidHeightValid = false, mslHeightValid = false,
       horizontalAccuracyValid = false, verticalAccuracyValid = false;

  void FromPayload(const IMPayloadField &field) override;
  std::string ToString(bool csv) const override;
  static std::string GetHeadings();
  static std::string GetNillLine();
};

class Inertial3DMGXXProtocol::GPSNEDVelocity : public ProtocolBase {
public:
  float north = 0, east = 0, down = 0, speed = 0, groundSpeed = 0, heading = 0, speedAccuracy = 0,
        headingAccuracy = 0;
  bool velocityValid = false, speedValid = false, groundSpeedValid = false, headingValid = false,
       speedAccuracyValid = false, headingAccuracyValid = false;

  void FromPayload(const IMPayloadField &field) override;
  std::string ToString(bool csv) const override;
  static std::string GetHeadings();
  static std::string GetNillLine();
};

} // namespace Inertial3DXGXXLib
} // namespace Brinewright
