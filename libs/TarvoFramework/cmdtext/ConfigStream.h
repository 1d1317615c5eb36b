#pragma once

#include "TarvoFramework/cmdtext/PacketParserFormatter.h"

#include <cstdio>
#include <deque>
#include <memory>
#include <string>

namespace Brinewright {
namespace TarvoFramework {
namespace PacketParserFormatter {
namespace Detail {

// Raises LexicalAnalysisError with the text "path(line): message".
[[noreturn]] void ThrowLex(const std::string &pathName, int lineNumber, const std::string &message);

// The tokens of a packet description. The text is scanned by the outside analyzer program
// ./Lexmill (run from the working directory with the description on its standard input),
// which writes one record per token: a line with the type name and a line with the data,
// "%" and two hex digits standing for a byte in quoted data.
class ConfigStream {
public:
  enum TokenType {
    TT_NONE,
    TT_COMMENT,
    TT_ERROR,
    TT_EQUALS,
    TT_LCURL,
    TT_LINE,
    TT_RCURL,
    TT_SEMICO,
    TT_SYMBOL,
    TT_QUOTED
  };

  struct Token {
    TokenType type = TT_NONE;
    std::string data;
    int line = 0;
  };

  explicit ConfigStream(const std::string &pathName);
  virtual ~ConfigStream();
  ConfigStream(const ConfigStream &) = delete;
  ConfigStream &operator=(const ConfigStream &) = delete;

  const std::string &GetPathName() const { return pathName; }
  // The description line being read: 1 plus the line ends seen so far.
  int GetLineNumber() const { return lineNumber; }

  // The next token; false when the description has no more.
  bool Read(Token &token);
  // Puts a token back; the token pushed last is read first.
  void Push(const Token &token);

  // True when the stream consumes the token itself (comments and line ends); raises the
  // lexical error of an ERROR record.
  virtual bool HandleReceivedData(const Token &token);

  // One line of the analyzer's output; false when the output has ended with nothing read.
  bool ReadLine(std::string &line, bool upperCase, bool decodeEscapes);

  static std::string TokenType_ToString(TokenType type);

private:
  struct PipeCloser {
    void operator()(FILE *pipe) const;
  };

  void StartAnalyzer();
  void CloseAnalyzer();

  int lineNumber = 1;
  const std::string pathName;
  std::string analyzerText; // what analyzerOutput reads
  std::unique_ptr<FILE, PipeCloser> analyzerOutput;
  bool atEnd = false;
  std::deque<Token> pushed;
};

} // namespace Detail
} // namespace PacketParserFormatter
} // namespace TarvoFramework
} // namespace Brinewright
