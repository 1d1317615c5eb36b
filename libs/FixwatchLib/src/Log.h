#pragma once

#include "TarvoFramework/logging/Logger.h"

#include <string>

namespace Brinewright {
namespace FixwatchLib {

// One whole line at the given level.
inline void Log(TarvoFramework::Logger &logger, TarvoFramework::Logger::LogType type,
                const std::string &text) {
  TarvoFramework::Logger::Locked locked(logger);
  locked->Write(type, text.c_str());
}

} // namespace FixwatchLib
} // namespace Brinewright
