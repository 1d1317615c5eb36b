#pragma once

#include "TarvoFramework/logging/Logger.h"

#include <mutex>
#include <string>
#include <vector>

namespace Brinewright::Vx9RemotingLib::Testing {

// Keeps every line written at or below its level.
class CaptureLogger : public TarvoFramework::Logger {
public:
  explicit CaptureLogger(LogType level = LT_DEBUG) : Logger(Budgeting::None), level(level) {}

  bool LogEnabled(LogType type) const override { return level != LT_NONE && type <= level; }
  void SetLevel(LogType newLevel) override { level = newLevel; }

  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> lock(mutex);
    return lines;
  }
  // All lines, each followed by a line feed.
  std::string Text() const {
    std::string text;
    for (const auto &line : Lines())
      text += line + "\n";
    return text;
  }

protected:
  std::string ComposeLine(LogType, const char *) const override { return std::string(); }
  void WriteLine(LogType, const char *text, const std::string &, bool write) override {
    if (!write)
      return;
    std::lock_guard<std::mutex> lock(mutex);
    lines.emplace_back(text);
  }
  // Formatted text is not kept.
  void WriteFormatted(LogType, const char *, const std::string &) override {}

private:
  LogType level;
  mutable std::mutex mutex;
  std::vector<std::string> lines;
};

} // namespace Brinewright::Vx9RemotingLib::Testing
