/*
 * Turns the data of payload fields into typed records and prints each record as a CSV row or as
 * readable text. Every decoder runs through Decode, which supplies a big-endian stream over the
 * field's data, and the decoder takes the values off it in order, so the order of reads is the
 * wire layout. Where a record has flag bits, decoding stores the values whatever the flags say,
 * and ToString decides what to show. The CSV form of ToString, GetHeadings and GetNillLine must
 * agree on the number and order of columns, so a change to one needs the same change in the
 * others.
 */
#include "InertialLib/Inertial3DMGXXRecords.h"

#include "TarvoFramework/values/ByteStream.h"
#include "TarvoFramework/values/TextUtilities.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iomanip>
#include <sstream>
#include <utility>

namespace Brinewright {
namespace Inertial3DXGXXLib {

using TarvoFramework::ByteArray;
using TarvoFramework::ByteStream;
using TarvoFramework::utos;
using Protocol = Inertial3DMGXXProtocol;

// The stream puts the bytes in order while it reads an integer, and memcpy then carries the bit
// pattern over unchanged. Bytes 3F 80 00 00 on a big-endian stream become 0x3F800000, which is
// 1.0f. Assigning the integer to the float would convert its numeric value instead.
void Deserial(ByteStream &stream, float &value) {
  std::uint32_t image;
  stream >> image;
  std::memcpy(&value, &image, sizeof value);
}

// Same method with a 64-bit image. The type of the variable passed selects this overload or the
// float one, and with it how many bytes leave the stream.
void Deserial(ByteStream &stream, double &value) {
  unsigned long long image;
  stream >> image;
  std::memcpy(&value, &image, sizeof value);
}

// Scales three consecutive floats from radians to degrees: 1.570796 is stored as about 90. The
// product is computed in double and narrowed once, at the end.
void DeserialDeg(ByteStream &stream, float &a, float &b, float &c) {
  for (float *value : {&a, &b, &c}) {
    Deserial(stream, *value);
    *value = static_cast<float>(*value * 180.0 / 3.141592654);
  }
}

namespace {

using LabelledValues = std::initializer_list<std::pair<const char *, double>>;

// Decodes a field's data with read (which takes a big-endian stream) and requires the data
// to be used up. A field without data changes nothing.
template <class Read> void Decode(const IMPayloadField &field, Read read) {
  const boost::shared_ptr<ByteArray> data = field.GetPayloadData();
  if (!data)
    return;
  ByteStream stream(TarvoFramework::BitConvert::BigEndian, *data, 0, 0);
  read(stream);
  // Runs after read has stored its values, so the record's members are already overwritten when
  // this check is made.
  stream.VerifyExhausted();
}

// Ten significant digits instead of the stream's default six, which would cut 47.12345678 to
// 47.1235. The price is that a float shows its rounding: 0.1f prints as 0.1000000015.
std::ostringstream NumberStream() {
  std::ostringstream out;
  out << std::setprecision(10);
  return out;
}

// "a,b,c" or "x=a y=b z=c".
std::string Values(LabelledValues values, bool csv) {
  std::ostringstream out = NumberStream();
  bool first = true;
  for (const auto &value : values) {
    if (!first)
      out << (csv ? "," : " ");
    // The labels are ignored for CSV, which is why callers that only want a row can pass empty
    // ones.
    if (!csv)
      out << value.first << "=";
    out << value.second;
    first = false;
  }
  return out.str();
}

// One CSV column, empty when its value is not valid.
template <class T> std::string Column(bool valid, T value) {
  // Only the cell's content is dropped. The caller writes the separating commas, so later columns
  // keep their place.
  if (!valid)
    return "";
  std::ostringstream out = NumberStream();
  out << value;
  return out.str();
}

// " label=value" or " MARK" in the readable text.
template <class T>
std::string Labelled(bool valid, const char *label, T value, const char *invalidMark) {
  // Both outcomes start with a space, so calls can be chained directly behind a first item that
  // has none.
  return valid ? " " + std::string(label) + "=" + Column(true, value)
               : " " + std::string(invalidMark);
}

// The nine cells of a matrix as "p11=a p12=b ... p33=i" or as a CSV row.
std::string MatrixValues(const std::string &prefix, std::initializer_list<float> cells, bool csv) {
  std::ostringstream out = NumberStream();
  unsigned index = 0;
  for (float cell : cells) {
    if (index)
      out << (csv ? "," : " ");
    // The running index gives row and column, both counted from 1: index 5 yields 5 / 3 + 1 = 2
    // and 5 % 3 + 1 = 3, hence "p23" for prefix "p". This holds only for cells listed row by row.
    if (!csv)
      out << prefix << index / 3 + 1 << index % 3 + 1 << "=";
    out << cell;
    ++index;
  }
  return out.str();
}

// Fills the cells in list order, four bytes each, so the caller's list states the wire order. It
// works for any number of floats; Vector3 uses it for three.
void ReadMatrix(ByteStream &stream, std::initializer_list<float *> cells) {
  for (float *cell : cells)
    Deserial(stream, *cell);
}

} // namespace

// The default leaves the field untouched; a record that is to be written out has to override it.
void Protocol::ProtocolBase::ToPayload(IMPayloadField &) const {}

// Beaconed timestamp.

void Protocol::AHRSBeaconedTimestamp::FromPayload(const IMPayloadField &field) {
  Decode(field, [this](ByteStream &stream) {
    unsigned char status;
    stream >> status;
    // Only the lowest status bit counts: 3 gives true, 2 gives false.
    goodBeacon = status & 1;
    stream >> secondsCounter >> nanosecondsCounter;
  });
}

std::string Protocol::AHRSBeaconedTimestamp::ToString(bool csv) const {
  // The counters are printed even without a good beacon; the last column, or the NO-BEACON mark in
  // the text, tells the reader.
  if (csv)
    return std::to_string(secondsCounter) + "," + std::to_string(nanosecondsCounter) + "," +
           TarvoFramework::BooleanToString(goodBeacon);
  return "secondsCounter=" + std::to_string(secondsCounter) +
         " nanosecondsCounter=" + std::to_string(nanosecondsCounter) +
         (goodBeacon ? "" : " NO-BEACON");
}

std::string Protocol::AHRSBeaconedTimestamp::GetHeadings() {
  return "SecondsCounter,NanosecondsCounter,GoodBeacon";
}

std::string Protocol::AHRSBeaconedTimestamp::GetNillLine() {
  // Two commas separate three empty cells, one for each name in GetHeadings.
  return ",,";
}

// Euler angles.

void Protocol::AHRSEulerAngles::FromPayload(const IMPayloadField &field) {
  Decode(field, [this](ByteStream &stream) { DeserialDeg(stream, roll, pitch, yaw); });
}

std::string Protocol::AHRSEulerAngles::ToString(bool csv) const {
  return Values({{"roll", roll}, {"pitch", pitch}, {"yaw", yaw}}, csv);
}

std::string Protocol::AHRSEulerAngles::GetHeadings() {
  return "EulerRoll,EulerPitch,EulerYaw";
}

std::string Protocol::AHRSEulerAngles::GetNillLine() {
  return ",,";
}

// Vectors.

void Protocol::Vector3::FromPayload(const IMPayloadField &field) {
  Decode(field, [this](ByteStream &stream) { ReadMatrix(stream, {&x, &y, &z}); });
}

std::string Protocol::Vector3::ToString(bool csv) const {
  return Values({{"x", x}, {"y", y}, {"z", z}}, csv);
}

std::string Protocol::Vector3::GetNillLine() {
  // Fits every vector heading list below, as each names three columns.
  return ",,";
}

std::string Protocol::AHRSScaledAccelerometerVector::GetHeadings() {
  return "AccelX,AccelY,AccelZ";
}

// Unlike Vector3's decoder, this one converts to degrees: a component of 1 on the wire is stored
// as about 57.29578.
void Protocol::AHRSScaledGyroVector::FromPayload(const IMPayloadField &field) {
  Decode(field, [this](ByteStream &stream) { DeserialDeg(stream, x, y, z); });
}

std::string Protocol::AHRSScaledGyroVector::GetHeadings() {
  return "GyroX,GyroY,GyroZ";
}

std::string Protocol::AHRSScaledMagnetometerVector::GetHeadings() {
  return "MagX,MagY,MagZ";
}

std::string Protocol::AHRSDeltaThetaVector::GetHeadings() {
  return "DThetaX,DThetaY,DThetaZ";
}

std::string Protocol::AHRSDeltaVelocityVector::GetHeadings() {
  return "DVelX,DVelY,DVelZ";
}

// Matrices.

void Protocol::AHRSOrientationMatrix::FromPayload(const IMPayloadField &field) {
  Decode(field, [this](ByteStream &stream) {
    // Row by row, the same order that ToString and GetHeadings use; swapping cells here would
    // transpose or mislabel the output without any error.
    ReadMatrix(stream, {&m11, &m12, &m13, &m21, &m22, &m23, &m31, &m32, &m33});
  });
}

std::string Protocol::AHRSOrientationMatrix::ToString(bool csv) const {
  return MatrixValues("m", {m11, m12, m13, m21, m22, m23, m31, m32, m33}, csv);
}

std::string Protocol::AHRSOrientationMatrix::GetHeadings() {
  return "OM11,OM12,OM13,OM21,OM22,OM23,OM31,OM32,OM33";
}

std::string Protocol::AHRSOrientationMatrix::GetNillLine() {
  // Eight commas for nine empty cells.
  return ",,,,,,,,";
}

void Protocol::AHRSOrientationUpdateMatrix::FromPayload(const IMPayloadField &field) {
  Decode(field, [this](ByteStream &stream) {
    ReadMatrix(stream, {&c11, &c12, &c13, &c21, &c22, &c23, &c31, &c32, &c33});
  });
}

std::string Protocol::AHRSOrientationUpdateMatrix::ToString(bool csv) const {
  // The readable labels begin with "c" while the CSV headings begin with "OMC"; the cell order is
  // the same in both.
  return MatrixValues("c", {c11, c12, c13, c21, c22, c23, c31, c32, c33}, csv);
}

std::string Protocol::AHRSOrientationUpdateMatrix::GetHeadings() {
  return "OMC11,OMC12,OMC13,OMC21,OMC22,OMC23,OMC31,OMC32,OMC33";
}

std::string Protocol::AHRSOrientationUpdateMatrix::GetNillLine() {
  return ",,,,,,,,";
}

// UTC time.

void Protocol::GPSUTCTime::FromPayload(const IMPayloadField &field) {
  Decode(field, [this](ByteStream &stream) {
    unsigned short flags;
    // Each member's type selects the extraction used for it, so changing a type in the class can
    // shift every value read after it.
    stream >> year >> month >> day >> hour >> minute >> second >> milliseconds >> flags;
    gpsTimeValid = flags & 1;
    utcValid = flags & 2;
  });
}

std::string Protocol::GPSUTCTime::ToString(bool csv) const {
  const std::string date = utos(year, 10, 4) + "/" + utos(month, 10, 2) + "/" + utos(day, 10, 2);
  const std::string time =
      utos(hour, 10, 2) + ":" + utos(minute, 10, 2) + ":" + utos(second, 10, 2);
  const std::string millis = utos(milliseconds, 10, 3);
  // CSV needs both flags, otherwise all three cells stay empty. The readable text prints the time
  // regardless and appends marks: with flags 1 the row is ",," and the text ends in "
  // UTC-INVALID".
  if (csv)
    return gpsTimeValid && utcValid ? date + "," + time + "," + millis : ",,";
  return date + " " + time + "." + millis + (utcValid ? "" : " UTC-INVALID") +
         (gpsTimeValid ? "" : " GPS-TIME-INVALID");
}

std::string Protocol::GPSUTCTime::GetHeadings() {
  return "GPSDate,GPSTime,GPSTimeMS";
}

std::string Protocol::GPSUTCTime::GetNillLine() {
  return ",,";
}

// LLH position.

void Protocol::GPSLLHPosition::FromPayload(const IMPayloadField &field) {
  Decode(field, [this](ByteStream &stream) {
    Deserial(stream, latitude);
    Deserial(stream, longitude);
    Deserial(stream, heightAboveEllipsoid);
    Deserial(stream, heightAboveMSL);
    Deserial(stream, horizontalAccuracy);
    Deserial(stream, verticalAccuracy);
    unsigned short flags;
    stream >> flags;
    // Each bit guards its own value, except that latitude and longitude share bit 0. Flags 19 (16
    // + 2 + 1) mark the position, the ellipsoid height and the vertical accuracy as valid, the
    // other two as not.
    latLonValid = flags & 1;
    ellipsoidHeightValid = flags & 2;
    mslHeightValid = flags & 4;
    horizontalAccuracyValid = flags & 8;
    verticalAccuracyValid = flags & 16;
  });
}

std::string Protocol::GPSLLHPosition::ToString(bool csv) const {
  // An invalid position yields a single comma, which keeps its two cells. With flags 19 the row
  // has the form "lat,lon,h,,,v", still six columns.
  if (csv)
    return (latLonValid ? Values({{"", latitude}, {"", longitude}}, true) : ",") + "," +
           Column(ellipsoidHeightValid, heightAboveEllipsoid) + "," +
           Column(mslHeightValid, heightAboveMSL) + "," +
           Column(horizontalAccuracyValid, horizontalAccuracy) + "," +
           Column(verticalAccuracyValid, verticalAccuracy);
  return (latLonValid ? Values({{"latitude", latitude}, {"longitude", longitude}}, false)
                      : "LAT/LON-INVALID") +
         Labelled(ellipsoidHeightValid, "heightAboveEllipsoid", heightAboveEllipsoid,
                  "ELLIPSOID-HEIGHT-INVALID") +
         Labelled(mslHeightValid, "heightAboveMSL", heightAboveMSL, "MSL-HEIGHT-INVALID") +
         Labelled(horizontalAccuracyValid, "horizontalAccuracy", horizontalAccuracy,
                  "HORIZONTAL-ACCURACY-INVALID") +
         Labelled(verticalAccuracyValid, "verticalAccuracy", verticalAccuracy,
                  "VERTICAL-ACCURACY-INVALID");
}

std::string Protocol::GPSLLHPosition::GetHeadings() {
  return "GPSLatitude,GPSLongitude,GPSHeightAboveEllipsoid,GPSHeightAboveMSL,"
         "GPSHorizontalAccuracy,GPSVerticalAccuracy";
}

std::string Protocol::GPSLLHPosition::GetNillLine() {
  // Five commas for the six columns named above.
  return ",,,,,";
}

// NED velocity.

void Protocol::GPSNEDVelocity::FromPayload(const IMPayloadField &field) {
  Decode(field, [this](ByteStream &stream) {
    // The list order is the wire order of the eight floats; the flags follow them.
    for (float *value :
         {&north, &east, &down, &speed, &groundSpeed, &heading, &speedAccuracy, &headingAccuracy})
      Deserial(stream, *value);
    unsigned short flags;
    stream >> flags;
    velocityValid = flags & 1;
    speedValid = flags & 2;
    groundSpeedValid = flags & 4;
    headingValid = flags & 8;
    speedAccuracyValid = flags & 16;
    headingAccuracyValid = flags & 32;
  });
}

std::string Protocol::GPSNEDVelocity::ToString(bool csv) const {
  // North, east and down share one flag, so an invalid velocity leaves three empty cells. Flags 9
  // (8 + 1) give "n,e,d,,,heading,,", which is eight columns.
  if (csv)
    return (velocityValid ? Values({{"", north}, {"", east}, {"", down}}, true) : ",,") + "," +
           Column(speedValid, speed) + "," + Column(groundSpeedValid, groundSpeed) + "," +
           Column(headingValid, heading) + "," + Column(speedAccuracyValid, speedAccuracy) + "," +
           Column(headingAccuracyValid, headingAccuracy);
  return (velocityValid ? Values({{"north", north}, {"east", east}, {"down", down}}, false)
                        : "NED-VELOCITY-INVALID") +
         Labelled(speedValid, "speed", speed, "SPEED-INVALID") +
         Labelled(groundSpeedValid, "groundSpeed", groundSpeed, "GROUND-SPEED-INVALID") +
         Labelled(headingValid, "heading", heading, "HEADING-INVALID") +
         Labelled(speedAccuracyValid, "speedAccuracy", speedAccuracy, "SPEED-ACCURACY-INVALID") +
         Labelled(headingAccuracyValid, "headingAccuracy", headingAccuracy,
                  "HEADING-ACCURACY-INVALID");
}

std::string Protocol::GPSNEDVelocity::GetHeadings() {
  return "NEDVelNorth,NEDVelEast,NEDVelDown,NEDSpeed,NEDGroundSpeed,NEDHeading,NEDSpdAccuracy,"
         "NEDHdgAccuracy";
}

std::string Protocol::GPSNEDVelocity::GetNillLine() {
  // Seven commas for eight empty cells; a new column needs one more here, a name in GetHeadings
  // and a cell in ToString.
  return ",,,,,,,";
}

} // namespace Inertial3DXGXXLib
} // namespace Brinewright
