/*
 * Converts numbers, booleans and raw bytes to and from text, and computes checksums over bytes.
 * The number functions share Digits: ToBuffer writes its result into the caller's memory, while
 * ToText returns a string and adds the padding, and the hexadecimal forms build on ToText. Nothing
 * is remembered between calls; the tables and words at file level are constants.
 */
#include "TarvoFramework/values/TextUtilities.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/lexical_cast.hpp>

#include <cstdio>
#include <ostream>
#include <stdexcept>
#include <type_traits>

namespace {

// The position of a character is its digit value, and the 62 characters set the upper limit in
// ValidBase. Capitals come first, so base 16 gives upper-case digits.
const char digitAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

bool ValidBase(int base) {
  return base >= 2 && base <= 62;
}

// Digits of the magnitude, most significant first. Unsigned arithmetic, so that the
// most negative value of a signed type has a magnitude too.
template <class T> std::string Digits(T value, int base, bool &negative) {
  using Unsigned = typename std::make_unsigned<T>::type;
  negative = value < 0;
  Unsigned magnitude = static_cast<Unsigned>(value);
  // Subtracting from zero in unsigned arithmetic is defined for every value: for a 32-bit
  // -2147483648 the cast gives 2147483648, and 0 minus that is 2147483648 again, the right
  // magnitude.
  if (negative)
    magnitude = static_cast<Unsigned>(Unsigned(0) - magnitude);
  std::string digits;
  // The body runs at least once, so zero gives "0" and not an empty text. For 26 in base 16 it
  // puts 'A' (26 % 16 = 10) first, then '1' in front of it.
  do {
    digits.insert(digits.begin(), digitAlphabet[magnitude % static_cast<Unsigned>(base)]);
    magnitude /= static_cast<Unsigned>(base);
  } while (magnitude != 0);
  return digits;
}

template <class T> char *ToBuffer(T value, char *buffer, int base) {
  // A base outside 2 to 62 returns null and leaves the buffer untouched. The size of the buffer is
  // not known here, so the caller must provide room for the longest result: 34 characters for a
  // 32-bit int in base 2 (sign, 32 digits, terminator).
  if (!ValidBase(base))
    return nullptr;
  bool negative = false;
  const std::string digits = Digits(value, base, negative);
  char *out = buffer;
  if (negative)
    *out++ = '-';
  digits.copy(out, digits.size());
  out[digits.size()] = '\0';
  return buffer;
}

template <class T> std::string ToText(T value, int base, unsigned zeroWidth, unsigned blankWidth) {
  if (!ValidBase(base))
    return std::string();
  bool negative = false;
  std::string text = Digits(value, base, negative);
  const std::size_t sign = negative ? 1 : 0;
  // The width counts the sign: -5 with zeroWidth 4 gets 4 - 1 - 1 = 2 zeros and becomes "-005". A
  // longer number is never shortened, and a width of 0 means no padding.
  if (zeroWidth != 0 && text.size() + sign < zeroWidth)
    text.insert(0, zeroWidth - sign - text.size(), '0');
  if (blankWidth != 0 && text.size() + sign < blankWidth)
    text.insert(0, blankWidth - sign - text.size(), ' ');
  if (negative)
    text.insert(text.begin(), '-');
  return text;
}

} // namespace

char *itoa(int value, char *buffer, int base) {
  return ToBuffer(value, buffer, base);
}
char *ltoa(long value, char *buffer, int base) {
  return ToBuffer(value, buffer, base);
}
char *utoa(unsigned int value, char *buffer, int base) {
  return ToBuffer(value, buffer, base);
}
char *ultoa(unsigned long value, char *buffer, int base) {
  return ToBuffer(value, buffer, base);
}

