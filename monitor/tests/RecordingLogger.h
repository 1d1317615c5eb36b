#pragma once

#include "TarvoFramework/Logger.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Brinewright {
namespace PelmMonitor {

// Keeps every line written to it, for tests that check what was logged.
class RecordingLogger : public TarvoFramework::Logger {
public:
  using Line = std::pair<LogType, std::string>;

  void Write(LogType type, const char *text) override {
    std::lock_guard<std::mutex> guard(linesMutex);
    lines.emplace_back(type, text);
  }
  void Format(LogType type, const char *format, ...) override {
    va_list arguments;
    va_start(arguments, format);
    FormatV(type, format, arguments);
    va_end(arguments);
  }
  void FormatV(LogType type, const char *format, va_list arguments) override {
    char text[1024];
    std::vsnprintf(text, sizeof text, format, arguments);
    Write(type, text);
  }
  bool LogEnabled(LogType) const override { return true; }
  void SetLevel(LogType) override {}

  std::vector<Line> Lines() const {
    std::lock_guard<std::mutex> guard(linesMutex);
    return lines;
  }
  // Whether a line of this type containing the text was written.
  bool Contains(LogType type, const std::string &text) const {
    for (const Line &line : Lines())
      if (line.first == type && line.second.find(text) != std::string::npos)
        return true;
    return false;
  }

private:
  mutable std::mutex linesMutex;
  std::vector<Line> lines;
};

} // namespace PelmMonitor
} // namespace Brinewright
