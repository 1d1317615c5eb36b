#pragma once

#include "MagnetometerData.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <vector>

namespace Brinewright {
namespace Magnetometer {

// Turns the records of the last minute and a half into one value per minute:
// the newest field, the mean, or a Gaussian-weighted mean over 91 record
// positions. 99999.0 is the value that means "no value for this minute".
// Diagnostics go to standard output, one line each, beginning "(Mag) ".
class MagnetometerDataFilter {
public:
  static const double noValue;
  static constexpr int numberOfCoefficients = 91;

  // The Gaussian weights c[0] .. c[90], symmetric about c[45], summing to 1.
  static const std::array<double, numberOfCoefficients> &normalizedCoefficients();

  MagnetometerDataFilter();
  virtual ~MagnetometerDataFilter() = default;

  // Keeps only the first time it is given.
  void setStartTime(long seconds);
  long getStartTime() const { return startTime; }

  // Whether enough has been recorded since the first record for the filter
  // type to have a full window: none always, average after 60 s, Gaussian
  // after 91 s, an unknown type never.
  bool hasBeenLongEnoughSinceStartup(long now, int filterType) const;

  // The value of the minute that ends at now, from the records (oldest
  // first) within the window in seconds; out receives the record that stands
  // for the minute, and stays as it is when there are no records.
  double filterMagneticFieldData(int window, const std::list<MagnetometerData> &records,
                                 int filterType, long now, MagnetometerData &out) const;

  // The mean; NaN for no values.
  static double averageFilter(const std::vector<double> &values);

  // The fields and stamps of the valid records that lie within the window
  // before the newest, and the gaps between consecutive stamps.
  void getMagneticFieldData(int window, const std::list<MagnetometerData> &records,
                            std::vector<double> &values, std::vector<long> &times,
                            std::vector<std::int32_t> &gaps) const;

  // The record in the middle of the window: the first at or after
  // newest - window + window / 2; the newest record when there is none.
  void getMidTime(const std::list<MagnetometerData> &records, const std::vector<long> &times,
                  const std::vector<std::int32_t> &gaps, int interval, MagnetometerData &out,
                  int window) const;

  // The weighted sum of the values, weight c[k] for the record at position k
  // of the window. A record followed by a gap other than the interval is left
  // out; the weights used are scaled to sum to 1.
  double gaussianFilter(const std::vector<double> &values, const std::vector<long> &times,
                        const std::vector<std::int32_t> &gaps, int interval) const;

private:
  bool SumsToOne(double sum) const;

  std::int32_t interval = 1; // seconds between records at the 1 Hz cycle
  double tolerance = 1e-5;   // percent
  long startTime = 0;        // 0: no record yet
};

// The most records the window keeps. The window spans 90 s of instrument time, so at the
// fastest cycle (4 Hz) it holds at most 4 x 91 records; records that carry one time (a
// flooding line) would otherwise stay in it without end.
constexpr std::size_t maxWindowRecords = 4 * 91;

// Drops the oldest records beyond maxWindowRecords; returns how many went.
std::size_t TrimWindow(std::list<MagnetometerData> &window);

} // namespace Magnetometer
} // namespace Brinewright
