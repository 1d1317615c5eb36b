/*
 * Checks the packet class in both directions: building bytes from descriptors and fields, and
 * parsing bytes back into fields. A built packet is fed to the parsing constructor, which verifies
 * the frame before the fields are walked by their length bytes. Size limits differ by layer, so
 * the tests probe packet payload, field data and parsed input separately.
 */
#include "InertialLib/IMPacket.h"

#include "InertialSimFields.h"
#include "TarvoTesting/ThrownText.h"

#include <gtest/gtest.h>

#include <string>

namespace Brinewright::Inertial3DXGXXLib {
namespace {

using InertialSim::Framed;
using InertialSim::Hex;
using TarvoFramework::ByteArray;
using Testing::ThrownText;

// Header 75 65, set 01, payload length 02, one field 02 02, then two checksum bytes. The first is
// the running sum of the six bytes before it, 0xE1; the second is the sum of those running sums,
// 1223 = 0x4C7, kept as C7.
const char *const SetIdle = "75 65 01 02 02 02 E1 C7";

ByteArray Filled(std::size_t count) {
  return ByteArray(std::string(count, '\x5A').data(), count);
}

TEST(InertialIMPacket, WorkedPacketsBuildByteExact) {
  const struct {
    const char *name;
    IMPacket packet;
    const char *bytes;
  } cases[] = {
      {"set idle", IMPacket(BASIC_SET_TO_IDLE), SetIdle},
      {"AHRS factory default", IMPacket(TDM_AHRS_MESSAGE_FORMAT, Hex("05 00")),
       "75 65 0C 04 04 08 05 00 FB F9"},
      {"GPS factory default", IMPacket(TDM_GPS_MESSAGE_FORMAT, Hex("05 00")),
       "75 65 0C 04 04 09 05 00 FC FC"},
      {"streaming on",
       IMPacket(TDM_ENDIS_DEVICE_CONTINUOUS_DATA_STREAM,
                IMPayloadField(TDM_ENDIS_DEVICE_CONTINUOUS_DATA_STREAM, Hex("01 01 01")),
                IMPayloadField(TDM_ENDIS_DEVICE_CONTINUOUS_DATA_STREAM, Hex("01 02 01"))),
       "75 65 0C 0A 05 11 01 01 01 05 11 01 02 01 23 CA"},
      {"read signal conditioning", IMPacket(TDM_AHRS_SIGNAL_CONDITIONING_SETTINGS, Hex("02")),
       "75 65 0C 03 03 35 02 23 4E"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(c.packet.AsArray(), Hex(c.bytes)) << c.name << ": " << c.packet.AsArray();
    // Parsing the built bytes and writing them out again must change nothing.
    EXPECT_EQ(IMPacket(c.packet.AsArray()).AsArray(), c.packet.AsArray()) << c.name;
  }
}

TEST(InertialIMPacket, ParsesTheSetIdlePacket) {
  const IMPacket packet(Hex(SetIdle));
  EXPECT_EQ(packet.GetDescriptionByte(), 0x01);
  EXPECT_EQ(packet.GetFieldCount(), 1u);
  const auto field = packet.GetField(0, true);
  // A field stores only its own descriptor byte, so the packet is passed in to supply the set:
  // 0x01 and 0x02 give 0x0102.
  EXPECT_EQ(field->GetDescription(packet), BASIC_SET_TO_IDLE);
  ASSERT_TRUE(field->GetPayloadData());
  // The field's length byte of 2 counts itself and the descriptor, which leaves no data; the
  // result is present but empty.
  EXPECT_TRUE(field->GetPayloadData()->empty());
}

TEST(InertialIMPacket, ChecksInOrder) {
  // Several rows carry more than one fault, and the text shows which check comes first. The fourth
  // has both a wrong length (3 for 2 payload bytes) and a wrong checksum, and the length is
  // reported.
  const struct {
    const char *bytes;
    const char *fault;
  } cases[] = {
      {"75 65 01 01 02 02 E1", "must be at least 8 packet bytes"},
      {"00 00 01 03 02 02 E1 C7", "sentinel byte #1 is incorrect"},
      {"75 00 01 03 02 02 E1 C7", "sentinel byte #2 is incorrect"},
      {"75 65 01 03 02 02 E1 00", "length does not match packet bytes"},
      {"75 65 01 02 02 02 C7 E1", "checksum does not match"},
      {"75 65 01 02 02 02 E1 00", "checksum does not match"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(ThrownText<std::invalid_argument>([&] { IMPacket{Hex(c.bytes)}; }),
              std::string("IMPacket(const ByteArray&): ") + c.fault)
        << c.bytes;
}

TEST(InertialIMPacket, FieldWalkStopsAtAShortLength) {
  // Two fields, then a length byte of 1: the payload length byte does not count.
  const IMPacket packet(Framed(0x0C, Hex("04 F1 11 00 03 22 07 01")));
  // The walk goes from offset 0 by 4 to 4, then by 3 to 7, where the length 1 is too small to
  // cover its own length and descriptor bytes.
  EXPECT_EQ(packet.GetFieldCount(), 2u);
  EXPECT_EQ(*packet.GetFieldBytes(1, true), Hex("03 22 07"));
  EXPECT_EQ(packet.GetField(1, true)->GetDescription(packet), 0x0C22);
  // With false as second argument a missing field yields an empty result; with true it throws.
  EXPECT_FALSE(packet.GetField(2, false));
  EXPECT_FALSE(packet.GetFieldBytes(2, false));
  EXPECT_EQ(ThrownText<std::invalid_argument>([&] { packet.GetField(2, true); }),
            "IMPacket: field is not available");
}

TEST(InertialIMPacket, PayloadLimits) {
  // A field adds its length and descriptor bytes to the data: 249 + 2 = 251, one over the 250 a
  // packet payload may hold.
  const IMPayloadField f251(AHRS_QUATERNION, Filled(249));
  EXPECT_EQ(ThrownText<std::invalid_argument>([&] { IMPacket(AHRS_QUATERNION, f251); }),
            "IMPacket: fields (251) is too long to be valid");
  EXPECT_EQ(ThrownText<std::invalid_argument>([&] { IMPacket(AHRS_QUATERNION, Filled(249)); }),
            "IMPacket: fields (251) is too long to be valid");
  // Each field would fit alone; only the sum, 200 + 60 = 260, is too long.
  const IMPayloadField f200(AHRS_QUATERNION, Filled(198)), f60(AHRS_EULER_ANGLES, Filled(58));
  EXPECT_EQ(ThrownText<std::invalid_argument>([&] { IMPacket(AHRS_QUATERNION, f200, f60); }),
            "IMPacket: combination of fields (200,60) is too long to be valid");
  const IMPayloadField f2(BASIC_PING);
  EXPECT_EQ(ThrownText<std::invalid_argument>([&] { IMPacket(BASIC_PING, f2, f2, f2, f2, f251); }),
            "IMPacket: combination of fields (2,2,2,2,251) is too long to be valid");

  // Exactly 250 payload bytes pass and parse back, each field keeping its own descriptor.
  const IMPayloadField f190(AHRS_QUATERNION, Filled(188));
  // 190 + 60 = 250 payload bytes plus four header and two checksum bytes make 256. Both fields
  // were made with AHRS codes but read back in set 0x81, because the set belongs to the packet.
  const IMPacket full(GPS_UTC_TIME, f190, f60);
  EXPECT_EQ(full.AsArray().size(), 256u);
  const IMPacket parsed(full.AsArray());
  EXPECT_EQ(parsed.GetFieldCount(), 2u);
  EXPECT_EQ(parsed.GetField(0, true)->GetDescription(parsed), 0x810A);
  EXPECT_EQ(parsed.GetField(1, true)->GetDescription(parsed), 0x810C);
  const IMPacket five(BASIC_PING, f2, f2, f2, IMPayloadField(BASIC_RESUME), f2);
  EXPECT_EQ(IMPacket(five.AsArray()).GetFieldCount(), 5u);
  EXPECT_EQ(IMPacket(five.AsArray()).GetField(3, true)->GetDescriptionByte(), 0x06);
}

TEST(InertialIMPayloadField, DataLimits) {
  // The field limit is wider than the packet's: 252 data bytes give a length byte of 254, and 253
  // are refused.
  const IMPayloadField largest(AHRS_QUATERNION, Filled(252));
  EXPECT_EQ(largest.GetAllData().size(), 254u);
  EXPECT_EQ(largest.GetAllData()[0], 254);
  IMPayloadField field(BASIC_PING);
  EXPECT_EQ(ThrownText<std::invalid_argument>([&] { field.SetData(BASIC_PING, Filled(253)); }),
            "IMPayloadField: payloadData is too long to be valid");
  // The refused SetData left the field as it was.
  EXPECT_EQ(field.GetAllData(), Hex("02 01"));
}

TEST(InertialIMPacket, AFieldOfLength255CannotBeFetched) {
  // Parsing does not apply the 250-byte limit of building, so this packet is accepted with one
  // field of 255 bytes. Its raw bytes can be read, but fetching it as a field object would need
  // 253 data bytes, over the field limit of 252.
  ByteArray payload = Hex("FF 0A");
  payload.resize(255, 0x11);
  const IMPacket packet(Framed(0x80, payload));
  ASSERT_EQ(packet.GetFieldCount(), 1u);
  EXPECT_EQ(packet.GetFieldBytes(0, true)->size(), 255u);
  EXPECT_EQ(ThrownText<std::invalid_argument>([&] { packet.GetField(0, true); }),
            "IMPayloadField: payloadData is too long to be valid");
}

} // namespace
} // namespace Brinewright::Inertial3DXGXXLib
