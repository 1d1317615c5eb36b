#pragma once

#include "TarvoFramework/values/BooleanParser.h"

namespace Brinewright {
namespace TarvoFramework {

// BooleanParser's save or load, as the archive goes: for the settings classes that serialize
// in one function rather than in a save and a load.
template <class Archive>
void SerializeBooleanText(Archive &archive, const char *name, bool &value) {
  if constexpr (Archive::is_loading::value)
    BooleanParser::load_boolean_from_archive(archive, value, name);
  else
    BooleanParser::save_boolean_to_archive(archive, value, name);
}

} // namespace TarvoFramework
} // namespace Brinewright
