#pragma once

#include <string>

namespace Brinewright {
namespace TarvoFramework {

// The NMEA 0183 checksum, the system's one: the exclusive-or of every byte of the range, which
// is the text between the sentence's start character and "*"; 0 for an empty range. Defined
// with the other text helpers.
unsigned char NMEAChecksum(std::string::const_iterator first, std::string::const_iterator last);
unsigned char NMEAChecksum(const std::string &body);

} // namespace TarvoFramework
} // namespace Brinewright
