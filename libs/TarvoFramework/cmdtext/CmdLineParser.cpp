#include "TarvoFramework/cmdtext/CmdLineParser.h"

#include <stdexcept>

namespace Brinewright {
namespace TarvoFramework {

namespace {

// What isspace accepts in the default locale, whatever locale the program has set.
bool IsSpace(unsigned char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

int DigitValue(unsigned char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return 99;
}

// The byte that a complete escape text (the characters after the backslash) stands for.
char ConvertEscape(const std::string &escape) {
  const unsigned char first = escape[0];
  switch (first) {
  case 'n':
    return '\n';
  case 't':
    return '\t';
  case 'r':
    return '\r';
  case 'x':
  case 'X': {
    unsigned value = 0;
    for (std::size_t i = 1; i < escape.size(); ++i) {
      const int digit = DigitValue(escape[i]);
      if (digit >= 16)
        throw std::invalid_argument("Invalid hex escape sequence");
      value = value * 16 + digit;
    }
    return static_cast<char>(value);
  }
  default:
    break;
  }
  if (first >= '0' && first <= '3') {
    unsigned value = 0;
    for (unsigned char c : escape) {
      const int digit = DigitValue(c);
      if (digit >= 8)
        throw std::invalid_argument("Invalid octal escape sequence");
      value = value * 8 + digit;
    }
    return static_cast<char>(value & 0xFF);
  }
  return static_cast<char>(first);
}

std::size_t EscapeLength(unsigned char first) {
  if (first >= '0' && first <= '3')
    return 4;
  if (first == 'x' || first == 'X')
    return 3;
  return 1;
}

// The tokenising state machine shared by both Parse forms. With spans null no spans are
// kept; with a null comment no comment marker is looked for.
class Tokenizer {
public:
  Tokenizer(std::vector<std::string> &tokens, std::vector<CmdLineParser::Span> *spans,
            std::string *comment, const std::string &marker)
      : tokens(tokens), spans(spans), comment(comment), marker(marker) {}

  void Run(const std::string &line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
      const unsigned char c = line[i];
      if (inEscape) {
        Count(i);
        if (escape.empty())
          escapeLength = EscapeLength(c);
        escape += static_cast<char>(c);
        if (escape.size() == escapeLength) {
          token += ConvertEscape(escape);
          inEscape = false;
        }
      } else if (c == '\\') {
        inEscape = true;
        escape.clear();
        Count(i);
      } else if (inComment) {
        *comment += static_cast<char>(c);
      } else if (quote != 0) {
        if (c == quote)
          quote = 0;
        else
          token += static_cast<char>(c);
        Count(i);
      } else if (c == '"' || c == '\'') {
        quote = c;
        wasQuoted = true;
        Count(i);
      } else if (IsSpace(c)) {
        EndToken();
      } else if (comment && !marker.empty() && line.compare(i, marker.size(), marker) == 0) {
        EndToken();
        *comment += marker;
        inComment = true;
        i += marker.size() - 1;
      } else {
        token += static_cast<char>(c);
        Count(i);
      }
    }
    if (inEscape)
      throw std::invalid_argument("Unexpected end of string while in escape sequence");
    if (quote != 0)
      throw std::invalid_argument("Unexpected end of string while in quoted string");
    if (!inComment)
      EndToken();
  }

private:
  void Count(std::size_t offset) {
    if (!startTaken)
      start = static_cast<std::uint32_t>(offset);
    startTaken = true;
    end = static_cast<std::uint32_t>(offset);
  }

  void EndToken() {
    if (!token.empty() || wasQuoted) {
      tokens.push_back(token);
      if (spans)
        spans->emplace_back(start, end);
    }
    token.clear();
    wasQuoted = false;
    startTaken = false;
  }

  std::vector<std::string> &tokens;
  std::vector<CmdLineParser::Span> *spans;
  std::string *comment;
  const std::string &marker;

  bool inEscape = false;
  std::string escape;
  std::size_t escapeLength = 0;
  unsigned char quote = 0;
  std::string token;
  bool wasQuoted = false;
  bool startTaken = false;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  bool inComment = false;
};

} // namespace

CmdLineParser::CmdLineParser(const std::string &line) : line(line) {
  Parse(line, tokens, spans);
}

CmdLineParser::CmdLineParser(const std::string &line, const std::string &commentMarker)
    : line(line) {
  Parse(line, tokens, comment, commentMarker);
}

void CmdLineParser::Parse(const std::string &line, std::vector<std::string> &tokens,
                          std::vector<Span> &spans) {
  tokens.clear();
  spans.clear();
  const std::string noMarker;
  Tokenizer(tokens, &spans, nullptr, noMarker).Run(line);
}

void CmdLineParser::Parse(const std::string &line, std::vector<std::string> &tokens,
                          std::string &comment, const std::string &commentMarker) {
  tokens.clear();
  comment.clear();
  Tokenizer(tokens, nullptr, &comment, commentMarker).Run(line);
}

const std::string &CmdLineParser::operator[](unsigned index) const {
  if (index >= tokens.size())
    throw std::invalid_argument("Command token " + std::to_string(index) +
                                " requested, but the command has only " +
                                std::to_string(tokens.size()) + " tokens");
  return tokens[index];
}

std::string CmdLineParser::GetTail(unsigned index) const {
  if (index >= spans.size())
    return std::string();
  return line.substr(spans[index].second + 1);
}

std::string CmdLineParser::MakeCmdLine(const std::vector<std::string> &tokens) {
  std::string result;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (i > 0)
      result += ' ';
    for (char c : tokens[i]) {
      if (c == '\'' || c == '"' || c == '\\')
        result += '\\';
      result += c;
    }
  }
  return result;
}

} // namespace TarvoFramework
} // namespace Brinewright
