/*
 * Builds the text lines that record packets: a kind, the local date and time with microseconds,
 * and the packet in hex, separated by commas. The Append functions extend a caller's string, and
 * the Get functions and PacketLine wrap them.
 */
#include "InertialLib/InertialPacketLine.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sys/time.h>

namespace Brinewright {
namespace Inertial3DXGXXLib {

namespace {

const long MaxHexBytes = 1000;

// The date and time of the last second a timestamp was made in on this thread: a sensor
// streams many packets a second, and the local time changes only from one second to the next.
struct SecondText {
  bool valid = false;
  time_t second = 0;
  char text[32] = {};
  int length = 0;
};

// The cache is thread-local and needs no lock. The text ends in a comma, ready for the
// microseconds.
void AppendSecond(std::string &line, time_t second) {
  thread_local SecondText cached;
  if (!cached.valid || cached.second != second) {
    tm local{};
    localtime_r(&second, &local);
    const int length = std::snprintf(
        cached.text, sizeof cached.text, "%04d/%02d/%02d,%02d:%02d:%02d,", local.tm_year + 1900,
        local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    // snprintf returns the length it would have needed, or a negative value on failure, so the
    // count is held within what the buffer really contains.
    cached.length = length < 0 ? 0 : std::min<int>(length, sizeof cached.text - 1);
    cached.second = second;
    cached.valid = true;
  }
  line.append(cached.text, static_cast<std::size_t>(cached.length));
}

} // namespace

void AppendPacketTimestamp(std::string &line) {
  timeval now{};
  if (gettimeofday(&now, nullptr) != 0)
    now = timeval{};
  AppendSecond(line, now.tv_sec);
  char micros[6];
  long rest = static_cast<long>(now.tv_usec);
  // Filled from the right to keep leading zeros: 1234 microseconds become "001234".
  for (int i = 5; i >= 0; --i) {
    micros[i] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  }
  line.append(micros, sizeof micros);
}

std::string GetPacketTimestamp() {
  std::string text;
  text.reserve(PacketTimestampLength);
  AppendPacketTimestamp(text);
  return text;
}

// Appends two upper-case digits per byte, 0xA7 giving "A7". A packet of 1000 bytes is still
// written, while one of 1001 adds nothing, not even a shortened part.
void AppendPacketHex(std::string &line, Inertial3DMGXXProtocol::Iterator first,
                     Inertial3DMGXXProtocol::Iterator last) {
  if (last - first > MaxHexBytes)
    return;
  static const char digits[] = "0123456789ABCDEF";
  std::size_t at = line.size();
  line.resize(at + 2 * static_cast<std::size_t>(last - first));
  for (; first != last; ++first) {
    line[at++] = digits[*first >> 4];
    line[at++] = digits[*first & 0x0F];
  }
}

std::string GetPacketHexString(Inertial3DMGXXProtocol::Iterator first,
                               Inertial3DMGXXProtocol::Iterator last) {
  std::string text;
  AppendPacketHex(text, first, last);
  return text;
}

// A packet over the limit still gets its line, which then ends with the comma before the empty hex
// field.
std::string PacketLine(const std::string &kind, Inertial3DMGXXProtocol::Iterator first,
                       Inertial3DMGXXProtocol::Iterator last) {
  const std::size_t hexLength =
      last - first > MaxHexBytes ? 0 : 2 * static_cast<std::size_t>(last - first);
  std::string line;
  // The commas and a line end the caller may add.
  line.reserve(kind.size() + PacketTimestampLength + 3 + hexLength);
  line += kind;
  line += ',';
  AppendPacketTimestamp(line);
  line += ',';
  AppendPacketHex(line, first, last);
  return line;
}

} // namespace Inertial3DXGXXLib
} // namespace Brinewright
