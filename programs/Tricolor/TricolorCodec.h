#pragma once

#include "TarvoFramework/values/ByteArray.h"

#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <string>
#include <vector>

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

// Cuts the instrument's byte stream into frames by their length byte, however
// the reads split or join them. A frame counts only when its code is one the
// instrument sends (0 to 5) and its check bytes bring the sum to 0 modulo 256;
// other bytes are dropped one at a time until a frame lines up again, and
// come out as unframed pieces, so that a waiting command still sees what the
// instrument said. Pure: no I/O, no clock. It holds at most one frame and one
// block of dropped bytes.
class FrameCutter {
public:
  struct Piece {
    TarvoFramework::ByteArray bytes;
    bool frame; // false: bytes that form no frame
  };

  // Appends to pieces every frame the bytes complete, in order.
  void Feed(const TarvoFramework::ByteArray &bytes, std::vector<Piece> &pieces);
  // The line went quiet: whole frames behind a stray length byte (one that
  // starts no frame the instrument sends) are taken now; then the bytes
  // dropped so far and a copy of the held bytes that start no such frame go
  // out as one unframed piece. Held bytes stay held, as the rest of a frame may
  // still come after the pause, and are not shown twice; the start of a frame
  // the instrument sends is not shown at all (a quiet does not end it).
  void Quiet(std::vector<Piece> &pieces);
  // Bytes dropped as noise since construction.
  unsigned long NoiseBytes() const { return noiseBytes; }

private:
  void Cut(std::vector<Piece> &pieces);
  void DropOne(std::vector<Piece> &pieces);
  void EmitNoise(std::vector<Piece> &pieces);

  TarvoFramework::ByteArray held;
  TarvoFramework::ByteArray noise;
  std::size_t shown = 0; // bytes at the front of held that a quiet line showed
  unsigned long noiseBytes = 0;
};

} // namespace TricolorFrame
} // namespace Tricolor
} // namespace Brinewright
