#pragma once

#include "InertialLib/Inertial3DMGXXProtocol.h"

#include <cstddef>
#include <string>

namespace Brinewright {
namespace Inertial3DXGXXLib {

// The pieces of the recorded packet lines ("PACKET,<timestamp>,<hex>") that the inertial
// program and the GPS wave program write and the inertial decoder reads back.

// The local time now as "YYYY/MM/DD,HH:MM:SS,uuuuuu"; the epoch when the clock cannot be
// read. Its two commas make a PACKET line five comma-separated fields.
std::string GetPacketTimestamp();
// The same text appended to a line being built.
void AppendPacketTimestamp(std::string &line);
// Its length in characters (a year of four digits).
const std::size_t PacketTimestampLength = 26;

// Two upper-case hexadecimal digits per byte; empty for more than 1000 bytes, which no
// sensor packet reaches.
std::string GetPacketHexString(Inertial3DMGXXProtocol::Iterator first,
                               Inertial3DMGXXProtocol::Iterator last);
// The same text appended to a line being built.
void AppendPacketHex(std::string &line, Inertial3DMGXXProtocol::Iterator first,
                     Inertial3DMGXXProtocol::Iterator last);

// The whole line "<kind>,<timestamp>,<hex>" built in one piece, without a line end.
std::string PacketLine(const std::string &kind, Inertial3DMGXXProtocol::Iterator first,
                       Inertial3DMGXXProtocol::Iterator last);

} // namespace Inertial3DXGXXLib
} // namespace Brinewright
