#pragma once

#include "TarvoFramework/logging/Logger.h"

namespace Brinewright {
namespace TarvoFramework {

// Writes each line of UnusableSettings (settings/SettingsElements.h) at warning level.
void LogUnusableSettings(Logger &logger, bool receivesEvents = true);

} // namespace TarvoFramework
} // namespace Brinewright
