#pragma once

#include "TarvoFramework/values/ByteArray.h"

#include <exception>
#include <string>

namespace Brinewright {
namespace Shorecomm {

// What the files of the shore-link controller share; defined in SLController.cpp.

// Whether the channel name stands for the satellite channel (in any letter case).
bool IsSatellite(const std::string &name);
// The exception's type and its message, for a log line.
std::string ExceptionText(const std::exception &e);
// A byte dump for a log line; messages that may carry key material show
// their length only.
std::string Dump(const TarvoFramework::ByteArray &bytes);

} // namespace Shorecomm
} // namespace Brinewright
