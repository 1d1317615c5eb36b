#pragma once

#include <cstdint>
#include <string>

namespace Brinewright {
namespace Nereon {

// One parsed "$PDTWL,MOT,HF" motion sentence. Not changed once buffered.
class NereonSample {
public:
  void SetHeader(const std::string &value) { header = value; }
  void SetMsgType(const std::string &value) { msgType = value; }
  void SetHighlow(const std::string &value) { highlow = value; }
  void SetYear(std::int32_t value) { year = value; }
  void SetMonth(std::int32_t value) { month = value; }
  void SetDay(std::int32_t value) { day = value; }
  void SetHour(std::int32_t value) { hour = value; }
  void SetMin(std::int32_t value) { min = value; }
  void SetSecond(float value) { second = value; }
  void SetVertical(float value) { vertical = value; }
  void SetNorth(float value) { north = value; }
  void SetWest(float value) { west = value; }
  void SetFlag(std::int32_t value) { flag = value; }

  // Seconds since the epoch. Only differences between neighbouring samples
  // matter, so the local-time conversion ignores daylight saving.
  double GetTimestamp() const;
  std::string ToString() const;

  std::string header;
  std::string msgType;
  std::string highlow;
  std::int32_t year = 0; // years since 2000
  std::int32_t month = 0;
  std::int32_t day = 0;
  std::int32_t hour = 0;
  std::int32_t min = 0;
  float second = 0.0f;
  float vertical = -999.99f;
  float north = -999.99f;
  float west = -999.99f;
  std::int32_t flag = 1;
};

} // namespace Nereon
} // namespace Brinewright
