#include "HostlinkLib/codec/FormatMessage.h"

#include "TarvoFramework/values/Exception.h"

namespace Brinewright::Hostlink {

std::string FormatMessage(const char *file, int line, const std::string &message) {
  return TarvoFramework::LocationPrefix(file, line) + message;
}

std::string FormatMessage(const char *file, int line, const char *message) {
  return FormatMessage(file, line, std::string(message ? message : ""));
}

} // namespace Brinewright::Hostlink
