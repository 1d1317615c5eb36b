#pragma once

#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/values/PrintfBuffer.h"

#include <cstdarg>
#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Brinewright::Testing {

// A logger that keeps every line written to it, with its level, for tests
// that check what was logged. Every level passes.
class RecordingLogger : public TarvoFramework::Logger {
public:
  typedef std::pair<LogType, std::string> Line;

  void Write(LogType type, const char *text) override {
    std::lock_guard<std::mutex> guard(linesMutex);
    lines.emplace_back(type, text ? text : "");
  }
  void Format(LogType type, const char *format, ...) override {
    va_list arguments;
    va_start(arguments, format);
    FormatV(type, format, arguments);
    va_end(arguments);
  }
  void FormatV(LogType type, const char *format, va_list arguments) override {
    // Whole, however long: tests check the ends of long error texts.
    Write(type, TarvoFramework::PrintfBuffer(format, arguments).AsPtr());
  }
  bool LogEnabled(LogType) const override { return true; }
  void SetLevel(LogType) override {}

  std::vector<Line> Lines() const {
    std::lock_guard<std::mutex> guard(linesMutex);
    return lines;
  }
  // The lines of one level.
  std::vector<std::string> Lines(LogType type) const {
    std::vector<std::string> result;
    for (const Line &line : Lines())
      if (line.first == type)
        result.push_back(line.second);
    return result;
  }
  // The lines of one level that contain the text.
  std::vector<std::string> Matching(LogType type, const std::string &text) const {
    std::vector<std::string> result;
    for (const std::string &line : Lines(type))
      if (line.find(text) != std::string::npos)
        result.push_back(line);
    return result;
  }
  bool Contains(LogType type, const std::string &text) const {
    return !Matching(type, text).empty();
  }
  // Lines of any level that contain the text.
  std::size_t Count(const std::string &text) const {
    std::size_t count = 0;
    for (const Line &line : Lines())
      count += line.second.find(text) != std::string::npos;
    return count;
  }
  // Every line with its level, for failure messages.
  std::string Dump() const {
    std::string all;
    for (const Line &line : Lines())
      all += std::to_string(line.first) + ": " + line.second + "\n";
    return all;
  }

private:
  mutable std::mutex linesMutex;
  std::vector<Line> lines;
};

} // namespace Brinewright::Testing
