/*
 * Turns a byte buffer into text and back, and guards the raw-pointer ways of filling it. Two text
 * forms can be read back: bare hex pairs, and the same pairs behind a decimal count and a colon,
 * so 0A FF is written as "2:0AFF". Reading either form goes through ConvertPair, and writing hex
 * goes through AppendHex. The counted form is parsed by a small reader object that keeps a pointer
 * to the caller's text and fills the array's vector. Input that does not fit is reported by
 * exception.
 */
#include "TarvoFramework/values/ByteArray.h"

#include "TarvoFramework/values/Exception.h"

#include <boost/lexical_cast.hpp>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <stdexcept>

namespace Brinewright {
namespace TarvoFramework {

namespace {

const char hexDigits[] = "0123456789ABCDEF";

// Takes the high half first and always adds two characters, so 0x0A gives "0A"; the readers depend
// on this fixed width.
void AppendHex(std::string &text, unsigned char byte) {
  text += hexDigits[byte >> 4];
  text += hexDigits[byte & 0x0F];
}

// Converts two characters with the C library's base-16 conversion, which (like the
// texts this system has always read) accepts a leading blank or sign. Returns false when
// the conversion stops before the end of the pair.
template <class Convert> bool ConvertPair(const char *pair, Convert convert, unsigned char &value) {
  // The terminator stops the conversion after two characters; without it, the digits of the
  // following pairs would be read too.
  const char digits[3] = {pair[0], pair[1], '\0'};
  char *end = nullptr;
  const auto converted = convert(digits, &end, 16);
  // Catches pairs used only in part: "5G" stops after one character, and so does "0x". " 5" and
  // "+5" are used whole and give 5.
  if (end != digits + 2)
    return false;
  // A sign can take the result outside a byte: "-1" converts to a value with all bits set, and the
  // mask leaves 0xFF.
  value = static_cast<unsigned char>(converted & 0xFF);
  return true;
}

} // namespace

ByteArrayFromSerialization::ByteArrayFromSerialization(const char *text)
    : cText(text), length(text != nullptr ? std::strlen(text) : 0) {}

// Keeps the address of the string, not a copy, so the string must outlive this object and stay
// unchanged until GetData returns.
ByteArrayFromSerialization::ByteArrayFromSerialization(const std::string &text)
    : stdText(&text), length(text.size()) {}

void ByteArrayFromSerialization::GetData(std::vector<unsigned char> &bytes) const {
  const char *text = stdText != nullptr ? stdText->data() : cText;
  const char *colon =
      text != nullptr ? static_cast<const char *>(std::memchr(text, ':', length)) : nullptr;
  if (colon == nullptr)
    throw std::invalid_argument(TARVO_LOCATION_PREFIX + "colon not found in string");

  // An empty or non-numeric count leaves here as boost::bad_lexical_cast, not as the
  // std::invalid_argument thrown by the other checks.
  const int count = boost::lexical_cast<int>(text, static_cast<std::size_t>(colon - text));
  const std::size_t tailOffset = static_cast<std::size_t>(colon - text) + 1;
  const std::size_t tailLength = length - tailOffset;
  // Twice the count in 64 bits: a huge count must not wrap round to a matching length.
  if (2 * static_cast<std::int64_t>(count) != static_cast<std::int64_t>(tailLength))
    throw std::invalid_argument(
        TARVO_LOCATION_PREFIX + "number of bytes (" + std::to_string(count) +
        ") does not agree with the string tail length (" + std::to_string(tailLength) + ")");

  // A negative count cannot get here, since the tail length is never below zero, so the cast in
  // the reserve holds. Failures before this point leave the caller's bytes untouched; a bad pair
  // found later leaves those converted before it.
  bytes.clear();
  bytes.reserve(static_cast<std::size_t>(count));
  // The length check made the tail even, so each step has two characters to read. For "2:0AFF" the
  // offsets are 2 and 4.
  for (std::size_t offset = tailOffset; offset < length; offset += 2) {
    unsigned char value = 0;
    if (!ConvertPair(text + offset, std::strtol, value))
      throw std::invalid_argument(TARVO_LOCATION_PREFIX + "substring at offset " +
                                  std::to_string(offset) + " (" + std::string(text + offset, 2) +
                                  ") could not be converted");
    bytes.push_back(value);
  }
}

// A null start is accepted with a count of zero and empties the array. The source must not lie
// inside this array, as the vector's own assign requires.
void ByteArray::assign(const void *start, size_type count) {
  if (start == nullptr) {
    if (count != 0)
      throw std::invalid_argument(TARVO_LOCATION_PREFIX + "pStart is NULL");
    bytes.clear();
    return;
  }
  const auto *first = static_cast<const unsigned char *>(start);
  bytes.assign(first, first + count);
}

void ByteArray::insert(iterator position, const void *start, size_type count) {
  // Tested before the pointer, so inserting nothing from null is allowed and changes nothing.
  if (count == 0)
    return;
  if (start == nullptr)
    throw std::invalid_argument(TARVO_LOCATION_PREFIX + "pStart is NULL");
  const auto *first = static_cast<const unsigned char *>(start);
  bytes.insert(position, first, first + count);
}

void ByteArray::ThrowAsParametersOutOfRange(size_type offset, const std::string &typeName) const {
  throw std::invalid_argument("Type " + typeName + " at offset " + std::to_string(offset) +
                              " exceeds ByteArray size of " + std::to_string(bytes.size()));
}

void ByteArray::InsertTypeTooManyBytes(size_type count, const std::string &typeName,
                                       size_type width) const {
  throw std::invalid_argument("Cannot insert the first " + std::to_string(count) +
                              " bytes from type " + typeName + ", which is only " +
                              std::to_string(width) + " bytes wide");
}

std::string ByteArray::ToString() const {
  std::string text = std::to_string(bytes.size()) + " bytes {";
  text.reserve(text.size() + 3 * bytes.size() + 2);
  for (unsigned char byte : bytes) {
    text += ' ';
    AppendHex(text, byte);
  }
  text += " }";
  return text;
}

std::string ByteArray::ToHexString() const {
  std::string text;
  text.reserve(2 * bytes.size());
  for (unsigned char byte : bytes)
    AppendHex(text, byte);
  return text;
}

// An empty array gives "0:", which FromSerialization reads back as empty.
std::string ByteArray::ToSerialization() const {
  return std::to_string(bytes.size()) + ":" + ToHexString();
}

std::string ByteArray::ToASCIIString() const {
  return std::string(bytes.begin(), bytes.end());
}

// Lays out 16 bytes a line: a hex offset, the bytes with a wider gap before the ninth, then the
// same bytes as characters, with a dot for those outside printable ASCII.
std::string ByteArray::ToStringSplitView() const {
  constexpr size_type perLine = 16;
  std::string text = std::to_string(bytes.size()) + " bytes {";
  std::string characters;
  for (size_type index = 0; index < bytes.size(); ++index) {
    const size_type column = index % perLine;
    const unsigned char byte = bytes[index];
    if (column == 0) {
      std::string offset;
      // Builds the digits from the lowest up. Index 16 gives "10", padded to "0010"; index 0 gives
      // no digits and becomes "0000". Offsets above FFFF simply grow wider.
      for (size_type rest = index; rest != 0; rest >>= 4)
        offset.insert(offset.begin(), hexDigits[rest & 0x0F]);
      if (offset.size() < 4)
        offset.insert(0, 4 - offset.size(), '0');
      text += '\n';
      text += offset;
      text += ' ';
    }
    if (column == 8)
      text += ' ';
    text += ' ';
    AppendHex(text, byte);
    characters += (byte >= 0x20 && byte <= 0x7E) ? static_cast<char>(byte) : '.';
    if (column == perLine - 1) {
      text += " | ";
      text += characters;
      characters.clear();
    }
  }
  // A full last line has already written its characters in the loop, and an empty array has none.
  // With 18 bytes, columns 2 to 15 are padded here.
  if (bytes.size() % perLine != 0) {
    // Pad the missing columns so that the character column lines up with full lines.
    for (size_type column = bytes.size() % perLine; column < perLine; ++column) {
      if (column == 8)
        text += ' ';
      text += "   ";
    }
    text += " | ";
    text += characters;
  }
  text += " }";
  return text;
}

// Clears first, so the array is empty after any std::invalid_argument thrown here, whatever it
// held before.
void ByteArray::FromHexString(const char *text) {
  bytes.clear();
  if (text == nullptr)
    throw std::invalid_argument("Hex string pointer is nil");
  const std::size_t length = std::strlen(text);
  if (length % 2 != 0)
    throw std::invalid_argument("Hex string contains an odd number of bytes");
  bytes.reserve(length / 2);
  for (std::size_t offset = 0; offset < length; offset += 2) {
    unsigned char value = 0;
    if (!ConvertPair(text + offset, std::strtoul, value)) {
      bytes.clear();
      throw std::invalid_argument("Invalid character in hex string");
    }
    bytes.push_back(value);
  }
}

void ByteArray::FromHexString(const std::string &text) {
  bytes.clear();
  // The pointer overload measures with strlen and would silently drop whatever follows an embedded
  // zero character.
  if (text.find('\0') != std::string::npos)
    throw std::invalid_argument("Hex string contains a nil");
  FromHexString(text.c_str());
}

void ByteArray::FromSerialization(const char *text) {
  ByteArrayFromSerialization(text).GetData(bytes);
}

void ByteArray::FromSerialization(const std::string &text) {
  ByteArrayFromSerialization(text).GetData(bytes);
}

void ByteArray::InitFromLiteralString(const std::string &text) {
  // An empty text has always been refused here; callers rely on the exception.
  if (text.empty())
    throw std::out_of_range("ByteArray::InitFromLiteralString: empty text");
  bytes.assign(text.begin(), text.end());
}

std::ostream &operator<<(std::ostream &stream, const ByteArray &array) {
  return stream << array.ToString();
}

} // namespace TarvoFramework
} // namespace Brinewright
