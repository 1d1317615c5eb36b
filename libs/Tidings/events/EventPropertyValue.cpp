/*
 * Stores one typed event value inside a CORBA Any and moves it between C++ types and that Any. The
 * storage type is worked out from the Any's type code on request, so the held Any is the single
 * piece of state that setters replace. Scalars go in and out through small form types that choose
 * the ORB's operators, while vectors pass through the object broker, which builds and reads the
 * arrays. Assignments and constructors that take an existing value go through one checked deep
 * copy. Setters and copies build a complete new Any first and hand it to the holder last, so a
 * failure on the way leaves the old value in place.
 */
#include "Tidings/events/EventPropertyValue.h"

#include "TidingsIDL.hh"

#include <boost/make_shared.hpp>

namespace Brinewright {
namespace Tidings {

using TarvoFramework::ByteArray;
typedef EventPropertyValue EPV;

// The names are matched exactly, including case, and "NULL" is the text for NULL_TYPE. A new
// storage type needs a row here, the larger bound in both declaration and definition, and a case
// in the classifying functions below; without the row ToString throws for it.
const EPV::st_table_entry EPV::st_table[22] = {
    {UINT8, "UINT8"},
    {INT8, "INT8"},
    {UINT16, "UINT16"},
    {INT16, "INT16"},
    {UINT32, "UINT32"},
    {INT32, "INT32"},
    {SINGLE_FLOAT, "SINGLE_FLOAT"},
    {DOUBLE_FLOAT, "DOUBLE_FLOAT"},
    {STRING, "STRING"},
    {BOOLEAN, "BOOLEAN"},
    {NULL_TYPE, "NULL"},
    {UNSUPPORTED, "UNSUPPORTED"},
    {UINT8_VECTOR, "UINT8_VECTOR"},
    {INT8_VECTOR, "INT8_VECTOR"},
    {UINT16_VECTOR, "UINT16_VECTOR"},
    {INT16_VECTOR, "INT16_VECTOR"},
    {UINT32_VECTOR, "UINT32_VECTOR"},
    {INT32_VECTOR, "INT32_VECTOR"},
    {SINGLE_FLOAT_VECTOR, "SINGLE_FLOAT_VECTOR"},
    {DOUBLE_FLOAT_VECTOR, "DOUBLE_FLOAT_VECTOR"},
    {STRING_VECTOR, "STRING_VECTOR"},
    {BOOLEAN_VECTOR, "BOOLEAN_VECTOR"},
};

namespace {

// How each CORBA type goes into and out of an Any. Octet, char and boolean
// need the ORB's wrapper forms (Octet and Boolean are the same C++ type).
template <class C> struct PlainForm {
  // Serves the CORBA types that are distinct C++ types, where overload resolution on the item
  // alone picks the right type code. Extract returns false when the Any holds another type.
  typedef C Type;
  static bool Extract(const CORBA::Any &any, Type &item) { return any >>= item; }
  static void Insert(CORBA::Any &any, Type item) { any <<= item; }
};
struct OctetForm {
  typedef CORBA::Octet Type;
  // The wrapper names the IDL type explicitly. With a bare item the compiler could not tell an
  // octet from a boolean, as both are the same C++ type.
  static bool Extract(const CORBA::Any &any, Type &item) {
    return any >>= CORBA::Any::to_octet(item);
  }
  static void Insert(CORBA::Any &any, Type item) { any <<= CORBA::Any::from_octet(item); }
};
struct CharForm {
  typedef CORBA::Char Type;
  static bool Extract(const CORBA::Any &any, Type &item) {
    return any >>= CORBA::Any::to_char(item);
  }
  static void Insert(CORBA::Any &any, Type item) { any <<= CORBA::Any::from_char(item); }
};
struct BooleanForm {
  typedef CORBA::Boolean Type;
  static bool Extract(const CORBA::Any &any, Type &item) {
    return any >>= CORBA::Any::to_boolean(item);
  }
  static void Insert(CORBA::Any &any, Type item) { any <<= CORBA::Any::from_boolean(item); }
};

// Judges the element kind as it stands, without resolving aliases. An array whose elements are an
// alias, a struct or another array therefore ends in the default and counts as UNSUPPORTED.
EPV::StorageType ClassifyArrayContent(CORBA::TCKind contentKind) {
  switch (contentKind) {
  case CORBA::tk_char:
    return EPV::INT8_VECTOR;
  case CORBA::tk_octet:
    return EPV::UINT8_VECTOR;
  case CORBA::tk_short:
    return EPV::INT16_VECTOR;
  case CORBA::tk_ushort:
    return EPV::UINT16_VECTOR;
  case CORBA::tk_long:
    return EPV::INT32_VECTOR;
  case CORBA::tk_ulong:
    return EPV::UINT32_VECTOR;
  case CORBA::tk_float:
    return EPV::SINGLE_FLOAT_VECTOR;
  case CORBA::tk_double:
    return EPV::DOUBLE_FLOAT_VECTOR;
  case CORBA::tk_string:
    return EPV::STRING_VECTOR;
  case CORBA::tk_boolean:
    return EPV::BOOLEAN_VECTOR;
  default:
    return EPV::UNSUPPORTED;
  }
}

// Strips nested aliases until a real type is reached. The _var releases what it holds, so the
// borrowed argument is duplicated first; without that the caller's reference would be released
// here. Each content_type() result is a new reference that the assignment takes over while
// dropping the previous one.
CORBA::TypeCode_var Unaliased(CORBA::TypeCode_ptr type) {
  CORBA::TypeCode_var result = CORBA::TypeCode::_duplicate(type);
  while (result->kind() == CORBA::tk_alias)
    result = result->content_type();
  return result;
}

// By kind rather than by type equivalence with each of the generated type codes, which costs
// every property of every event many comparisons: the result is the same, aliases of the
// basic types matching them alike, only unbounded strings taken, and only an unaliased array.
EPV::StorageType Classify(CORBA::TypeCode_ptr type) {
  // Tested before aliases are resolved, which is what keeps an aliased array out: it reaches the
  // switch below as tk_array, has no case there and becomes UNSUPPORTED.
  if (type->kind() == CORBA::tk_array) {
    CORBA::TypeCode_var content = type->content_type();
    return ClassifyArrayContent(content->kind());
  }
  CORBA::TypeCode_var plain = Unaliased(type);
  switch (plain->kind()) {
  case CORBA::tk_char:
    return EPV::INT8;
  case CORBA::tk_octet:
    return EPV::UINT8;
  case CORBA::tk_short:
    return EPV::INT16;
  case CORBA::tk_ushort:
    return EPV::UINT16;
  case CORBA::tk_long:
    return EPV::INT32;
  case CORBA::tk_ulong:
    return EPV::UINT32;
  case CORBA::tk_float:
    return EPV::SINGLE_FLOAT;
  case CORBA::tk_double:
    return EPV::DOUBLE_FLOAT;
  case CORBA::tk_string:
    // A length of 0 in a string's type code means unbounded. A string bounded to 16 characters
    // reports 16 and is refused.
    return plain->length() == 0 ? EPV::STRING : EPV::UNSUPPORTED;
  case CORBA::tk_boolean:
    return EPV::BOOLEAN;
  case CORBA::tk_null:
    return EPV::NULL_TYPE;
  default:
    return EPV::UNSUPPORTED;
  }
}

} // namespace

// Classifies first and works out the count only when asked. An array of five shorts gives
// INT16_VECTOR and 5, a double gives DOUBLE_FLOAT and 1. For a STRING the count is the bound in
// the type, not the length of the text, so it is 0 for the unbounded strings that Classify
// accepts.
EPV::StorageType GetStorageType(const CORBA::Any &value, unsigned int *count) {
  CORBA::TypeCode_var type = value.type();
  const EPV::StorageType result = Classify(type.in());
  if (!count)
    return result;
  // The order of these tests matters. NULL_TYPE and UNSUPPORTED are dealt with first, and then a
  // code above UNSUPPORTED (12) can only be a vector, since those start at 65. Calling length() on
  // the type itself is valid there because only unaliased arrays are classified as vectors.
  if (result == EPV::NULL_TYPE || result == EPV::UNSUPPORTED)
    *count = 0;
  else if (result == EPV::STRING)
    *count = Unaliased(type.in())->length();
  else if (result > EPV::UNSUPPORTED)
    *count = type->length();
  else
    *count = 1;
  return result;
}

EPV::EventPropertyValue(TarvoFramework::IObjectBroker &broker)
    : held(new CORBA::Any()), broker(broker) {}

EPV::EventPropertyValue(const CORBA::Any &value, TarvoFramework::IObjectBroker &broker)
    : broker(broker) {
  // An UNSUPPORTED Any makes this throw, so no object comes into being with such a value.
  CopyFrom(held, &value);
}

EPV::EventPropertyValue(const CORBA::Any_var &value, TarvoFramework::IObjectBroker &broker)
    : broker(broker) {
  // The raw pointer is passed on so that an empty holder arrives as null and is refused with an
  // exception instead of being dereferenced.
  CopyFrom(held, value.operator->());
}

EPV::EventPropertyValue(const EventPropertyValue &other) : broker(other.broker) {
  CopyFrom(held, other.held.operator->());
}

void EPV::Copy(CORBA::Any_var &destination, const CORBA::Any &source) {
  CopyFrom(destination, &source);
}

// Both checks come before the destination is touched, and the copy is built in a local holder, so
// an exception leaves the destination as it was. An Any of type null is a valid source and is
// copied like the others.
void EPV::CopyFrom(CORBA::Any_var &destination, const CORBA::Any *source) {
  if (!source)
    throw std::invalid_argument("EventPropertyValue::Copy cannot copy a null item");
  if (Tidings::GetStorageType(*source) == UNSUPPORTED)
    throw std::invalid_argument("EventPropertyValue::Copy cannot copy an unsupported type");
  // Marshalled through a stream of its own: the ORB's Any copy shares the marshalled buffer,
  // so an event copied for another worker would read or free memory that the original's
  // thread frees or reads.
  cdrMemoryStream stream;
  *source >>= stream;
  CORBA::Any_var copy = new CORBA::Any();
  copy.inout() <<= stream;
  // _retn() gives up the local holder's ownership, so the new Any is freed once, by the
  // destination, which releases its former Any here.
  destination = copy._retn();
}

EPV &EPV::operator=(const CORBA::Any &value) {
  if (&value != held.operator->())
    CopyFrom(held, &value);
  return *this;
}

EPV &EPV::operator=(const CORBA::Any_var &value) {
  // Compares both the holders and the Anys they point to. An empty holder passes both tests, as
  // held is never empty, and is then refused by CopyFrom with the present value kept.
  if (&value != &held && value.operator->() != held.operator->())
    CopyFrom(held, value.operator->());
  return *this;
}

EPV &EPV::operator=(const EventPropertyValue &other) {
  if (&other != this)
    CopyFrom(held, other.held.operator->());
  return *this;
}

// Uses the ORB's own Any assignment, not the stream copy of CopyFrom, so the target may share its
// marshalled buffer with this value. Where the result is meant for another thread, Copy is the one
// that separates them.
void EPV::CopyOut(CORBA::Any &target) const {
  if (&target != held.operator->())
    target = held.in();
}

EPV::StorageType EPV::GetStorageType() const {
  // The qualifier is needed: inside the class the member of the same name hides the free function.
  return Tidings::GetStorageType(held.in());
}

std::string EPV::ToString(const StorageType &type) {
  for (const auto &entry : st_table)
    if (entry.type == type)
      return entry.name;
  throw std::invalid_argument("No EventPropertValue::StorageType match for " +
                              std::to_string(static_cast<int>(type)));
}

// Writes to type only on a match, so the caller's variable keeps its value when the name is
// unknown.
void EPV::FromString(const std::string &text, StorageType &type) {
  for (const auto &entry : st_table)
    if (text == entry.name) {
      type = entry.type;
      return;
    }
  throw std::invalid_argument("No EventPropertValue::StorageType match for " + text);
}

// Error messages are built with this rather than ToString, so that an odd code cannot replace the
// intended exception with another. A code of 13, which has no row, gives "13?".
std::string EPV::DescribeStorageType(StorageType type) {
  for (const auto &entry : st_table)
    if (entry.type == type)
      return entry.name;
  return std::to_string(static_cast<int>(type)) + "?";
}

std::string EPV::DescribeStorageType() const {
  return DescribeStorageType(GetStorageType());
}

// ---- Scalars ----------------------------------------------------------------

template <class T, class Form> T EPV::GetScalar(StorageType requested) const {
  // T is the C++ type handed to the caller and Form::Type the CORBA type the Any is asked for. The
  // requested code serves only the error text; the check itself is the extraction. GetInt16 on a
  // value holding an INT32 throws and names both types, even if the number would fit.
  typename Form::Type item{};
  if (!Form::Extract(held.in(), item))
    throw ExtractionFailed("GetScalar: failed to extract type " + DescribeStorageType(requested) +
                           " from property containing type " + DescribeStorageType());
  // Matters for INT8, where CORBA::Char is plain char and may be unsigned on some platforms; the
  // cast restores the sign, so the byte 0xFF is returned as -1.
  return static_cast<T>(item);
}

// Replaces the whole Any, so a setter may change the storage type: SetDoubleFloat on a value that
// held a STRING leaves a DOUBLE_FLOAT.
template <class T, class Form> void EPV::SetScalar(T item) {
  CORBA::Any_var fresh = new CORBA::Any();
  Form::Insert(fresh.inout(), static_cast<typename Form::Type>(item));
  held = fresh._retn();
}

unsigned char EPV::GetUInt8() const {
  return GetScalar<unsigned char, OctetForm>(UINT8);
}
signed char EPV::GetInt8() const {
  return GetScalar<signed char, CharForm>(INT8);
}
unsigned short EPV::GetUInt16() const {
  return GetScalar<unsigned short, PlainForm<CORBA::UShort>>(UINT16);
}
short EPV::GetInt16() const {
  return GetScalar<short, PlainForm<CORBA::Short>>(INT16);
}
// IDL long types are 32 bits wide, so ULong pairs with unsigned int and not with C++ unsigned
// long, which is 64 bits on some platforms.
unsigned int EPV::GetUInt32() const {
  return GetScalar<unsigned int, PlainForm<CORBA::ULong>>(UINT32);
}
int EPV::GetInt32() const {
  return GetScalar<int, PlainForm<CORBA::Long>>(INT32);
}
float EPV::GetSingleFloat() const {
  return GetScalar<float, PlainForm<CORBA::Float>>(SINGLE_FLOAT);
}
double EPV::GetDoubleFloat() const {
  return GetScalar<double, PlainForm<CORBA::Double>>(DOUBLE_FLOAT);
}
bool EPV::GetBoolean() const {
  return GetScalar<bool, BooleanForm>(BOOLEAN);
}

std::string EPV::GetString() const {
  // The extracted pointer still belongs to the Any and lasts no longer than its contents. The text
  // is therefore copied into the returned string, and callers never see the pointer.
  const char *text = nullptr;
  if (!(held.in() >>= text))
    throw ExtractionFailed("GetScalar: failed to extract type " + DescribeStorageType(STRING) +
                           " from property containing type " + DescribeStorageType());
  return text ? text : "";
}

void EPV::SetUInt8(unsigned char item) {
  SetScalar<unsigned char, OctetForm>(item);
}
void EPV::SetInt8(signed char item) {
  SetScalar<signed char, CharForm>(item);
}
void EPV::SetUInt16(unsigned short item) {
  SetScalar<unsigned short, PlainForm<CORBA::UShort>>(item);
}
void EPV::SetInt16(short item) {
  SetScalar<short, PlainForm<CORBA::Short>>(item);
}
void EPV::SetUInt32(unsigned int item) {
  SetScalar<unsigned int, PlainForm<CORBA::ULong>>(item);
}
void EPV::SetInt32(int item) {
  SetScalar<int, PlainForm<CORBA::Long>>(item);
}
void EPV::SetSingleFloat(float item) {
  SetScalar<float, PlainForm<CORBA::Float>>(item);
}
void EPV::SetDoubleFloat(double item) {
  SetScalar<double, PlainForm<CORBA::Double>>(item);
}
void EPV::SetBoolean(bool item) {
  SetScalar<bool, BooleanForm>(item);
}

void EPV::SetString(std::string text) {
  CORBA::Any_var fresh = new CORBA::Any();
  // Inserted as a C string: the Any keeps what comes before the first NUL.
  fresh.inout() <<= text.c_str();
  held = fresh._retn();
}

// ---- Vectors ----------------------------------------------------------------

template <class T>
void EPV::SetVector(const T *items, unsigned long count, CORBA::TypeCode_ptr elementType) {
  // elementType must be the IDL counterpart of T, because it decides which storage type
  // GetStorageType reports later. The broker may throw; held is assigned only after it has
  // returned.
  CORBA::Any_var array = broker.CppVectorToAny<T>(items, count, elementType);
  held = array._retn();
}

template <class Container>
void EPV::SetVector(const Container &items, CORBA::TypeCode_ptr elementType) {
  CORBA::Any_var array = broker.CppVectorToAny(items, elementType);
  held = array._retn();
}

// Fills a new container on each call, so changing the result does not change the property. There
// is no type check here: a mismatch is left to the broker. Callers reading the same vector
// repeatedly should keep the result.
template <class Container> boost::shared_ptr<Container> EPV::GetVector() const {
  boost::shared_ptr<Container> items = boost::make_shared<Container>();
  broker.AnyToCppVector(*items, held.in());
  return items;
}

void EPV::SetUInt8Vector(const unsigned char *items, unsigned long count) {
  SetVector(items, count, CORBA::_tc_octet);
}
void EPV::SetUInt8Vector(const std::vector<unsigned char> &items) {
  SetVector(items, CORBA::_tc_octet);
}
// Stored just like SetUInt8Vector, as an array of octets, so the value reports UINT8_VECTOR and
// does not remember which setter was used.
void EPV::SetByteArray(const ByteArray &bytes) {
  SetVector(bytes, CORBA::_tc_octet);
}
// Signed bytes travel as IDL char, the element kind that ClassifyArrayContent maps to INT8_VECTOR;
// with octet they would read back as UINT8_VECTOR.
void EPV::SetInt8Vector(const signed char *items, unsigned long count) {
  SetVector(items, count, CORBA::_tc_char);
}
void EPV::SetInt8Vector(const std::vector<signed char> &items) {
  SetVector(items, CORBA::_tc_char);
}
void EPV::SetUInt16Vector(const unsigned short *items, unsigned long count) {
  SetVector(items, count, CORBA::_tc_ushort);
}
void EPV::SetUInt16Vector(const std::vector<unsigned short> &items) {
  SetVector(items, CORBA::_tc_ushort);
}
void EPV::SetInt16Vector(const short *items, unsigned long count) {
  SetVector(items, count, CORBA::_tc_short);
}
void EPV::SetInt16Vector(const std::vector<short> &items) {
  SetVector(items, CORBA::_tc_short);
}
void EPV::SetUInt32Vector(const unsigned int *items, unsigned long count) {
  SetVector(items, count, CORBA::_tc_ulong);
}
void EPV::SetUInt32Vector(const std::vector<unsigned int> &items) {
  SetVector(items, CORBA::_tc_ulong);
}
void EPV::SetInt32Vector(const int *items, unsigned long count) {
  SetVector(items, count, CORBA::_tc_long);
}
void EPV::SetInt32Vector(const std::vector<int> &items) {
  SetVector(items, CORBA::_tc_long);
}
void EPV::SetSingleFloatVector(const float *items, unsigned long count) {
  SetVector(items, count, CORBA::_tc_float);
}
void EPV::SetSingleFloatVector(const std::vector<float> &items) {
  SetVector(items, CORBA::_tc_float);
}
void EPV::SetDoubleFloatVector(const double *items, unsigned long count) {
  SetVector(items, count, CORBA::_tc_double);
}
void EPV::SetDoubleFloatVector(const std::vector<double> &items) {
  SetVector(items, CORBA::_tc_double);
}
void EPV::SetBooleanVector(const bool *items, unsigned long count) {
  SetVector(items, count, CORBA::_tc_boolean);
}
// std::vector<bool> packs its items and offers no pointer to bool, so it has to go through the
// container form and cannot be passed on to the overload above.
void EPV::SetBooleanVector(const std::vector<bool> &items) {
  SetVector(items, CORBA::_tc_boolean);
}

// Strings have broker calls of their own, which take no element type, so these setters and
// GetStringVector bypass the SetVector and GetVector templates.
void EPV::SetStringVector(const std::string *items, unsigned long count) {
  CORBA::Any_var array = broker.StringVectorToAny(items, count);
  held = array._retn();
}
void EPV::SetStringVector(const std::vector<std::string> &items) {
  CORBA::Any_var array = broker.StringVectorToAny(items);
  held = array._retn();
}

boost::shared_ptr<std::vector<unsigned char>> EPV::GetUInt8Vector() const {
  return GetVector<std::vector<unsigned char>>();
}
boost::shared_ptr<ByteArray> EPV::GetByteArray() const {
  return GetVector<ByteArray>();
}
boost::shared_ptr<std::vector<signed char>> EPV::GetInt8Vector() const {
  return GetVector<std::vector<signed char>>();
}
boost::shared_ptr<std::vector<unsigned short>> EPV::GetUInt16Vector() const {
  return GetVector<std::vector<unsigned short>>();
}
boost::shared_ptr<std::vector<short>> EPV::GetInt16Vector() const {
  return GetVector<std::vector<short>>();
}
boost::shared_ptr<std::vector<unsigned int>> EPV::GetUInt32Vector() const {
  return GetVector<std::vector<unsigned int>>();
}
boost::shared_ptr<std::vector<int>> EPV::GetInt32Vector() const {
  return GetVector<std::vector<int>>();
}
boost::shared_ptr<std::vector<float>> EPV::GetSingleFloatVector() const {
  return GetVector<std::vector<float>>();
}
boost::shared_ptr<std::vector<double>> EPV::GetDoubleFloatVector() const {
  return GetVector<std::vector<double>>();
}
boost::shared_ptr<std::vector<bool>> EPV::GetBooleanVector() const {
  return GetVector<std::vector<bool>>();
}
boost::shared_ptr<std::vector<std::string>> EPV::GetStringVector() const {
  boost::shared_ptr<std::vector<std::string>> items =
      boost::make_shared<std::vector<std::string>>();
  broker.AnyToStringVector(*items, held.in());
  return items;
}

// ---- Text or bytes ----------------------------------------------------------

void EPV::SetStringVariant(std::string text) {
  // SetString would cut the text at its first NUL. The five characters "ab", NUL, "cd" become a
  // UINT8_VECTOR of five bytes, while "abcd" and an empty text become a STRING. The explicit size
  // in the other branch is what carries the bytes after the NUL.
  if (text.find('\0') == std::string::npos)
    SetString(std::move(text));
  else
    SetByteArray(ByteArray(text.data(), text.size()));
}

std::string EPV::GetStringVariant() const {
  // Only an array of octets reads as bytes; asking the type first spares the
  // ORB a failing array read for every text.
  if (GetStorageType() == UINT8_VECTOR)
    return GetByteArray()->ToASCIIString();
  // Other storage types end here too, so a number or another kind of vector throws
  // ExtractionFailed; there is no conversion to text.
  return GetString();
}

} // namespace Tidings
} // namespace Brinewright
