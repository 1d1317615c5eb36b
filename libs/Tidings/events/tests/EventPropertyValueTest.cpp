/*
 * Tests the typed value that an event property holds, which is kept as a CORBA Any. Each case sets
 * a value, lets the classification of the copied-out Any tell its storage type and element count,
 * and reads it back with the matching getter; other getters must throw and not convert. Scalars
 * and vectors fail in different ways, ExtractionFailed for the first and broker or conversion
 * errors for the second. Further tests cover Anys that come from outside, copies, texts with NUL
 * bytes and the names of the storage types.
 */
#include "Tidings/events/EventPropertyValue.h"

#include <COS/CosNotification.hh>

#include "TarvoTesting/TestBroker.h"
#include "TidingsIDL.hh"

#include "TarvoTesting/ThrownText.h"

#include <functional>
#include <gtest/gtest.h>

using namespace Brinewright;
using namespace Brinewright::Tidings;
using Brinewright::TarvoFramework::ByteArray;
using Brinewright::TarvoFramework::IObjectBroker;
using Brinewright::TarvoFramework::ObjectBroker;
using Brinewright::Testing::ThrownText;
using Brinewright::Tidings::Testing::TestBroker;
typedef EventPropertyValue EPV;

namespace {
// Copies the value out and classifies the Any itself, so the check covers what a receiver would
// see and not just what the value says about its own type.
EPV::StorageType Classify(const EPV &value, unsigned int &count) {
  CORBA::Any any;
  value.CopyOut(any);
  return GetStorageType(any, &count);
}

// Every scalar getter, by the storage type it asks for.
const std::vector<std::pair<EPV::StorageType, std::function<void(const EPV &)>>> scalarGetters = {
    {EPV::UINT8, [](const EPV &v) { v.GetUInt8(); }},
    {EPV::INT8, [](const EPV &v) { v.GetInt8(); }},
    {EPV::UINT16, [](const EPV &v) { v.GetUInt16(); }},
    {EPV::INT16, [](const EPV &v) { v.GetInt16(); }},
    {EPV::UINT32, [](const EPV &v) { v.GetUInt32(); }},
    {EPV::INT32, [](const EPV &v) { v.GetInt32(); }},
    {EPV::SINGLE_FLOAT, [](const EPV &v) { v.GetSingleFloat(); }},
    {EPV::DOUBLE_FLOAT, [](const EPV &v) { v.GetDoubleFloat(); }},
    {EPV::STRING, [](const EPV &v) { v.GetString(); }},
    {EPV::BOOLEAN, [](const EPV &v) { v.GetBoolean(); }},
};

// Builds the expected text of a failed scalar read, with the requested type first and the held
// type second.
std::string ExtractionText(EPV::StorageType requested, EPV::StorageType held) {
  return "GetScalar: failed to extract type " + EPV::DescribeStorageType(requested) +
         " from property containing type " + EPV::DescribeStorageType(held);
}

// omniORB marshals IDL chars through the ORB's code sets, so INT8 values need
// an initialised ORB like vectors do.
class TidingsScalarValue : public ::testing::Test {
protected:
  IObjectBroker &broker = TestBroker();
};

// Has the same content as the scalar fixture; the separate name groups the vector tests in the
// output and in test filters.
class TidingsVectorValue : public ::testing::Test {
protected:
  IObjectBroker &broker = TestBroker();
};

} // namespace

// NULL is a storage type of its own and not an error state: it can be classified and described,
// and a scalar getter refuses it like any other wrong type.
TEST_F(TidingsScalarValue, NewValueIsNull) {
  const EPV value(broker);
  // Starts at a number that is not expected, so the check for 0 proves that the classification
  // wrote the count.
  unsigned int count = 99;
  EXPECT_EQ(Classify(value, count), EPV::NULL_TYPE);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(value.GetStorageType(), EPV::NULL_TYPE);
  EXPECT_EQ(value.DescribeStorageType(), "NULL");
  EXPECT_EQ(ThrownText<EPV::ExtractionFailed>([&] { value.GetString(); }),
            "GetScalar: failed to extract type STRING from property containing type NULL");
}

