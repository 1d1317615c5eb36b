#pragma once

#include "TarvoFramework/Logger.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Brinewright {
namespace Tidings {
namespace Testing {

// Keeps every line written to it, with its level, for tests to inspect.
class RecordingLogger : public TarvoFramework::Logger {
public:
  typedef std::pair<LogType, std::string> Line;

  void Write(LogType type, const char *text) override {
    std::lock_guard<std::mutex> guard(mutex);
    lines.emplace_back(type, text ? text : "");
  }
  void Format(LogType type, const char *format, ...) override {
    va_list arguments;
    va_start(arguments, format);
    FormatV(type, format, arguments);
    va_end(arguments);
  }
  void FormatV(LogType type, const char *format, va_list arguments) override {
    char buffer[1024];
    vsnprintf(buffer, sizeof buffer, format, arguments);
    Write(type, buffer);
  }
  bool LogEnabled(LogType) const override { return true; }
  void SetLevel(LogType) override {}

  std::vector<Line> Lines() const {
    std::lock_guard<std::mutex> guard(mutex);
    return lines;
  }
  // The lines of one level.
  std::vector<std::string> Lines(LogType type) const {
    std::vector<std::string> result;
    for (const auto &line : Lines())
      if (line.first == type)
        result.push_back(line.second);
    return result;
  }
  // The lines of one level that contain the text.
  std::vector<std::string> Matching(LogType type, const std::string &text) const {
    std::vector<std::string> result;
    for (const auto &line : Lines(type))
      if (line.find(text) != std::string::npos)
        result.push_back(line);
    return result;
  }
  std::string Dump() const {
    std::string text;
    for (const auto &line : Lines())
      text += std::to_string(line.first) + ": " + line.second + "\n";
    return text;
  }

private:
  mutable std::mutex mutex;
  std::vector<Line> lines;
};

} // namespace Testing
} // namespace Tidings
} // namespace Brinewright