namespace Brinewright {
namespace TarvoFramework {

std::string itos(int value, int base, unsigned zeroWidth, unsigned blankWidth) {
  return ToText(value, base, zeroWidth, blankWidth);
}
std::string ltos(long value, int base, unsigned zeroWidth, unsigned blankWidth) {
  return ToText(value, base, zeroWidth, blankWidth);
}
std::string utos(unsigned int value, int base, unsigned zeroWidth, unsigned blankWidth) {
  return ToText(value, base, zeroWidth, blankWidth);
}
std::string ultos(unsigned long value, int base, unsigned zeroWidth, unsigned blankWidth) {
  return ToText(value, base, zeroWidth, blankWidth);
}

std::string HexText(unsigned long value, unsigned zeroWidth) {
  return ToText(value, 16, zeroWidth, 0);
}

std::string LowerHexText(unsigned long value, unsigned zeroWidth) {
  std::string text = ToText(value, 16, zeroWidth, 0);
  // Only the letters A to F change; the decimal digits and padding zeros stay as they are.
  for (char &c : text)
    if (c >= 'A' && c <= 'F')
      c = static_cast<char>(c - 'A' + 'a');
  return text;
}

bool AllDigits(const std::string &text) {
  if (text.empty())
    return false;
  for (const char c : text)
    if (c < '0' || c > '9')
      return false;
  return true;
}

namespace {
const std::string trueText = "true";
const std::string falseText = "false";
const char *const trueWords[] = {"true", "t", "yes", "y", "on"};
const char *const falseWords[] = {"false", "f", "no", "n", "off"};
} // namespace

const std::string &BooleanToString(bool value) {
  return value ? trueText : falseText;
}

// Words are tried first, ignoring case and surrounding blanks, then the numbers -1, 0 and 1. On
// failure, as for an empty text or "2", value keeps what it held.
bool StringToBoolean(const std::string &text, bool &value) {
  const std::string word = boost::algorithm::trim_copy(text);
  for (const char *candidate : trueWords)
    if (boost::algorithm::iequals(word, candidate)) {
      value = true;
      return true;
    }
  for (const char *candidate : falseWords)
    if (boost::algorithm::iequals(word, candidate)) {
      value = false;
      return true;
    }
  int number = 0;
  if (!boost::conversion::try_lexical_convert(word, number))
    return false;
  if (number < -1 || number > 1)
    return false;
  value = number != 0;
  return true;
}

bool StringToBoolean(const std::string &text) {
  bool value = false;
  if (!StringToBoolean(text, value))
    throw std::invalid_argument(
        "boolean must be on of: true, false, t, f, yes, no, y, n, on, off, 0, 1 or -1");
  return value;
}

std::string EscapeStr(const std::string &text) {
  static const char hexDigits[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(text.size());
  for (char character : text) {
    // Without the cast a byte above 0x7F could be negative where char is signed, and would then
    // index hexDigits outside its bounds. Byte 0xE9 comes out as \xE9.
    const auto byte = static_cast<unsigned char>(character);
    if (byte == '\r')
      escaped += "\\r";
    else if (byte == '\n')
      escaped += "\\n";
    else if (byte == '\t')
      escaped += "\\t";
    else if (byte < 0x20 || byte > 0x7E) {
      escaped += "\\x";
      escaped += hexDigits[byte >> 4];
      escaped += hexDigits[byte & 0x0F];
    } else
      escaped += character;
  }
  return escaped;
}

namespace {
const char base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(char character) {
  if (character >= 'A' && character <= 'Z')
    return character - 'A';
  if (character >= 'a' && character <= 'z')
    return character - 'a' + 26;
  if (character >= '0' && character <= '9')
    return character - '0' + 52;
  if (character == '+')
    return 62;
  if (character == '/')
    return 63;
  return -1;
}
} // namespace

void base64_encode(const unsigned char *bytes, std::size_t count, std::ostream &out) {
  for (std::size_t index = 0; index < count; index += 3) {
    // The last group may hold one or two bytes; the bits of the absent ones stay zero and '='
    // takes the place of their characters. The single byte 'M' (77) gives indices 77 >> 2 = 19 and
    // (77 & 3) << 4 = 16, so "TQ==".
    const std::size_t group = count - index < 3 ? count - index : 3;
    unsigned long bits = static_cast<unsigned long>(bytes[index]) << 16;
    if (group > 1)
      bits |= static_cast<unsigned long>(bytes[index + 1]) << 8;
    if (group > 2)
      bits |= bytes[index + 2];
    out << base64Alphabet[(bits >> 18) & 0x3F] << base64Alphabet[(bits >> 12) & 0x3F]
        << (group > 1 ? base64Alphabet[(bits >> 6) & 0x3F] : '=')
        << (group > 2 ? base64Alphabet[bits & 0x3F] : '=');
  }
}

void base64_decode(const std::string &text, std::ostream &out) {
  unsigned long bits = 0;
  int bitCount = 0;
  for (char character : text) {
    const int value = Base64Value(character);
    // The first character outside the alphabet ends the decoding, be it the '=' padding or a line
    // break; what was decoded before it has already been written.
    if (value < 0)
      break;
    // At most 12 bits are waiting at any time, so the mask only drops bits that have already been
    // written.
    bits = ((bits << 6) | static_cast<unsigned long>(value)) & 0xFFFFFF;
    bitCount += 6;
    // "TQ" brings 12 bits, of which the upper 8 give 'M' and the remaining 4 are padding that is
    // never written.
    if (bitCount >= 8) {
      bitCount -= 8;
      out.put(static_cast<char>((bits >> bitCount) & 0xFF));
    }
  }
}

unsigned short FletcherSum(std::vector<unsigned char>::const_iterator first,
                           std::vector<unsigned char>::const_iterator last) {
  unsigned char sum1 = 0;
  unsigned char sum2 = 0;
  for (; first != last; ++first) {
    // Both sums wrap at 256. The second adds up the running values of the first, which makes the
    // result depend on byte order: 1, 2 gives 0x0403 but 2, 1 gives 0x0503.
    sum1 = static_cast<unsigned char>(sum1 + *first);
    sum2 = static_cast<unsigned char>(sum2 + sum1);
  }
  return static_cast<unsigned short>(sum1 + 256 * sum2);
}

unsigned char NMEAChecksum(std::string::const_iterator first, std::string::const_iterator last) {
  // The exclusive or of all characters, 0 for an empty range: "AB" gives 0x41 ^ 0x42 = 0x03.
  unsigned char sum = 0;
  for (; first != last; ++first)
    sum ^= static_cast<unsigned char>(*first);
  return sum;
}

unsigned char NMEAChecksum(const std::string &body) {
  return NMEAChecksum(body.begin(), body.end());
}

// The body comes without "$" and "*", as the checksum covers only what lies between them: "AB"
// becomes "$AB*03" followed by CR LF.
std::string NMEASentence(const std::string &body) {
  // Two digits and the terminator, enough because the checksum is a single byte.
  char digits[3];
  std::snprintf(digits, sizeof digits, "%02X", NMEAChecksum(body));
  return "$" + body + "*" + digits + "\r\n";
}

} // namespace TarvoFramework
} // namespace Brinewright
