/*
 * Pins the exact bytes that EventPropertyValue::ToBinary writes. Tables pair a value with a
 * content algorithm and a format shape, pack it into a ByteArray and compare the hex text, so a
 * changed byte order, width or fill shows at once. The overload without a format gives the native
 * image of the value. The remaining tests cover literals, which replace the value, the append
 * flag, and failures that must not touch the output. The expected host-order bytes are those of a
 * little-endian machine.
 */
#include "Tidings/events/EPVFormatConfig.h"
#include "Tidings/events/EventPropertyValue.h"

#include "TarvoTesting/TestBroker.h"
#include "TypedEventTesting.h"

#include <functional>
#include <gtest/gtest.h>

using namespace Brinewright::Tidings;
using Brinewright::TarvoFramework::ByteArray;
using Brinewright::TarvoFramework::IObjectBroker;
using Brinewright::Tidings::Testing::TestBroker;
using Brinewright::Tidings::Testing::ThrownText;
typedef EventPropertyValue EPV;
typedef EPVFormatConfig Format;

namespace {

// Values and formats are described by callbacks because both need the broker, which the tables
// leave to the fixture helpers.
typedef std::function<void(EPV &)> ValueSetter;
typedef std::function<void(Format &)> FormatSetter;

// The expected bytes below show that this algorithm packs an integer into four bytes, for instance
// the int16 -2 as FEFFFFFF in host order.
const Format::ContentAlgorithm fourBytes = static_cast<Format::ContentAlgorithm>(2);

// Captures the number by value, so the returned setter can be kept in a table after the call has
// ended.
ValueSetter UInt16(unsigned short item) {
  return [item](EPV &v) { v.SetUInt16(item); };
}

// Endianness, padding (size, fill) and truncation in one line of the table.
FormatSetter Shape(Format::Endianness endianness, int padding = -1, unsigned fill = 0,
                   int truncation = -1) {
  // Copies all arguments into the callback. A negative padding or truncation means that the format
  // is not told about it at all, whereas 0 is passed on as a real size.
  return [=](Format &f) {
    f.SetEndianness(endianness);
    if (padding >= 0)
      f.SetFieldPadding(static_cast<std::uint32_t>(padding), fill);
    if (truncation >= 0)
      f.SetFieldTruncation(static_cast<std::uint32_t>(truncation));
  };
}

// Both leave padding and truncation alone, so cases that use them test the byte order by itself.
const FormatSetter big = Shape(Format::ENDIAN_BIG);
const FormatSetter host = Shape(Format::ENDIAN_DFLT);

class TidingsValueBinary : public ::testing::Test {
protected:
  EPV Make(const ValueSetter &set) {
    EPV value(broker);
    set(value);
    return value;
  }

  // Builds the value and the format anew for each call, so no setting of one table row can leak
  // into the next.
  std::string Packed(const ValueSetter &set, Format::ContentAlgorithm algorithm,
                     const FormatSetter &shape) {
    Format format(broker, algorithm);
    shape(format);
    ByteArray out;
    // With false as the last argument the array holds just this value afterwards;
    // AppendKeepsWhatIsThere checks the other setting.
    Make(set).ToBinary(out, format, false);
    return out.ToHexString();
  }

  // Uses the overload that takes no format, which leaves no choice of order, padding or
  // truncation.
  std::string Native(const ValueSetter &set) {
    ByteArray out;
    Make(set).ToBinary(out, false);
    return out.ToHexString();
  }

  IObjectBroker &broker = TestBroker();
};

} // namespace

