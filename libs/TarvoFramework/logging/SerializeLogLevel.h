#pragma once

#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/settings/SettingsElements.h"

#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>

#include <string>

namespace Brinewright {
namespace TarvoFramework {

// A logger's level in a settings file, stored by its name (Logger::ToString) so that an
// operator can edit it; the load takes any case of the name (Logger::FromString), and refuses
// another text with a SettingsValueError that lists the names.
template <class Archive>
void SerializeLogLevel(Archive &archive, const char *name, Logger::LogType &level) {
  std::string text;
  if constexpr (Archive::is_saving::value)
    Logger::ToString(level, text);
  archive &boost::serialization::make_nvp(name, text);
  if constexpr (Archive::is_loading::value) {
    try {
      Logger::FromString(text, level);
    } catch (const std::invalid_argument &e) {
      std::string names;
      for (const Logger::LogTypeName &entry : Logger::logTypeTable)
        names += std::string(names.empty() ? "" : ", ") + entry.name;
      throw SettingsValueError(name, std::string(e.what()) + ": the log types are " + names);
    }
  }
}

} // namespace TarvoFramework
} // namespace Brinewright
