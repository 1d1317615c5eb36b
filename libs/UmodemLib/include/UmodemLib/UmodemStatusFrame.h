#pragma once
// The pieces of protocol 2's 256-byte status frame, all little-endian. Each piece is pure: it
// throws at the first value that does not convert, and the output keeps what was stored.

#include "UmodemLib/Umodem.h"

#include "TarvoFramework/values/ByteArray.h"

#include <cstdint>
#include <string>

namespace Brinewright {
namespace UmodemLib {

// The modem's last receive statistics as the status frame carries them.
struct CACSTInfo {
  std::int32_t mode = 0;
  std::int32_t pskErrorCode = 0;
  std::int32_t numFramesExpected = 0;
  std::int32_t numFramesBadCRC = 0;
  double meanSquaredError = 0;
  double rss = 0;
  double snrIn = 0;
  double snrOut = 0;
  double stddevNoise = 0;
  std::string time = "0000-00-00-00-00-00";
};

// The frame's size, and where its pieces begin.
const std::size_t StatusFrameSize = 256;
const std::size_t StatusTimeOffset = 4;
const std::size_t StatusStatisticsOffset = 11;
const std::size_t StatusTimeSize = 7;
const std::size_t StatusStatisticsSize = 47;
const std::size_t StatisticsTimeOffset = 40;

// A time of the form "2024-03-05-07-08-09" as 7 bytes: the year in two, then one byte each.
// Out becomes 7 zero bytes first; std::invalid_argument for a piece that is not an unsigned
// decimal number or lies beyond the end.
void EncodeStatusTime(TarvoFramework::ByteArray &out, const std::string &time);

// A whole number as its 32-bit two's complement; a magnitude below 1 gives 0. A magnitude of 1
// or more with a fraction, or of 2^32 or more, throws std::range_error.
std::uint32_t StatusWholeNumber(double value);

// The statistics block without its time (its last 7 bytes stay 0). A counter outside 16 bits
// throws before out is touched; a double that does not convert throws after the counters,
// the integers and the sign bytes are written.
void EncodeStatusStatistics(TarvoFramework::ByteArray &out, const Umodem::Odometers &odometers,
                            std::int32_t pendingCount, const CACSTInfo &statistics);

} // namespace UmodemLib
} // namespace Brinewright
