#include "TarvoFramework/logging/LogEscape.h"

#include <cstdint>
#include <cstring>

namespace Brinewright {
namespace TarvoFramework {
namespace {

bool Plain(unsigned char byte) {
  return byte >= 0x20 && byte != 0x7F;
}

// How many characters from the start of text are plain: eight at a time while none of the eight
// is a control character (a byte below 0x20, or 0x7F), since every line of every program
// passes here.
std::size_t PlainRun(const char *text, std::size_t length) {
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  constexpr std::uint64_t highs = 0x8080808080808080ull;
  std::size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text + i, 8);
    const std::uint64_t below = (word - ones * 0x20) & ~word & highs;
    const std::uint64_t del = word ^ (ones * 0x7F);
    const std::uint64_t isDel = (del - ones) & ~del & highs;
    if ((below | isDel) != 0)
      break;
  }
  while (i < length && Plain(static_cast<unsigned char>(text[i])))
    ++i;
  return i;
}

} // namespace

void AppendLogEscaped(std::string &line, const char *text, std::size_t length) {
  static const char hexDigits[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < length; ++i) {
    const std::size_t run = PlainRun(text + i, length - i);
    line.append(text + i, run);
    i += run;
    if (i == length)
      break;
    const auto byte = static_cast<unsigned char>(text[i]);
    line += '\\';
    if (byte == '\n') {
      line += 'n';
    } else if (byte == '\r') {
      line += 'r';
    } else if (byte == '\t') {
      line += 't';
    } else {
      line += 'x';
      line += hexDigits[byte >> 4];
      line += hexDigits[byte & 0x0F];
    }
  }
}

std::string LogEscaped(const std::string &text) {
  std::string line;
  line.reserve(text.size());
  AppendLogEscaped(line, text.data(), text.size());
  return line;
}

} // namespace TarvoFramework
} // namespace Brinewright
