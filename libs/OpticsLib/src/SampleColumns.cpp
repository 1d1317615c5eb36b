/*
 * Turns a sample line into typed, numbered columns. ParseSampleColumns pairs the line's tokens
 * with the configured types by position, ConvertByType picks the C++ type, and the conversion
 * either yields a value or throws with the column, token and type in the message. Columns without
 * a known type are left out, but still count.
 */
#include "OpticsLib/SampleColumns.h"

#include <boost/lexical_cast.hpp>

#include <limits>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace Brinewright {
namespace EcoSensorLib {

namespace {

// Integers go through the widest type and are range-checked here: boost's own conversion to
// types narrower than int overflows internally. As boost reads them, an unsigned type takes
// "-n" for n up to its largest value, wrapping modulo its range.
template <class T> bool ConvertInteger(const std::string &token, T &value) {
  const bool negative = !token.empty() && token[0] == '-';
  // Negative text takes the signed path even for an unsigned type. For std::uint16_t the lowest
  // accepted value is -65535: "-1" becomes 65535, "-65535" becomes 1 and "-65536" is refused.
  if (std::is_signed<T>::value || negative) {
    long long wide = 0;
    const long long lowest = std::is_signed<T>::value
                                 ? static_cast<long long>(std::numeric_limits<T>::min())
                                 : -static_cast<long long>(std::numeric_limits<T>::max());
    if (!boost::conversion::try_lexical_convert(token, wide) || wide < lowest ||
        wide > static_cast<long long>(std::numeric_limits<T>::max()))
      return false;
    value = static_cast<T>(wide);
    return true;
  }
  unsigned long long wide = 0;
  if (!boost::conversion::try_lexical_convert(token, wide) ||
      wide > static_cast<unsigned long long>(std::numeric_limits<T>::max()))
    return false;
  value = static_cast<T>(wide);
  return true;
}

template <class T>
SampleColumn::Value Convert(const std::string &token, int column, const std::string &type) {
  T value{};
  bool converted = false;
  // Decided at compile time, so ConvertInteger is not instantiated for double.
  if constexpr (std::is_integral<T>::value)
    converted = ConvertInteger(token, value);
  else
    converted = boost::conversion::try_lexical_convert(token, value);
  if (!converted)
    throw std::invalid_argument("column " + std::to_string(column) + ": '" + token + "' is not a " +
                                type);
  return value;
}

std::optional<SampleColumn::Value> ConvertByType(const std::string &token, int column,
                                                 const std::string &type) {
  if (type == "TypeString")
    return SampleColumn::Value(token);
  if (type == "TypeUInt16")
    return Convert<std::uint16_t>(token, column, type);
  if (type == "TypeInt16")
    return Convert<std::int16_t>(token, column, type);
  if (type == "TypeUInt32")
    return Convert<std::uint32_t>(token, column, type);
  if (type == "TypeInt32")
    return Convert<std::int32_t>(token, column, type);
  if (type == "TypeDouble")
    return Convert<double>(token, column, type);
  // An empty or unknown type is no error. The exporting code relies on this to skip unselected
  // columns.
  return std::nullopt;
}

} // namespace

// Reads "5  abc 7" with the types TypeUInt16, empty and TypeDouble as column 1 = 5 and column 3 =
// 7.0. A short line gives fewer columns, and tokens beyond the last type are ignored. One bad
// token throws, so no partial result is returned.
std::vector<SampleColumn> ParseSampleColumns(const std::string &line,
                                             const std::vector<std::string> &columnTypes) {
  static const char *const Separators = " \t";
  std::vector<SampleColumn> columns;
  std::size_t at = 0;
  for (std::size_t index = 0; index < columnTypes.size(); ++index) {
    // A run of blanks and tabs counts as one separator, so a column cannot be empty in the middle
    // of a line.
    const std::size_t begin = line.find_first_not_of(Separators, at);
    if (begin == std::string::npos)
      break;
    const std::size_t end = line.find_first_of(Separators, begin);
    at = end;
    // The number comes from the position among the types and not from the size of the result, so
    // skipped columns leave gaps.
    const int number = static_cast<int>(index) + 1;
    const std::string token = line.substr(begin, end == std::string::npos ? end : end - begin);
    if (auto value = ConvertByType(token, number, columnTypes[index]))
      columns.push_back({number, std::move(*value)});
    if (end == std::string::npos)
      break;
  }
  return columns;
}

} // namespace EcoSensorLib
} // namespace Brinewright