// Reads are strict. Each stored type is tried with all the scalar getters, and each one but its
// own must fail, even where the number would fit: a UINT8 of 200 cannot be read as UINT16.
TEST_F(TidingsScalarValue, EachSetterClassifiesAndOnlyItsGetterReads) {
  struct Case {
    EPV::StorageType type;
    std::function<void(EPV &)> set;
    std::function<void(const EPV &)> check;
  };
  // Most integer samples are limits of their type, which would show a wrong width or sign. The
  // lowest int is written as -2147483647 - 1 because the literal 2147483648 does not fit an int.
  const std::vector<Case> cases = {
      {EPV::UINT8, [](EPV &v) { v.SetUInt8(200); },
       [](const EPV &v) { EXPECT_EQ(v.GetUInt8(), 200); }},
      {EPV::INT8, [](EPV &v) { v.SetInt8(-100); },
       [](const EPV &v) { EXPECT_EQ(v.GetInt8(), -100); }},
      {EPV::UINT16, [](EPV &v) { v.SetUInt16(65535); },
       [](const EPV &v) { EXPECT_EQ(v.GetUInt16(), 65535); }},
      {EPV::INT16, [](EPV &v) { v.SetInt16(-32768); },
       [](const EPV &v) { EXPECT_EQ(v.GetInt16(), -32768); }},
      {EPV::UINT32, [](EPV &v) { v.SetUInt32(4294967295u); },
       [](const EPV &v) { EXPECT_EQ(v.GetUInt32(), 4294967295u); }},
      {EPV::INT32, [](EPV &v) { v.SetInt32(-2147483647 - 1); },
       [](const EPV &v) { EXPECT_EQ(v.GetInt32(), -2147483647 - 1); }},
      {EPV::SINGLE_FLOAT, [](EPV &v) { v.SetSingleFloat(1.5f); },
       [](const EPV &v) { EXPECT_EQ(v.GetSingleFloat(), 1.5f); }},
      {EPV::DOUBLE_FLOAT, [](EPV &v) { v.SetDoubleFloat(-2.25e300); },
       [](const EPV &v) { EXPECT_EQ(v.GetDoubleFloat(), -2.25e300); }},
      {EPV::STRING, [](EPV &v) { v.SetString("text"); },
       [](const EPV &v) { EXPECT_EQ(v.GetString(), "text"); }},
      {EPV::BOOLEAN, [](EPV &v) { v.SetBoolean(true); },
       [](const EPV &v) { EXPECT_TRUE(v.GetBoolean()); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(EPV::ToString(c.type));
    EPV value(broker);
    // The value already holds a string, so the setter has to replace type and content and not
    // merely fill a fresh value.
    value.SetString("previous");
    c.set(value);
    unsigned int count = 99;
    EXPECT_EQ(Classify(value, count), c.type);
    // A STRING's count is the bound of its type: 0 for the unbounded strings.
    EXPECT_EQ(count, c.type == EPV::STRING ? 0u : 1u);
    c.check(value);
    for (const auto &getter : scalarGetters) {
      // The getter that matches was checked above; calling it here would not throw and so would
      // fail the expectation.
      if (getter.first == c.type)
        continue;
      EXPECT_EQ(ThrownText<EPV::ExtractionFailed>([&] { getter.second(value); }),
                ExtractionText(getter.first, c.type));
    }
  }
}

// An alias TypeCode names a basic type in another way. Classification has to look through the
// alias, or values typed by the IDL definitions would count as unsupported.
TEST_F(TidingsScalarValue, IdlCharAndThePayloadAliasesClassifyAsTheirBasicTypes) {
  CORBA::Any plainChar;
  // The from_char wrapper marks the value as an IDL char, since a bare C++ character cannot be
  // told apart safely from the other one-byte IDL types.
  plainChar <<= CORBA::Any::from_char('x');
  CORBA::Any aliasInt8;
  aliasInt8 <<= CORBA::Any::from_char('y');
  // Replaces the TypeCode and keeps the content. CORBA allows this only for an equivalent type,
  // which an alias of the same basic type is.
  aliasInt8.type(TidingsIDL::_tc_Tidg_Int8);
  CORBA::Any aliasInt16;
  aliasInt16 <<= CORBA::Short(-7);
  aliasInt16.type(TidingsIDL::_tc_Tidg_Int16);
  CORBA::Any aliasString;
  aliasString <<= "aliased";
  aliasString.type(TidingsIDL::_tc_Tidg_String);

  unsigned int count = 0;
  EXPECT_EQ(GetStorageType(plainChar, &count), EPV::INT8);
  EXPECT_EQ(GetStorageType(aliasInt8, &count), EPV::INT8);
  EXPECT_EQ(EPV(aliasInt8, broker).GetInt8(), 'y');
  // The count argument is optional; without it just the type is returned.
  EXPECT_EQ(GetStorageType(aliasInt16), EPV::INT16);
  EXPECT_EQ(EPV(aliasInt16, broker).GetInt16(), -7);
  EXPECT_EQ(GetStorageType(aliasString, &count), EPV::STRING);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(EPV(aliasString, broker).GetString(), "aliased");
}

// Runs one Any of each refused kind through the constructor, both assignments and the static Copy.
// The checks after the failures matter as much as the errors: a refused value must leave the old
// content in place.
TEST_F(TidingsScalarValue, UnsupportedAnysAreRefusedAndLeaveTheTargetUnchanged) {
  TidingsIDL::Tidg_UInt8Seq sequence;
  sequence.length(2);
  CORBA::Any sequenceAny;
  sequenceAny <<= sequence;
  CORBA::Any longLong;
  longLong <<= CORBA::LongLong(5);
  CosNotification::EventType structure;
  structure.type_name = CORBA::string_dup("t");
  structure.domain_name = CORBA::string_dup("d");
  CORBA::Any structAny;
  structAny <<= structure;
  CORBA::Any wide;
  wide <<= CORBA::Any::from_wchar(L'x');
  CORBA::Any bounded;
  // A string with a bound has another TypeCode than an unbounded one and is refused, although the
  // text abc by itself would be fine.
  bounded <<= CORBA::Any::from_string("abc", 10);

  const std::string refused = "EventPropertyValue::Copy cannot copy an unsupported type";
  // The list holds pointers, so the Anys are tested as they were built and not as copies.
  for (const CORBA::Any *any : {&sequenceAny, &longLong, &structAny, &wide, &bounded}) {
    unsigned int count = 99;
    EXPECT_EQ(GetStorageType(*any, &count), EPV::UNSUPPORTED);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(ThrownText<std::invalid_argument>([&] { EPV value(*any, broker); }), refused);
    EPV target(broker);
    target.SetUInt16(7);
    EXPECT_EQ(ThrownText<std::invalid_argument>([&] { target = *any; }), refused);
    // The holder owns the new Any and frees it at the end of each round. It is there to reach the
    // assignment that takes an Any_var.
    CORBA::Any_var holder = new CORBA::Any(*any);
    EXPECT_EQ(ThrownText<std::invalid_argument>([&] { target = holder; }), refused);
    // Copy writes to a given Any here. It starts without a type, and tk_null afterwards shows that
    // nothing was written before the refusal.
    CORBA::Any_var copy = new CORBA::Any;
    EXPECT_EQ(ThrownText<std::invalid_argument>([&] { EPV::Copy(copy, *any); }), refused);
    EXPECT_EQ(copy->type()->kind(), CORBA::tk_null);
    EXPECT_EQ(target.GetUInt16(), 7);
  }

  // A default Any_var holds a null pointer, not an Any of the NULL type. The two are kept apart:
  // the pointer is refused with its own message, while a NULL value is valid.
  const CORBA::Any_var empty;
  const std::string nullItem = "EventPropertyValue::Copy cannot copy a null item";
  EXPECT_EQ(ThrownText<std::invalid_argument>([&] { EPV value(empty, broker); }), nullItem);
  EPV target(broker);
  target.SetInt8(3);
  EXPECT_EQ(ThrownText<std::invalid_argument>([&] { target = empty; }), nullItem);
  EXPECT_EQ(target.GetInt8(), 3);
}

// Copies by constructor, by assignment and through an Any are changed on one side and read on the
// other, so shared storage would show.
TEST_F(TidingsScalarValue, CopiesAreIndependentAndSelfAssignmentIsHarmless) {
  EPV source(broker);
  source.SetString("source");
  EPV copy(source);
  copy.SetInt32(5);
  EXPECT_EQ(source.GetString(), "source");
  EXPECT_EQ(copy.GetInt32(), 5);

  EPV assigned(broker);
  assigned = source;
  // Changes the source to another type after the assignment; the assigned value must still hold
  // its own string.
  source.SetBoolean(false);
  EXPECT_EQ(assigned.GetString(), "source");

  // The reference names the same object, so source and target are one. An assignment that released
  // the old content before copying would lose the text here.
  const EPV &self = assigned;
  assigned = self;
  EXPECT_EQ(assigned.GetString(), "source");

  CORBA::Any out;
  assigned.CopyOut(out);
  // The pointer is owned by the Any named out, which therefore has to outlive the comparison.
  const char *text = nullptr;
  ASSERT_TRUE(out >>= text);
  EXPECT_STREQ(text, "source");
  EPV fromAny(out, broker);
  EXPECT_EQ(fromAny.GetString(), "source");
}

// SetString follows C text rules and stops at the first NUL. SetStringVariant picks the form by
// content: a text without NUL becomes a STRING, one with NUL a byte vector that keeps its full
// length.
TEST_F(TidingsScalarValue, StringStopsAtNulWhileTheVariantKeepsEveryByteButNeedsTheOrbForThat) {
  // The length has to be given, since the constructor would otherwise stop at the NUL and make a
  // text of two characters instead of five.
  const std::string withNul("ab\0cd", 5);
  EPV value(broker);
  value.SetString(withNul);
  EXPECT_EQ(value.GetStorageType(), EPV::STRING);
  EXPECT_EQ(value.GetString(), "ab");

  value.SetStringVariant("plain");
  EXPECT_EQ(value.GetStorageType(), EPV::STRING);
  EXPECT_EQ(value.GetStringVariant(), "plain");

  value.SetInt32(1);
  // The variant getter reports STRING as the requested type when the value is neither of its
  // forms, so the text matches that of GetString.
  EXPECT_EQ(ThrownText<EPV::ExtractionFailed>([&] { value.GetStringVariant(); }),
            ExtractionText(EPV::STRING, EPV::INT32));
  // Keeping the NUL bytes takes a vector, which takes an initialised broker.
  ObjectBroker idle(false);
  EPV early(idle);
  // A plain integer can be stored without an initialised broker. That makes it certain that the
  // next failure comes from the vector, and it gives a value to check afterwards.
  early.SetInt32(1);
  EXPECT_THROW(early.SetStringVariant(withNul), IObjectBroker::NotInitialized);
  EXPECT_EQ(early.GetInt32(), 1);
}

// Names and types convert both ways without loss, and unknown input is refused in both directions.
TEST_F(TidingsScalarValue, StorageTypeNames) {
  // Goes through the table itself, so a storage type added there is covered without a change here.
  for (const auto &entry : EPV::st_table) {
    EXPECT_EQ(EPV::ToString(entry.type), entry.name);
    EPV::StorageType parsed = EPV::UNSUPPORTED;
    EPV::FromString(entry.name, parsed);
    EXPECT_EQ(parsed, entry.type);
  }
  EXPECT_EQ(EPV::ToString(EPV::NULL_TYPE), "NULL");
  EPV::StorageType parsed = EPV::NULL_TYPE;
  EPV::FromString("BOOLEAN_VECTOR", parsed);
  // Pins the number as well as the name, so renumbering the enumeration does not go unnoticed.
  EXPECT_EQ(parsed, 74);
  // DescribeStorageType accepts a number without a name and marks it with a question mark, which
  // suits error texts. ToString throws for the same number.
  EXPECT_EQ(EPV::DescribeStorageType(static_cast<EPV::StorageType>(13)), "13?");
  EXPECT_EQ(
      ThrownText<std::invalid_argument>([] { EPV::ToString(static_cast<EPV::StorageType>(13)); }),
      "No EventPropertValue::StorageType match for 13");
  // Names are compared with their letter case. The failed call leaves the output argument alone,
  // so parsed still holds the 74 from before.
  EXPECT_EQ(ThrownText<std::invalid_argument>([&] { EPV::FromString("uint8", parsed); }),
            "No EventPropertValue::StorageType match for uint8");
  EXPECT_EQ(parsed, 74);
}

// Both ways to set a vector, pointer with count and std::vector, must give the same type, count
// and content, and the content must survive a copy.
TEST_F(TidingsVectorValue, EachVectorSetterClassifiesWithItsCountAndReadsBack) {
  // The wrong getter asks for a vector of another element type, mostly the closest relative, such
  // as signed for unsigned or double for float, where a silent conversion would be easiest to
  // miss.
  struct Case {
    EPV::StorageType type;
    std::function<void(EPV &)> setFromPointer;
    std::function<void(EPV &)> setFromVector;
    std::function<void(const EPV &)> check;
    std::function<void(const EPV &)> wrongGetter;
  };
  // The arrays are static so that the lambdas can use them without a capture. Each has five
  // elements, which the loop below takes for granted in its count check.
  static const unsigned char u8[] = {0, 1, 0x7F, 0x80, 0xFF};
  static const signed char i8[] = {-128, -1, 0, 1, 127};
  static const unsigned short u16[] = {0, 1, 2, 65534, 65535};
  static const short i16[] = {-32768, -1, 0, 1, 32767};
  static const unsigned int u32[] = {0, 1, 2, 4000000000u, 4294967295u};
  static const int i32[] = {-2147483647 - 1, -1, 0, 1, 2147483647};
  static const float f32[] = {-1.5f, 0.0f, 1e-30f, 3.25f, 1e30f};
  static const double f64[] = {-1.5, 0.0, 1e-300, 3.25, 1e300};
  // The text of 300 characters goes beyond what a one-byte length could describe.
  static const std::string texts[] = {"", "a", "two words", "it's", std::string(300, 'x')};
  static const bool flags[] = {true, false, false, true, true};
  const std::vector<Case> cases = {
      {EPV::UINT8_VECTOR, [](EPV &v) { v.SetUInt8Vector(u8, 5); },
       [](EPV &v) { v.SetUInt8Vector(std::vector<unsigned char>(u8, u8 + 5)); },
       [](const EPV &v) {
         // Bytes can be read in two ways, as a vector and as a ByteArray, and both must give the
         // same content.
         EXPECT_EQ(*v.GetUInt8Vector(), std::vector<unsigned char>(u8, u8 + 5));
         EXPECT_EQ(*v.GetByteArray(), ByteArray(u8, 5));
       },
       [](const EPV &v) { v.GetInt8Vector(); }},
      {EPV::INT8_VECTOR, [](EPV &v) { v.SetInt8Vector(i8, 5); },
       [](EPV &v) { v.SetInt8Vector(std::vector<signed char>(i8, i8 + 5)); },
       [](const EPV &v) { EXPECT_EQ(*v.GetInt8Vector(), std::vector<signed char>(i8, i8 + 5)); },
       [](const EPV &v) { v.GetUInt8Vector(); }},
      {EPV::UINT16_VECTOR, [](EPV &v) { v.SetUInt16Vector(u16, 5); },
       [](EPV &v) { v.SetUInt16Vector(std::vector<unsigned short>(u16, u16 + 5)); },
       [](const EPV &v) {
         EXPECT_EQ(*v.GetUInt16Vector(), std::vector<unsigned short>(u16, u16 + 5));
       },
       [](const EPV &v) { v.GetInt16Vector(); }},
      {EPV::INT16_VECTOR, [](EPV &v) { v.SetInt16Vector(i16, 5); },
       [](EPV &v) { v.SetInt16Vector(std::vector<short>(i16, i16 + 5)); },
       [](const EPV &v) { EXPECT_EQ(*v.GetInt16Vector(), std::vector<short>(i16, i16 + 5)); },
       [](const EPV &v) { v.GetUInt16Vector(); }},
      {EPV::UINT32_VECTOR, [](EPV &v) { v.SetUInt32Vector(u32, 5); },
       [](EPV &v) { v.SetUInt32Vector(std::vector<unsigned int>(u32, u32 + 5)); },
       [](const EPV &v) {
         EXPECT_EQ(*v.GetUInt32Vector(), std::vector<unsigned int>(u32, u32 + 5));
       },
       [](const EPV &v) { v.GetInt32Vector(); }},
      {EPV::INT32_VECTOR, [](EPV &v) { v.SetInt32Vector(i32, 5); },
       [](EPV &v) { v.SetInt32Vector(std::vector<int>(i32, i32 + 5)); },
       [](const EPV &v) { EXPECT_EQ(*v.GetInt32Vector(), std::vector<int>(i32, i32 + 5)); },
       [](const EPV &v) { v.GetUInt32Vector(); }},
      {EPV::SINGLE_FLOAT_VECTOR, [](EPV &v) { v.SetSingleFloatVector(f32, 5); },
       [](EPV &v) { v.SetSingleFloatVector(std::vector<float>(f32, f32 + 5)); },
       [](const EPV &v) { EXPECT_EQ(*v.GetSingleFloatVector(), std::vector<float>(f32, f32 + 5)); },
       [](const EPV &v) { v.GetDoubleFloatVector(); }},
      {EPV::DOUBLE_FLOAT_VECTOR, [](EPV &v) { v.SetDoubleFloatVector(f64, 5); },
       [](EPV &v) { v.SetDoubleFloatVector(std::vector<double>(f64, f64 + 5)); },
       [](const EPV &v) {
         EXPECT_EQ(*v.GetDoubleFloatVector(), std::vector<double>(f64, f64 + 5));
       },
       [](const EPV &v) { v.GetSingleFloatVector(); }},
      {EPV::STRING_VECTOR, [](EPV &v) { v.SetStringVector(texts, 5); },
       [](EPV &v) { v.SetStringVector(std::vector<std::string>(texts, texts + 5)); },
       [](const EPV &v) {
         EXPECT_EQ(*v.GetStringVector(), std::vector<std::string>(texts, texts + 5));
       },
       [](const EPV &v) { v.GetBooleanVector(); }},
      {EPV::BOOLEAN_VECTOR, [](EPV &v) { v.SetBooleanVector(flags, 5); },
       [](EPV &v) { v.SetBooleanVector(std::vector<bool>(flags, flags + 5)); },
       [](const EPV &v) { EXPECT_EQ(*v.GetBooleanVector(), std::vector<bool>(flags, flags + 5)); },
       [](const EPV &v) { v.GetUInt8Vector(); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(EPV::ToString(c.type));
    // Runs the same checks for both setters, each on a new value.
    for (const auto &set : {c.setFromPointer, c.setFromVector}) {
      EPV value(broker);
      // Starts from a scalar, so the vector setter has to replace a value of another kind.
      value.SetDoubleFloat(1.0);
      set(value);
      unsigned int count = 0;
      EXPECT_EQ(Classify(value, count), c.type);
      EXPECT_EQ(count, 5u);
      c.check(value);
      // Reads the same content from a copy, which shows that copying takes the elements along and
      // not just the type.
      c.check(EPV(value));
      // rfind with position 0 can match only at the start, so this is a test for the beginning of
      // the text. The rest names the target type and is not compared.
      EXPECT_EQ(ThrownText<std::runtime_error>([&] {
                  c.wrongGetter(value);
                }).rfind("AnyToCppVectorDefaultCopier failed to convert Any to target type ", 0),
                0u);
      // A vector is no scalar.
      EXPECT_THROW(value.GetUInt8(), EPV::ExtractionFailed);
    }
  }
}

// A scalar is not taken for a vector of one element, nor a string for its bytes. The failure is
// NarrowFailure, since there is no vector object to convert at all; a vector of the wrong element
// type fails with the conversion text checked above.
TEST_F(TidingsVectorValue, ScalarsAndSequencesDoNotReadAsVectors) {
  EPV value(broker);
  value.SetUInt16(7);
  EXPECT_THROW(value.GetUInt16Vector(), IObjectBroker::NarrowFailure);
  value.SetString("abc");
  EXPECT_THROW(value.GetUInt8Vector(), IObjectBroker::NarrowFailure);
  EXPECT_THROW(value.GetByteArray(), IObjectBroker::NarrowFailure);
  // NULL is no empty vector either and is refused in the same way.
  EXPECT_THROW(EPV(broker).GetStringVector(), IObjectBroker::NarrowFailure);
}

// Texts with NUL bytes, byte vectors and byte arrays share the UINT8_VECTOR form, so a value
// written by one setter can be read by the getter of another.
TEST_F(TidingsVectorValue, BytesTextVariantAndByteArrayAreOneForm) {
  const std::string withNul("ab\0cd", 5);
  EPV value(broker);
  value.SetStringVariant(withNul);
  unsigned int count = 0;
  // The text contains a NUL, so the variant was stored as bytes; the count of 5 includes the NUL
  // itself.
  EXPECT_EQ(Classify(value, count), EPV::UINT8_VECTOR);
  EXPECT_EQ(count, 5u);
  EXPECT_EQ(value.GetStringVariant(), withNul);

  const ByteArray bytes(withNul.data(), withNul.size());
  // Writes as an array and reads as a vector, then the other way round, so neither pair of methods
  // can rely on a form of its own.
  EPV fromArray(broker);
  fromArray.SetByteArray(bytes);
  EXPECT_EQ(*fromArray.GetUInt8Vector(), bytes.GetBytes());
  EPV fromVector(broker);
  fromVector.SetUInt8Vector(bytes.GetBytes());
  EXPECT_EQ(*fromVector.GetByteArray(), bytes);
}

// A vector without elements keeps its element type. The count is then 0 just as for NULL, so code
// has to look at the type and not at the count to tell them apart.
TEST_F(TidingsVectorValue, EmptyVectorsWork) {
  EPV value(broker);
  value.SetInt32Vector(std::vector<int>());
  unsigned int count = 99;
  EXPECT_EQ(Classify(value, count), EPV::INT32_VECTOR);
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(value.GetInt32Vector()->empty());
  // Replaces the empty integer vector; the type must change even though there are no elements on
  // either side.
  value.SetStringVector(std::vector<std::string>());
  EXPECT_EQ(value.GetStorageType(), EPV::STRING_VECTOR);
  EXPECT_TRUE(value.GetStringVector()->empty());
  value.SetByteArray(ByteArray());
  EXPECT_EQ(value.GetStringVariant(), "");
}
