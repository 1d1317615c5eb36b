#include "InertialLib/Inertial3DMGXXCustomMessages.h"
#include "InertialLib/InertialGPSReport.h"

#include "InertialSimFields.h"
#include "TarvoFramework/values/ByteStream.h"
#include "TarvoFramework/values/RunTimeTypeName.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace Brinewright::Inertial3DXGXXLib {
namespace {

using namespace InertialSim;
using Messages = Inertial3DMGXXCustomMessages;
using TarvoFramework::ByteArray;

const float Pi = 3.14159265f;

std::size_t Columns(const std::string &row) {
  return std::count(row.begin(), row.end(), ',') + 1;
}

ByteArray Payload(std::initializer_list<IMPayloadField> fields) {
  ByteArray payload;
  for (const IMPayloadField &field : fields)
    payload.insert(payload.end(), field.GetAllData().begin(), field.GetAllData().end());
  return payload;
}

struct Converted {
  std::string text;
  std::string kind = "unchanged";
};

Converted Convert(const ByteArray &bytes, bool csv) {
  Converted result;
  Messages::ConvertToString(bytes.begin(), bytes.end(), csv, result.text, result.kind);
  return result;
}

TEST(InertialReports, Headings) {
  EXPECT_EQ(Columns(Messages::AHRSReport::GetHeadings()), 39u);
  EXPECT_EQ(Messages::AHRSReport::GetHeadings().substr(0, 60),
            "SecondsCounter,NanosecondsCounter,GoodBeacon,EulerRoll,Euler");
  EXPECT_EQ(Messages::GPSReport::GetHeadings(),
            "GPSDate,GPSTime,GPSTimeMS,GPSLatitude,GPSLongitude,GPSHeightAboveEllipsoid,"
            "GPSHeightAboveMSL,GPSHorizontalAccuracy,GPSVerticalAccuracy,NEDVelNorth,NEDVelEast,"
            "NEDVelDown,NEDSpeed,NEDGroundSpeed,NEDHeading,NEDSpdAccuracy,NEDHdgAccuracy");
  EXPECT_EQ(InertialGPSReport::GetHeadings(), Messages::GPSReport::GetHeadings());
}

TEST(InertialReports, ConvertToStringTable) {
  const ByteArray ahrs =
      Framed(0x80, Payload({VectorField(AHRS_EULER_ANGLES, Pi / 2, 0, -Pi / 2),
                            VectorField(AHRS_SCALED_ACCELEROMETER_VECTOR, 0.5f, 0, -1)}));
  const ByteArray gps = Framed(0x81, Payload({UTCTimeField(2013, 6, 5, 7, 8, 9, 12, 3)}));
  const ByteArray quaternion = Framed(
      0x80, Payload({IMPayloadField(AHRS_QUATERNION, ByteArray(std::string(16, 'q').data(), 16))}));
  const ByteArray ack = Framed(0x0C, Hex("04 F1 08 00"));
  ByteArray badChecksum = ahrs;
  badChecksum.back() ^= 1;
  const ByteArray shortField =
      Framed(0x80, Payload({IMPayloadField(AHRS_EULER_ANGLES, Hex("00 00 00 00"))}));
  const std::string underflow =
      std::string("Caught ") +
      TarvoFramework::RunTimeTypeName(typeid(TarvoFramework::ByteStream::StreamUnderflow)) +
      " 'No more bytes available in stream for Get'";
  const struct {
    const char *name;
    ByteArray bytes;
    bool csv;
    std::string text;
    std::string kind;
  } cases[] = {
      {"AHRS as CSV", ahrs, true, ",,,90,0,-90,0.5,0,-1" + std::string(30, ','), "AHRS"},
      {"AHRS as text", ahrs, false,
       "eulerAngles={ roll=90 pitch=0 yaw=-90 } accel={ x=0.5 y=0 z=-1 }", "AHRS"},
      {"GPS as CSV", gps, true, "2013/06/05,07:08:09,012" + std::string(14, ','), "GPS"},
      {"GPS as text", gps, false, "time={ 2013/06/05 07:08:09.012 }", "GPS"},
      {"nothing decoded as CSV", quaternion, true, std::string(38, ','), "AHRS"},
      {"nothing decoded as text", quaternion, false, "Could not decode packet", "AHRS"},
      {"acknowledgement as CSV", ack, true, "ERROR,Unknown packet type", "unchanged"},
      {"acknowledgement as text", ack, false, "Unknown packet type", "unchanged"},
      {"bad checksum", badChecksum, true,
       "ERROR,Caught std::invalid_argument 'IMPacket(const ByteArray&): checksum does not match'",
       "unchanged"},
      {"short field as CSV", shortField, true, "ERROR," + underflow, "AHRS"},
      {"short field as text", shortField, false, underflow, "AHRS"},
  };
  for (const auto &c : cases) {
    const Converted converted = Convert(c.bytes, c.csv);
    EXPECT_EQ(converted.text, c.text) << c.name;
    EXPECT_EQ(converted.kind, c.kind) << c.name;
    if (c.csv && converted.text.rfind("ERROR", 0) != 0) {
      EXPECT_EQ(Columns(converted.text),
                Columns(c.kind == "AHRS" ? Messages::AHRSReport::GetHeadings()
                                         : Messages::GPSReport::GetHeadings()))
          << c.name;
    }
  }
}

TEST(InertialReports, LaterFieldOfACodeWins) {
  const ByteArray twice =
      Framed(0x80, Payload({VectorField(AHRS_SCALED_MAGNETOMETER_VECTOR, 1, 1, 1),
                            VectorField(AHRS_SCALED_MAGNETOMETER_VECTOR, 2, 2, 2)}));
  EXPECT_EQ(Convert(twice, false).text, "mag={ x=2 y=2 z=2 }");
}

TEST(InertialReports, StandAloneGPSReport) {
  InertialGPSReport report;
  EXPECT_EQ(report.ToString(false), "time=nil position=nil velocity=nil");
  EXPECT_EQ(report.ToString(true), std::string(16, ','));
  report.time = boost::make_shared<Inertial3DMGXXProtocol::GPSUTCTime>();
  report.time->FromPayload(UTCTimeField(2013, 6, 5, 7, 8, 9, 12, 3));
  EXPECT_EQ(report.ToString(false), "time={ 2013/06/05 07:08:09.012 } position=nil velocity=nil");
  int calls = 0;
  const auto connection = report.SubscribeGPSReport([&](InertialGPSReport &) { ++calls; });
  EXPECT_EQ(calls, 0);
}

} // namespace
} // namespace Brinewright::Inertial3DXGXXLib
