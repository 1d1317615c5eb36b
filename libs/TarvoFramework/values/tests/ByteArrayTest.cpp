#include "TarvoFramework/values/ByteArray.h"

#include "TarvoTesting/LocatedText.h"
#include "TarvoTesting/ThrownText.h"

#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <boost/lexical_cast.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>

using namespace Brinewright::TarvoFramework;
using Brinewright::Testing::IsLocated;
using Brinewright::Testing::ThrownText;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

ByteArray Bytes(std::initializer_list<unsigned char> bytes) {
  return ByteArray(bytes.begin(), bytes.end());
}

ByteArray Counting(std::size_t size, unsigned char first = 0) {
  ByteArray array;
  for (std::size_t i = 0; i < size; ++i)
    array.push_back(static_cast<unsigned char>(first + i));
  return array;
}

std::string Blanks(std::size_t count) {
  return std::string(count, ' ');
}

} // namespace

TEST(ByteArrayTest, TextForms) {
  const struct {
    const char *name;
    ByteArray array;
    std::string toString, hex, serialization, splitView;
  } cases[] = {
      {"empty", ByteArray(), "0 bytes { }", "", "0:", "0 bytes { }"},
      {"three", Bytes({0x41, 0x00, 0x7F}), "3 bytes { 41 00 7F }", "41007F", "3:41007F",
       "3 bytes {\n0000  41 00 7F" + Blanks(13 * 3 + 1) + " | A.. }"},
      {"one line", Counting(16, 0x30),
       "16 bytes { 30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F }",
       "303132333435363738393A3B3C3D3E3F", "16:303132333435363738393A3B3C3D3E3F",
       "16 bytes {\n0000  30 31 32 33 34 35 36 37  38 39 3A 3B 3C 3D 3E 3F | 0123456789:;<=>? }"},
      {"seventeen", Counting(17, 0x6F), "", "", "",
       "17 bytes {\n0000  6F 70 71 72 73 74 75 76  77 78 79 7A 7B 7C 7D 7E | opqrstuvwxyz{|}~"
       "\n0010  7F" +
           Blanks(15 * 3 + 1) + " | . }"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.toString.empty()) {
      EXPECT_EQ(c.toString, c.array.ToString());
      std::ostringstream streamed;
      streamed << c.array;
      EXPECT_EQ(c.toString, streamed.str());
      EXPECT_EQ(c.hex, c.array.ToHexString());
      EXPECT_EQ(c.serialization, c.array.ToSerialization());
    }
    EXPECT_EQ(c.splitView, c.array.ToStringSplitView());
    EXPECT_EQ(std::string(c.array.begin(), c.array.end()), c.array.ToASCIIString());

    ByteArray back;
    back.FromSerialization(c.array.ToSerialization());
    EXPECT_EQ(c.array, back);
    back.FromHexString(c.array.ToHexString());
    EXPECT_EQ(c.array, back);
  }
}

TEST(ByteArrayTest, LargeArrayOffsetsGrowPastFourDigits) {
  const ByteArray array = Counting(0x10001);
  const std::string view = array.ToStringSplitView();
  EXPECT_THAT(view, StartsWith("65537 bytes {\n0000  00 01"));
  EXPECT_THAT(view, HasSubstr("\nFFF0  F0 F1 F2 F3 F4 F5 F6 F7  F8 F9 FA FB FC FD FE FF | "
                              "................\n"));
  EXPECT_THAT(view, EndsWith("\n10000  00" + Blanks(15 * 3 + 1) + " | . }"));

  const std::string serialization = array.ToSerialization();
  EXPECT_EQ(6u + 2 * 0x10001, serialization.size());
  ByteArray back;
  back.FromSerialization(serialization);
  EXPECT_EQ(array, back);
  EXPECT_EQ(2u * 0x10001, array.ToHexString().size());
  EXPECT_EQ(std::string("65537 bytes { 00 01 02"), array.ToString().substr(0, 22));
}

