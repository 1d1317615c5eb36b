#include "TarvoFramework/values/PrintfBuffer.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>

namespace Brinewright {
namespace TarvoFramework {

PrintfBuffer::PrintfBuffer(const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  Format(format, arguments);
  va_end(arguments);
}

PrintfBuffer::PrintfBuffer(const char *format, va_list arguments) {
  Format(format, arguments);
}

void PrintfBuffer::Format(const char *format, va_list arguments) {
  char *formatted = nullptr;
  const int length = vasprintf(&formatted, format, arguments);
  if (length < 0)
    return; // the buffer is undefined after a failure
  // Released even when copying the text runs out of memory.
  const std::unique_ptr<char, decltype(&std::free)> owner(formatted, &std::free);
  if (length == 0 || formatted[0] == '\0')
    return;
  text.assign(formatted, static_cast<std::size_t>(length));
}

std::ostream &operator<<(std::ostream &stream, const PrintfBuffer &buffer) {
  return stream << buffer.AsStr();
}

} // namespace TarvoFramework
} // namespace Brinewright
