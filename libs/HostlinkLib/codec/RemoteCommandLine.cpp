#include "HostlinkLib/codec/RemoteCommandLine.h"

#include "TarvoFramework/values/TextUtilities.h"

#include <cctype>
#include <sstream>

namespace Brinewright::Hostlink {

namespace {

constexpr std::size_t debugWhole = 256; // longer commands are shown by their two ends
constexpr std::size_t debugEnd = 128;

bool IsSpace(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}
bool IsControl(char c) {
  return std::iscntrl(static_cast<unsigned char>(c)) != 0;
}
bool IsOctal(char c) {
  return c >= '0' && c <= '7';
}
bool IsHex(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}
int HexValue(char c) {
  return std::isdigit(static_cast<unsigned char>(c))
             ? c - '0'
             : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
}

// Reads up to the closing quote (consumed) or the end; a backslash stands for the character
// after it, a backslash at the very end stays. `at` is just after the opening quote.
std::string SingleQuoted(const std::string &text, std::size_t &at) {
  std::string token;
  while (at < text.size() && text[at] != '\'') {
    if (text[at] == '\\' && at + 1 < text.size())
      ++at;
    token += text[at++];
  }
  if (at < text.size())
    ++at; // the closing quote
  return token;
}

// One escape after a backslash at text[at - 1]; the result byte, `at` moved past it.
char Escape(const std::string &text, std::size_t &at) {
  const char c = text[at];
  if (c >= '0' && c <= '3' && at + 2 < text.size() && IsOctal(text[at + 1]) &&
      IsOctal(text[at + 2])) {
    const int value = (c - '0') * 64 + (text[at + 1] - '0') * 8 + (text[at + 2] - '0');
    at += 3;
    return static_cast<char>(value);
  }
  if (c == 'x' && at + 2 < text.size() && IsHex(text[at + 1]) && IsHex(text[at + 2])) {
    const int value = HexValue(text[at + 1]) * 16 + HexValue(text[at + 2]);
    at += 3;
    return static_cast<char>(value);
  }
  ++at;
  switch (c) {
  case 'f':
    return '\f';
  case 't':
    return '\t';
  case 'n':
    return '\n';
  case 'r':
    return '\r';
  default:
    return c;
  }
}

// Reads up to the closing double quote (consumed) or the end, decoding escapes. `at` is just
// after the opening quote.
std::string DoubleQuoted(const std::string &text, std::size_t &at) {
  std::string token;
  while (at < text.size() && text[at] != '"') {
    if (text[at] == '\\') {
      if (++at == text.size()) {
        token += '\\';
        break;
      }
      token += Escape(text, at);
    } else {
      token += text[at++];
    }
  }
  if (at < text.size())
    ++at; // the closing quote
  return token;
}

// Up to the next blank or tab or the end; a backslash stands for the character after it.
std::string Plain(const std::string &text, std::size_t &at) {
  std::string token;
  while (at < text.size() && text[at] != ' ' && text[at] != '\t') {
    if (text[at] == '\\' && at + 1 < text.size())
      ++at;
    token += text[at++];
  }
  return token;
}

} // namespace

bool IsPrintableASCII(const std::string &text) {
  for (char c : text)
    if (!std::isprint(static_cast<unsigned char>(c)) && !IsSpace(c))
      return false;
  return true;
}

std::string MakeDebugCmdLine(const std::string &text) {
  if (!IsPrintableASCII(text))
    return "(" + std::to_string(text.size()) + " bytes)";
  if (text.size() <= debugWhole)
    return TarvoFramework::EscapeStr(text);
  return TarvoFramework::EscapeStr(text.substr(0, debugEnd)) + "..." +
         TarvoFramework::EscapeStr(text.substr(text.size() - debugEnd));
}

void URPutToken(const std::string &token, bool raw, std::ostream &out) {
  bool quote = false;
  for (char c : token)
    quote = quote || c == '"' || (IsSpace(c) && !IsControl(c));
  if (raw || !quote) {
    out << token;
    return;
  }
  out << '"';
  for (char c : token) {
    if (c == '"') {
      out << "\\\"";
    } else if (IsControl(c)) {
      out << "\\x" << TarvoFramework::HexText(static_cast<unsigned char>(c), 2);
    } else {
      out << c;
    }
  }
  out << '"';
}

std::string ConvertRemoteCommandLine(const std::string &text) {
  std::ostringstream out;
  std::size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
    if (IsSpace(c)) {
      out << c;
      ++at;
    } else if (c == '\'') {
      ++at;
      URPutToken(SingleQuoted(text, at), false, out);
    } else if ((c == 'N' || c == 'n') && at + 1 < text.size() && text[at + 1] == '\'') {
      at += 2;
      URPutToken(SingleQuoted(text, at), true, out);
    } else if ((c == 'N' || c == 'n') && at + 1 < text.size() && text[at + 1] == '"') {
      at += 2;
      URPutToken(DoubleQuoted(text, at), true, out);
    } else if (c == '"') {
      ++at;
      URPutToken(DoubleQuoted(text, at), false, out);
    } else {
      URPutToken(Plain(text, at), false, out);
    }
  }
  return out.str();
}

} // namespace Brinewright::Hostlink
