/*
 * Relays lines to a target logger, which composes and writes them; the compose methods here
 * therefore return empty strings. A type is open only if it passes this logger's level and then
 * the target's.
 */
#include "TarvoFramework/logging/FilterLogger.h"

namespace Brinewright {
namespace TarvoFramework {

FilterLogger::FilterLogger(Logger &target, LogType level)
    : Logger(Budgeting::None), target(target), level(level) {}

bool FilterLogger::IsOpen(LogType type) const {
  if (level == LT_NONE || type > level)
    return false;
  return target.LogEnabled(type);
}

bool FilterLogger::LogEnabled(LogType type) const {
  return IsOpen(type);
}

std::string FilterLogger::ComposeLine(LogType, const char *) const {
  return std::string();
}

void FilterLogger::WriteLine(LogType type, const char *text, const std::string &, bool write) {
  FireReportSignal(type, text);
  if (write)
    target.Write(type, text);
}

std::string FilterLogger::ComposeFormatted(LogType, const char *) const {
  return std::string();
}

void FilterLogger::WriteFormatted(LogType type, const char *text, const std::string &) {
  // Passed as an argument, not as the format, so that a percent sign in the text is not read as a
  // conversion.
  target.Format(type, "%s", text);
}

void FilterLogger::SetLevel(LogType newLevel) {
  level = newLevel;
}

} // namespace TarvoFramework
} // namespace Brinewright
