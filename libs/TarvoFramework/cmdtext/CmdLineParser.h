#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Brinewright {
namespace TarvoFramework {

// Splits one line of command text into tokens: whitespace separates tokens, single or double
// quotes group text, and a backslash escapes the next character or opens a numeric escape
// (\0101 octal, always four digits; \x41 hexadecimal). A malformed line throws
// std::invalid_argument from the constructor, so no parser exists for it.
class CmdLineParser {
public:
  typedef std::pair<std::uint32_t, std::uint32_t> Span;

  explicit CmdLineParser(const std::string &line);
  // Also recognises the comment marker outside quotes and escapes; the comment, marker
  // included, runs to the end of the line. This form keeps no token spans, so GetTail gives "".
  CmdLineParser(const std::string &line, const std::string &commentMarker);

  static void Parse(const std::string &line, std::vector<std::string> &tokens,
                    std::vector<Span> &spans);
  static void Parse(const std::string &line, std::vector<std::string> &tokens, std::string &comment,
                    const std::string &commentMarker);

  unsigned Count() const { return static_cast<unsigned>(tokens.size()); }
  // The text comes from shore, the board and operators, so the index is checked: one out of
  // range throws std::invalid_argument.
  const std::string &operator[](unsigned index) const;

  const std::string &GetOriginalCmdLine() const { return line; }
  const std::vector<std::string> &GetTokens() const { return tokens; }
  const std::string &GetComment() const { return comment; }

  // The stored line after token i, unchanged: whitespace, quotes and backslashes included.
  std::string GetTail(unsigned index) const;

  // The tokens joined by blanks, with quotes and backslashes escaped.
  static std::string MakeCmdLine(const std::vector<std::string> &tokens);
  std::string MakeCmdLine() const { return MakeCmdLine(tokens); }

  // Replaces the tokens; the stored line, comment and spans (and so GetTail) stay.
  void SetTokens(const std::vector<std::string> &newTokens) { tokens = newTokens; }

private:
  std::string line;
  std::vector<std::string> tokens;
  std::string comment;
  std::vector<Span> spans;
};

} // namespace TarvoFramework
} // namespace Brinewright
