#pragma once

#include "TarvoFramework/logging/Logger.h"

#include <atomic>
#include <string>

namespace Brinewright {
namespace TarvoFramework {

// Passes lines on to another logger up to a level of its own; the target applies its own
// level as well. Its report signal sees every line, passed or not. It writes nothing itself:
// the target's budget judges the lines it passes on.
class FilterLogger : public Logger {
public:
  FilterLogger(Logger &target, LogType level);

  bool LogEnabled(LogType type) const override;
  // Sets this logger's level; the target's stays.
  void SetLevel(LogType level) override;
  virtual bool IsOpen(LogType type) const;

protected:
  // Nothing of its own: the target composes what it writes.
  std::string ComposeLine(LogType type, const char *text) const override;
  // Reports the text; passes it to the target's Write when `write` (IsOpen).
  void WriteLine(LogType type, const char *text, const std::string &line, bool write) override;
  std::string ComposeFormatted(LogType type, const char *text) const override;
  // Handed to the target's Format, which writes it as it writes formatted text.
  void WriteFormatted(LogType type, const char *text, const std::string &written) override;

private:
  Logger &target;
  std::atomic<LogType> level; // changed and tested without a lock
};

} // namespace TarvoFramework
} // namespace Brinewright
