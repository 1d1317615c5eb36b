// Sample lines of the optical sensor with every column type: whatever the line, the parse
// returns columns in order, each within the line's tokens, or refuses a token with
// std::invalid_argument.
#include "OpticsLib/SampleColumns.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

using Brinewright::EcoSensorLib::ParseSampleColumns;
using Brinewright::EcoSensorLib::SampleColumn;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0)
    return 0;
  static const char *const Types[] = {"TypeString", "TypeUInt16", "TypeInt16", "TypeUInt32",
                                      "TypeInt32",  "TypeDouble", "",          "TypeOther"};
  // The first byte picks the column types, the rest is the line.
  std::vector<std::string> types;
  for (int column = 0; column < 9; ++column)
    types.push_back(Types[(data[0] + column * 3) % 8]);
  const std::string line(reinterpret_cast<const char *>(data) + 1, size - 1);
  try {
    const std::vector<SampleColumn> columns = ParseSampleColumns(line, types);
    int last = 0;
    for (const SampleColumn &column : columns) {
      if (column.number <= last || column.number > 9)
        std::abort();
      last = column.number;
      if (const auto *text = std::get_if<std::string>(&column.value))
        if (text->empty() || line.find(*text) == std::string::npos)
          std::abort();
    }
  } catch (const std::invalid_argument &) {
  }
  return 0;
}