TEST(ByteArrayTest, SerializationParserErrors) {
  const ByteArray original = Bytes({1, 2});
  const struct {
    const char *text;
    std::string message;
  } cases[] = {
      {"41007F", "colon not found in string"},
      {"", "colon not found in string"},
      {"2:0A", "number of bytes (2) does not agree with the string tail length (2)"},
      {"1:0A0B", "number of bytes (1) does not agree with the string tail length (4)"},
      {"-1:", "number of bytes (-1) does not agree with the string tail length (0)"},
      // Twice this count wraps round to 2 in 32 bits.
      {"-2147483647:0A", "number of bytes (-2147483647) does not agree with the string tail "
                         "length (2)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    ByteArray array = original;
    const std::string message =
        ThrownText<std::invalid_argument>([&] { array.FromSerialization(c.text); });
    EXPECT_TRUE(IsLocated(message, "ByteArray.cpp", c.message));
    EXPECT_EQ(original, array) << "left unchanged";
  }

  for (const char *badCount : {":", "x:", "1x:00", " 1:00", "99999999999:"}) {
    ByteArray array = original;
    EXPECT_THROW(array.FromSerialization(badCount), boost::bad_lexical_cast) << badCount;
    EXPECT_EQ(original, array);
  }

  // A bad pair keeps the bytes converted before it.
  ByteArray array;
  EXPECT_THAT(ThrownText<std::invalid_argument>([&] { array.FromSerialization("3:0AzZ0B"); }),
              EndsWith(") substring at offset 4 (zZ) could not be converted"));
  EXPECT_EQ(Bytes({0x0A}), array);
  EXPECT_THAT(
      ThrownText<std::invalid_argument>([&] { array.FromSerialization(std::string("1:A\0", 4)); }),
      HasSubstr("substring at offset 2 ("));
}

TEST(ByteArrayTest, HexParserErrorsLeaveTheArrayEmpty) {
  const struct {
    std::function<void(ByteArray &)> parse;
    std::string message;
  } cases[] = {
      {[](ByteArray &a) { a.FromHexString("abc"); }, "Hex string contains an odd number of bytes"},
      {[](ByteArray &a) { a.FromHexString("zz"); }, "Invalid character in hex string"},
      {[](ByteArray &a) { a.FromHexString("0A0x"); }, "Invalid character in hex string"},
      {[](ByteArray &a) { a.FromHexString(static_cast<const char *>(nullptr)); },
       "Hex string pointer is nil"},
      {[](ByteArray &a) { a.FromHexString(std::string("0A\0B", 4)); }, "Hex string contains a nil"},
  };
  for (const auto &c : cases) {
    ByteArray array = Bytes({1, 2, 3});
    EXPECT_EQ(c.message, ThrownText<std::invalid_argument>([&] { c.parse(array); }));
    EXPECT_TRUE(array.empty()) << c.message;
  }
}

TEST(ByteArrayTest, ParsersAcceptBothCasesBlanksAndSigns) {
  const struct {
    const char *hex;
    ByteArray expected;
  } cases[] = {
      {"0a1B", Bytes({0x0A, 0x1B})}, {" A", Bytes({0x0A})}, {"+A", Bytes({0x0A})},
      {"-1", Bytes({0xFF})},         {"", ByteArray()},
  };
  for (const auto &c : cases) {
    ByteArray array;
    array.FromHexString(c.hex);
    EXPECT_EQ(c.expected, array) << c.hex;
    array.FromSerialization(std::to_string(c.expected.size()) + ":" + c.hex);
    EXPECT_EQ(c.expected, array) << c.hex;
  }
}

TEST(ByteArrayTest, InitFromLiteralString) {
  ByteArray array = Bytes({9});
  EXPECT_THROW(array.InitFromLiteralString(""), std::out_of_range);
  EXPECT_EQ(Bytes({9}), array);
  array.InitFromLiteralString(std::string("A\0\xFF", 3));
  EXPECT_EQ(Bytes({0x41, 0x00, 0xFF}), array);
}

TEST(ByteArrayTest, AsChecksTheRangeBeforeTouchingMemory) {
  ByteArray array = Bytes({1, 2, 3, 4});
  const std::string message =
      ThrownText<std::invalid_argument>([&] { array.as<unsigned short>(3); });
  EXPECT_THAT(message, StartsWith("Type "));
  EXPECT_THAT(message, EndsWith(" at offset 3 exceeds ByteArray size of 4"));
  EXPECT_THROW(array.as<unsigned char>(4), std::invalid_argument);
  EXPECT_THROW(array.as<unsigned short>(static_cast<std::size_t>(-1)), std::invalid_argument);

  unsigned short expected = 0;
  std::memcpy(&expected, array.data() + 2, 2);
  EXPECT_EQ(expected, array.as<unsigned short>(2));
  const ByteArray &constant = array;
  constant.as<unsigned char>(0) = 7;
  EXPECT_EQ(7, array[0]);
}

TEST(ByteArrayTest, AssignInsertAndAt) {
  ByteArray array = Bytes({1, 2});
  EXPECT_THAT(ThrownText<std::invalid_argument>([&] { array.assign(nullptr, 1); }),
              EndsWith("pStart is NULL"));
  EXPECT_EQ(Bytes({1, 2}), array);
  array.assign(nullptr, 0);
  EXPECT_TRUE(array.empty());

  const unsigned char source[] = {5, 6, 7};
  array.assign(source, 3);
  array.insert(array.begin() + 1, source, 2);
  EXPECT_EQ(Bytes({5, 5, 6, 6, 7}), array);
  const char *text = "AB";
  array.insert(array.end(), text, text + 2);
  EXPECT_EQ(Bytes({5, 5, 6, 6, 7, 'A', 'B'}), array);
  EXPECT_THROW(array.at(7), std::out_of_range);
  EXPECT_EQ('B', array.at(6));
}

TEST(ByteArrayTest, InsertTypeWritesTheMemoryImage) {
  ByteArray array = Bytes({0xEE});
  const unsigned int value = 0x04030201;
  array.InsertType(array.begin(), value, 2);
  unsigned char image[4];
  std::memcpy(image, &value, 4);
  EXPECT_EQ(Bytes({image[0], image[1], 0xEE}), array);
  array.InsertType(array.end(), static_cast<unsigned short>(0));
  EXPECT_EQ(5u, array.size());
  const std::string message =
      ThrownText<std::invalid_argument>([&] { array.InsertType(array.begin(), value, 5); });
  EXPECT_THAT(message, StartsWith("Cannot insert the first 5 bytes from type "));
  EXPECT_THAT(message, EndsWith(", which is only 4 bytes wide"));
  EXPECT_EQ(5u, array.size());
}

TEST(ByteArrayTest, CopiesAreIndependentAndMovesTakeTheBytes) {
  ByteArray original = Counting(100);
  ByteArray copy = original;
  copy[0] = 0xAA;
  EXPECT_EQ(0, original[0]);

  const unsigned char *storage = original.data();
  ByteArray moved(std::move(original));
  EXPECT_EQ(storage, moved.data());
  EXPECT_EQ(100u, moved.size());
  ByteArray assigned;
  assigned = std::move(moved);
  EXPECT_EQ(storage, assigned.data());
}

TEST(ByteArrayTest, BoostXmlRoundTrip) {
  for (const ByteArray &array : {ByteArray(), Bytes({0x41, 0x00, 0x7F}), Counting(300)}) {
    std::stringstream xml;
    {
      boost::archive::xml_oarchive out(xml);
      out << boost::serialization::make_nvp("array", array);
    }
    EXPECT_THAT(xml.str(), HasSubstr("<bytesString>" + array.ToSerialization() + "</bytesString>"));
    ByteArray back = Bytes({9});
    boost::archive::xml_iarchive in(xml);
    in >> boost::serialization::make_nvp("array", back);
    EXPECT_EQ(array, back);
  }
}

TEST(ByteArrayTest, BoostXmlLoadOfABadTextLeavesTheArrayUnchanged) {
  std::stringstream xml;
  {
    boost::archive::xml_oarchive out(xml);
    const ByteArray array = Bytes({1, 2, 3});
    out << boost::serialization::make_nvp("array", array);
  }
  std::string text = xml.str();
  text.replace(text.find("3:010203"), 8, "3:01zz03");
  std::istringstream damaged(text);
  boost::archive::xml_iarchive in(damaged);
  ByteArray back = Bytes({9});
  EXPECT_THROW(in >> boost::serialization::make_nvp("array", back), std::invalid_argument);
  EXPECT_EQ(Bytes({9}), back);
}
