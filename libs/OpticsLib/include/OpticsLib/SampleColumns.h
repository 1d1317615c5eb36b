#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace Brinewright {
namespace EcoSensorLib {

// One typed column of a sample line.
struct SampleColumn {
  typedef std::variant<std::string, std::uint16_t, std::int16_t, std::uint32_t, std::int32_t,
                       double>
      Value;
  int number;
  Value value;
};

// Cuts a sample line into its typed columns: column i takes the i-th token (tokens are
// separated by blanks and tabs) converted by columnTypes[i - 1], one of "TypeString",
// "TypeUInt16", "TypeInt16", "TypeUInt32", "TypeInt32", "TypeDouble". A column of any other
// type text (the empty one included) is left out, and so are the columns past the last
// token. A token that is not entirely a number of its column's type throws
// std::invalid_argument naming the column. Pure: no I/O.
std::vector<SampleColumn> ParseSampleColumns(const std::string &line,
                                             const std::vector<std::string> &columnTypes);

} // namespace EcoSensorLib
} // namespace Brinewright