// One row per rule. Padding comes before truncation: abc padded to 5 with 0x20 and cut to 4 gives
// 61626320, which still shows one fill byte.
TEST_F(TidingsValueBinary, GoldenBytes) {
  struct Case {
    const char *name;
    ValueSetter value;
    // The length algorithms convert an integer to a fixed width. Narrowing keeps the low bytes:
    // 258 is 0x0102, so one byte gives 02 and two give 0102 in big-endian order. Widening follows
    // the sign of the type: the int8 -1 becomes FFFF, while the uint8 200 becomes 00C8.
    Format::ContentAlgorithm algorithm;
    // Padding and truncation work on strings and vectors. A scalar ignores them: a uint16 1 with
    // padding 4 stays 0001, and a length algorithm gives 0100 despite a padding of 6 and a
    // truncation of 1.
    FormatSetter shape;
    // Two upper-case hex digits per byte, in the order in which the bytes lie in the array.
    const char *bytes;
  } cases[] = {
      // Byte orders.
      {"uint16 big", UInt16(0x1234), Format::CA_RAW, big, "1234"},
      {"uint16 host", UInt16(0x1234), Format::CA_RAW, host, "3412"},
      {"uint16 little", UInt16(0x1234), Format::CA_RAW, Shape(Format::ENDIAN_LITTLE), "3412"},
      {"int32 big", [](EPV &v) { v.SetInt32(-2); }, Format::CA_RAW, big, "FFFFFFFE"},
      {"uint32 host", [](EPV &v) { v.SetUInt32(0x01020304); }, Format::CA_RAW, host, "04030201"},
      {"bytes take no order", [](EPV &v) { v.SetInt8(-1); }, Format::CA_RAW, big, "FF"},
      {"boolean", [](EPV &v) { v.SetBoolean(true); }, Format::CA_RAW, big, "01"},
      {"scalar padding does not apply", UInt16(1), Format::CA_RAW, Shape(Format::ENDIAN_BIG, 4),
       "0001"},
      // Scalar floats keep the host order, vector floats follow the format.
      {"float big", [](EPV &v) { v.SetSingleFloat(1.0f); }, Format::CA_RAW, big, "0000803F"},
      {"float vector big", [](EPV &v) { v.SetSingleFloatVector(std::vector<float>{1.0f}); },
       Format::CA_RAW, big, "3F800000"},
      {"double big", [](EPV &v) { v.SetDoubleFloat(1.0); }, Format::CA_RAW, big,
       "000000000000F03F"},
      {"double vector big", [](EPV &v) { v.SetDoubleFloatVector(std::vector<double>{1.0}); },
       Format::CA_RAW, big, "3FF0000000000000"},
      // Length algorithms.
      {"int16 length1", [](EPV &v) { v.SetInt16(-2); }, Format::CA_LENGTH1, host, "FE"},
      {"int16 length4", [](EPV &v) { v.SetInt16(-2); }, fourBytes, host, "FEFFFFFF"},
      {"int16 length4 big", [](EPV &v) { v.SetInt16(-2); }, fourBytes, big, "FFFFFFFE"},
      {"uint32 length1", [](EPV &v) { v.SetUInt32(258); }, Format::CA_LENGTH1, host, "02"},
      {"uint32 length2", [](EPV &v) { v.SetUInt32(258); }, Format::CA_LENGTH2, host, "0201"},
      {"uint32 length2 big", [](EPV &v) { v.SetUInt32(258); }, Format::CA_LENGTH2, big, "0102"},
      {"uint8 length2 big", [](EPV &v) { v.SetUInt8(200); }, Format::CA_LENGTH2, big, "00C8"},
      {"int8 length2 big", [](EPV &v) { v.SetInt8(-1); }, Format::CA_LENGTH2, big, "FFFF"},
      {"uint16 length4", UInt16(0xABCD), fourBytes, host, "CDAB0000"},
      {"int32 length1", [](EPV &v) { v.SetInt32(-1); }, Format::CA_LENGTH1, host, "FF"},
      {"length ignores padding", [](EPV &v) { v.SetUInt8(1); }, Format::CA_LENGTH2,
       Shape(Format::ENDIAN_DFLT, 6, 0xAA, 1), "0100"},
      // Strings: padding and truncation.
      {"string padded", [](EPV &v) { v.SetString("abc"); }, Format::CA_RAW,
       Shape(Format::ENDIAN_DFLT, 5, 0x20), "6162632020"},
      {"string truncated", [](EPV &v) { v.SetString("abc"); }, Format::CA_RAW,
       Shape(Format::ENDIAN_DFLT, -1, 0, 2), "6162"},
      {"string padded and truncated", [](EPV &v) { v.SetString("abc"); }, Format::CA_RAW,
       Shape(Format::ENDIAN_BIG, 5, 0x20, 4), "61626320"},
      {"empty string padded", [](EPV &v) { v.SetString(""); }, Format::CA_RAW,
       Shape(Format::ENDIAN_DFLT, 3, 0), "000000"},
      {"empty string", [](EPV &v) { v.SetString(""); }, Format::CA_RAW, host, ""},
      // Vectors: whole elements only.
      {"uint16 vector big",
       [](EPV &v) {
         v.SetUInt16Vector(std::vector<unsigned short>{1, 2, 3});
       },
       Format::CA_RAW, big, "000100020003"},
      {"uint16 vector truncated to 4",
       [](EPV &v) {
         // Three elements take six bytes; a limit of 4 leaves room for two of them.
         v.SetUInt16Vector(std::vector<unsigned short>{1, 2, 3});
       },
       Format::CA_RAW, Shape(Format::ENDIAN_BIG, -1, 0, 4), "00010002"},
      {"uint16 vector truncated to 5",
       [](EPV &v) {
         // The third element would end at byte 6, beyond the limit of 5, so it is dropped whole
         // and four bytes remain, not five.
         v.SetUInt16Vector(std::vector<unsigned short>{1, 2, 3});
       },
       Format::CA_RAW, Shape(Format::ENDIAN_BIG, -1, 0, 5), "00010002"},
      {"uint16 vector padded",
       [](EPV &v) {
         // The byte order applies to each element, and the two missing bytes up to 8 are then
         // filled with 0xFF one by one.
         v.SetUInt16Vector(std::vector<unsigned short>{1, 2, 3});
       },
       Format::CA_RAW, Shape(Format::ENDIAN_LITTLE, 8, 0xFF), "010002000300FFFF"},
      {"string vector truncated to one",
       [](EPV &v) {
         // The limit of 1 keeps the first string with both of its bytes, so for string vectors it
         // counts strings and not bytes.
         v.SetStringVector(std::vector<std::string>{"ab", "c"});
       },
       Format::CA_RAW, Shape(Format::ENDIAN_DFLT, -1, 0, 1), "6162"},
      {"boolean vector padded",
       [](EPV &v) {
         // Each boolean takes one byte, 01 or 00, which leaves two bytes to fill up to 4.
         v.SetBooleanVector(std::vector<bool>{true, false});
       },
       Format::CA_RAW, Shape(Format::ENDIAN_DFLT, 4, 0), "01000000"},
      {"empty vector padded", [](EPV &v) { v.SetInt32Vector(std::vector<int>{}); }, Format::CA_RAW,
       Shape(Format::ENDIAN_DFLT, 3, 0xAA), "AAAAAA"},
      {"uint8 vector",
       [](EPV &v) {
         v.SetUInt8Vector(std::vector<unsigned char>{1, 0xFE});
       },
       Format::CA_RAW, big, "01FE"},
      {"int32 vector host", [](EPV &v) { v.SetInt32Vector(std::vector<int>{-2}); }, Format::CA_RAW,
       host, "FEFFFFFF"},
      // NULL packs nothing.
      {"null raw", [](EPV &) {}, Format::CA_RAW, Shape(Format::ENDIAN_DFLT, 4), ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Packed(c.value, c.algorithm, c.shape), c.bytes);
  }
}

