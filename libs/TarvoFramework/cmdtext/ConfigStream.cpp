#include "TarvoFramework/cmdtext/ConfigStream.h"

#include "TarvoFramework/process/ProcessRunner.h"
#include "TarvoFramework/values/ShellQuote.h"

#include <cctype>
#include <chrono>
#include <utility>

namespace Brinewright {
namespace TarvoFramework {
namespace PacketParserFormatter {
namespace Detail {

namespace {

const std::pair<const char *, ConfigStream::TokenType> analyzerTypes[] = {
    {"COMMENT1", ConfigStream::TT_COMMENT}, {"COMMENT2", ConfigStream::TT_COMMENT},
    {"ERROR", ConfigStream::TT_ERROR},      {"EQUALS", ConfigStream::TT_EQUALS},
    {"LCURL", ConfigStream::TT_LCURL},      {"LINE", ConfigStream::TT_LINE},
    {"RCURL", ConfigStream::TT_RCURL},      {"SEMICO", ConfigStream::TT_SEMICO},
    {"SYMBOL", ConfigStream::TT_SYMBOL},    {"QUOTED", ConfigStream::TT_QUOTED},
};

char Upper(int c) {
  return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

} // namespace

void ThrowLex(const std::string &pathName, int lineNumber, const std::string &message) {
  throw LexicalAnalysisError(pathName + "(" + std::to_string(lineNumber) + "): " + message);
}

void ConfigStream::PipeCloser::operator()(FILE *pipe) const {
  std::fclose(pipe);
}

ConfigStream::ConfigStream(const std::string &pathName) : pathName(pathName) {}

ConfigStream::~ConfigStream() = default;

std::string ConfigStream::TokenType_ToString(TokenType type) {
  static const char *const texts[] = {"NONE", "COMMENT", "ERROR",  "EQUALS", "L-CURL",
                                      "LINE", "R-CURL",  "SEMICO", "SYMBOL", "QUOTED"};
  const int value = static_cast<int>(type);
  if (value < 0 || value > TT_QUOTED)
    return std::to_string(value) + "?";
  return texts[value];
}

void ConfigStream::StartAnalyzer() {
  const std::string command = "./Lexmill < " + ShellQuote(pathName);
  // The analyzer's whole output is taken at once, within a bound, and then read as a stream:
  // a settings file of a few kilobytes is analysed in moments.
  ProcessRunner::Options options;
  options.bound = std::chrono::minutes(1);
  options.captureOutput = true;
  options.mergeStandardError = false;
  options.outputLimit = 16 * 1024 * 1024;
  ProcessRunner::Result result = ProcessRunner().RunShell(command, options);
  analyzerText = std::move(result.output);
  if (result.ending == ProcessRunner::Ending::NotStarted)
    throw FailedToOpenLexicalAnalyzer("Could not open lexical analyzer with command '" + command +
                                      "'");
  // Opened as a stream over its own copy; an empty output reads as at its end at once.
  analyzerText.push_back('\0');
  analyzerOutput.reset(::fmemopen(analyzerText.data(), analyzerText.size() - 1, "r"));
  if (!analyzerOutput)
    throw FailedToOpenLexicalAnalyzer("Could not open lexical analyzer with command '" + command +
                                      "'");
}

void ConfigStream::CloseAnalyzer() {
  analyzerOutput.reset();
  atEnd = true;
}

bool ConfigStream::Read(Token &token) {
  if (!pushed.empty()) {
    token = pushed.front();
    pushed.pop_front();
    return true;
  }
  if (!analyzerOutput && !atEnd)
    StartAnalyzer();
  for (;;) {
    token.type = TT_NONE;
    token.line = lineNumber;
    std::string typeName;
    if (!ReadLine(typeName, false, false))
      return false;
    std::string upper;
    for (char c : typeName)
      upper += Upper(c);
    bool known = false;
    for (const auto &entry : analyzerTypes) {
      if (upper == entry.first) {
        token.type = entry.second;
        known = true;
        break;
      }
    }
    if (!known)
      ThrowLex(pathName, lineNumber,
               "Lexical analyzer returned unexpected type '" + typeName + "'");
    if (token.type == TT_LINE)
      ++lineNumber;
    if (!ReadLine(token.data, false, token.type == TT_QUOTED))
      ThrowLex(pathName, lineNumber,
               "Lexical analyzer did not return a data parameter for '" + typeName + "'");
    if (!HandleReceivedData(token))
      return true;
  }
}

void ConfigStream::Push(const Token &token) {
  pushed.push_front(token);
}

bool ConfigStream::HandleReceivedData(const Token &token) {
  switch (token.type) {
  case TT_ERROR:
    ThrowLex(pathName, lineNumber, token.data);
  case TT_COMMENT:
  case TT_LINE:
    return true;
  default:
    return false;
  }
}

bool ConfigStream::ReadLine(std::string &line, bool upperCase, bool decodeEscapes) {
  if (!analyzerOutput || atEnd)
    return false;
  line.clear();
  line.reserve(1024);
  FILE *output = analyzerOutput.get();
  bool inEscape = false;
  int digits = 0;
  int value = 0;

  auto lineEnded = [&]() {
    if (inEscape)
      ThrowLex(pathName, lineNumber, "Lexical analyzer escape sequence incomplete at line end");
    return true;
  };
  auto outputEnded = [&]() {
    CloseAnalyzer();
    if (inEscape)
      ThrowLex(pathName, lineNumber, "Lexical analyzer escape sequence incomplete at line end");
    return !line.empty();
  };
  auto append = [&](int c) { line += upperCase ? Upper(c) : static_cast<char>(c); };

  for (;;) {
    const int c = std::fgetc(output);
    if (c == EOF)
      return outputEnded();
    if (c == '\r') {
      const int next = std::fgetc(output);
      if (next == EOF)
        return outputEnded();
      if (next != '\n')
        std::ungetc(next, output);
      return lineEnded();
    }
    if (c == '\n')
      return lineEnded();
    if (c == '%' && decodeEscapes) {
      if (inEscape)
        ThrowLex(pathName, lineNumber,
                 "Lexical analyzer escape sequence is " + std::to_string(digits) +
                     " bytes long, but 2 bytes were expected");
      inEscape = true;
      digits = 0;
      value = 0;
      continue;
    }
    if (inEscape) {
      const char digit = Upper(c);
      int digitValue;
      if (digit >= '0' && digit <= '9')
        digitValue = digit - '0';
      else if (digit >= 'A' && digit <= 'F')
        digitValue = digit - 'A' + 10;
      else
        ThrowLex(pathName, lineNumber,
                 std::string("Lexical analyzer escape sequence character '") + digit +
                     "' is out of hex digit range");
      value = value * 16 + digitValue;
      if (++digits == 2) {
        append(value);
        inEscape = false;
      }
      continue;
    }
    append(c);
  }
}

} // namespace Detail
} // namespace PacketParserFormatter
} // namespace TarvoFramework
} // namespace Brinewright
