/*
 * Converts the compression and purge settings between their enumerators and fixed upper-case
 * texts. Both directions share the same string constants, so every text produced here is also
 * accepted back, in any letter case. A value or text without a match throws std::invalid_argument.
 */
#include "TarvoFramework/IFileSetSettings.h"

#include <locale>
#include <stdexcept>

namespace Brinewright {
namespace TarvoFramework {

namespace {

// Built once at start-up; "NONE" serves both enumerations.
const std::string noneText = "NONE";
const std::string bzip2Text = "BZIP2";
const std::string gzipText = "GZIP";
const std::string oldestText = "OLDEST";

// Same length and equal character by character after conversion to upper case.
bool EqualsIgnoringCase(const std::string &text, const std::string &candidate) {
  // Also keeps candidate[i] in range in the loop below.
  if (text.size() != candidate.size())
    return false;
  // A copy of the global locale at the time of the call, which decides how letters are folded.
  const std::locale locale;
  for (std::string::size_type i = 0; i < text.size(); ++i)
    if (std::toupper(text[i], locale) != std::toupper(candidate[i], locale))
      return false;
  return true;
}

} // namespace

// The reference is to a constant of this file, so it isn't tied to any settings object. A number
// cast to the enumeration that matches no case leaves the switch and reaches the throw.
const std::string &IFileSetSettings::CompressionTypeToString(ECompressionType type) {
  switch (type) {
  case CT_NONE:
    return noneText;
  case CT_BZIP2:
    return bzip2Text;
  case CT_GZIP:
    return gzipText;
  }
  throw std::invalid_argument("ECompressType does not have an enumerated value of " +
                              std::to_string(static_cast<int>(type)));
}

const std::string &IFileSetSettings::PurgeStrategyToString(EPurgeStrategy strategy) {
  switch (strategy) {
  case PS_NONE:
    return noneText;
  case PS_OLDEST:
    return oldestText;
  }
  throw std::invalid_argument("EPurgeStrategy does not have an enumerated value of " +
                              std::to_string(static_cast<int>(strategy)));
}

// "gzip" and "GZip" both give CT_GZIP, while "GZIP " with a trailing space differs in length and
// throws. Empty text throws as well rather than meaning CT_NONE.
IFileSetSettings::ECompressionType
IFileSetSettings::CompressionTypeFromString(const std::string &text) {
  if (EqualsIgnoringCase(text, bzip2Text))
    return CT_BZIP2;
  if (EqualsIgnoringCase(text, gzipText))
    return CT_GZIP;
  if (EqualsIgnoringCase(text, noneText))
    return CT_NONE;
  throw std::invalid_argument("ECompressType has no match for '" + text + "'");
}

IFileSetSettings::EPurgeStrategy
IFileSetSettings::PurgeStrategyFromString(const std::string &text) {
  if (EqualsIgnoringCase(text, oldestText))
    return PS_OLDEST;
  if (EqualsIgnoringCase(text, noneText))
    return PS_NONE;
  throw std::invalid_argument("EPurgeStrategy has no match for '" + text + "'");
}

} // namespace TarvoFramework
} // namespace Brinewright