// Native images are in host order and carry no type, length or terminator, so a reader has to know
// the layout from elsewhere.
TEST_F(TidingsValueBinary, NativeImages) {
  struct Case {
    const char *name;
    ValueSetter value;
    const char *bytes;
  } cases[] = {
      {"uint16", UInt16(0x1234), "3412"},
      {"boolean", [](EPV &v) { v.SetBoolean(false); }, "00"},
      {"float", [](EPV &v) { v.SetSingleFloat(1.0f); }, "0000803F"},
      {"string", [](EPV &v) { v.SetString("ab"); }, "6162"},
      {"null", [](EPV &) {}, ""},
      {"string vector",
       [](EPV &v) {
         // The strings are joined without a separator, so the boundary between ab and c cannot be
         // recovered from the bytes.
         v.SetStringVector(std::vector<std::string>{"ab", "c"});
       },
       "616263"},
      {"int16 vector",
       [](EPV &v) {
         // Each element is two bytes with the low byte first: -2 is FEFF and 1 is 0100.
         v.SetInt16Vector(std::vector<short>{-2, 1});
       },
       "FEFF0100"},
      {"boolean vector",
       [](EPV &v) {
         v.SetBooleanVector(std::vector<bool>{true, true});
       },
       "0101"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Native(c.value), c.bytes);
  }
}

