/*
 * Names the decoded data field types as nested classes of one scope class; they are incomplete
 * here, so code that creates one or reads its members needs their definitions as well.
 */
#pragma once

namespace Brinewright {
namespace Inertial3DXGXXLib {

class Inertial3DMGXXProtocol {
public:
  // The decoded data fields (Inertial3DMGXXRecords.h).
  class ProtocolBase;
  class AHRSBeaconedTimestamp;
  class AHRSEulerAngles;
  class Vector3;
  class AHRSScaledAccelerometerVector;
  class AHRSScaledGyroVector;
  class AHRSScaledMagnetometerVector;
  class AHRSDeltaThetaVector;
  class AHRSDeltaVelocityVector;
  class AHRSOrientationMatrix;
  class AHRSOrientationUpdateMatrix;
  class GPSUTCTime;
  class GPSLLHPosition;
  class GPSNEDVelocity;
};

} // namespace Inertial3DXGXXLib
} // namespace Brinewright
