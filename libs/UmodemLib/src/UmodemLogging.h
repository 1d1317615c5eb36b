#pragma once
// The library's own log lines; not part of its interface.

#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/values/RunTimeTypeName.h"

#include <stdexcept>
#include <string>
#include <typeinfo>

namespace Brinewright {
namespace UmodemLib {

// Writes one whole line at the level.
inline void WriteLine(TarvoFramework::Logger &logger, TarvoFramework::Logger::LogType level,
                      const std::string &text) {
  TarvoFramework::Logger::Locked locked(logger);
  locked->Write(level, text.c_str());
}

// "<type name> '<message>'", how a caught exception is named in the log.
inline std::string Described(const std::exception &e) {
  return std::string(TarvoFramework::RunTimeTypeName(typeid(e))) + " '" + e.what() + "'";
}

} // namespace UmodemLib
} // namespace Brinewright
