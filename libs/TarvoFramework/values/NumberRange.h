#pragma once

// Numbers from settings files and commands, checked where they are read against the range their
// use allows, before they reach a cast, a sleep, a loop or a file. A value outside the range (NaN
// included) is refused with an error that names the setting or argument and its range, so the
// operator knows what to change.

#include "TarvoFramework/values/LexicalCast.h"

#include <boost/lexical_cast.hpp>

#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace Brinewright {
namespace TarvoFramework {

class NumberOutOfRange : public std::invalid_argument {
public:
  using std::invalid_argument::invalid_argument;
};

namespace NumberRangeDetail {

template <class T> std::string Text(T value) {
  std::ostringstream text;
  text << +value; // a char-sized number as a number
  return text.str();
}

template <class T>
[[noreturn]] void Refuse(const std::string &name, const std::string &got, T lowest, T highest) {
  throw NumberOutOfRange(name + " must be a number from " + Text(lowest) + " to " + Text(highest) +
                         ", not " + got);
}

} // namespace NumberRangeDetail

// The value when it lies from lowest to highest; NumberOutOfRange otherwise.
template <class T> T CheckRange(const std::string &name, T value, T lowest, T highest) {
  static_assert(std::is_arithmetic<T>::value, "CheckRange checks numbers");
  if (!(value >= lowest && value <= highest))
    NumberRangeDetail::Refuse(name, NumberRangeDetail::Text(value), lowest, highest);
  return value;
}

// The text as a number from lowest to highest; a missing, empty or unreadable text is refused
// with the same error as a number out of range. Integers are read exactly (decimal, or
// hexadecimal after "0x"): "-1" is no unsigned number and "2.5" no integer.
template <class T>
T ReadNumberInRange(const std::string &name, const std::string &text, T lowest, T highest) {
  static_assert(std::is_arithmetic<T>::value, "ReadNumberInRange reads numbers");
  T value{};
  try {
    if constexpr (std::is_integral<T>::value)
      value = LexicalCast<T>(text);
    else
      value = boost::lexical_cast<T>(text);
  } catch (const boost::bad_lexical_cast &) {
    NumberRangeDetail::Refuse(name, text.empty() ? std::string("nothing") : "'" + text + "'",
                              lowest, highest);
  }
  return CheckRange(name, value, lowest, highest);
}

// The text as any integer of type T, for a value whose whole range has a meaning (a negative
// count that lifts a limit, a value the caller brings into range itself). Only a text that is
// no integer or lies beyond T is refused, with an error that names the argument and says what
// it takes, as `taken` puts it ("a whole number of seconds; ...").
template <class T>
T ReadWholeNumber(const std::string &name, const std::string &text, const std::string &taken) {
  static_assert(std::is_integral<T>::value, "ReadWholeNumber reads integers");
  try {
    return LexicalCast<T>(text);
  } catch (const boost::bad_lexical_cast &) {
    throw NumberOutOfRange(name + " takes " + taken + ", not " +
                           (text.empty() ? std::string("nothing") : "'" + text + "'"));
  }
}

} // namespace TarvoFramework
} // namespace Brinewright
