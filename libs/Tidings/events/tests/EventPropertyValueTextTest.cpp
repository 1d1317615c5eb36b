/*
 * Pins down the text behaviour of an event property value: conversion to and from strings,
 * equality, and the description written to a stream. The tests are mainly tables whose rows pair a
 * small setter lambda, or a type and a text, with the expected result. Make runs a setter on a new
 * value tied to the shared broker, and Described turns a value into text for comparison and for
 * failure messages. The round-trip test rests on the equality operator, whose own rules are
 * checked by the Equality table.
 */
#include "Tidings/events/EventPropertyValue.h"

#include "TarvoTesting/TestBroker.h"

#include <boost/lexical_cast.hpp>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <sstream>

using namespace Brinewright::Tidings;
using Brinewright::TarvoFramework::IObjectBroker;
using Brinewright::TarvoFramework::ObjectBroker;
using Brinewright::Tidings::Testing::TestBroker;
typedef EventPropertyValue EPV;

namespace {

// Fills a value in place, so one table can mix rows of different storage types. A lambda with an
// empty body stands for the null value.
typedef std::function<void(EPV &)> Setter;

// Writes to a new stream on each call, so floats appear with the default six significant digits
// whatever a test did to another stream.
std::string Described(const EPV &value, bool showItems) {
  std::ostringstream out;
  value.Describe(out, showItems);
  return out.str();
}

class TidingsValueText : public ::testing::Test {
protected:
  // The setter runs before Make returns, so a lambda may capture a test's locals by reference.
  // With an empty setter the value comes back as its constructor left it, which the tables treat
  // as null.
  EPV Make(const Setter &set) {
    EPV value(broker);
    set(value);
    return value;
  }
  // Vectors need the ORB; the shared broker starts on first use.
  IObjectBroker &broker = TestBroker();
};

// NaN differs from itself under the built-in comparison, which is what lets the Equality table
// tell a numeric comparison from one of stored contents.
const double aNaN = std::numeric_limits<double>::quiet_NaN();

} // namespace

