#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace Brinewright {
namespace EcoSensorLib {

// Which sample lines are exported, how many, where to, and which columns. Plain state: the
// program guards it with its export mutex.
class SensorExport {
public:
  static constexpr int ColumnSlots = 40;

  SensorExport();

  long GetInterval() const { return interval; }
  void SetInterval(long value) { interval = value; }
  float GetExportTimer() const { return exportTimer; }
  void SetExportTimer(float value) { exportTimer = value; }
  std::int32_t GetSamples() const { return samples; }
  void SetSamples(std::int32_t value) { samples = value; }
  std::int32_t GetSampleCounter() const { return sampleCounter; }
  void SetSampleCounter(std::int32_t value) { sampleCounter = value; }
  std::int32_t GetCount() const { return count; }
  void SetCount(std::int32_t value) { count = value; }
  std::int32_t GetExportCounter() const { return exportCounter; }
  void SetExportCounter(std::int32_t value) { exportCounter = value; }
  double GetDistance() const { return distance; }
  void SetDistance(double value) { distance = value; }
  const std::string &GetExportFileName() const { return exportFileName; }
  void SetExportFileName(const std::string &value) { exportFileName = value; }
  bool GetExportFlag() const { return exportFlag; }
  void SetExportFlag(bool value) { exportFlag = value; }
  bool GetDistanceExportFlag() const { return distanceExportFlag; }
  void SetDistanceExportFlag(bool value) { distanceExportFlag = value; }
  // Slots count from 0; a slot outside 0 to 39 reads as 0 and is not written.
  std::int32_t GetExportColumn(int slot) const;
  void SetExportColumn(int slot, std::int32_t column);

  // Whether the column stands in one of the slots n - 1 down to 0.
  bool RevertSearch(int n, std::int32_t column) const;

private:
  long interval = 0;
  float exportTimer = 0.0f;
  std::int32_t samples = 0;
  std::int32_t sampleCounter = 0;
  std::int32_t count = 0;
  std::int32_t exportCounter = 0;
  double distance = 0.0;
  std::string exportFileName;
  bool exportFlag = false;
  bool distanceExportFlag = false;
  std::array<std::int32_t, ColumnSlots> exportColumn;
};

} // namespace EcoSensorLib
} // namespace Brinewright
