/*
 * Writes the lines of UnusableSettings under one hold of the logger's lock, so that no other
 * thread's line falls between them; with none, the lock is not taken.
 */
#include "TarvoFramework/logging/LogUnusableSettings.h"

#include "TarvoFramework/settings/SettingsElements.h"

#include <string>
#include <vector>

namespace Brinewright {
namespace TarvoFramework {

void LogUnusableSettings(Logger &logger, bool receivesEvents) {
  const std::vector<std::string> lines = UnusableSettings(receivesEvents);
  if (lines.empty())
    return;
  Logger::Locked locked(logger);
  for (const std::string &line : lines)
    locked->Write(Logger::LT_WARNING, line.c_str());
}

} // namespace TarvoFramework
} // namespace Brinewright
