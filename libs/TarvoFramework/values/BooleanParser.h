#pragma once

#include "TarvoFramework/values/SettingsValueError.h"

#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>

#include <string>

namespace Brinewright {
namespace TarvoFramework {

const std::string &BooleanToString(bool value);
bool StringToBoolean(const std::string &text, bool &value);
bool StringToBoolean(const std::string &text);

// Stores booleans in settings archives as words, so that a hand-edited file may say
// "yes", "on" or "1" where the program writes "true".
namespace BooleanParser {

template <class Archive>
void save_boolean_to_archive(Archive &archive, const bool &value, const char *name) {
  const std::string text = BooleanToString(value);
  archive << boost::serialization::make_nvp(name, text);
}

template <class Archive>
void load_boolean_from_archive(Archive &archive, bool &value, const char *name) {
  std::string text;
  archive >> boost::serialization::make_nvp(name, text);
  // Named as every other settings value is, so that the reader learns the file and element.
  if (!StringToBoolean(text, value))
    throw SettingsValueError(name, NotOneOfText(text, "true, false, t, f, yes, no, y, n, on, off, "
                                                      "0, 1 or -1"));
}

} // namespace BooleanParser
} // namespace TarvoFramework
} // namespace Brinewright
