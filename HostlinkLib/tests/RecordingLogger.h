/*
 * Formatted text goes from Format through FormatV to Write, which appends it under a mutex, so
 * several threads may log while a test reads. Nothing is filtered by level, and SetLevel has no
 * effect.
 */
#pragma once

#include "TarvoFramework/Logger.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Brinewright::Hostlink::TestSupport {

// Keeps every line written to it, at every level, for tests to inspect.
class RecordingLogger : public TarvoFramework::Logger {
public:
  void Write(LogType type, const char *text) override {
    std::lock_guard<std::mutex> guard(mutex_);
    lines_.emplace_back(type, text);
  }
  void Format(LogType type, const char *format, ...) override {
    va_list arguments;
    va_start(arguments, format);
    FormatV(type, format, arguments);
    va_end(arguments);
  }
  void FormatV(LogType type, const char *format, va_list arguments) override {
    // A longer text is cut to 1023 characters plus the terminating zero, so tests can't match
    // beyond that.
    char text[1024];
    std::vsnprintf(text, sizeof text, format, arguments);
    Write(type, text);
  }
  bool LogEnabled(LogType) const override { return true; }
  void SetLevel(LogType) override {}

  // Returns copies in the order written, so the result stays valid while other threads go on
  // logging.
  std::vector<std::string> Lines(LogType type) const {
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<std::string> result;
    for (const auto &[lineType, text] : lines_)
      if (lineType == type)
        result.push_back(text);
    return result;
  }

private:
  mutable std::mutex mutex_;
  std::vector<std::pair<LogType, std::string>> lines_;
};

} // namespace Brinewright::Hostlink::TestSupport
