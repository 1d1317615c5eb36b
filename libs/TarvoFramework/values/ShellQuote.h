#pragma once

#include <string>

namespace Brinewright {
namespace TarvoFramework {

// How a single quote of the text is written between the single-quoted runs.
enum class ShellQuoteStyle {
  Backslash,   // as \' ("it's" becomes 'it'\''s')
  DoubleQuotes // as "'" ("it's" becomes 'it'"'"'s')
};

// Quotes text as one POSIX shell word that the shell reads back as exactly the text and in
// which it interprets nothing: every run of characters other than the single quote goes
// between single quotes, and each single quote is written in the given style outside them.
// The empty text gives the empty word ''. Every file name or outside text that goes into a
// shell command line passes through this function.
std::string ShellQuote(const std::string &text, ShellQuoteStyle style = ShellQuoteStyle::Backslash);

// A file name as an operand of a program run without a shell: a relative name that starts
// with "-" gets "./" in front, so that the program does not read it as an option. Any
// other name comes back unchanged.
std::string AsOperand(const std::string &name);

} // namespace TarvoFramework
} // namespace Brinewright
