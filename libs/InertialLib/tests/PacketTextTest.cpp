/*
 * Compares the text of packets and payload fields with fixed strings. A packet's text names what
 * is wrong with a broken frame; otherwise it lists the fields by number, decoded or as a byte
 * dump, and ends with the bytes that form no field. Framed builds packets around odd payloads, and
 * RawPacket supplies bytes that fail the frame checks.
 */
#include "InertialLib/IMPacket.h"

#include "InertialSimFields.h"
#include "TarvoFramework/values/ByteStream.h"

#include <gtest/gtest.h>

#include <string>

namespace Brinewright::Inertial3DXGXXLib {
namespace {

using namespace InertialSim;
using TarvoFramework::ByteArray;
using TarvoFramework::ByteStream;

const float PiRadians = 3.14159265f;

// Packs the field alone into a packet of set 0x80, so its text comes out as field #1.
std::string Text(const IMPayloadField &field) {
  return IMPacket(GetIMDesc(0x80, field.GetDescriptionByte()), field).ToString();
}

TEST(InertialPacketText, ValidityAndFields) {
  EXPECT_EQ(IMPacket(BASIC_SET_TO_IDLE).ToString(),
            "Field #1 BASIC_SET_TO_IDLE { 2 bytes { 02 02 } }");
  EXPECT_EQ(
      IMPacket(BASIC_PING, IMPayloadField(BASIC_PING), IMPayloadField(BASIC_RESUME)).ToString(),
      "Field #1 BASIC_PING { 2 bytes { 02 01 } } Field #2 BASIC_RESUME { 2 bytes { 02 06 } }");
}

// The text of bytes that are no packet: a subclass reaches the bytes the checks refuse.
class RawPacket : public IMPacket {
public:
  // Starts from a valid ping and then overwrites the stored bytes in place, which runs no packet
  // check. The cast relies on AsArray returning a reference to the packet's own bytes.
  explicit RawPacket(const ByteArray &raw) : IMPacket(BASIC_PING) {
    const_cast<ByteArray &>(AsArray()) = raw;
  }
};

// The checks have an order: with 66 as second byte the sum no longer matches E1 C7 either, yet the
// sentinel is what gets reported.
TEST(InertialPacketText, InvalidBytes) {
  EXPECT_EQ(RawPacket(Hex("75 65 01 02 02 02 E1 00")).ToString(),
            "Invalid checksum 8 bytes { 75 65 01 02 02 02 E1 00 }");
  EXPECT_EQ(RawPacket(Hex("75 66 01 02 02 02 E1 C7")).ToString(),
            "Invalid sentinel bytes 8 bytes { 75 66 01 02 02 02 E1 C7 }");
  EXPECT_EQ(RawPacket(Hex("75 65 01")).ToString(), "Invalid size 3 bytes { 75 65 01 }");
}

TEST(InertialPacketText, InvalidTail) {
  const ByteArray good = IMPayloadField(BASIC_PING).GetAllData();
  ByteArray payload = good;
  payload.push_back(0x00);
  const ByteArray bytes = Framed(0x01, payload);
  // Four header bytes and the two-byte ping field come first, so the tail starts at offset 6: the
  // stray 00 and the two check bytes behind it.
  const std::string tail = ByteArray(bytes.begin() + 6, bytes.end()).ToString();
  EXPECT_EQ(IMPacket(bytes).ToString(),
            "Field #1 BASIC_PING { 2 bytes { 02 01 } } Field #2 invalid tail { " + tail + " }");
  // Not even the first field fits: the whole payload is the tail.
  const ByteArray none = Framed(0x01, Hex("09 01 00"));
  EXPECT_EQ(IMPacket(none).ToString(),
            "Field #1 invalid tail { " + ByteArray(none.begin() + 4, none.end()).ToString() + " }");
}

TEST(InertialPacketText, NoTailWhateverTheCheckBytes) {
  // Payloads chosen so that the first check byte comes out as 0x00 and as 0x01: a check
  // byte that looks like a short length ends the fields without a tail.
  int seen = 0;
  // The first check byte is a sum modulo 256, so raising the data byte by one raises it by one,
  // and both wanted values turn up within 256 tries. Bit 0 of seen stands for check byte 0x00 and
  // bit 1 for 0x01, so 3 means both were met.
  for (unsigned data = 0; data < 256 && seen != 3; ++data) {
    const IMPacket packet(BASIC_PING, ByteArray(std::string(1, char(data)).data(), 1));
    const unsigned char check = packet.AsArray()[packet.AsArray().size() - 2];
    if (check > 1)
      continue;
    seen |= 1 << check;
    EXPECT_EQ(packet.ToString().find("tail"), std::string::npos) << packet.ToString();
  }
  EXPECT_EQ(seen, 3);
}

TEST(InertialPacketText, DecodedFields) {
  EXPECT_EQ(Text(VectorField(AHRS_EULER_ANGLES, PiRadians / 2, 0, -PiRadians / 2)),
            "Field #1 AHRS_EULER_ANGLES { roll=90 pitch=0 yaw=-90 }");
  EXPECT_EQ(Text(VectorField(AHRS_SCALED_ACCELEROMETER_VECTOR, 0.5f, -1, 2)),
            "Field #1 AHRS_SCALED_ACCELEROMETER_VECTOR { x=0.5g y=-1g z=2g }");
  EXPECT_EQ(Text(VectorField(AHRS_SCALED_GYRO_VECTOR, 0, 0, 0)),
            "Field #1 AHRS_SCALED_GYRO_VECTOR { x=0 deg/sec y=0 deg/sec z=0 deg/sec }");
  EXPECT_EQ(Text(VectorField(AHRS_SCALED_MAGNETOMETER_VECTOR, 0.25f, 0, 1)),
            "Field #1 AHRS_SCALED_MAGNETOMETER_VECTOR { x=0.25 y=0 z=1 }");
  EXPECT_EQ(Text(BeaconedTimestampField(0, 5, 6)),
            "Field #1 AHRS_BEACONED_TIMESTAMP { sec=5 nsec=6 no beacon }");
  EXPECT_EQ(Text(BeaconedTimestampField(1, 5, 6)),
            "Field #1 AHRS_BEACONED_TIMESTAMP { sec=5 nsec=6 }");
}

TEST(InertialPacketText, GPSFields) {
  // Bit 1 decides first: flags 2 and 3 give the same plain time. Without it, bit 0 marks the time
  // as GPS, and with neither bit the time is invalid.
  const auto time = [](unsigned short flags) {
    return IMPacket(GPS_UTC_TIME, UTCTimeField(2013, 6, 5, 7, 8, 9, 12, flags)).ToString();
  };
  EXPECT_EQ(time(1), "Field #1 GPS_UTC_TIME { 2013/06/05 07:08:09.012 GPS }");
  EXPECT_EQ(time(0), "Field #1 GPS_UTC_TIME { 2013/06/05 07:08:09.012 invalid }");
  EXPECT_EQ(time(2), "Field #1 GPS_UTC_TIME { 2013/06/05 07:08:09.012 }");
  EXPECT_EQ(time(3), "Field #1 GPS_UTC_TIME { 2013/06/05 07:08:09.012 }");
  // 0x1F sets five validity bits: one for latitude and longitude together, one for each height and
  // one for each accuracy. The degrees are rounded to seven decimals.
  EXPECT_EQ(IMPacket(GPS_LLH_POSITION,
                     LLHPositionField(47.1234567891, -122.1234567891, 10, 11, 1, 2, 0x1F))
                .ToString(),
            "Field #1 GPS_LLH_POSITION { latitude=47.1234568 longitude=-122.1234568, heightE=10, "
            "heightMSL=11, horizAcc=1, vertAcc=2 }");
  EXPECT_EQ(IMPacket(GPS_LLH_POSITION, LLHPositionField(1, 2, 3, 4, 5, 6, 0)).ToString(),
            "Field #1 GPS_LLH_POSITION { invalid lat/lon, invalid heightE, invalid heightMSL, "
            "invalid horizAcc, invalid vertAcc }");
}

TEST(InertialPacketText, WrongLengthShowsTheBytes) {
  // Three angles need 12 bytes and this field has 4, so the dump replaces the decoded text. It
  // covers the whole field: length 06 is two leading bytes plus four of data.
  const IMPayloadField shortAngles(AHRS_EULER_ANGLES, Hex("00 00 00 00"));
  EXPECT_EQ(Text(shortAngles), "Field #1 AHRS_EULER_ANGLES { 6 bytes { 06 0C 00 00 00 00 } }");
  const IMPayloadField longTime(GPS_UTC_TIME, Hex("07 DD 06 05 07 08 09 00 00 00 0C 00 03 00"));
  EXPECT_EQ(IMPacket(GPS_UTC_TIME, longTime).ToString(),
            "Field #1 GPS_UTC_TIME { " + longTime.GetAllData().ToString() + " }");
}

TEST(InertialPayloadFieldText, AnglesAndDump) {
  const IMPayloadField field = VectorField(AHRS_EULER_ANGLES, PiRadians / 2, 0, -PiRadians / 2);
  EXPECT_EQ(field.ToString(),
            "roll=90 pitch=0 yaw=-90 bytes=" + field.GetAllData().ToStringSplitView());
  // The field's own text has no fallback to a dump: two bytes are too few for the first float, so
  // it throws where the packet's text would show the bytes.
  EXPECT_THROW(IMPayloadField(BASIC_PING, Hex("00 01")).ToString(), ByteStream::StreamUnderflow);
}

} // namespace
} // namespace Brinewright::Inertial3DXGXXLib
