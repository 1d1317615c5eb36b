#pragma once

namespace Brinewright {
namespace TarvoFramework {
namespace BitConvert {

// Byte order of integers wider than one byte. The numbers are part of the interface:
// callers pass them, and any value other than 0 and 1 means most significant byte first.
enum Endianness : int { DefaultEndian = 0, LittleEndian = 1, BigEndian = 2 };

} // namespace BitConvert
} // namespace TarvoFramework
} // namespace Brinewright
