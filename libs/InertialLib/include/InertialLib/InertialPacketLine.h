#pragma once

#include "InertialLib/Inertial3DMGXXProtocol.h"

#include <string>

namespace Brinewright {
namespace Inertial3DXGXXLib {

// The pieces of the recorded packet lines ("PACKET,<timestamp>,<hex>") that the inertial
// program and the GPS wave program write and the inertial decoder reads back.

// The local time now as "YYYY/MM/DD,HH:MM:SS,uuuuuu"; the epoch when the clock cannot be
// read. Its two commas make a PACKET line five comma-separated fields.
std::string GetPacketTimestamp();

// Two upper-case hexadecimal digits per byte; empty for more than 1000 bytes, which no
// sensor packet reaches.
std::string GetPacketHexString(Inertial3DMGXXProtocol::Iterator first,
                               Inertial3DMGXXProtocol::Iterator last);

} // namespace Inertial3DXGXXLib
} // namespace Brinewright
