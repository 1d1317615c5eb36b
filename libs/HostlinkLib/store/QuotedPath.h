#pragma once

#include <iomanip>
#include <sstream>
#include <string>

namespace Brinewright::Hostlink {

// A path as boost.filesystem prints it: in double quotes, with '"' and '&' escaped by '&'.
inline std::string QuotedPath(const std::string &path) {
  std::ostringstream text;
  text << std::quoted(path, '"', '&');
  return text.str();
}

} // namespace Brinewright::Hostlink
