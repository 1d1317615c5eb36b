#include "InertialLib/InertialPacketLine.h"

#include <cstdio>
#include <ctime>
#include <sys/time.h>

namespace Brinewright {
namespace Inertial3DXGXXLib {

namespace {
const long MaxHexBytes = 1000;
}

std::string GetPacketTimestamp() {
  timeval now{};
  if (gettimeofday(&now, nullptr) != 0)
    now = timeval{};
  const time_t seconds = now.tv_sec;
  tm local{};
  localtime_r(&seconds, &local);
  char text[64];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d,%02d:%02d:%02d,%06ld", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<long>(now.tv_usec));
  return text;
}

std::string GetPacketHexString(Inertial3DMGXXProtocol::Iterator first,
                               Inertial3DMGXXProtocol::Iterator last) {
  if (last - first > MaxHexBytes)
    return std::string();
  return TarvoFramework::ByteArray(first, last).ToHexString();
}

} // namespace Inertial3DXGXXLib
} // namespace Brinewright
