// The one-line diagnostic text of a packet. Its decoding of the common data fields stands
// apart from the records: it scales angles in single precision and names fewer flags.
#include "InertialLib/IMPacket.h"
#include "InertialLib/Inertial3DMGXXRecords.h"
#include "TarvoFramework/values/ByteStream.h"
#include "TarvoFramework/values/TextUtilities.h"

#include <iomanip>
#include <sstream>
#include <stdexcept>

namespace Brinewright {
namespace Inertial3DXGXXLib {

using TarvoFramework::ByteArray;
using TarvoFramework::ByteStream;
using TarvoFramework::utos;

namespace {

const float DegreesPerRadian = 57.29578f;

// Takes three floats from the stream in wire order and multiplies each by scale. With
// DegreesPerRadian a value of 1.5707964 comes out as about 90; a scale of 1 leaves the value as
// received.
void ThreeValues(ByteStream &data, std::ostream &out, const char *const labels[3], const char *unit,
                 float scale) {
  for (int i = 0; i < 3; ++i) {
    float value;
    Deserial(data, value);
    out << (i ? " " : "") << labels[i] << value * scale << unit;
  }
}

void BeaconedTimestamp(ByteStream &data, std::ostream &out) {
  unsigned char status;
  unsigned seconds, nanoseconds;
  data >> status >> seconds >> nanoseconds;
  // Bit 0 alone decides the suffix; the other status bits are not shown.
  out << "sec=" << seconds << " nsec=" << nanoseconds << ((status & 1) ? "" : " no beacon");
}

void LLHPosition(ByteStream &data, std::ostream &out) {
  double latitude, longitude, heightE, heightMSL;
  float horizontal, vertical;
  unsigned short flags;
  // The validity flags come last in the field, so the values are all read before it is known which
  // of them may be printed.
  Deserial(data, latitude);
  Deserial(data, longitude);
  Deserial(data, heightE);
  Deserial(data, heightMSL);
  Deserial(data, horizontal);
  Deserial(data, vertical);
  data >> flags;
  // Bit 0 covers latitude and longitude together. Precision counts significant digits here, so the
  // extra one for longitude keeps seven decimals in both 47.1234567 and 122.1234567.
  if (flags & 1)
    out << std::setprecision(9) << "latitude=" << latitude << std::setprecision(10)
        << " longitude=" << longitude;
  else
    out << "invalid lat/lon";
  // The precision set on a stream stays in force, so it is set again for the values that follow,
  // whichever branch ran.
  out << std::setprecision(9);
  // Bit n of the flags vouches for one value. Flags of 0x07 print the position and both heights,
  // and mark the two accuracies invalid.
  const auto optional = [&](unsigned bit, const char *name, double value) {
    if (flags & (1u << bit))
      out << ", " << name << "=" << value;
    else
      out << ", invalid " << name;
  };
  optional(1, "heightE", heightE);
  optional(2, "heightMSL", heightMSL);
  optional(3, "horizAcc", horizontal);
  optional(4, "vertAcc", vertical);
}

void UTCTime(ByteStream &data, std::ostream &out) {
  unsigned short year, flags;
  unsigned char month, day, hour, minute, second;
  unsigned milliseconds;
  data >> year >> month >> day >> hour >> minute >> second >> milliseconds >> flags;
  out << utos(year, 10, 4) << "/" << utos(month, 10, 2) << "/" << utos(day, 10, 2) << " "
      << utos(hour, 10, 2) << ":" << utos(minute, 10, 2) << ":" << utos(second, 10, 2) << "."
      << utos(milliseconds, 10, 3);
  // Bit 1 means that no suffix is needed, whatever bit 0 says. Without it, flags of 1 give " GPS"
  // and flags of 0 give " invalid".
  if (!(flags & 2))
    out << ((flags & 1) ? " GPS" : " invalid");
}

// The values of the field of that code, or false when the code has no decoding here.
// Data of the wrong length throws the stream's exceptions.
bool DecodeField(EDesc code, const ByteArray &data, std::ostream &out) {
  static const char *const xyz[3] = {"x=", "y=", "z="};
  static const char *const angles[3] = {"roll=", "pitch=", "yaw="};
  ByteStream stream(TarvoFramework::BitConvert::BigEndian, data, 0, 0);
  out << std::setprecision(10);
  switch (code) {
  case AHRS_SCALED_ACCELEROMETER_VECTOR:
    ThreeValues(stream, out, xyz, "g", 1.0f);
    break;
  case AHRS_SCALED_GYRO_VECTOR:
    ThreeValues(stream, out, xyz, " deg/sec", DegreesPerRadian);
    break;
  case AHRS_SCALED_MAGNETOMETER_VECTOR:
    ThreeValues(stream, out, xyz, "", 1.0f);
    break;
  case AHRS_EULER_ANGLES:
    ThreeValues(stream, out, angles, "", DegreesPerRadian);
    break;
  case AHRS_BEACONED_TIMESTAMP:
    BeaconedTimestamp(stream, out);
    break;
  case GPS_LLH_POSITION:
    LLHPosition(stream, out);
    break;
  case GPS_UTC_TIME:
    UTCTime(stream, out);
    break;
  default:
    // No value has been written at this point, so the caller can fall back to plain bytes.
    return false;
  }
  // Data that is too short already throws while it is read; this catches data that is too long. A
  // vector of three floats takes 12 bytes, so 13 are refused.
  stream.VerifyExhausted();
  return true;
}

std::string RenderField(unsigned char set, const ByteArray &field) {
  const ByteArray data(field.begin() + 2, field.end());
  // The values go to a stream of their own, so that text half written before an exception is
  // dropped and does not end up in front of the bytes.
  std::ostringstream values;
  try {
    if (DecodeField(GetIMDesc(set, field[1]), data, values))
      return values.str();
  } catch (const std::runtime_error &) {
    // Data of the wrong length is shown as bytes, like any other field.
  }
  // The fallback shows the whole field, its length and descriptor bytes included.
  return field.ToString();
}

} // namespace

std::string IMPacket::ToString() const {
  // The size is tested first because the sync test and the checksum index into the bytes.
  if (bytes.size() < MinSize)
    return "Invalid size " + bytes.ToString();
  if (bytes[0] != SyncByte1 || bytes[1] != SyncByte2)
    return "Invalid sentinel bytes " + bytes.ToString();
  if (!ChecksumMatches(bytes.begin(), bytes.end()))
    return "Invalid checksum " + bytes.ToString();

  std::string text;
  unsigned index = 0, offset = 0, length = 0, end = 4;
  // The step uses the offset and length of the field just printed, so end is where that field
  // stops. A failed search leaves it there, or at 4, just after the header, when there was no
  // field at all.
  for (; FindField(bytes, index, offset, length); ++index, end = offset + length) {
    const ByteArray field(bytes.begin() + offset, bytes.begin() + offset + length);
    text += (index ? " " : "") + std::string("Field #") + std::to_string(index + 1) + " " +
            DescribeIMDesc(bytes[2], field[1]) + " { " + RenderField(bytes[2], field) + " }";
  }
  // After sound fields exactly the two checksum bytes are left. More than that means the walk met
  // a broken length, and the rest, checksum included, is shown under the next field number.
  if (bytes.size() - end > 2) {
    const ByteArray tail(bytes.begin() + end, bytes.end());
    text += (index ? " " : "") + std::string("Field #") + std::to_string(index + 1) +
            " invalid tail { " + tail.ToString() + " }";
  }
  return text;
}

} // namespace Inertial3DXGXXLib
} // namespace Brinewright
