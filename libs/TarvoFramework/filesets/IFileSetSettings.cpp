/*
 * Maps the compression types and purge strategies to their texts and back. Both directions use the
 * same constants, so each text that is written can be read again. The ToString functions return
 * references to those constants, which spares a copy.
 */
#include "TarvoFramework/filesets/IFileSetSettings.h"

#include <boost/algorithm/string/predicate.hpp>

#include <stdexcept>

namespace Brinewright {
namespace TarvoFramework {

namespace {

// Built once at start-up; "NONE" serves both enumerations.
const std::string noneText = "NONE";
const std::string bzip2Text = "BZIP2";
const std::string gzipText = "GZIP";
const std::string oldestText = "OLDEST";

} // namespace

const std::string &IFileSetSettings::CompressionTypeToString(ECompressionType type) {
  // There is no default case, so a compiler can warn when a new enumerator is left out. A value
  // cast from some other number falls through to the throw.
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

IFileSetSettings::ECompressionType
IFileSetSettings::CompressionTypeFromString(const std::string &text) {
  // The comparison takes the whole text without regard to case: "gzip" and "GZip" give CT_GZIP,
  // while "gz" or the empty text reach the throw.
  if (boost::algorithm::iequals(text, bzip2Text))
    return CT_BZIP2;
  if (boost::algorithm::iequals(text, gzipText))
    return CT_GZIP;
  if (boost::algorithm::iequals(text, noneText))
    return CT_NONE;
  throw std::invalid_argument("ECompressType has no match for '" + text + "'");
}

IFileSetSettings::EPurgeStrategy
IFileSetSettings::PurgeStrategyFromString(const std::string &text) {
  if (boost::algorithm::iequals(text, oldestText))
    return PS_OLDEST;
  if (boost::algorithm::iequals(text, noneText))
    return PS_NONE;
  throw std::invalid_argument("EPurgeStrategy has no match for '" + text + "'");
}

} // namespace TarvoFramework
} // namespace Brinewright
