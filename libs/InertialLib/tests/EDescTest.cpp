/*
 * Checks that a code holds the descriptor set in its high byte and the field descriptor in its low
 * byte, and that both forms of the name lookup agree.
 */
#include "InertialLib/EDesc.h"

#include <gtest/gtest.h>

namespace Brinewright::Inertial3DXGXXLib {
namespace {

TEST(InertialEDesc, JoinsAndSplitsCodes) {
  EXPECT_EQ(GetIMDesc(0x81, 0x08), 0x8108);
  EXPECT_EQ(GetPacketDesc(GPS_UTC_TIME), 0x81);
  EXPECT_EQ(GetFieldDesc(GPS_UTC_TIME), 0x08);
}

TEST(InertialEDesc, Names) {
  // The set counts as well as the field: 0x810D has a name but 0x800D gives "?". The low byte 0xF1
  // reads "ACK" in each of the three sets tried.
  const struct {
    unsigned short code;
    const char *name;
  } cases[] = {
      {0x8108, "GPS_UTC_TIME"},
      {0x0102, "BASIC_SET_TO_IDLE"},
      {0x0101, "BASIC_PING"},
      {0x810D, "GPS_HARDWARE_STATUS"},
      {0x0C02, "TDM_POLL_AHRS_DATA"},
      {0x0C07, "TDM_GET_AHRS_DATA_RATE_BASE"},
      {0x7F10, "SYS_COMMUNICATION_MODE"},
      {0x0CF1, "ACK"},
      {0x01F1, "ACK"},
      {0x80F1, "ACK"},
      {0x800D, "?"},
      {0x0000, "?"},
      {0xFFFF, "?"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(DescribeIMDesc(static_cast<EDesc>(c.code)), c.name) << std::hex << c.code;
    EXPECT_EQ(DescribeIMDesc(c.code >> 8, c.code & 0xFF), c.name) << std::hex << c.code;
  }
}

} // namespace
} // namespace Brinewright::Inertial3DXGXXLib
