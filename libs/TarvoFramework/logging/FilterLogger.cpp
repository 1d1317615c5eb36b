#include "TarvoFramework/logging/FilterLogger.h"

namespace Brinewright {
namespace TarvoFramework {

FilterLogger::FilterLogger(Logger &target, LogType level) : target(target), level(level) {}

bool FilterLogger::IsOpen(LogType type) const {
  if (level == LT_NONE || type > level)
    return false;
  return target.LogEnabled(type);
}

bool FilterLogger::LogEnabled(LogType type) const {
  return IsOpen(type);
}

void FilterLogger::Write(LogType type, const char *text) {
  if (text == nullptr)
    return;
  FireReportSignal(type, text);
  if (IsOpen(type))
    target.Write(type, text);
}

void FilterLogger::Format(LogType type, const char *format, ...) {
  if (!IsOpen(type))
    return;
  va_list arguments;
  va_start(arguments, format);
  FormatV(type, format, arguments);
  va_end(arguments);
}

void FilterLogger::FormatV(LogType type, const char *format, va_list arguments) {
  target.FormatV(type, format, arguments);
}

void FilterLogger::SetLevel(LogType newLevel) {
  level = newLevel;
}

} // namespace TarvoFramework
} // namespace Brinewright
