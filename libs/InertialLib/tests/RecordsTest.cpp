/*
 * Decodes payload fields into the report records and checks their two texts: ToString(true) gives
 * a comma-separated row, ToString(false) named values. Validity flags blank out columns in the row
 * but keep their commas, so rows, empty rows and headings stay aligned. FromPayload reads
 * big-endian values one after another and throws when the field is too short or too long, which
 * CheckLengths tries on twelve record types.
 */
#include "InertialLib/Inertial3DMGXXRecords.h"

#include "InertialSimFields.h"
#include "TarvoFramework/values/ByteStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace Brinewright::Inertial3DXGXXLib {
namespace {

using namespace InertialSim;
using P = Inertial3DMGXXProtocol;
using TarvoFramework::ByteArray;
using TarvoFramework::ByteStream;

const float Pi = 3.14159265f;

// One more than the commas, so blank columns count: ",," has three. An empty text counts as one
// column.
std::size_t Columns(const std::string &row) {
  return std::count(row.begin(), row.end(), ',') + 1;
}

// Needs a record that can be default-constructed. What FromPayload throws passes through to the
// caller.
template <class Record> Record Decoded(const IMPayloadField &field) {
  Record record;
  record.FromPayload(field);
  return record;
}

TEST(InertialRecords, EulerAnglesInDegrees) {
  // The field carries radians and the record holds degrees: Pi / 2 becomes 90. The members are
  // compared with a small float tolerance, the texts exactly.
  const auto angles =
      Decoded<P::AHRSEulerAngles>(VectorField(AHRS_EULER_ANGLES, Pi / 2, 0, -Pi / 2));
  EXPECT_FLOAT_EQ(angles.roll, 90.0f);
  EXPECT_FLOAT_EQ(angles.yaw, -90.0f);
  EXPECT_EQ(angles.ToString(true), "90,0,-90");
  EXPECT_EQ(angles.ToString(false), "roll=90 pitch=0 yaw=-90");
}

TEST(InertialRecords, GyroInDegreesOthersAsSent) {
  // The gyro vector is the one converted to degrees here; the accelerometer values below come out
  // as sent. Those are exact in binary, so no rounding can blur the comparison.
  const auto gyro =
      Decoded<P::AHRSScaledGyroVector>(VectorField(AHRS_SCALED_GYRO_VECTOR, Pi, 0, 0));
  EXPECT_EQ(gyro.ToString(true), "180,0,0");
  const auto accel = Decoded<P::AHRSScaledAccelerometerVector>(
      VectorField(AHRS_SCALED_ACCELEROMETER_VECTOR, 0.25f, -1.5f, 9.75f));
  EXPECT_EQ(accel.ToString(true), "0.25,-1.5,9.75");
  EXPECT_EQ(accel.ToString(false), "x=0.25 y=-1.5 z=9.75");
}

TEST(InertialRecords, BeaconedTimestamp) {
  // Without a beacon the counters are still shown, and just the last column or the marker at the
  // end tells the difference.
  const auto none = Decoded<P::AHRSBeaconedTimestamp>(BeaconedTimestampField(0x00, 12, 345));
  EXPECT_EQ(none.ToString(true), "12,345,false");
  EXPECT_EQ(none.ToString(false), "secondsCounter=12 nanosecondsCounter=345 NO-BEACON");
  // 4000000000 is above 2147483647, the largest signed 32-bit value, so a counter read as signed
  // would come out negative.
  const auto good = Decoded<P::AHRSBeaconedTimestamp>(BeaconedTimestampField(0x03, 4000000000u, 7));
  EXPECT_EQ(good.ToString(true), "4000000000,7,true");
  EXPECT_EQ(good.ToString(false), "secondsCounter=4000000000 nanosecondsCounter=7");
}

TEST(InertialRecords, UTCTimeFlags) {
  // Bit 0 covers the GPS time and bit 1 the UTC time. The row needs both and is otherwise three
  // blank columns, while the named text shows the numbers in any case and adds a marker for each
  // missing bit.
  const struct {
    unsigned short flags;
    const char *csv;
    const char *text;
  } cases[] = {
      {3, "2013/06/05,07:08:09,012", "2013/06/05 07:08:09.012"},
      {1, ",,", "2013/06/05 07:08:09.012 UTC-INVALID"},
      {2, ",,", "2013/06/05 07:08:09.012 GPS-TIME-INVALID"},
      {0, ",,", "2013/06/05 07:08:09.012 UTC-INVALID GPS-TIME-INVALID"},
  };
  for (const auto &c : cases) {
    const auto time = Decoded<P::GPSUTCTime>(UTCTimeField(2013, 6, 5, 7, 8, 9, 12, c.flags));
    EXPECT_EQ(time.ToString(true), c.csv) << c.flags;
    EXPECT_EQ(time.ToString(false), c.text) << c.flags;
  }
}

TEST(InertialRecords, LLHPositionFlags) {
  // The values stay the same and the flags alone change, so blanks in the rows come from the
  // flags.
  const auto field = [](unsigned short flags) {
    return LLHPositionField(47.123456789, -122.5, 12.25, -3.5, 1.5f, 2.75f, flags);
  };
  // Bit 0 validates latitude and longitude together. The four values after them are blank but keep
  // their commas, so the row still has six columns.
  const auto latLon = Decoded<P::GPSLLHPosition>(field(0x0001));
  EXPECT_EQ(latLon.ToString(true), "47.12345679,-122.5,,,,");
  EXPECT_EQ(latLon.ToString(false),
            "latitude=47.12345679 longitude=-122.5 ELLIPSOID-HEIGHT-INVALID MSL-HEIGHT-INVALID "
            "HORIZONTAL-ACCURACY-INVALID VERTICAL-ACCURACY-INVALID");
  // 0x1E is the opposite choice: bits 1 to 4, one for each height and each accuracy, without the
  // position.
  const auto rest = Decoded<P::GPSLLHPosition>(field(0x001E));
  EXPECT_EQ(rest.ToString(true), ",,12.25,-3.5,1.5,2.75");
  EXPECT_EQ(rest.ToString(false), "LAT/LON-INVALID heightAboveEllipsoid=12.25 heightAboveMSL=-3.5 "
                                  "horizontalAccuracy=1.5 verticalAccuracy=2.75");
}

TEST(InertialRecords, NEDVelocityFlags) {
  // Eight values share six flags, because north, east and down are valid or invalid together.
  const auto field = [](unsigned short flags) {
    return NEDVelocityField(1, 2, 3, 4, 5, 6, 7, 8, flags);
  };
  const auto all = Decoded<P::GPSNEDVelocity>(field(0x003F));
  EXPECT_EQ(all.ToString(true), "1,2,3,4,5,6,7,8");
  EXPECT_EQ(all.ToString(false), "north=1 east=2 down=3 speed=4 groundSpeed=5 heading=6 "
                                 "speedAccuracy=7 headingAccuracy=8");
  const auto none = Decoded<P::GPSNEDVelocity>(field(0));
  EXPECT_EQ(none.ToString(true), ",,,,,,,");
  EXPECT_EQ(none.ToString(false),
            "NED-VELOCITY-INVALID SPEED-INVALID GROUND-SPEED-INVALID "
            "HEADING-INVALID SPEED-ACCURACY-INVALID HEADING-ACCURACY-INVALID");
  // Bit 1 alone leaves just the speed, which must stay in the fourth column behind three blanks.
  EXPECT_EQ(Decoded<P::GPSNEDVelocity>(field(0x0002)).ToString(true), ",,,4,,,,");
}

TEST(InertialRecords, MatricesInOrder) {
  ByteStream data(TarvoFramework::BitConvert::BigEndian);
  // Nine different numbers, so that a swapped row and column would show: the second value has to
  // land in m12, not m21.
  for (int i = 1; i <= 9; ++i)
    PutFloat(data, static_cast<float>(i));
  const auto om =
      Decoded<P::AHRSOrientationMatrix>(IMPayloadField(AHRS_ORIENTATION_MATRIX, data.AsBytes()));
  EXPECT_EQ(om.ToString(true), "1,2,3,4,5,6,7,8,9");
  EXPECT_EQ(om.ToString(false), "m11=1 m12=2 m13=3 m21=4 m22=5 m23=6 m31=7 m32=8 m33=9");
  const auto oum = Decoded<P::AHRSOrientationUpdateMatrix>(
      IMPayloadField(AHRS_ORIENTATION_UPDATE_MATRIX, data.AsBytes()));
  EXPECT_EQ(oum.ToString(false), "c11=1 c12=2 c13=3 c21=4 c22=5 c23=6 c31=7 c32=8 c33=9");
}

// Each record with a field of its own length, then one byte short and one byte long.
template <class Record> void CheckLengths(const IMPayloadField &good) {
  // The data without the field's leading bytes. It must not be empty, since one byte is cut off
  // below.
  const ByteArray data = *good.GetPayloadData();
  Record record;
  EXPECT_NO_THROW(record.FromPayload(good));
  ByteArray shorter(data.begin(), data.end() - 1), longer = data;
  longer.push_back(0);
  // The descriptor belongs to none of the records under test. FromPayload goes by the length of
  // the data, so choosing the right record for a field is up to the caller.
  EXPECT_THROW(record.FromPayload(IMPayloadField(AHRS_QUATERNION, shorter)),
               ByteStream::StreamUnderflow);
  // The surplus byte is noticed after the values have been read, so the record is already filled
  // when this throws.
  EXPECT_THROW(record.FromPayload(IMPayloadField(AHRS_QUATERNION, longer)),
               ByteStream::CompleteWithBytesRemaining);
  // Every row has as many columns as the headings, and so has the empty row.
  EXPECT_EQ(Columns(record.ToString(true)), Columns(Record::GetHeadings()));
  EXPECT_EQ(Columns(Record::GetNillLine()), Columns(Record::GetHeadings()));
  // A record that was not decoded at all must give a full row as well.
  EXPECT_EQ(Columns(Record().ToString(true)), Columns(Record::GetHeadings()));
}

TEST(InertialRecords, WrongLengthsThrow) {
  ByteStream nine(TarvoFramework::BitConvert::BigEndian);
  for (int i = 0; i < 9; ++i)
    PutFloat(nine, 1.0f);
  // Nine floats, 36 bytes. The same field serves both matrix records below, as they have the same
  // layout.
  const IMPayloadField matrix(AHRS_ORIENTATION_MATRIX, nine.AsBytes());
  CheckLengths<P::AHRSBeaconedTimestamp>(BeaconedTimestampField(1, 2, 3));
  CheckLengths<P::AHRSEulerAngles>(VectorField(AHRS_EULER_ANGLES, 1, 2, 3));
  CheckLengths<P::AHRSScaledAccelerometerVector>(
      VectorField(AHRS_SCALED_ACCELEROMETER_VECTOR, 1, 2, 3));
  CheckLengths<P::AHRSScaledGyroVector>(VectorField(AHRS_SCALED_GYRO_VECTOR, 1, 2, 3));
  CheckLengths<P::AHRSScaledMagnetometerVector>(
      VectorField(AHRS_SCALED_MAGNETOMETER_VECTOR, 1, 2, 3));
  CheckLengths<P::AHRSDeltaThetaVector>(VectorField(AHRS_DELTA_THETA_VECTOR, 1, 2, 3));
  CheckLengths<P::AHRSDeltaVelocityVector>(VectorField(AHRS_DELTA_VELOCITY_VECTOR, 1, 2, 3));
  CheckLengths<P::AHRSOrientationMatrix>(matrix);
  CheckLengths<P::AHRSOrientationUpdateMatrix>(matrix);
  CheckLengths<P::GPSUTCTime>(UTCTimeField(2020, 1, 2, 3, 4, 5, 6, 3));
  CheckLengths<P::GPSLLHPosition>(LLHPositionField(1, 2, 3, 4, 5, 6, 0x1F));
  CheckLengths<P::GPSNEDVelocity>(NEDVelocityField(1, 2, 3, 4, 5, 6, 7, 8, 0x3F));
}

// Decoding is not all-or-nothing. The second field holds one float of the three: roll becomes 0,
// then reading pitch throws, and pitch and yaw keep the 180 from before. After an exception a
// record may therefore mix old and new values.
TEST(InertialRecords, AShortFieldKeepsTheValuesReadSoFar) {
  P::AHRSEulerAngles angles;
  angles.FromPayload(VectorField(AHRS_EULER_ANGLES, Pi, Pi, Pi));
  ByteStream data(TarvoFramework::BitConvert::BigEndian);
  PutFloat(data, 0.0f);
  EXPECT_THROW(angles.FromPayload(IMPayloadField(AHRS_EULER_ANGLES, data.AsBytes())),
               ByteStream::StreamUnderflow);
  EXPECT_EQ(angles.ToString(true), "0,180,180");
}

TEST(InertialRecords, HeadingsAndEmptyRows) {
  // Two commas for three columns: the milliseconds have a column of their own beside date and
  // time.
  EXPECT_EQ(P::GPSUTCTime::GetNillLine(), ",,");
  EXPECT_EQ(P::GPSUTCTime::GetHeadings(), "GPSDate,GPSTime,GPSTimeMS");
  EXPECT_EQ(P::AHRSOrientationUpdateMatrix::GetHeadings(),
            "OMC11,OMC12,OMC13,OMC21,OMC22,OMC23,OMC31,OMC32,OMC33");
  EXPECT_EQ(P::AHRSDeltaThetaVector::GetHeadings(), "DThetaX,DThetaY,DThetaZ");
}

} // namespace
} // namespace Brinewright::Inertial3DXGXXLib