TEST_F(TidingsValueText, GetAsString) {
  // An 8-bit integer becomes one character, not digits: 65 gives "A", and 0 gives a string of
  // length one holding a NUL. Wider integers are decimal. Floats keep six significant digits, so
  // 1234567 turns into 1.23457e+06. Null and vector values give an empty text and do not throw, so
  // an empty result alone does not tell a caller what the value holds.
  const std::vector<std::pair<Setter, std::string>> cases = {
      {[](EPV &v) { v.SetUInt8(65); }, "A"},
      {[](EPV &v) { v.SetUInt8(0); }, std::string(1, '\0')},
      {[](EPV &v) { v.SetInt8('z'); }, "z"},
      {[](EPV &v) { v.SetUInt16(65535); }, "65535"},
      {[](EPV &v) { v.SetInt16(-5); }, "-5"},
      {[](EPV &v) { v.SetUInt32(4294967295u); }, "4294967295"},
      {[](EPV &v) { v.SetInt32(-2147483647 - 1); }, "-2147483648"},
      {[](EPV &v) { v.SetDoubleFloat(1.5); }, "1.5"},
      {[](EPV &v) { v.SetDoubleFloat(1234567); }, "1.23457e+06"},
      {[](EPV &v) { v.SetDoubleFloat(0.0000001); }, "1e-07"},
      {[](EPV &v) { v.SetDoubleFloat(0.1); }, "0.1"},
      {[](EPV &v) { v.SetSingleFloat(0.1f); }, "0.1"},
      {[](EPV &v) { v.SetString("some text"); }, "some text"},
      {[](EPV &v) { v.SetBoolean(true); }, "true"},
      {[](EPV &v) { v.SetBoolean(false); }, "false"},
      {[](EPV &) {}, ""},
      {[](EPV &v) {
         v.SetUInt16Vector(std::vector<unsigned short>{1, 2});
       },
       ""},
      {[](EPV &v) { v.SetStringVector(std::vector<std::string>{"a"}); }, ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Make(c.first).GetAsString(), c.second);
}

TEST_F(TidingsValueText, SetAsString) {
  // BAD_CAST means the type can be parsed but this text does not fit it; UNSUPPORTED_TYPE means
  // the type is refused whatever the text is.
  enum Outcome { OK, BAD_CAST, UNSUPPORTED_TYPE };
  struct Case {
    EPV::StorageType type;
    std::string text;
    Outcome outcome;
    std::string described; // after a successful parse
  };
  // For 8-bit types the text must be exactly one character, so "65" is refused while "-" is stored
  // as 45. Leading zeros do not count against the range: ten digits in "0000065535" still fit
  // UINT16. A string ends at its first NUL, and that row passes the length 5 explicitly because
  // building it from the bare literal would already drop "cd". Booleans accept words, initials and
  // numbers, with "7" read as true.
  const std::vector<Case> cases = {
      {EPV::UINT8, "A", OK, "UINT8/A(65)"},
      {EPV::UINT8, "65", BAD_CAST, ""},
      {EPV::UINT8, "", BAD_CAST, ""},
      {EPV::INT8, "-", OK, "INT8/-(45)"},
      {EPV::INT8, "-1", BAD_CAST, ""},
      {EPV::UINT16, "65535", OK, "UINT16/65535"},
      {EPV::UINT16, "65536", BAD_CAST, ""},
      {EPV::UINT16, "-1", BAD_CAST, ""},
      {EPV::INT16, "-5", OK, "INT16/-5"},
      {EPV::INT16, "5x", BAD_CAST, ""},
      {EPV::INT16, "-32769", BAD_CAST, ""},
      // Long digit runs are refused without overflowing inside the conversion.
      {EPV::UINT16, "0000065535", OK, "UINT16/65535"},
      {EPV::UINT16, "3446465490", BAD_CAST, ""},
      {EPV::INT16, "-99999999999", BAD_CAST, ""},
      {EPV::UINT32, "4294967295", OK, "UINT32/4294967295"},
      {EPV::UINT32, "-1", BAD_CAST, ""},
      {EPV::INT32, "-2147483648", OK, "INT32/-2147483648"},
      {EPV::SINGLE_FLOAT, "0.5", OK, "SINGLE_FLOAT/0.5"},
      {EPV::DOUBLE_FLOAT, "-2.5e3", OK, "DOUBLE_FLOAT/-2500"},
      {EPV::DOUBLE_FLOAT, "x", BAD_CAST, ""},
      {EPV::STRING, "it's", OK, "STRING/'it's'"},
      {EPV::STRING, std::string("ab\0cd", 5), OK, "STRING/'ab'"},
      {EPV::BOOLEAN, "No", OK, "BOOLEAN/false"},
      {EPV::BOOLEAN, "n", OK, "BOOLEAN/false"},
      {EPV::BOOLEAN, "FALSE", OK, "BOOLEAN/false"},
      {EPV::BOOLEAN, "f", OK, "BOOLEAN/false"},
      {EPV::BOOLEAN, "0", OK, "BOOLEAN/false"},
      {EPV::BOOLEAN, "Yes", OK, "BOOLEAN/true"},
      {EPV::BOOLEAN, "t", OK, "BOOLEAN/true"},
      {EPV::BOOLEAN, "TRUE", OK, "BOOLEAN/true"},
      {EPV::BOOLEAN, "y", OK, "BOOLEAN/true"},
      {EPV::BOOLEAN, "7", OK, "BOOLEAN/true"},
      {EPV::BOOLEAN, "maybe", BAD_CAST, ""},
      {EPV::BOOLEAN, "", BAD_CAST, ""},
      {EPV::UINT8_VECTOR, "41", UNSUPPORTED_TYPE, ""},
      {EPV::STRING_VECTOR, "a", UNSUPPORTED_TYPE, ""},
      {EPV::NULL_TYPE, "", UNSUPPORTED_TYPE, ""},
      {EPV::UNSUPPORTED, "", UNSUPPORTED_TYPE, ""},
  };
  for (const auto &c : cases) {
    // The type belongs in the trace because the text alone is ambiguous: the empty text occurs
    // with UINT8, BOOLEAN, NULL_TYPE and UNSUPPORTED.
    SCOPED_TRACE(EPV::DescribeStorageType(c.type) + " '" + c.text + "'");
    EPV value(broker);
    // A known starting value makes both results visible: a successful parse has to replace type
    // and content, a refused one has to leave 99 in place. No row parses to 99.
    value.SetUInt32(99);
    switch (c.outcome) {
    case OK:
      value.SetAsString(c.type, c.text);
      EXPECT_EQ(value.GetStorageType(), c.type);
      EXPECT_EQ(Described(value, false), c.described);
      // Moves on to the next row and so skips the check below the switch, which would be wrong
      // here since the value no longer holds 99. The other branches use break to reach that check.
      continue;
    case BAD_CAST:
      EXPECT_THROW(value.SetAsString(c.type, c.text), boost::bad_lexical_cast);
      break;
    case UNSUPPORTED_TYPE:
      // Written as a try block because the message is compared as well as the exception type. A
      // bad_lexical_cast is not an invalid_argument, so it would pass this handler and fail the
      // test.
      try {
        value.SetAsString(c.type, c.text);
        // Reached only when the call returns normally. The failure is recorded without leaving the
        // test, so the check for 99 still runs.
        ADD_FAILURE() << "no exception";
      } catch (const std::invalid_argument &e) {
        EXPECT_STREQ(e.what(), "Unsupported storage type for SetAsString");
      }
      break;
    }
    EXPECT_EQ(value.GetUInt32(), 99u) << "a refused text leaves the value alone";
  }
}

TEST_F(TidingsValueText, TextFormsRoundTrip) {
  // Floats are left out because their text is rounded. The 8-bit rows cover awkward characters: 0
  // travels as a single NUL, so the parser has to go by the length of the text, not by a
  // terminator.
  const std::vector<Setter> setters = {
      [](EPV &v) { v.SetUInt8(0); },       [](EPV &v) { v.SetUInt8(255); },
      [](EPV &v) { v.SetInt8(-128); },     [](EPV &v) { v.SetUInt16(40000); },
      [](EPV &v) { v.SetInt16(-30000); },  [](EPV &v) { v.SetUInt32(3000000000u); },
      [](EPV &v) { v.SetInt32(-7); },      [](EPV &v) { v.SetString("x y"); },
      [](EPV &v) { v.SetBoolean(false); }, [](EPV &v) { v.SetBoolean(true); },
  };
  for (const auto &set : setters) {
    const EPV original = Make(set);
    EPV parsed(broker);
    // The text does not carry its type ("7" could be a number, a character or a string), so the
    // type has to be handed over beside it.
    parsed.SetAsString(original.GetStorageType(), original.GetAsString());
    EXPECT_TRUE(parsed == original) << Described(original, false);
  }
  EPV rounded(broker);
  // Shows the loss for floats: 1.0 / 3 is written as "0.333333" and read back as exactly that
  // decimal, not as a third.
  rounded.SetAsString(EPV::DOUBLE_FLOAT,
                      Make([](EPV &v) { v.SetDoubleFloat(1.0 / 3); }).GetAsString());
  EXPECT_EQ(rounded.GetDoubleFloat(), 0.333333);
}

TEST_F(TidingsValueText, Equality) {
  struct Case {
    Setter a, b;
    bool equal;
  };
  // The storage type takes part in the comparison, so INT32 1 and UINT32 1 differ. Scalar floats
  // follow numeric rules: NaN is unequal to itself and 0.0 equals -0.0. Float vectors give the
  // opposite answers, as a comparison of the stored bytes would: the NaN vectors match and 0.0f
  // differs from -0.0f. Changing either comparison to match the other would break these rows.
  const std::vector<Case> cases = {
      {[](EPV &) {}, [](EPV &) {}, true},
      {[](EPV &) {}, [](EPV &v) { v.SetString(""); }, false},
      {[](EPV &v) { v.SetInt32(1); }, [](EPV &v) { v.SetUInt32(1); }, false},
      {[](EPV &v) { v.SetUInt16(7); }, [](EPV &v) { v.SetInt16(7); }, false},
      {[](EPV &v) { v.SetUInt16(7); }, [](EPV &v) { v.SetUInt16(7); }, true},
      {[](EPV &v) { v.SetUInt16(7); }, [](EPV &v) { v.SetUInt16(8); }, false},
      {[](EPV &v) { v.SetString("ab"); }, [](EPV &v) { v.SetString("ab"); }, true},
      {[](EPV &v) { v.SetString("ab"); }, [](EPV &v) { v.SetString("abc"); }, false},
      {[](EPV &v) { v.SetBoolean(true); }, [](EPV &v) { v.SetBoolean(true); }, true},
      {[](EPV &v) { v.SetDoubleFloat(aNaN); }, [](EPV &v) { v.SetDoubleFloat(aNaN); }, false},
      {[](EPV &v) { v.SetDoubleFloat(0.0); }, [](EPV &v) { v.SetDoubleFloat(-0.0); }, true},
      {[](EPV &v) { v.SetSingleFloat(0.0f); }, [](EPV &v) { v.SetSingleFloat(-0.0f); }, true},
      {[](EPV &v) { v.SetSingleFloat(1.5f); }, [](EPV &v) { v.SetDoubleFloat(1.5); }, false},
      {[](EPV &v) { v.SetDoubleFloatVector(std::vector<double>{aNaN}); },
       [](EPV &v) { v.SetDoubleFloatVector(std::vector<double>{aNaN}); }, true},
      {[](EPV &v) { v.SetSingleFloatVector(std::vector<float>{0.0f}); },
       [](EPV &v) { v.SetSingleFloatVector(std::vector<float>{-0.0f}); }, false},
      {[](EPV &v) {
         // The two vectors agree in length and in both end items, so only a look at the middle one
         // can tell them apart.
         v.SetBooleanVector(std::vector<bool>{true, false, true});
       },
       [](EPV &v) {
         v.SetBooleanVector(std::vector<bool>{true, true, true});
       },
       false},
      {[](EPV &v) { v.SetBooleanVector(std::vector<bool>{}); },
       [](EPV &v) { v.SetBooleanVector(std::vector<bool>{}); }, true},
      {[](EPV &v) {
         v.SetStringVector(std::vector<std::string>{"a", "b"});
       },
       [](EPV &v) {
         v.SetStringVector(std::vector<std::string>{"a", "b"});
       },
       true},
      {[](EPV &v) {
         // One vector is a prefix of the other; comparing just the common items would wrongly call
         // them equal.
         v.SetStringVector(std::vector<std::string>{"a", "b"});
       },
       [](EPV &v) { v.SetStringVector(std::vector<std::string>{"a"}); }, false},
      {[](EPV &v) {
         // Both sides hold 1 and 2 in items of one byte, so the element type is the sole
         // difference.
         v.SetUInt8Vector(std::vector<unsigned char>{1, 2});
       },
       [](EPV &v) {
         v.SetInt8Vector(std::vector<signed char>{1, 2});
       },
       false},
      {[](EPV &v) {
         v.SetInt32Vector(std::vector<int>{1, 2});
       },
       [](EPV &v) {
         v.SetInt32Vector(std::vector<int>{1, 3});
       },
       false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Both sides are built separately, so equal vectors have to match by content and not by being
    // one object.
    const EPV a = Make(cases[i].a);
    const EPV b = Make(cases[i].b);
    EXPECT_EQ(a == b, cases[i].equal)
        << "case " << i << ": " << Described(a, true) << " vs " << Described(b, true);
    // The swapped comparison catches an operator that looks only at the left side's type or
    // length.
    EXPECT_EQ(b == a, cases[i].equal) << "case " << i;
  }
}

TEST_F(TidingsValueText, Describe) {
  struct Case {
    Setter set;
    bool showItems;
    std::string text;
  };
  // A scalar reads TYPE/value. 8-bit integers show the character and then the number, with a dot
  // for what is not printable ASCII: 10 gives .(10) and 0xE9 gives .(233). Quotes inside a string
  // are not escaped. Null has no slash part, and a vector shows its count and items only when
  // asked to.
  const std::vector<Case> cases = {
      {[](EPV &v) { v.SetUInt8(65); }, false, "UINT8/A(65)"},
      {[](EPV &v) { v.SetUInt8(10); }, false, "UINT8/.(10)"},
      {[](EPV &v) { v.SetUInt8(0xE9); }, false, "UINT8/.(233)"},
      {[](EPV &v) { v.SetInt8(-1); }, false, "INT8/.(-1)"},
      {[](EPV &v) { v.SetInt8('a'); }, false, "INT8/a(97)"},
      {[](EPV &v) { v.SetInt16(-3); }, false, "INT16/-3"},
      {[](EPV &v) { v.SetUInt32(3000000000u); }, false, "UINT32/3000000000"},
      {[](EPV &v) { v.SetSingleFloat(0.25f); }, false, "SINGLE_FLOAT/0.25"},
      {[](EPV &v) { v.SetString("it's"); }, false, "STRING/'it's'"},
      {[](EPV &v) { v.SetBoolean(true); }, false, "BOOLEAN/true"},
      {[](EPV &) {}, true, "NULL"},
      {[](EPV &v) {
         v.SetUInt16Vector(std::vector<unsigned short>{1, 2, 3});
       },
       true, "UINT16_VECTOR/3 items { 1 2 3 }"},
      {[](EPV &v) {
         v.SetUInt16Vector(std::vector<unsigned short>{1, 2, 3});
       },
       false, "UINT16_VECTOR"},
      {[](EPV &v) {
         v.SetUInt8Vector(std::vector<unsigned char>{0x0A, 0xFF});
       },
       true, "UINT8_VECTOR/2 items { 0A FF }"},
      {[](EPV &v) {
         // Items of one byte are listed as two upper-case hex digits even when signed, so -1 reads
         // FF and 16 reads 10. Wider integers stay decimal.
         v.SetInt8Vector(std::vector<signed char>{-1, 16});
       },
       true, "INT8_VECTOR/2 items { FF 10 }"},
      {[](EPV &v) {
         v.SetInt16Vector(std::vector<short>{-1, 2});
       },
       true, "INT16_VECTOR/2 items { -1 2 }"},
      {[](EPV &v) {
         v.SetDoubleFloatVector(std::vector<double>{0.5, -2});
       },
       true, "DOUBLE_FLOAT_VECTOR/2 items { 0.5 -2 }"},
      {[](EPV &v) {
         v.SetBooleanVector(std::vector<bool>{true, false});
       },
       true, "BOOLEAN_VECTOR/2 items { 01 00 }"},
      {[](EPV &v) {
         // String lists have two blanks after the opening brace where other lists have one; the
         // comparison is exact, so this spacing is part of the expected form.
         v.SetStringVector(std::vector<std::string>{"a", "b"});
       },
       true, "STRING_VECTOR/2 items {  'a' 'b' }"},
      {[](EPV &v) {
         v.SetStringVector(std::vector<std::string>{"a", "b"});
       },
       false, "STRING_VECTOR"},
      {[](EPV &v) { v.SetInt32Vector(std::vector<int>{}); }, true, "INT32_VECTOR/0 items { }"},
  };
  for (const auto &c : cases) {
    const EPV value = Make(c.set);
    EXPECT_EQ(Described(value, c.showItems), c.text);
    std::ostringstream streamed;
    streamed << value;
    EXPECT_EQ(streamed.str(), Described(value, false)) << "operator<< never lists items";
  }
}

TEST_F(TidingsValueText, DescribeUsesTheStreamsFormattingForFloats) {
  const EPV value = Make([](EPV &v) { v.SetDoubleFloat(3.14159265); });
  std::ostringstream out;
  // Describe writes straight into the caller's stream, so the precision set here decides the
  // digits: 3 turns 3.14159265 into 3.14.
  out.precision(3);
  value.Describe(out, false);
  EXPECT_EQ(out.str(), "DOUBLE_FLOAT/3.14");
}

TEST_F(TidingsValueText, DescriptionsListAtMostAHundredItems) {
  // Both sizes lie above the limit of 100, and numeric and string vectors are tried separately
  // because their lists are laid out differently.
  std::vector<unsigned int> numbers(250);
  std::vector<std::string> texts(150, "t");
  for (unsigned int i = 0; i < numbers.size(); ++i)
    numbers[i] = i;
  // The count in front is the full size, 250, although the list ends after item 99. Nothing in the
  // text marks the cut, so a reader can see it only from the count.
  std::string expected = "UINT32_VECTOR/250 items {";
  for (unsigned int i = 0; i < 100; ++i)
    expected += " " + std::to_string(i);
  expected += " }";
  EXPECT_EQ(Described(Make([&](EPV &v) { v.SetUInt32Vector(numbers); }), true), expected);

  std::string expectedTexts = "STRING_VECTOR/150 items { ";
  for (int i = 0; i < 100; ++i)
    expectedTexts += " 't'";
  expectedTexts += " }";
  EXPECT_EQ(Described(Make([&](EPV &v) { v.SetStringVector(texts); }), true), expectedTexts);
}
