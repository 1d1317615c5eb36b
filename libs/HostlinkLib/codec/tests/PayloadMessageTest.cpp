#include "HostlinkLib/codec/PayloadMessage.h"
#include "HostlinkLib/codec/PPSByteStream.h"

#include "TarvoFramework/values/Exception.h"

#include "ByteTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace Brinewright::Hostlink {
namespace {

using TarvoFramework::ByteArray;
using ::testing::HasSubstr;
using TestSupport::Array;
using TestSupport::Bytes;
using TestSupport::Vector;

// Type 34 from 0x0100 to 0x0300, transaction 7, data 01 02 03 04; the last two bytes are
// the CRC-16/ARC of the first 14, low byte first.
const Bytes golden = {0x10, 0x00, 0x00, 0x03, 0x00, 0x01, 0x07, 0x00,
                      0x22, 0x00, 0x01, 0x02, 0x03, 0x04, 0xF5, 0x6F};

PayloadMessage GoldenMessage() {
  return PayloadMessage(34, 0x0100, 0x0300, 7, Array({1, 2, 3, 4}));
}

TEST(HostlinkPayloadMessage, GoldenBytes) {
  const PayloadMessage message = GoldenMessage();
  ByteArray wire;
  message.ToArray(wire);
  EXPECT_EQ(Vector(wire), golden);
  EXPECT_EQ(message.GetCRC(), 0x6FF5);
  EXPECT_EQ(message.GetHeader().GetMessageLength(), 16);
  EXPECT_EQ(PayloadMessage::CalculateCRC(golden.data(), 14), 0x6FF5);
}

TEST(HostlinkPayloadMessage, ParseRoundTrip) {
  const PayloadMessage parsed(Array(golden));
  EXPECT_EQ(parsed, GoldenMessage());
  EXPECT_EQ(parsed.GetMessageType(), 34);
  EXPECT_EQ(parsed.GetSourceAddress(), 0x0100);
  EXPECT_EQ(parsed.GetDestinationAddress(), 0x0300);
  EXPECT_EQ(parsed.GetTransactionID(), 7);
  EXPECT_EQ(Vector(parsed.GetData()), (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(PayloadMessage(golden.data(), static_cast<uint16_t>(golden.size())), parsed);
}

TEST(HostlinkPayloadMessage, AnyChangedByteIsRefusedAndLeavesTheObjectAlone) {
  for (std::size_t i = 0; i < golden.size(); ++i) {
    Bytes changed = golden;
    changed[i] ^= 0x01;
    PayloadMessage message = GoldenMessage();
    message.SetTransactionID(99);
    const PayloadMessage before = message;
    try {
      message.FromArray(Array(changed));
      ADD_FAILURE() << "byte " << i << " accepted";
    } catch (const TarvoFramework::InvalidArgument &e) {
      EXPECT_THAT(e.what(), HasSubstr("Invalid argument data (")) << i;
    }
    EXPECT_EQ(message, before);
  }
}

TEST(HostlinkPayloadMessage, ParseErrorTexts) {
  try {
    PayloadMessage(Array(Bytes(golden.begin(), golden.begin() + 9)));
    FAIL() << "no exception";
  } catch (const TarvoFramework::InvalidArgument &e) {
    EXPECT_THAT(e.what(), HasSubstr("Invalid argument output ("));
    EXPECT_THAT(e.what(), HasSubstr(") Get: cannot read 16-bits at offset 8 in 9-byte array"));
  }
  Bytes tail = golden;
  tail.push_back(0);
  try {
    PayloadMessage(Array(tail));
    FAIL() << "no exception";
  } catch (const TarvoFramework::InvalidArgument &e) {
    EXPECT_THAT(e.what(), HasSubstr("MessageLength=16: expected 6 bytes following header, but 7 "
                                    "were present"));
  }
  Bytes crc = golden;
  crc[15] = 0;
  try {
    PayloadMessage(Array(crc));
    FAIL() << "no exception";
  } catch (const TarvoFramework::InvalidArgument &e) {
    EXPECT_THAT(e.what(), HasSubstr(": CRC mismatch (calculated=0x6FF5 in-message=0x00F5)"));
  }
  // A length of 10 or 11 leaves no room for the CRC.
  for (uint8_t length : {10, 11}) {
    Bytes shortMessage(length, 0);
    shortMessage[0] = length;
    EXPECT_THROW(PayloadMessage(Array(shortMessage)), TarvoFramework::InvalidArgument);
  }
}

TEST(HostlinkPayloadMessage, TypeNames) {
  const std::vector<std::pair<uint16_t, std::string>> names = {{0, "BWT_NAK"},
                                                               {1, "BWT_ACK"},
                                                               {4, "DATA_LINK_NAK"},
                                                               {5, "DATA_LINK_ACK"},
                                                               {16, "REQUEST_ID"},
                                                               {21, "FLOAT_TELEMETRY_DATA"},
                                                               {34, "REQUEST_PIB_STATUS"},
                                                               {36, "SEND_FWD_ICD_CMD"},
                                                               {48, "POWER_NOTIFICATION"},
                                                               {64, "REQUEST_WAITING_PACKET"},
                                                               {65, "ACK_REQUESTED_PACKET"},
                                                               {2, "MSGTYPE0x0002?"},
                                                               {0x7ABC, "MSGTYPE0x7ABC?"}};
  for (const auto &[type, name] : names)
    EXPECT_EQ(PayloadMessage::ToString(type), name);
}

TEST(HostlinkPayloadMessage, TextForms) {
  const PayloadMessage message = GoldenMessage();
  EXPECT_EQ(message.GetHeader().ToString(),
            "MessageType=REQUEST_PIB_STATUS HaveMessage/NoAck=false Source=0x0100 Dest=0x0300 "
            "TransactionID=0x0007 MessageLength=16");
  EXPECT_EQ(message.ToString(), "header = { " + message.GetHeader().ToString() +
                                    " } payload = 4 bytes { 01 02 03 04 } crc=0x6FF5");
}

TEST(HostlinkPayloadMessage, FlagBit) {
  PayloadMessage message = GoldenMessage();
  message.SetNoAckHaveMessagesFlag(true);
  EXPECT_TRUE(message.GetNoAckHaveMessagesFlag());
  EXPECT_EQ(message.GetMessageType(), 34);
  EXPECT_NE(message.GetCRC(), 0x6FF5);
  EXPECT_EQ(message.GetCRC(), message.CalculateCRC());
  ByteArray wire;
  message.ToArray(wire);
  EXPECT_EQ(wire[9], 0x80);
  const PayloadMessage flagged = message;
  message.SetNoAckHaveMessagesFlag(true);
  EXPECT_EQ(message, flagged);
  message.SetMessageType(35);
  EXPECT_TRUE(message.GetNoAckHaveMessagesFlag());

  // Headers that differ only in the flag bit are different requests.
  PayloadMessage::Header a(34, 1, 2, 3, 12);
  PayloadMessage::Header b = a;
  b.SetNoAckHaveMessagesFlag(true);
  EXPECT_NE(a, b);
}

TEST(HostlinkPayloadMessage, TypeWithFlagBitIsRefused) {
  const auto refused = [](auto &&build) {
    try {
      build();
      ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument &e) {
      EXPECT_STREQ(e.what(), "Message type cannot set mask 0x8000");
    }
  };
  refused([] { PayloadMessage::Header(0x8022, 1, 2, 3, 12); });
  refused([] { PayloadMessage(0x8022, 1, 2, 3, ByteArray()); });
  refused([] { GoldenMessage().SetMessageType(0x8001); });
}

TEST(HostlinkPayloadMessage, SettersKeepLengthAndCRC) {
  PayloadMessage message = GoldenMessage();
  message.SetData(Array({9, 9, 9, 9, 9, 9}));
  EXPECT_EQ(message.GetHeader().GetMessageLength(), 18);
  EXPECT_EQ(message.GetCRC(), message.CalculateCRC());
  message.SetData(nullptr, 5);
  EXPECT_EQ(message.GetHeader().GetMessageLength(), 12);
  message.SetSourceAddress(0x0205);
  message.SetDestinationAddress(0x0301);
  EXPECT_EQ(message.GetCRC(), message.CalculateCRC());
  ByteArray wire;
  message.ToArray(wire);
  EXPECT_EQ(PayloadMessage(wire), message);
}

TEST(HostlinkPayloadMessage, DefaultMessage) {
  const PayloadMessage message;
  EXPECT_EQ(message.GetHeader().GetMessageLength(), 0);
  EXPECT_EQ(message.GetCRC(), 0);
  EXPECT_EQ(message.GetDataLength(), 0);
}

} // namespace
} // namespace Brinewright::Hostlink
