#pragma once

#include "TarvoFramework/ByteArray.h"

#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <string>

namespace Brinewright {
namespace Tricolor {

// The fluorometer's frames, both ways: command code, payload length N, N
// payload bytes (big-endian numbers) and two check bytes that bring the byte
// sum of the whole frame to 0 modulo 256. Pure functions: no I/O, no state.
namespace TricolorFrame {

// The command code and length of a sample frame, and its full length.
const unsigned char sampleCode = 4;
const unsigned char samplePayloadLength = 20;
const std::size_t sampleFrameLength = 24;

// The bytes as a ByteArray, which has no list constructor of its own.
TarvoFramework::ByteArray Bytes(std::initializer_list<unsigned char> bytes);

// Appends the two check bytes of the frame (code, length, payload) to target,
// behind what it holds.
void Checksum(const TarvoFramework::ByteArray &frame, TarvoFramework::ByteArray &target);

// The instrument time of four bytes (half-days since 2000-01-01 UTC and
// seconds into the half-day, big-endian) in seconds since 1970;
// std::out_of_range for fewer than four bytes.
std::time_t CovertToTick(const TarvoFramework::ByteArray &bytes);

// A channel word: bits 15-14 the range code, bits 13-0 the count; range
// code 3 gives 0.
float CalCyclops(std::uint16_t word);

// The temperature count through the instrument's table, in degrees Celsius
// rounded to hundredths; 0.0 at or below the table's first count and above
// its last.
double CalTemperature(std::uint16_t count);

// The sample line of a sample frame ("MM/DD/YYYY,HH:MM:SS," the positive
// channel values, the pressure count and the temperature), or the empty text
// for any other block. Only the first 22 bytes are read.
std::string ParseData(const TarvoFramework::ByteArray &block);

} // namespace TricolorFrame
} // namespace Tricolor
} // namespace Brinewright
