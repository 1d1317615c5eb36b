#include "HostlinkLib/codec/CRC16.h"
#include "HostlinkLib/codec/CommHeaderMessageGeneric.h"
#include "HostlinkLib/codec/Level2Wrapper.h"
#include "HostlinkLib/codec/PPSByteStream.h"

#include "ByteTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace Brinewright::Hostlink::FCCMessage {
namespace {

using TarvoFramework::ByteArray;
using ::testing::HasSubstr;
using TestSupport::Array;
using TestSupport::Bytes;
using TestSupport::Vector;

Bytes Write(const Level2Wrapper &wrapper) {
  PPSByteStream out;
  out << wrapper;
  return Vector(out.AsBytes());
}

template <class E, class F> void ExpectThrowWith(F &&f, const std::string &text) {
  try {
    f();
    ADD_FAILURE() << "no exception, expected " << text;
  } catch (const E &e) {
    EXPECT_THAT(e.what(), HasSubstr(") " + text));
  }
}

const Bytes body = {0x01, 0x02, 0x03};

TEST(HostlinkLevel2Wrapper, GoldenBytes) {
  struct Case {
    const char *name;
    Level2Wrapper wrapper;
    Bytes bytes;
  };
  const Case cases[] = {
      {"Full",
       Level2Wrapper(10, 100, Array(body), Level2Wrapper::CRC_INCLUDED),
       {0x0A, 0x64, 0x00, 0x00, 0x00, 0x03, 0x00, 0x01, 0x02, 0x03, 0xEE, 0x43}},
      {"FullWithoutCRC",
       Level2Wrapper(10, 100, Array(body), Level2Wrapper::CRC_NOT_INCLUDED),
       {0x0A, 0x64, 0x00, 0x00, 0x00, 0x03, 0x00, 0x01, 0x02, 0x03}},
      {"ShortWithoutSizeOrCRC",
       Level2Wrapper(96, Array(body), Level2Wrapper::CRC_NOT_INCLUDED, false),
       {0x60, 0x01, 0x02, 0x03}},
      {"ShortWithSize",
       Level2Wrapper(113, Array(body), Level2Wrapper::CRC_NOT_INCLUDED, true),
       {0x71, 0x03, 0x00, 0x01, 0x02, 0x03}},
      {"ShortWithSizeAndCRC",
       Level2Wrapper(113, Array(body), Level2Wrapper::CRC_INCLUDED, true),
       {0x71, 0x03, 0x00, 0x01, 0x02, 0x03, 0x5E, 0x40}},
      {"ShortWithCRC",
       Level2Wrapper(96, Array(body), Level2Wrapper::CRC_INCLUDED, false),
       {0x60, 0x01, 0x02, 0x03, 0x0E, 0xA1}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Write(c.wrapper), c.bytes) << c.name;
  EXPECT_EQ(Level2Wrapper(10, 100, Array(body), Level2Wrapper::CRC_NOT_INCLUDED).CalculateCRC(), 0);
}

Level2Wrapper Read(const Bytes &bytes) {
  const ByteArray wire = Array(bytes);
  PPSByteStream in(wire);
  Level2Wrapper wrapper(Level2Wrapper::CRC_INCLUDED);
  in >> wrapper;
  in.VerifyExhausted("Level2Wrapper");
  return wrapper;
}

TEST(HostlinkLevel2Wrapper, ReadAndVerify) {
  const Level2Wrapper good =
      Read(Write(Level2Wrapper(10, 100, Array(body), Level2Wrapper::CRC_INCLUDED)));
  EXPECT_EQ(good.GetHeader().packetType, 10);
  EXPECT_EQ(good.GetHeader().packetID, 100u);
  EXPECT_EQ(Vector(good.GetBody()), body);
  EXPECT_EQ(good.GetCRC(), 0x43EE);
  EXPECT_NO_THROW(good.VerifyReceived());

  // Size field 5 while the payload holds 6 body bytes.
  const Level2Wrapper sized(10, 1, Array({1, 2, 3, 4, 5, 6}), Level2Wrapper::CRC_INCLUDED);
  Bytes wrongSize = Write(sized);
  wrongSize[5] = 5;
  const uint16_t crc =
      CRC16(wrongSize.data(), static_cast<uint32_t>(wrongSize.size() - 2)).GetValue();
  wrongSize[wrongSize.size() - 2] = static_cast<uint8_t>(crc & 0xFF);
  wrongSize[wrongSize.size() - 1] = static_cast<uint8_t>(crc >> 8);
  try {
    Read(wrongSize).VerifyReceived();
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ(e.what(), "Level 2 message size field (5) does not match the size of the level 1 "
                           "payload (6)");
  }

  Bytes badCRC = Write(sized);
  badCRC.back() ^= 0xFF;
  try {
    Read(badCRC).VerifyReceived();
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error &e) {
    EXPECT_THAT(e.what(), HasSubstr("CRC in level 2 message body (0x"));
    EXPECT_THAT(e.what(), HasSubstr(") does not match calculated value (0x"));
  }
}

TEST(HostlinkLevel2Wrapper, TooShortToReadIsAnUnderflow) {
  EXPECT_THROW(Read({0x0A, 0, 0, 0, 0, 0, 0, 0x01, 0x02}),
               TarvoFramework::ByteStream::StreamUnderflow);
  EXPECT_THROW(Read({0x0A, 0, 0, 0}), TarvoFramework::ByteStream::StreamUnderflow);
}

std::string HeaderText(uint8_t type, uint32_t id, uint16_t size) {
  _COMM_HEADER_ header;
  header.packetType = type;
  header.packetID = id;
  header.size = size;
  std::ostringstream os;
  os << header;
  return os.str();
}

TEST(HostlinkCommHeader, TextAndPacketTypeNames) {
  EXPECT_EQ(HeaderText(10, 100, 8), "type=0x0A (Command) packetID=0x00000064 size=8");
  EXPECT_EQ(HeaderText(19, 0xA0000001, 0), "type=0x13 (Ack) packetID=0xA0000001 size=0");
  EXPECT_EQ(HeaderText(200, 0, 1), "type=0xC8 (Rx:0xC8?/Tx:0xC8?) packetID=0x00000000 size=1");
  const auto rx = [](uint8_t t) {
    std::ostringstream os;
    RxPacketType_ToStream(os, t);
    return os.str();
  };
  const auto tx = [](uint8_t t) {
    std::ostringstream os;
    TxPacketType_ToStream(os, t);
    return os.str();
  };
  EXPECT_EQ(rx(11), "Received Settings");
  EXPECT_EQ(rx(19), "0x13?");
  EXPECT_EQ(tx(10), "0x0A?");
  EXPECT_EQ(tx(16), "Ack w/ Settings & Waypoint");
  EXPECT_EQ(tx(96), "New File Available");
  EXPECT_EQ(tx(113), "0x71?");
}

TEST(HostlinkCommHeaderMessageGeneric, Sizes) {
  const CommHeaderMessageGeneric plain(8, false, 4);
  EXPECT_EQ(plain.GetSimpleTypeSize(), 8u);
  EXPECT_EQ(Vector(plain.GetBody()), Bytes(12, 0));
  EXPECT_EQ(plain.BaseSize(3), 11u);
  EXPECT_EQ(CommHeaderMessageGeneric::HeaderSize(), 7u);
  EXPECT_EQ(CommHeaderMessageGeneric(10, true, 0).GetSimpleTypeSize(), 8u);
  ExpectThrowWith<std::invalid_argument>(
      [] { CommHeaderMessageGeneric(2, false, 10, 1, nullptr, 0); }, "_pData is NULL");
}

TEST(HostlinkCommHeaderMessageGeneric, ToArrayCarriesTheCRCOfTheBodyOnly) {
  Bytes record(12);
  for (std::size_t i = 0; i < record.size(); ++i)
    record[i] = static_cast<uint8_t>(i + 1);
  CommHeaderMessageGeneric message(8, false, 10, 5, record.data(), 4);
  message.GetHeader().size = 99; // ToArray writes the body length whatever is stored
  ByteArray out;
  message.ToArray(out, true);
  Bytes expected = {0x0A, 0x05, 0x00, 0x00, 0x00, 0x0C, 0x00};
  expected.insert(expected.end(), record.begin(), record.end());
  expected.insert(expected.end(), {0x56, 0x56});
  EXPECT_EQ(Vector(out), expected);
  message.ToArray(out, false);
  EXPECT_EQ(out.size(), 19u);
}

TEST(HostlinkCommHeaderMessageGeneric, OwnToArrayOutputFailsFromArray) {
  // The board checks header and body, the writer covers the body only; peers rely on both.
  Bytes record(12);
  for (std::size_t i = 0; i < record.size(); ++i)
    record[i] = static_cast<uint8_t>(i + 1);
  const CommHeaderMessageGeneric message(8, false, 10, 5, record.data(), 4);
  ByteArray out;
  message.ToArray(out, true);
  CommHeaderMessageGeneric parsed(8, false, 0);
  try {
    parsed.FromArray(out, 0);
    ADD_FAILURE() << "no exception";
  } catch (const CommHeaderMessageGeneric::BadCRC &e) {
    EXPECT_THAT(e.what(),
                HasSubstr(") CRC in the message (0x5656) does not match computed CRC (0x4ED1)"));
  }
  // With the CRC of header and body it parses.
  out[out.size() - 2] = 0xD1;
  out[out.size() - 1] = 0x4E;
  parsed.FromArray(out, 0);
  EXPECT_EQ(parsed.GetHeader().packetID, 5u);
  EXPECT_EQ(Vector(parsed.GetBody()), record);
  EXPECT_EQ(parsed.ComputeCRC(), 0x4ED1);
}

TEST(HostlinkCommHeaderMessageGeneric, FromArrayRefusals) {
  CommHeaderMessageGeneric message(4, false, 0);
  const Bytes valid = {0x0A, 0, 0, 0, 0, 4, 0, 1, 2, 3, 4, 0, 0};
  ExpectThrowWith<std::invalid_argument>([&] { message.FromArray(nullptr, 10); }, "pData is NULL");
  ExpectThrowWith<std::invalid_argument>([&] { message.FromArray(valid.data(), 12); },
                                         "byte array does not contain data to initialize type");
  Bytes small = valid;
  small[5] = 1;
  ExpectThrowWith<std::invalid_argument>([&] { message.FromArray(small.data(), 13); },
                                         "the header indicates a size to small for the type");
  Bytes large = valid;
  large[5] = 5;
  ExpectThrowWith<std::invalid_argument>([&] { message.FromArray(large.data(), 13); },
                                         "the header indicates a size larger than the byte array");
  ExpectThrowWith<std::invalid_argument>([&] { message.FromArray(Array(valid), 13); },
                                         "offset points past the end of the array");
  EXPECT_THROW(message.FromArray(Array(valid), 0), CommHeaderMessageGeneric::BadCRC);
}

// A small level-2 message class standing in for the command client's record messages.
class Contained : public CommHeaderConversionBase {
public:
  std::unique_ptr<CommHeaderConversionBase> Duplicate() const override {
    return std::make_unique<Contained>(*this);
  }
  void FromArray(const ByteArray &, uint32_t) override {}
  void FromArray(const uint8_t *, uint32_t) override {}
  void ToArray(ByteArray &out, bool withCRC) const override {
    out = Array({0xAA, 0xBB});
    if (withCRC)
      out.push_back(0xCC);
  }
  std::string ToString() const override { return "contained"; }
};

TEST(HostlinkCommHeaderMessageGeneric, BuiltAroundAnotherMessage) {
  const CommHeaderMessageGeneric message(2, false, 10, 7, Contained());
  EXPECT_EQ(Vector(message.GetBody()), (Bytes{0xAA, 0xBB, 0xCC}));
  EXPECT_EQ(message.GetHeader().size, 3);
  // CRC over the contained bytes, then the header with their length.
  const Bytes scratch = {0xAA, 0xBB, 0xCC, 0x0A, 0x07, 0x00, 0x00, 0x00, 0x03, 0x00};
  EXPECT_EQ(message.ComputeCRC(), CRC16(scratch.data(), scratch.size()).GetValue());
  const CommHeaderMessageGeneric copy(message);
  EXPECT_EQ(Vector(copy.GetBody()), Vector(message.GetBody()));
  EXPECT_EQ(message.ToString(), "header={ type=0x0A (Command) packetID=0x00000007 size=3 } "
                                "data=3 bytes { 3 bytes { AA BB CC } } simpleTypeSize=2 "
                                "withCRC=false");
}

TEST(HostlinkCommHeaderMessageGeneric, ContainedHelpers) {
  const Bytes command = {0x0A, 0x01, 0x00, 0x00, 0x00, 0x08, 0x00, 0x1E, 0x01, 0x91};
  const _CMD_FMT_COMMON_ prefix =
      CommHeaderMessageGeneric::ContainedCmd(command.data(), static_cast<uint32_t>(command.size()));
  EXPECT_EQ(prefix.structID, 0x1E);
  EXPECT_EQ(prefix.command, 0x9101);
  EXPECT_EQ(CommHeaderMessageGeneric::ContainedHeader(command.data(), 7).size, 8);
  EXPECT_EQ(CommHeaderMessageGeneric::ContainedType(command.data(), 7), 0x0A);

  Bytes settings = command;
  settings[0] = 0x0B;
  ExpectThrowWith<CommHeaderMessageGeneric::NotACommand>(
      [&] { CommHeaderMessageGeneric::ContainedCmd(settings.data(), 10); },
      "the packet type does not indicate a command");
  ExpectThrowWith<CommHeaderMessageGeneric::NotACommand>(
      [&] { CommHeaderMessageGeneric::ContainedCmd(command.data(), 9); },
      "byte array is too short to contain a command");
  ExpectThrowWith<std::invalid_argument>(
      [&] { CommHeaderMessageGeneric::ContainedHeader(command.data(), 6); },
      "byte array is too short to contain a header");
  ExpectThrowWith<std::invalid_argument>(
      [&] { CommHeaderMessageGeneric::ContainedCmd(nullptr, 10); }, "pData is NULL");
}

} // namespace
} // namespace Brinewright::Hostlink::FCCMessage
