#include "LaserdiffStatus.h"

#include <boost/algorithm/string/predicate.hpp>

#include <locale>

namespace Brinewright {
namespace Laserdiff {

namespace {
const char *const names[] = {"UNKNOWN", "OFF", "ON", "SAMPLING", "SLEEPING"};
const std::uint32_t nameCount = sizeof names / sizeof names[0];
} // namespace

std::string LaserdiffStatusToString(std::uint32_t status) {
  return status < nameCount ? names[status] : "";
}

std::uint32_t LaserdiffStringToStatus(const std::string &text) {
  for (std::uint32_t status = LASERDIFF_OFF; status < nameCount; ++status)
    if (boost::algorithm::iequals(text, names[status], std::locale::classic()))
      return status;
  return LASERDIFF_UNKNOWN;
}

} // namespace Laserdiff
} // namespace Brinewright
