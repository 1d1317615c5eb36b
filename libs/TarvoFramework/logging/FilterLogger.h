#pragma once

#include "TarvoFramework/logging/Logger.h"

#include <atomic>

namespace Brinewright {
namespace TarvoFramework {

// Passes lines on to another logger up to a level of its own; the target applies its own
// level as well. Its report signal sees every line, passed or not. It writes nothing itself:
// the target's budget judges the lines it passes on.
class FilterLogger : public Logger {
public:
  FilterLogger(Logger &target, LogType level);

  void Write(LogType type, const char *text) override;
  void Format(LogType type, const char *format, ...) override __attribute__((format(printf, 3, 4)));
  // Handed to the target unchanged.
  void FormatV(LogType type, const char *format, va_list arguments) override
      __attribute__((format(printf, 3, 0)));
  bool LogEnabled(LogType type) const override;
  // Sets this logger's level; the target's stays.
  void SetLevel(LogType level) override;
  virtual bool IsOpen(LogType type) const;

private:
  Logger &target;
  std::atomic<LogType> level; // changed and tested without a lock
};

} // namespace TarvoFramework
} // namespace Brinewright
