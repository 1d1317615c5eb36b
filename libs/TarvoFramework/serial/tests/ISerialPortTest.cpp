/*
 * Checks the static half of the serial port interface, the conversions, validity checks and
 * constants, so no device is opened. Baud rates go from number to enumerator and back. Values that
 * are no enumerator are cast in, to show that they are refused by exception or by a false result.
 */
#include "TarvoFramework/serial/ISerialPort.h"

#include "TarvoTesting/ThrownText.h"

#include <gtest/gtest.h>

using namespace Brinewright::TarvoFramework;
using Brinewright::Testing::ThrownText;

TEST(ISerialPortTest, BaudRatesConvertBothWays) {
  const struct {
    unsigned long bitsPerSecond;
    ISerialPort::BaudRate rate;
    // The enumerator's own number is fixed too: renumbering would pass both conversions and fail
    // only here.
    int value;
  } rates[] = {{50, ISerialPort::BR_50, 1},
               {9600, ISerialPort::BR_9600, 13},
               {38400, ISerialPort::BR_38400, 15},
               {57600, ISerialPort::BR_57600, 4097},
               {115200, ISerialPort::BR_115200, 4098},
               {460800, ISerialPort::BR_460800, 4100}};
  for (const auto &r : rates) {
    EXPECT_EQ(ISerialPort::NumToBaudRate(r.bitsPerSecond), r.rate);
    EXPECT_EQ(static_cast<int>(r.rate), r.value);
    EXPECT_EQ(ISerialPort::BaudRate2Num(r.rate), r.bitsPerSecond);
    EXPECT_TRUE(ISerialPort::ValidBaudRate(r.rate));
  }
  EXPECT_EQ(ISerialPort::BaudRate2Str(ISerialPort::BR_9600), "9600");
}

TEST(ISerialPortTest, UnknownBaudRatesAreRefusedWithTheirNumber) {
  // One above the known 57600, so a near rate is refused and not rounded.
  EXPECT_EQ(ThrownText<std::invalid_argument>([] { ISerialPort::NumToBaudRate(57601); }),
            "Unknown value for baud rate (57601)");
  EXPECT_EQ(ThrownText<std::invalid_argument>(
                [] { ISerialPort::BaudRate2Str(static_cast<ISerialPort::BaudRate>(16)); }),
            "Unknown value for baud rate enumeration (16)");
  // The enumerators have gaps: 0 lies below BR_50, 16 follows BR_38400 (15) and 4101 follows
  // BR_460800 (4100). A check of lowest to highest alone would accept 16.
  EXPECT_FALSE(ISerialPort::ValidBaudRate(static_cast<ISerialPort::BaudRate>(0)));
  EXPECT_FALSE(ISerialPort::ValidBaudRate(static_cast<ISerialPort::BaudRate>(16)));
  EXPECT_FALSE(ISerialPort::ValidBaudRate(static_cast<ISerialPort::BaudRate>(4101)));
}

TEST(ISerialPortTest, ValidityOfTheOtherSettings) {
  EXPECT_TRUE(ISerialPort::ValidCharacterSize(ISerialPort::CS_5));
  EXPECT_TRUE(ISerialPort::ValidCharacterSize(ISerialPort::CS_8));
  // CS_8 is valid and 8 is not: the enumerator is not the number of bits. SB_2 and 2 differ
  // likewise.
  EXPECT_FALSE(ISerialPort::ValidCharacterSize(static_cast<ISerialPort::CharacterSize>(8)));
  EXPECT_TRUE(ISerialPort::ValidParity(ISerialPort::PAR_NONE));
  EXPECT_FALSE(ISerialPort::ValidParity(static_cast<ISerialPort::Parity>(3)));
  EXPECT_FALSE(ISerialPort::ValidParity(static_cast<ISerialPort::Parity>(-1)));
  EXPECT_TRUE(ISerialPort::ValidStopBits(ISerialPort::SB_2));
  EXPECT_FALSE(ISerialPort::ValidStopBits(static_cast<ISerialPort::StopBits>(2)));
  EXPECT_TRUE(ISerialPort::ValidFlowControl(ISerialPort::FC_NONE));
  EXPECT_FALSE(ISerialPort::ValidFlowControl(static_cast<ISerialPort::FlowControl>(3)));
}

TEST(ISerialPortTest, TimeSpanConstants) {
  EXPECT_EQ(ISerialPort::TimeSpan_Zero.ticks(), 0);
  EXPECT_TRUE(ISerialPort::TimeSpan_Infinite.is_pos_infinity());
}

TEST(ISerialPortTest, SystemCallInterruptedCarriesErrno4) {
  const ISerialPort::SystemCallInterrupted e("x");
  EXPECT_EQ(e.GetErrno(), 4);
  // The wording comes from elsewhere, so only its presence is checked.
  EXPECT_FALSE(ISerialPort::SystemError::describe(2).empty());
}
