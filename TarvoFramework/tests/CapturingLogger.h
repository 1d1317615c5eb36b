#pragma once

#include "TarvoFramework/Logger.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Brinewright {
namespace TarvoFramework {

// Keeps every line written to it, for tests that check what was logged.
class CapturingLogger : public Logger {
public:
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

  // Whether a line of this type containing the text was written.
  bool Contains(LogType type, const std::string &text) const {
    std::lock_guard<std::mutex> guard(linesMutex);
    for (const auto &line : lines)
      if (line.first == type && line.second.find(text) != std::string::npos)
        return true;
    return false;
  }
  std::size_t CountContaining(const std::string &text) const {
    std::lock_guard<std::mutex> guard(linesMutex);
    std::size_t count = 0;
    for (const auto &line : lines)
      if (line.second.find(text) != std::string::npos)
        ++count;
    return count;
  }

private:
  mutable std::mutex linesMutex;
  std::vector<std::pair<LogType, std::string>> lines;
};

} // namespace TarvoFramework
} // namespace Brinewright
