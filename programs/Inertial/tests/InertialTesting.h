#pragma once

#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

namespace Brinewright {
namespace Inertial {
namespace Testing {

// The lines of a recorded output file; none when it does not exist yet.
inline std::vector<std::string> Lines(const std::string &path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

inline std::size_t CountStartingWith(const std::vector<std::string> &lines,
                                     const std::string &start) {
  std::size_t count = 0;
  for (const std::string &line : lines)
    count += line.rfind(start, 0) == 0;
  return count;
}

} // namespace Testing
} // namespace Inertial
} // namespace Brinewright
