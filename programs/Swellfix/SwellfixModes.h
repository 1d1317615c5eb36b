#pragma once

#include "InertialLib/Inertial3DMGXXRecords.h"
#include "InertialLib/InertialBenchModes.h"

#include <boost/shared_ptr.hpp>

#include <iostream>
#include <string>
#include <vector>

// What the GPS wave program can be, chosen by its first argument: the bench run "TEST1",
// the recorder "ENCODER" and the converter "DECODER" (the inertial library's, with this
// program's defaults), the re-computation "DECODEWAVES", and otherwise the server.

namespace Brinewright {
namespace Swellfix {

using Inertial3DXGXXLib::ArgumentList;

// The bench modes' defaults: process "Swellfix", port "/dev/ttyLX4" and a specification
// without Euler angles.
const Inertial3DXGXXLib::BenchDefaults &BenchDefaults();
// The server's message specification when the command line gives none.
extern const char *const serverSpecification;

// "DECODEWAVES [--csv]": rebuilds half-hour periods from recorded PACKET lines and computes
// each period's sea state with the wave library, as the server would have.
class DecodeWaves {
public:
  static constexpr double periodSeconds = 1800;

  // Reads in to its end and writes the PERIOD, SAMPLE, ERROR and SWELLFIX lines to out.
  explicit DecodeWaves(ArgumentList arguments, std::istream &in = std::cin,
                       std::ostream &out = std::cout);

  // One recorded line: fills the latest records and sets the seen flags; a line that
  // cannot be read writes a "Caught exception" line.
  void ProcessLine(const std::string &line);
  // UTC fields of the sensor's time as seconds since the epoch.
  static double ConvertTime(const Inertial3DXGXXLib::Inertial3DMGXXProtocol::GPSUTCTime &time);

private:
  typedef Inertial3DXGXXLib::Inertial3DMGXXProtocol Protocol;

  void HandleLine(const std::string &line);
  void ProcessPacket(const std::string &hex);
  void ProcessSwellfix();
  void ClearSeries();
  void Write(const std::string &line) { out << line << std::endl; }

  std::ostream &out;

  boost::shared_ptr<Protocol::GPSUTCTime> utcTime;
  boost::shared_ptr<Protocol::GPSLLHPosition> position;
  boost::shared_ptr<Protocol::GPSNEDVelocity> velocity;
  boost::shared_ptr<Protocol::AHRSBeaconedTimestamp> beaconedTimestamp;
  boost::shared_ptr<Protocol::AHRSEulerAngles> eulerAngles;
  boost::shared_ptr<Protocol::AHRSScaledAccelerometerVector> accel;
  boost::shared_ptr<Protocol::AHRSScaledGyroVector> gyro;
  boost::shared_ptr<Protocol::AHRSScaledMagnetometerVector> mag;
  boost::shared_ptr<Protocol::AHRSDeltaThetaVector> deltaTheta;
  boost::shared_ptr<Protocol::AHRSDeltaVelocityVector> deltaVelocity;
  boost::shared_ptr<Protocol::AHRSOrientationMatrix> orientation;
  boost::shared_ptr<Protocol::AHRSOrientationUpdateMatrix> orientationUpdate;

  struct Seen {
    bool euler = false, accel = false, gps = false, utc = false, llh = false, ned = false,
         sysgps = false;
  } seen;

  std::vector<double> latitude, longitude, east, north, acceleration, pitch, roll, times;
  bool started = false;
};

// The server: serves the program object under its settings' name until the broker shuts
// down, and leaves the exit status.
class CORBAServer {
public:
  explicit CORBAServer(ArgumentList arguments);
  int ExitStatus() const { return exitStatus; }

private:
  int exitStatus = 0;
};

} // namespace Swellfix
} // namespace Brinewright
