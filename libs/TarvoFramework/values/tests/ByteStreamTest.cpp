#include "TarvoFramework/values/ByteStream.h"

#include "TarvoTesting/ThrownText.h"

#include <gtest/gtest.h>

#include <string>

using namespace Brinewright::TarvoFramework;
using Brinewright::Testing::ThrownText;

namespace {

ByteArray StreamBytes(std::initializer_list<unsigned char> bytes) {
  return ByteArray(bytes.begin(), bytes.end());
}

} // namespace

TEST(ByteStreamTest, IntegersFollowTheStreamOrder) {
  const ByteArray lsbFirst = StreamBytes({0x34, 0x12, 0x04, 0x03, 0x02, 0x01, 0xFE, 0xFF, 0x08,
                                          0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0xFF});
  const ByteArray msbFirst = StreamBytes({0x12, 0x34, 0x01, 0x02, 0x03, 0x04, 0xFF, 0xFE, 0x01,
                                          0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xFF});
  const struct {
    BitConvert::Endianness order;
    const ByteArray &expected;
  } cases[] = {
      {BitConvert::DefaultEndian, lsbFirst},
      {BitConvert::LittleEndian, lsbFirst},
      {BitConvert::BigEndian, msbFirst},
      {static_cast<BitConvert::Endianness>(7), msbFirst},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.order);
    ByteStream out(c.order);
    out << static_cast<unsigned short>(0x1234) << 0x01020304u << static_cast<short>(-2)
        << 0x0102030405060708ull << static_cast<signed char>(-1);
    EXPECT_EQ(c.expected, out.AsBytes());

    ByteStream in(c.order, c.expected, 0, 0);
    unsigned short u16 = 0;
    unsigned int u32 = 0;
    short s16 = 0;
    unsigned long long u64 = 0;
    char last = 0;
    in >> u16 >> u32 >> s16 >> u64 >> last;
    EXPECT_EQ(0x1234, u16);
    EXPECT_EQ(0x01020304u, u32);
    EXPECT_EQ(-2, s16);
    EXPECT_EQ(0x0102030405060708ull, u64);
    EXPECT_EQ(static_cast<char>(0xFF), last);
    EXPECT_NO_THROW(in.VerifyExhausted());
  }

  ByteStream defaultOrder;
  defaultOrder << -2 << 7ll;
  EXPECT_EQ(StreamBytes({0xFE, 0xFF, 0xFF, 0xFF, 7, 0, 0, 0, 0, 0, 0, 0}), defaultOrder.AsBytes());
}

TEST(ByteStreamTest, FloatsAreAlwaysInHostOrder) {
  for (auto order : {BitConvert::DefaultEndian, BitConvert::LittleEndian, BitConvert::BigEndian}) {
    ByteStream out(order);
    out << 1.0f << 1.0;
    EXPECT_EQ(StreamBytes({0x00, 0x00, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}), out.AsBytes());
    ByteArray written = out.AsBytes();
    ByteStream in(order, written, 0, 0);
    float f = 0;
    double d = 0;
    in >> f >> d;
    EXPECT_EQ(1.0f, f);
    EXPECT_EQ(1.0, d);
  }
}

TEST(ByteStreamTest, TrailerIsNeverRead) {
  const ByteArray source = StreamBytes({1, 2, 3, 4, 5});
  ByteStream in(source, 0, 2);
  EXPECT_EQ(3u, in.CountRemaining());
  EXPECT_EQ(1, in.Get());
  EXPECT_EQ(2, in.Get());
  EXPECT_EQ(3, in.Get());
  EXPECT_EQ("No more bytes available in stream for Get",
            ThrownText<ByteStream::StreamUnderflow>([&] { in.Get(); }));
  EXPECT_EQ(0u, in.CountRemaining());
  EXPECT_EQ(source, in.AsBytes()) << "the whole source, read or not";

  ByteStream pastTheEnd(source, 4, 3);
  EXPECT_EQ(0u, pastTheEnd.CountRemaining());
}

