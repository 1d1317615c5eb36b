// Text forms, equality and description of property values.

#include "Tidings/events/EventPropertyValue.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/lexical_cast.hpp>
#include <cctype>
#include <limits>
#include <sstream>
#include <type_traits>

namespace Brinewright {
namespace Tidings {

typedef EventPropertyValue EPV;

namespace {

// lexical_cast wraps a negative text into an unsigned type ("-1" would become
// 65535); a value that is out of range is refused instead.
template <class T> T ParseUnsigned(const std::string &text) {
  // A minus sign anywhere is enough, so "-0" is refused as well.
  if (text.find('-') != std::string::npos)
    throw boost::bad_lexical_cast(typeid(std::string), typeid(T));
  // The whole text has to be a number that fits T: an empty text, stray characters or too large a
  // value throw bad_lexical_cast.
  return boost::lexical_cast<T>(text);
}

// boost's own conversion to a 16-bit type overflows a signed int on long digit
// runs (undefined behaviour); read it 64 bits wide and check the range here.
template <class T> T ParseNarrow(const std::string &text) {
  using Wide =
      typename std::conditional<std::is_signed<T>::value, long long, unsigned long long>::type;
  // Digit runs too long even for 64 bits already fail in this conversion, so the range check only
  // ever sees a correctly read number.
  const Wide value =
      std::is_signed<T>::value ? boost::lexical_cast<Wide>(text) : ParseUnsigned<Wide>(text);
  // "70000" for an unsigned short is read as 70000 and refused for exceeding 65535; "-40000" for a
  // short is below -32768. For unsigned types the lower bound is 0 and the first test cannot fire.
  if (value < static_cast<Wide>(std::numeric_limits<T>::min()) ||
      value > static_cast<Wide>(std::numeric_limits<T>::max()))
    throw boost::bad_lexical_cast(typeid(std::string), typeid(T));
  return static_cast<T>(value);
}

bool ParseBoolean(const std::string &text) {
  // The whole text has to match one of the words, in upper or lower case.
  for (const char *word : {"false", "F", "no", "N"})
    if (boost::algorithm::iequals(text, word))
      return false;
  for (const char *word : {"true", "T", "yes", "Y"})
    if (boost::algorithm::iequals(text, word))
      return true;
  // Other texts must be integers: "0" is false, "2" and "-1" are true, and an empty text or
  // "maybe" throws bad_lexical_cast.
  return boost::lexical_cast<int>(text) != 0;
}

bool Printable(unsigned char byte) {
  // The unsigned parameter matters, because std::isprint is undefined for negative values other
  // than EOF, which a signed char could supply. The answer depends on the current C locale.
  return std::isprint(byte) && !std::iscntrl(byte);
}

} // namespace

// Eight-bit values come out as the character and not the number, so 65 gives "A". Floating values
// use the stream's default six significant digits, so 3.14159265 gives "3.14159". Vectors, null
// and unsupported values give an empty text.
std::string EPV::GetAsString() const {
  std::ostringstream text;
  switch (GetStorageType()) {
  case UINT8:
    text << static_cast<char>(GetUInt8());
    break;
  case INT8:
    text << static_cast<char>(GetInt8());
    break;
  case UINT16:
    text << GetUInt16();
    break;
  case INT16:
    text << GetInt16();
    break;
  case UINT32:
    text << GetUInt32();
    break;
  case INT32:
    text << GetInt32();
    break;
  case SINGLE_FLOAT:
    text << static_cast<double>(GetSingleFloat());
    break;
  case DOUBLE_FLOAT:
    text << GetDoubleFloat();
    break;
  case STRING:
    return GetString();
  case BOOLEAN:
    text << (GetBoolean() ? "true" : "false");
    break;
  default:
    break;
  }
  return text.str();
}

// The type argument, not the type now held, decides how the text is read. Parsing finishes before
// the setter is called, so text that cannot be parsed throws and leaves the value unchanged.
void EPV::SetAsString(StorageType type, const std::string &text) {
  switch (type) {
  case UINT8:
    // Takes exactly one character and stores its code, the counterpart of GetAsString: in ASCII
    // "7" stores 55, and "12" throws.
    SetUInt8(boost::lexical_cast<unsigned char>(text));
    break;
  case INT8:
    SetInt8(boost::lexical_cast<signed char>(text));
    break;
  case UINT16:
    SetUInt16(ParseNarrow<unsigned short>(text));
    break;
  case INT16:
    SetInt16(ParseNarrow<short>(text));
    break;
  case UINT32:
    SetUInt32(ParseUnsigned<unsigned int>(text));
    break;
  case INT32:
    SetInt32(boost::lexical_cast<int>(text));
    break;
  case SINGLE_FLOAT:
    SetSingleFloat(boost::lexical_cast<float>(text));
    break;
  case DOUBLE_FLOAT:
    SetDoubleFloat(boost::lexical_cast<double>(text));
    break;
  case STRING:
    SetString(text);
    break;
  case BOOLEAN:
    SetBoolean(ParseBoolean(text));
    break;
  default:
    // Vectors, null and unsupported types cannot be set from text.
    throw std::invalid_argument("Unsupported storage type for SetAsString");
  }
}

bool EPV::operator==(const EventPropertyValue &other) const {
  const StorageType type = GetStorageType();
  // Values of different types are never equal, so a UINT16 of 5 differs from an INT16 of 5. Past
  // this check one switch serves both sides, as the same getter fits each.
  if (type != other.GetStorageType())
    return false;
  switch (type) {
  case UINT8:
    return GetUInt8() == other.GetUInt8();
  case INT8:
    return GetInt8() == other.GetInt8();
  case UINT16:
    return GetUInt16() == other.GetUInt16();
  case INT16:
    return GetInt16() == other.GetInt16();
  case UINT32:
    return GetUInt32() == other.GetUInt32();
  case INT32:
    return GetInt32() == other.GetInt32();
  case SINGLE_FLOAT:
    // The comparison is exact, with no tolerance, and a NaN is unequal even to itself.
    return GetSingleFloat() == other.GetSingleFloat();
  case DOUBLE_FLOAT:
    return GetDoubleFloat() == other.GetDoubleFloat();
  case STRING:
    return GetString() == other.GetString();
  case BOOLEAN:
    return GetBoolean() == other.GetBoolean();
  case NULL_TYPE:
    // Null has no content, so matching types are enough.
    return true;
  case UINT8_VECTOR:
    return VectorsEqual(*GetUInt8Vector(), *other.GetUInt8Vector());
  case INT8_VECTOR:
    return VectorsEqual(*GetInt8Vector(), *other.GetInt8Vector());
  case UINT16_VECTOR:
    return VectorsEqual(*GetUInt16Vector(), *other.GetUInt16Vector());
  case INT16_VECTOR:
    return VectorsEqual(*GetInt16Vector(), *other.GetInt16Vector());
  case UINT32_VECTOR:
    return VectorsEqual(*GetUInt32Vector(), *other.GetUInt32Vector());
  case INT32_VECTOR:
    return VectorsEqual(*GetInt32Vector(), *other.GetInt32Vector());
  case SINGLE_FLOAT_VECTOR:
    return VectorsEqual(*GetSingleFloatVector(), *other.GetSingleFloatVector());
  case DOUBLE_FLOAT_VECTOR:
    return VectorsEqual(*GetDoubleFloatVector(), *other.GetDoubleFloatVector());
  case STRING_VECTOR:
    return VectorsEqual(*GetStringVector(), *other.GetStringVector());
  case BOOLEAN_VECTOR:
    return VectorsEqual(*GetBooleanVector(), *other.GetBooleanVector());
  default:
    // UNSUPPORTED equals nothing, not even itself.
    return false;
  }
}

std::ostream &EPV::Describe(std::ostream &stream, bool showItems) const {
  const StorageType type = GetStorageType();
  stream << DescribeStorageType(type);
  switch (type) {
  case UINT8: {
    const unsigned char byte = GetUInt8();
    // The character is for reading and the number in brackets is exact: 65 shows as "/A(65)" and a
    // line feed, 10, as "/.(10)".
    stream << "/" << (Printable(byte) ? static_cast<char>(byte) : '.') << "("
           << static_cast<unsigned int>(byte) << ")";
    break;
  }
  case INT8: {
    const signed char item = GetInt8();
    // Printable needs the unsigned form, while the number shown keeps its sign: -1 is tested as
    // 255 but printed as -1.
    const unsigned char byte = static_cast<unsigned char>(item);
    stream << "/" << (Printable(byte) ? static_cast<char>(byte) : '.') << "("
           << static_cast<int>(item) << ")";
    break;
  }
  case UINT16:
    stream << "/" << GetUInt16();
    break;
  case INT16:
    stream << "/" << GetInt16();
    break;
  case UINT32:
    stream << "/" << GetUInt32();
    break;
  case INT32:
    stream << "/" << GetInt32();
    break;
  case SINGLE_FLOAT:
    stream << "/" << static_cast<double>(GetSingleFloat());
    break;
  case DOUBLE_FLOAT:
    stream << "/" << GetDoubleFloat();
    break;
  case STRING:
    stream << "/'" << GetString() << "'";
    break;
  case BOOLEAN:
    stream << "/" << (GetBoolean() ? "true" : "false");
    break;
  default:
    break;
  }
  // Relies on the order of the enumeration: vector types must come after UNSUPPORTED. A vector
  // type placed before it would never have its items listed.
  if (!showItems || type <= UNSUPPORTED)
    return stream;
  stream << "/";
  switch (type) {
  case UINT8_VECTOR:
    DescribeNumeric(stream, GetUInt8Vector());
    break;
  case INT8_VECTOR:
    DescribeNumeric(stream, GetInt8Vector());
    break;
  case UINT16_VECTOR:
    DescribeNumeric(stream, GetUInt16Vector());
    break;
  case INT16_VECTOR:
    DescribeNumeric(stream, GetInt16Vector());
    break;
  case UINT32_VECTOR:
    DescribeNumeric(stream, GetUInt32Vector());
    break;
  case INT32_VECTOR:
    DescribeNumeric(stream, GetInt32Vector());
    break;
  case SINGLE_FLOAT_VECTOR:
    DescribeNumeric(stream, GetSingleFloatVector());
    break;
  case DOUBLE_FLOAT_VECTOR:
    DescribeNumeric(stream, GetDoubleFloatVector());
    break;
  case BOOLEAN_VECTOR:
    DescribeNumeric(stream, GetBooleanVector());
    break;
  case STRING_VECTOR: {
    const auto items = GetStringVector();
    // The count is the full size, while the loop stops at describedItemsLimit, so a long vector
    // shows more items in its count than in its list.
    stream << items->size() << " items { ";
    for (std::size_t i = 0; i < items->size() && i < describedItemsLimit; ++i)
      stream << " '" << (*items)[i] << "'";
    stream << " }";
    break;
  }
  default:
    break;
  }
  return stream;
}

std::ostream &operator<<(std::ostream &stream, const EventPropertyValue &value) {
  // Streaming leaves the items out, so a vector appears as its type name alone; call Describe with
  // true to see the content.
  return value.Describe(stream, false);
}

} // namespace Tidings
} // namespace Brinewright
