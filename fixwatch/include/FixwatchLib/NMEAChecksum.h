#pragma once

#include <string>

namespace Brinewright {
namespace FixwatchLib {

// The NMEA 0183 checksum: the XOR of every character of the sentence body (the text
// between "$" and "*"). Shared by every reader and writer of NMEA sentences.
unsigned char NMEAChecksum(const std::string &body);

// The whole sentence for a body: "$", the body, "*", the checksum as two upper-case
// hexadecimal digits, CR LF.
std::string NMEASentence(const std::string &body);

} // namespace FixwatchLib
} // namespace Brinewright
