#pragma once

#include <cstddef>
#include <string>

namespace Brinewright {
namespace TarvoFramework {

// One log line is one line, in every logger: a control character in a text from a caller, a
// peer or an instrument is written as an escape ("\n", "\r", "\t", else "\xHH"; DEL is
// "\x7F"), so that it can neither end the line nor forge the next one. Other bytes pass
// unchanged.
void AppendLogEscaped(std::string &line, const char *text, std::size_t length);
std::string LogEscaped(const std::string &text);

} // namespace TarvoFramework
} // namespace Brinewright
