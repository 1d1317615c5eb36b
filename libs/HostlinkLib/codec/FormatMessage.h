#pragma once

#include <string>

namespace Brinewright::Hostlink {

// Error texts of the board link name their origin: "<source file>(<line>) <message>".
std::string FormatMessage(const char *file, int line, const std::string &message);
std::string FormatMessage(const char *file, int line, const char *message);

// Throws E built from the FormatMessage text.
template <class E>
[[noreturn]] void DoThrow(const char *file, int line, const std::string &message) {
  throw E(FormatMessage(file, line, message));
}
template <class E> [[noreturn]] void DoThrow(const char *file, int line, const char *message) {
  throw E(FormatMessage(file, line, message));
}

} // namespace Brinewright::Hostlink
