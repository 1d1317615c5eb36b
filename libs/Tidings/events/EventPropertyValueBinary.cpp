/*
 * Turns a property value into bytes at the end of a caller's array, either plainly in host order
 * or as a format directs. The formatted entry point chooses by content algorithm: a number written
 * at a fixed width, the format's literal, or the raw content. The plain and raw paths both switch
 * on the storage type, gather the bytes in a local image through the scalar and vector helpers,
 * and add that image to the output last. Without append, the output is emptied before the new
 * bytes go in.
 */
#include "Tidings/events/EPVFormatConfig.h"
#include "Tidings/events/EventPropertyValue.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <type_traits>

namespace Brinewright {
namespace Tidings {

using TarvoFramework::ByteArray;
typedef EventPropertyValue EPV;
typedef EPVFormatConfig Format;

namespace {

// The format's order is the host's for ENDIAN_DFLT and for the host's own
// order, and the other one for anything else (big-endian on this host).
bool OtherThanHostOrder(const Format &format) {
  const Format::Endianness endianness = format.GetEndianness();
  return !(endianness == Format::ENDIAN_DFLT || endianness == Format::DetectEndianness());
}

// One scalar in host order.
template <class T> void ScalarToBinary(T item, ByteArray &out) {
  // The deduced T sets the number of bytes written, so the static type of the argument matters: a
  // 16-bit value passed as an int would take four bytes instead of two.
  unsigned char image[sizeof(T)];
  std::memcpy(image, &item, sizeof(T));
  out.insert(out.end(), image, image + sizeof(T));
}

// One number in the format's order: the host's, or reversed.
template <class T> void ScalarToBinary(T item, bool reversed, ByteArray &out) {
  unsigned char image[sizeof(T)];
  std::memcpy(image, &item, sizeof(T));
  // On a little-endian host 0x1234 has the image 34 12, and reversing gives 12 34. For one-byte
  // types the reversal changes nothing.
  if (reversed)
    std::reverse(image, image + sizeof(T));
  out.insert(out.end(), image, image + sizeof(T));
}

// Being an exact non-template match, this overload wins over the template for bool, so a boolean
// is one byte of 0 or 1.
void ScalarToBinary(bool item, ByteArray &out) {
  out.push_back(item ? 1 : 0);
}
// A single byte has no order to reverse. The overload exists so that VectorToBinary can make the
// same three-argument call for every element type.
void ScalarToBinary(bool item, bool /*reversed*/, ByteArray &out) {
  ScalarToBinary(item, out);
}
// Neither a length nor a terminator is written, so strings from a vector run together: "ab" and
// "c" give the three bytes of "abc".
void ScalarToBinary(const std::string &text, ByteArray &out) {
  out.insert(out.end(), text.begin(), text.end());
}
void ScalarToBinary(const std::string &text, bool /*reversed*/, ByteArray &out) {
  ScalarToBinary(text, out);
}

// A string field: at least the padding size (filled), at most the truncation size.
void ScalarToBinary(const std::string &text, const Format &format, ByteArray &out) {
  const std::uint32_t length = static_cast<std::uint32_t>(text.size());
  std::uint32_t fieldSize = length;
  // Padding is settled before truncation, so truncation wins when they conflict. With 3
  // characters, padding 10 and truncation 8, the size goes 3, 10, 8, and the field is the 3
  // characters plus 5 fill bytes.
  if (format.PaddingEnabled() && fieldSize < format.GetFieldPadding())
    fieldSize = format.GetFieldPadding();
  if (format.TruncationEnabled() && format.GetFieldTruncation() < fieldSize)
    fieldSize = format.GetFieldTruncation();
  // Reached for an empty text without padding, or for truncation to 0.
  if (fieldSize == 0)
    return;
  if (length < fieldSize) {
    out.insert(out.end(), text.begin(), text.end());
    out.resize(out.size() + (fieldSize - length), format.GetFieldPaddingValue());
  } else {
    out.insert(out.end(), text.begin(), text.begin() + fieldSize);
  }
}

template <class Vector> void VectorToBinary(const Vector &items, ByteArray &out) {
  // The cast pins the element type, so that a vector<bool>, which packs its bits, still reaches
  // the bool overload and gives one byte for each element.
  for (const auto &item : items)
    ScalarToBinary(static_cast<typename Vector::value_type>(item), out);
}

// Whole elements only: truncation drops the elements that do not fit, padding
// fills after the last one. A string counts as one unit, whatever its length.
template <class Vector>
void VectorToBinary(const Vector &items, const Format &format, ByteArray &out) {
  typedef typename Vector::value_type T;
  // With default order and no size limits the longer path would give the same bytes, so the
  // elements are copied straight through.
  if (format.GetEndianness() == Format::ENDIAN_DFLT && !format.PaddingEnabled() &&
      !format.TruncationEnabled()) {
    VectorToBinary(items, out);
    return;
  }
  // Padding and truncation apply to the vector as a whole, not to each element. Of this copy only
  // the byte order is read.
  Format elementFormat(format);
  elementFormat.ClearPadding();
  elementFormat.ClearTruncation();
  const bool reversed = OtherThanHostOrder(elementFormat);
  const std::uint64_t unit = std::is_same<T, std::string>::value ? 1 : sizeof(T);
  std::uint64_t count = items.size();
  // Five 16-bit elements need 10 bytes; with truncation 7 the integer division keeps 7 / 2 = 3 of
  // them, 6 bytes. Padding of 7 would then add one fill byte.
  if (format.TruncationEnabled() && count * unit > format.GetFieldTruncation())
    count = format.GetFieldTruncation() / unit;
  // The array may already hold earlier bytes, so padding is measured from here and not from its
  // beginning.
  const std::size_t start = out.size();
  for (std::uint64_t i = 0; i < count; ++i)
    ScalarToBinary(static_cast<T>(items[i]), reversed, out);
  const std::uint64_t written = out.size() - start;
  if (format.PaddingEnabled() && written < format.GetFieldPadding())
    out.resize(out.size() + (format.GetFieldPadding() - written), format.GetFieldPaddingValue());
}

// Since this never returns, the UNSUPPORTED cases that call it need no break and cannot fall
// through into the vector case below them.
[[noreturn]] void CannotConvert(EPV::StorageType type) {
  throw std::runtime_error("Cannot convert type " + EPV::DescribeStorageType(type) + " to binary");
}

} // namespace

void EPV::ToBinary(ByteArray &out, bool append) const {
  if (!append)
    out.clear();
  const StorageType type = GetStorageType();
  // Built apart, so that a failing getter appends nothing.
  ByteArray image;
  switch (type) {
  case UINT8:
    ScalarToBinary(GetUInt8(), image);
    break;
  case INT8:
    ScalarToBinary(GetInt8(), image);
    break;
  case UINT16:
    ScalarToBinary(GetUInt16(), image);
    break;
  case INT16:
    ScalarToBinary(GetInt16(), image);
    break;
  case UINT32:
    ScalarToBinary(GetUInt32(), image);
    break;
  case INT32:
    ScalarToBinary(GetInt32(), image);
    break;
  case SINGLE_FLOAT:
    ScalarToBinary(GetSingleFloat(), image);
    break;
  case DOUBLE_FLOAT:
    ScalarToBinary(GetDoubleFloat(), image);
    break;
  case STRING:
    ScalarToBinary(GetString(), image);
    break;
  case BOOLEAN:
    ScalarToBinary(GetBoolean(), image);
    break;
  case NULL_TYPE:
    break;
  case UNSUPPORTED:
    CannotConvert(type);
  case UINT8_VECTOR:
    // Bytes have no order and are already in the form of the image, so they are copied whole.
    image = *GetByteArray();
    break;
  case INT8_VECTOR:
    VectorToBinary(*GetInt8Vector(), image);
    break;
  case UINT16_VECTOR:
    VectorToBinary(*GetUInt16Vector(), image);
    break;
  case INT16_VECTOR:
    VectorToBinary(*GetInt16Vector(), image);
    break;
  case UINT32_VECTOR:
    VectorToBinary(*GetUInt32Vector(), image);
    break;
  case INT32_VECTOR:
    VectorToBinary(*GetInt32Vector(), image);
    break;
  case SINGLE_FLOAT_VECTOR:
    VectorToBinary(*GetSingleFloatVector(), image);
    break;
  case DOUBLE_FLOAT_VECTOR:
    VectorToBinary(*GetDoubleFloatVector(), image);
    break;
  case STRING_VECTOR:
    VectorToBinary(*GetStringVector(), image);
    break;
  case BOOLEAN_VECTOR:
    VectorToBinary(*GetBooleanVector(), image);
    break;
  }
  out.insert(out.end(), image.begin(), image.end());
}

void EPV::ToBinary(ByteArray &out, const EPVFormatConfig &format, bool append) const {
  const Format::ContentAlgorithm algorithm = format.GetContentAlgorithm();
  // Switching on the integer lets the bare 2 stand beside the named algorithms. The append flag is
  // passed on untouched, because the method that finally writes does the clearing.
  switch (static_cast<std::int32_t>(algorithm)) {
  case Format::CA_LENGTH1:
    ToBinaryWithLength<std::uint8_t>(out, format, append, GetStorageType());
    return;
  case Format::CA_LENGTH2:
    ToBinaryWithLength<std::uint16_t>(out, format, append, GetStorageType());
    return;
  case 2:
    ToBinaryWithLength<std::uint32_t>(out, format, append, GetStorageType());
    return;
  case Format::CA_LITERAL: {
    // The literal is packed raw in the format's order, padding and truncation.
    const EventPropertyValue &literal = format.GetLiteral();
    Format raw(format);
    // Setting the copy to raw is what ends the recursion: under CA_LITERAL the call below would
    // fetch the literal again without end. This value's own content plays no part here.
    raw.SetContentAlgorithm(Format::CA_RAW, Format::CA_RAW);
    literal.ToBinary(out, raw, append);
    return;
  }
  case Format::CA_RAW:
    RawToBinary(out, format, append);
    return;
  default:
    // Thrown before the output is touched, so its earlier content survives even without append.
    throw std::runtime_error("(ToBinary) Unexpected content algorithm " +
                             std::to_string(static_cast<std::int32_t>(algorithm)));
  }
}

// A narrower width keeps the low bytes; a wider one zero-extends an unsigned
// value and sign-extends a signed one (conversion to unsigned is modulo 2^N).
template <class Unsigned>
void EPV::ToBinaryWithLength(ByteArray &out, const EPVFormatConfig &format, bool append,
                             StorageType type) const {
  Unsigned item = 0;
  switch (type) {
  case UINT8:
    item = static_cast<Unsigned>(GetUInt8());
    break;
  case INT8:
    // For example, -2 becomes FE in one byte and FFFFFFFE in four, while an unsigned 0x1234
    // narrowed to one byte becomes 34.
    item = static_cast<Unsigned>(static_cast<long long>(GetInt8()));
    break;
  case UINT16:
    item = static_cast<Unsigned>(GetUInt16());
    break;
  case INT16:
    item = static_cast<Unsigned>(static_cast<long long>(GetInt16()));
    break;
  case UINT32:
    item = static_cast<Unsigned>(GetUInt32());
    break;
  case INT32:
    item = static_cast<Unsigned>(static_cast<long long>(GetInt32()));
    break;
  default:
    throw std::invalid_argument("Invalid storage type " + DescribeStorageType(type) +
                                " for use with length-based content algorithms");
  }
  // Clearing waits until the type has been accepted, so a rejected type leaves the output as it
  // was.
  if (!append)
    out.clear();
  ScalarToBinary(item, OtherThanHostOrder(format), out);
}

// Scalar numbers other than floats follow the format's order; float and double
// scalars stay in host order whatever the format says, while float and double
// vector elements follow it. Stored reports depend on both.
void EPV::RawToBinary(ByteArray &out, const EPVFormatConfig &format, bool append) const {
  if (!append)
    out.clear();
  const StorageType type = GetStorageType();
  // Applies to the 16-bit and 32-bit integer scalars below; the vectors work out their order again
  // from the format.
  const bool reversed = OtherThanHostOrder(format);
  ByteArray image;
  switch (type) {
  case UINT8:
    ScalarToBinary(GetUInt8(), image);
    break;
  case INT8:
    ScalarToBinary(GetInt8(), image);
    break;
  case BOOLEAN:
    ScalarToBinary(GetBoolean(), image);
    break;
  case UINT16:
    ScalarToBinary(GetUInt16(), reversed, image);
    break;
  case INT16:
    ScalarToBinary(GetInt16(), reversed, image);
    break;
  case UINT32:
    ScalarToBinary(GetUInt32(), reversed, image);
    break;
  case INT32:
    ScalarToBinary(GetInt32(), reversed, image);
    break;
  case SINGLE_FLOAT:
    // The overload without an order keeps floats in host order. On a little-endian host with a
    // big-endian format, a scalar 1.0f is written 00 00 80 3F, but as a vector element it is 3F 80
    // 00 00.
    ScalarToBinary(GetSingleFloat(), image);
    break;
  case DOUBLE_FLOAT:
    ScalarToBinary(GetDoubleFloat(), image);
    break;
  case STRING:
    // Among the scalars only a string takes padding and truncation; numbers keep their natural
    // width, and a null value writes nothing even when padding is on.
    ScalarToBinary(GetString(), format, image);
    break;
  case NULL_TYPE:
    break;
  case UNSUPPORTED:
    CannotConvert(type);
  case UINT8_VECTOR:
    VectorToBinary(*GetUInt8Vector(), format, image);
    break;
  case INT8_VECTOR:
    VectorToBinary(*GetInt8Vector(), format, image);
    break;
  case UINT16_VECTOR:
    VectorToBinary(*GetUInt16Vector(), format, image);
    break;
  case INT16_VECTOR:
    VectorToBinary(*GetInt16Vector(), format, image);
    break;
  case UINT32_VECTOR:
    VectorToBinary(*GetUInt32Vector(), format, image);
    break;
  case INT32_VECTOR:
    VectorToBinary(*GetInt32Vector(), format, image);
    break;
  case SINGLE_FLOAT_VECTOR:
    VectorToBinary(*GetSingleFloatVector(), format, image);
    break;
  case DOUBLE_FLOAT_VECTOR:
    VectorToBinary(*GetDoubleFloatVector(), format, image);
    break;
  case STRING_VECTOR:
    VectorToBinary(*GetStringVector(), format, image);
    break;
  case BOOLEAN_VECTOR:
    VectorToBinary(*GetBooleanVector(), format, image);
    break;
  }
  out.insert(out.end(), image.begin(), image.end());
}

} // namespace Tidings
} // namespace Brinewright
