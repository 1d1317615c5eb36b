#pragma once

#include <cstdarg>
#include <iosfwd>
#include <string>

namespace Brinewright {
namespace TarvoFramework {

// printf-style formatting into a string. A failed format leaves the text empty.
class PrintfBuffer {
public:
  explicit PrintfBuffer(const char *format, ...) __attribute__((format(printf, 2, 3)));
  PrintfBuffer(const char *format, va_list arguments) __attribute__((format(printf, 2, 0)));
  PrintfBuffer(const PrintfBuffer &) = default;
  PrintfBuffer &operator=(const PrintfBuffer &) = default;

  const char *AsPtr() const { return text.c_str(); }
  const std::string &AsStr() const { return text; }

private:
  void Format(const char *format, va_list arguments);

  std::string text;
};

std::ostream &operator<<(std::ostream &stream, const PrintfBuffer &buffer);

} // namespace TarvoFramework
} // namespace Brinewright