TEST(ByteStreamTest, UnderflowPartWayKeepsWhatWasRead) {
  const ByteArray source = StreamBytes({0xAA, 0xBB, 0xCC});
  ByteStream in(BitConvert::LittleEndian, source, 0, 0);
  unsigned int value = 0;
  EXPECT_THROW(in >> value, ByteStream::StreamUnderflow);
  EXPECT_EQ(0xCCBBAAu, value);
  EXPECT_EQ(0u, in.CountRemaining());
}

TEST(ByteStreamTest, GetRemaining) {
  const ByteArray source = StreamBytes({0, 1, 2, 3, 4});
  ByteStream in(source, 1, 0);
  EXPECT_EQ(StreamBytes({1, 2}), in.GetRemaining(2));
  EXPECT_EQ(3, in.Get());
  EXPECT_EQ(StreamBytes({4}), in.GetRemaining(0));
  EXPECT_EQ("Not enough bytes available in stream for GetRemaining",
            ThrownText<ByteStream::StreamUnderflow>([&] { in.GetRemaining(0); }));

  ByteStream leaveAll(source, 0, 1);
  EXPECT_THROW(leaveAll.GetRemaining(4), ByteStream::StreamUnderflow);
  EXPECT_EQ(4u, leaveAll.CountRemaining()) << "a failed GetRemaining does not move";
}

TEST(ByteStreamTest, VerifyExhaustedNamesTheType) {
  const ByteArray source = StreamBytes({1, 2, 3});
  ByteStream in(source, 0, 0);
  in.Get();
  EXPECT_EQ("Stream input completed for type X with 2 extra bytes remaining",
            ThrownText<ByteStream::CompleteWithBytesRemaining>([&] { in.VerifyExhausted("X"); }));
  EXPECT_EQ("Stream input completed with 2 extra bytes remaining",
            ThrownText<ByteStream::CompleteWithBytesRemaining>([&] { in.VerifyExhausted(); }));
  in.Get();
  in.Get();
  EXPECT_NO_THROW(in.VerifyExhausted("X"));
}

TEST(ByteStreamTest, OperationsOfTheWrongDirection) {
  const ByteArray source = StreamBytes({1});
  ByteStream in(source, 0, 0);
  ByteStream out;
  EXPECT_EQ("Put operation is not valid on an input stream",
            ThrownText<ByteStream::NotValidOnInputStream>([&] { in.Put(1); }));
  EXPECT_EQ("Put operation is not valid on an input stream",
            ThrownText<ByteStream::NotValidOnInputStream>([&] { in.Put(source); }));
  EXPECT_THROW(in << 1, ByteStream::NotValidOnInputStream);
  EXPECT_EQ("Get operation is not valid on an output stream",
            ThrownText<ByteStream::NotValidOnOutputStream>([&] { out.Get(); }));
  EXPECT_EQ("CountRemaining operation is not valid on an output stream",
            ThrownText<ByteStream::NotValidOnOutputStream>([&] { out.CountRemaining(); }));
  EXPECT_EQ("GetRemaining operation is not valid on an output stream",
            ThrownText<ByteStream::NotValidOnOutputStream>([&] { out.GetRemaining(0); }));
  EXPECT_EQ("VerifyExhausted operation is not valid on an output stream",
            ThrownText<ByteStream::NotValidOnOutputStream>([&] { out.VerifyExhausted(); }));
  EXPECT_THROW(out.VerifyExhausted("X"), ByteStream::NotValidOnOutputStream);
}

TEST(ByteStreamTest, PutAppendsArrays) {
  ByteStream out(BitConvert::BigEndian);
  out.Put(0x01);
  out.Put(StreamBytes({2, 3}));
  out << 'x';
  EXPECT_EQ(StreamBytes({1, 2, 3, 'x'}), out.AsBytes());
}