// With the literal algorithm the bytes come from the value stored in the format, and the value
// that ToBinary is called on does not matter, be it a string or NULL.
TEST_F(TidingsValueBinary, LiteralsPackRawWhateverTheValue) {
  EPV literal(broker);
  // 513 is 0x0201, so big-endian packing gives 0201 and host order would give 0102; the result
  // thus shows that the byte order of the format applies to literals too.
  literal.SetUInt16(513);
  Format format(broker, literal);
  format.SetEndianness(Format::ENDIAN_BIG);
  ByteArray out;
  Make([](EPV &v) { v.SetString("ignored"); }).ToBinary(out, format, false);
  EXPECT_EQ(out.ToHexString(), "0201");
  // The second algorithm given here does not shorten the literal: the result is still two bytes,
  // not the single byte that CA_LENGTH1 would leave.
  format.SetContentAlgorithm(Format::CA_LITERAL, Format::CA_LENGTH1);
  format.SetLiteral(literal);
  EPV(broker).ToBinary(out, format, false);
  EXPECT_EQ(out.ToHexString(), "0201");

  // A literal format without a literal can be built; the error comes when it is used for packing.
  const Format none(broker, Format::CA_LITERAL);
  EXPECT_EQ(ThrownText<std::runtime_error>([&] { EPV(broker).ToBinary(out, none, false); }),
            "This EPVFormatConfig has no literal");
}

// The array grows from one byte to three and then to five while the flag is true, with and without
// a format. The last call passes false and leaves just its own byte, 34, the low byte of 0x1234.
TEST_F(TidingsValueBinary, AppendKeepsWhatIsThere) {
  ByteArray out;
  out.push_back(0xEE);
  Make(UInt16(0x1234)).ToBinary(out, Format(broker, Format::CA_RAW), true);
  EXPECT_EQ(out.ToHexString(), "EE3412");
  Make(UInt16(0x1234)).ToBinary(out, true);
  EXPECT_EQ(out.ToHexString(), "EE34123412");
  Make(UInt16(0x1234)).ToBinary(out, Format(broker, Format::CA_LENGTH1), false);
  EXPECT_EQ(out.ToHexString(), "34");
}

// An error must be found before the output is cleared or written. The calls pass false for append,
// so clearing too early would show as missing bytes.
TEST_F(TidingsValueBinary, FailuresLeaveTheArrayAlone) {
  struct Case {
    ValueSetter value;
    Format::ContentAlgorithm algorithm;
    const char *message;
  } cases[] = {
      {[](EPV &v) { v.SetString("a"); }, Format::CA_LENGTH1,
       "Invalid storage type STRING for use with length-based content algorithms"},
      {[](EPV &v) { v.SetSingleFloat(1); }, Format::CA_LENGTH2,
       "Invalid storage type SINGLE_FLOAT for use with length-based content algorithms"},
      {[](EPV &v) { v.SetBoolean(true); }, fourBytes,
       "Invalid storage type BOOLEAN for use with length-based content algorithms"},
      {[](EPV &) {}, Format::CA_LENGTH1,
       "Invalid storage type NULL for use with length-based content algorithms"},
      {UInt16(1), static_cast<Format::ContentAlgorithm>(7),
       "(ToBinary) Unexpected content algorithm 7"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    // The temporary vector is gone after this statement, so the test relies on the array having
    // its own copy of the two bytes.
    ByteArray out(std::vector<unsigned char>{1, 2}.data(), 2);
    // Value and format are made outside the checked call, so an exception caught below can only
    // come from ToBinary.
    const EPV value = Make(c.value);
    const Format format(broker, c.algorithm);
    // Catches by the common base class, because the table is about the texts and not about which
    // exception type carries them.
    EXPECT_EQ(ThrownText<std::exception>([&] { value.ToBinary(out, format, false); }), c.message);
    EXPECT_EQ(out.ToHexString(), "0102");
  }
}
