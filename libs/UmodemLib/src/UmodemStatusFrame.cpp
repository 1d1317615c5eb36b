#include "UmodemLib/UmodemStatusFrame.h"

#include <cfloat>
#include <cmath>
#include <stdexcept>

namespace Brinewright {
namespace UmodemLib {

namespace {

void PutLittleEndian(TarvoFramework::ByteArray &out, std::size_t offset, std::uint32_t value,
                     unsigned bytes) {
  for (unsigned i = 0; i < bytes; ++i)
    out[offset + i] = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
}

unsigned TimePiece(const std::string &time, std::size_t at, std::size_t length) {
  if (at + length > time.size())
    throw std::invalid_argument("time piece at " + std::to_string(at) +
                                " lies beyond the end of '" + time + "'");
  const std::string piece = time.substr(at, length);
  if (piece.find_first_not_of("0123456789") != std::string::npos)
    throw std::invalid_argument("time piece '" + piece + "' is not an unsigned decimal number");
  return static_cast<unsigned>(std::stoul(piece));
}

std::uint16_t Counter(int value, const char *name) {
  if (value < 0 || value > 0xFFFF)
    throw std::range_error(std::string(name) + " " + std::to_string(value) +
                           " does not fit in 16 bits");
  return static_cast<std::uint16_t>(value);
}

} // namespace

void EncodeStatusTime(TarvoFramework::ByteArray &out, const std::string &time) {
  out.clear();
  out.resize(StatusTimeSize);
  PutLittleEndian(out, 0, TimePiece(time, 0, 4), 2);
  const std::size_t starts[] = {5, 8, 11, 14, 17};
  for (std::size_t i = 0; i < 5; ++i)
    out[2 + i] = static_cast<unsigned char>(TimePiece(time, starts[i], 2) & 0xFF);
}

std::uint32_t StatusWholeNumber(double value) {
  const double magnitude = std::fabs(value);
  if (!(magnitude < 4294967296.0))
    throw std::range_error("value " + std::to_string(value) + " does not fit in 32 bits");
  if (magnitude < 1)
    return 0;
  const double whole = std::trunc(magnitude);
  if (std::fabs(magnitude / whole - 1.0) > DBL_EPSILON)
    throw std::range_error("value " + std::to_string(value) + " is not a whole number");
  const auto number = static_cast<std::uint32_t>(whole);
  return value < 0 ? 0u - number : number;
}

void EncodeStatusStatistics(TarvoFramework::ByteArray &out, const Umodem::Odometers &odometers,
                            std::int32_t pendingCount, const CACSTInfo &statistics) {
  const std::uint16_t counters[] = {Counter(odometers.errorMessages, "errorMessages"),
                                    Counter(odometers.downlinksSent, "downlinksSent"),
                                    Counter(odometers.downlinksRetries, "downlinksRetries"),
                                    Counter(odometers.downlinksSuccessful, "downlinksSuccessful"),
                                    Counter(odometers.packetsReceived, "packetsReceived")};
  out.clear();
  out.resize(StatusStatisticsSize);
  for (std::size_t i = 0; i < 5; ++i)
    PutLittleEndian(out, 2 * i, counters[i], 2);
  const std::int32_t bytes[] = {pendingCount, statistics.mode, statistics.pskErrorCode,
                                statistics.numFramesExpected, statistics.numFramesBadCRC};
  for (std::size_t i = 0; i < 5; ++i)
    out[10 + i] = static_cast<unsigned char>(bytes[i] & 0xFF);
  const double doubles[] = {statistics.meanSquaredError, statistics.rss, statistics.snrIn,
                            statistics.snrOut, statistics.stddevNoise};
  for (std::size_t i = 0; i < 5; ++i)
    out[15 + 5 * i] = doubles[i] < 0 ? 1 : 0;
  std::uint32_t numbers[5];
  for (std::size_t i = 0; i < 5; ++i)
    numbers[i] = StatusWholeNumber(doubles[i]);
  for (std::size_t i = 0; i < 5; ++i)
    PutLittleEndian(out, 16 + 5 * i, numbers[i], 4);
}

} // namespace UmodemLib
} // namespace Brinewright
