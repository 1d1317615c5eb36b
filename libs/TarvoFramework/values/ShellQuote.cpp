/*
 * Builds shell words and program operands from arbitrary text. ShellQuote makes one pass, with
 * inRun telling whether a single-quoted run is open.
 */
#include "TarvoFramework/values/ShellQuote.h"

namespace Brinewright {
namespace TarvoFramework {

std::string ShellQuote(const std::string &text, ShellQuoteStyle style) {
  if (text.empty())
    return "''";
  const char *quote = style == ShellQuoteStyle::Backslash ? "\\'" : "\"'\"";
  std::string result;
  result.reserve(text.size() + 2);
  bool inRun = false;
  for (char c : text) {
    if (c == '\'') {
      if (inRun)
        result += '\'';
      inRun = false;
      result += quote;
      continue;
    }
    // Runs open only when a character needs one, so a lone quote becomes just \' without empty
    // pairs around it.
    if (!inRun)
      result += '\'';
    inRun = true;
    result += c;
  }
  if (inRun)
    result += '\'';
  return result;
}

std::string AsOperand(const std::string &name) {
  return name.compare(0, 1, "-") == 0 ? "./" + name : name;
}

} // namespace TarvoFramework
} // namespace Brinewright
