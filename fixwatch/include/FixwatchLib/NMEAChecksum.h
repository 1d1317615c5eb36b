#pragma once

#include "TarvoFramework/NMEAChecksum.h"

#include <string>

namespace Brinewright {
namespace FixwatchLib {

// The system's one NMEA 0183 checksum.
using TarvoFramework::NMEAChecksum;

// The whole sentence for a body: "$", the body, "*", the checksum as two upper-case
// hexadecimal digits, CR LF.
std::string NMEASentence(const std::string &body);

} // namespace FixwatchLib
} // namespace Brinewright
