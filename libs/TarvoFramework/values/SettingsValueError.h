#pragma once

// The error a settings element's reading throws for a value it does not take. It lies with
// the values, so that a value's own archive form (a boolean's words, a number's range) can
// throw it; the settings loader adds the file and the element's path.

#include <stdexcept>
#include <string>

namespace Brinewright {
namespace TarvoFramework {

// A settings value that is none of those its element takes, thrown by the element's
// serialization with the element's name and the allowed values; the loader adds the file and
// the element's path ("Load<T> could not read '<file>': element <path>: <reason>").
class SettingsValueError : public std::invalid_argument {
public:
  SettingsValueError(const std::string &element, const std::string &reason)
      : std::invalid_argument(reason), element(element) {}
  const std::string element;
};

// "the value "<text>" is not one of <allowed>", for a SettingsValueError.
inline std::string NotOneOfText(const std::string &text, const std::string &allowed) {
  return "the value \"" + text + "\" is not one of " + allowed;
}

} // namespace TarvoFramework
} // namespace Brinewright
