#include "TricolorCodec.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace Brinewright {
namespace Tricolor {
namespace TricolorFrame {

namespace {

// The counts the instrument reports at -2.0, -1.6, ... 50.0 degrees Celsius.
const std::array<std::uint16_t, 131> temperatureCounts = {
    26487, 26692, 26897, 27102, 27307, 27512, 27716, 27921, 28126, 28331, 28536, 28740,
    28945, 29150, 29354, 29559, 29764, 29968, 30173, 30377, 30582, 30786, 30990, 31195,
    31399, 31603, 31808, 32012, 32216, 32420, 32624, 32828, 33032, 33237, 33441, 33644,
    33848, 34052, 34256, 34460, 34664, 34868, 35072, 35275, 35479, 35683, 35886, 36090,
    36294, 36497, 36701, 36904, 37108, 37311, 37515, 37718, 37921, 38125, 38328, 38531,
    38734, 38937, 39141, 39344, 39547, 39750, 39953, 40156, 40359, 40562, 40765, 40968,
    41171, 41374, 41576, 41779, 41982, 42184, 42387, 42590, 42792, 42995, 43198, 43400,
    43603, 43805, 44008, 44210, 44412, 44615, 44817, 45019, 45221, 45424, 45626, 45828,
    46030, 46232, 46434, 46636, 46838, 47040, 47242, 47444, 47646, 47848, 48050, 48252,
    48453, 48655, 48857, 49059, 49260, 49462, 49663, 49865, 50066, 50268, 50469, 50671,
    50872, 51074, 51275, 51476, 51678, 51879, 52080, 52281, 52482, 52684, 52885};

double TableTemperature(std::size_t index) {
  return -2.0 + 0.4 * static_cast<double>(index);
}

std::uint16_t Word(const TarvoFramework::ByteArray &bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes.at(offset) << 8 | bytes.at(offset + 1));
}

} // namespace

TarvoFramework::ByteArray Bytes(std::initializer_list<unsigned char> bytes) {
  return TarvoFramework::ByteArray(bytes.begin(), bytes.end());
}

void Checksum(const TarvoFramework::ByteArray &frame, TarvoFramework::ByteArray &target) {
  unsigned sum = 0;
  for (unsigned char byte : frame)
    sum = (sum + byte) & 0xFFFF;
  target.push_back(static_cast<unsigned char>(sum >> 8));
  target.push_back(static_cast<unsigned char>(0u - (sum + (sum >> 8))));
}

std::time_t CovertToTick(const TarvoFramework::ByteArray &bytes) {
  if (bytes.size() < 4)
    throw std::out_of_range("CovertToTick needs 4 bytes, not " + std::to_string(bytes.size()));
  return static_cast<std::time_t>(Word(bytes, 0)) * 43200 + Word(bytes, 2) + 946684800;
}

float CalCyclops(std::uint16_t word) {
  const unsigned range = word >> 14;
  const float count = static_cast<float>(word & 0x3FFF);
  switch (range) {
  case 0:
    return count * 4.0f;
  case 1:
    return count * 4.0f / 10.0f;
  case 2:
    return count * 4.0f / 100.0f;
  default:
    return 0.0f;
  }
}

double CalTemperature(std::uint16_t count) {
  std::size_t i = 0;
  while (i < temperatureCounts.size() && temperatureCounts[i] < count)
    ++i;
  if (i == 0 || i == temperatureCounts.size())
    return 0.0;
  const double low = temperatureCounts[i - 1];
  const double high = temperatureCounts[i];
  const double t = TableTemperature(i - 1) +
                   (TableTemperature(i) - TableTemperature(i - 1)) * (count - low) / (high - low);
  return std::round(t * 100.0) / 100.0;
}

std::string ParseData(const TarvoFramework::ByteArray &block) {
  if (block.size() < 22 || block[0] != sampleCode || block[1] != samplePayloadLength)
    return std::string();
  const std::time_t tick =
      CovertToTick(TarvoFramework::ByteArray(block.begin() + 18, block.begin() + 22));
  std::tm utc{};
  gmtime_r(&tick, &utc);
  char stamp[40];
  std::snprintf(stamp, sizeof stamp, "%02d/%02d/%04d,%02d:%02d:%02d,", utc.tm_mon + 1, utc.tm_mday,
                utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
  std::ostringstream line;
  line << stamp;
  for (std::size_t offset = 2; offset <= 12; offset += 2) {
    const float value = CalCyclops(Word(block, offset));
    if (value > 0)
      line << value << ",";
  }
  line << Word(block, 14) << "," << CalTemperature(Word(block, 16));
  return line.str();
}

namespace {

// The highest command code the instrument uses (calibration).
const unsigned char highestCode = 5;
// Unframed bytes come out at the latest when they fill a block.
const std::size_t noiseLimit = 255;

// The length of the frame at the offset: 0 while it is unfinished, npos when
// no frame starts there.
std::size_t FrameAt(const TarvoFramework::ByteArray &bytes, std::size_t offset) {
  const std::size_t available = bytes.size() - offset;
  if (available == 0 || bytes[offset] > highestCode)
    return std::string::npos;
  if (available < 2)
    return 0;
  const std::size_t length = bytes[offset + 1] + 4u;
  if (available < length)
    return 0;
  unsigned sum = 0;
  for (std::size_t i = offset; i < offset + length; ++i)
    sum += bytes[i];
  return sum % 256 == 0 ? length : std::string::npos;
}

// Whether the bytes begin a frame the instrument sends, by its code and length: identity,
// clock, configuration, sample, stop reply, calibration, ping. Its rest may come after a pause.
bool BeginsKnownFrame(const TarvoFramework::ByteArray &bytes) {
  if (bytes.size() < 2)
    return true;
  const unsigned length = bytes[1];
  switch (bytes[0]) {
  case 0:
    return length == 0;
  case 1:
    return length == 19;
  case 2:
    return length == 4;
  case 3:
    return length == 22;
  case sampleCode:
    return length == samplePayloadLength || length == 1;
  case 5:
    return length > 56;
  default:
    return false;
  }
}

} // namespace

void FrameCutter::Feed(const TarvoFramework::ByteArray &bytes, std::vector<Piece> &pieces) {
  // One byte at a time keeps the buffer within one frame whatever the read size.
  for (unsigned char byte : bytes) {
    held.push_back(byte);
    Cut(pieces);
  }
}

void FrameCutter::Quiet(std::vector<Piece> &pieces) {
  // A stray length byte may claim the bytes of whole frames behind it; at a
  // quiet line those frames are complete, so they are looked for. The start of
  // a frame the instrument sends is kept whole instead: it may pause inside a
  // frame, and bytes inside one (a run of zeros) can look like a frame.
  std::size_t offset = 1;
  while (offset < held.size() && !BeginsKnownFrame(held)) {
    const std::size_t length = FrameAt(held, offset);
    if (length == 0 || length == std::string::npos) {
      ++offset;
      continue;
    }
    for (std::size_t i = 0; i < offset; ++i)
      DropOne(pieces);
    Cut(pieces);
    offset = 1;
  }
  // An unfinished frame the instrument sends is not shown: a quiet is no end, and its rest
  // may come after a pause of the line (a USB adapter hands a frame over 15 bytes at a time).
  // A piece of it would reach the waiting commands as if it were a reply of its own.
  TarvoFramework::ByteArray unframed(noise);
  noise.clear();
  if (!BeginsKnownFrame(held) && held.size() > shown) {
    unframed.insert(unframed.end(), held.begin() + shown, held.end());
    shown = held.size();
  }
  if (!unframed.empty())
    pieces.push_back({unframed, false});
}

void FrameCutter::Cut(std::vector<Piece> &pieces) {
  while (!held.empty()) {
    const std::size_t length = FrameAt(held, 0);
    if (length == 0)
      return;
    if (length == std::string::npos) {
      DropOne(pieces);
      continue;
    }
    EmitNoise(pieces);
    pieces.push_back({TarvoFramework::ByteArray(held.begin(), held.begin() + length), true});
    held.erase(held.begin(), held.begin() + length);
    shown = shown > length ? shown - length : 0;
  }
}

void FrameCutter::DropOne(std::vector<Piece> &pieces) {
  ++noiseBytes;
  // Bytes shown at a quiet line already went out.
  if (shown > 0)
    --shown;
  else
    noise.push_back(held[0]);
  held.erase(held.begin());
  if (noise.size() >= noiseLimit)
    EmitNoise(pieces);
}

void FrameCutter::EmitNoise(std::vector<Piece> &pieces) {
  if (noise.empty())
    return;
  pieces.push_back({noise, false});
  noise.clear();
}

} // namespace TricolorFrame
} // namespace Tricolor
} // namespace Brinewright
