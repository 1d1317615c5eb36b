#pragma once

#include <boost/lexical_cast.hpp>

#include <limits>
#include <string>
#include <type_traits>

namespace Brinewright {
namespace TarvoFramework {

namespace LexicalCastDetail {
// The magnitude of a text of hexadecimal digits only; false for an empty text, any other
// character or a value beyond 64 bits.
bool ParseHexDigits(const std::string &digits, unsigned long long &magnitude);
} // namespace LexicalCastDetail

// Converts decimal text, or hexadecimal text after "0x" or "-0x" (either case of x). The
// text comes from outside (board addresses, commands), so anything that is not exactly a
// number of type T, in range, throws boost::bad_lexical_cast.
template <class T> class LexicalCast {
  static_assert(std::is_integral<T>::value && sizeof(T) <= sizeof(long long),
                "LexicalCast converts integers");

public:
  explicit LexicalCast(const std::string &text) : value(Convert(text)) {}

  operator T() const { return value; }

  T value;

private:
  static bool StartsWithHexPrefix(const std::string &text, std::size_t at) {
    return text.size() >= at + 2 && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X');
  }

  [[noreturn]] static void Fail() { throw boost::bad_lexical_cast(typeid(std::string), typeid(T)); }

  static T FromHex(const std::string &digits, bool negative) {
    unsigned long long magnitude = 0;
    if (!LexicalCastDetail::ParseHexDigits(digits, magnitude))
      Fail();
    using Unsigned = typename std::make_unsigned<T>::type;
    const auto max = static_cast<unsigned long long>(std::numeric_limits<T>::max());
    if (!negative) {
      if (magnitude > max)
        Fail();
      return static_cast<T>(magnitude);
    }
    if (magnitude == 0)
      return 0;
    if (std::is_unsigned<T>::value || magnitude > max + 1)
      Fail();
    // Two's complement of the magnitude, so that the most negative value fits too.
    return static_cast<T>(static_cast<Unsigned>(~magnitude + 1));
  }

  // Decimal text goes through the widest type and is range-checked here: boost's own
  // conversion to types narrower than int overflows internally, and it reads "-1" as the
  // largest unsigned value.
  static T FromDecimal(const std::string &text) {
    if (std::is_signed<T>::value) {
      const long long wide = boost::lexical_cast<long long>(text);
      if (wide < static_cast<long long>(std::numeric_limits<T>::min()) ||
          wide > static_cast<long long>(std::numeric_limits<T>::max()))
        Fail();
      return static_cast<T>(wide);
    }
    if (!text.empty() && text[0] == '-') {
      if (boost::lexical_cast<long long>(text) != 0)
        Fail();
      return 0;
    }
    const unsigned long long wide = boost::lexical_cast<unsigned long long>(text);
    if (wide > static_cast<unsigned long long>(std::numeric_limits<T>::max()))
      Fail();
    return static_cast<T>(wide);
  }

  static T Convert(const std::string &text) {
    if (StartsWithHexPrefix(text, 0))
      return FromHex(text.substr(2), false);
    if (!text.empty() && text[0] == '-' && StartsWithHexPrefix(text, 1))
      return FromHex(text.substr(3), true);
    return FromDecimal(text);
  }
};

} // namespace TarvoFramework
} // namespace Brinewright
