/*
 * Reduces a list of recent records to one field value: the newest reading, a plain mean or a
 * Gaussian-weighted mean. filterMagneticFieldData has getMagneticFieldData extract the valid
 * samples, their times and the gaps between them, then runs the chosen filter, while getMidTime
 * picks the record that accompanies a mean. Records are expected in time order, newest last.
 * setStartTime has to run before hasBeenLongEnoughSinceStartup can tell whether a window has had
 * time to fill. TrimWindow separately bounds the list by count.
 */
#include "MagnetometerDataFilter.h"

#include "MagnetometerDataFilterSettings.h"

#include <cmath>
#include <iostream>
#include <numeric>

namespace Brinewright {
namespace Magnetometer {

namespace {

// Width of the Gaussian in record positions.
const double sigma = 15.8733959449;

// The weights peak at the middle position; one sigma away a weight is exp(-0.5), about 0.61 of the
// peak.
std::array<double, MagnetometerDataFilter::numberOfCoefficients> ComputeCoefficients() {
  std::array<double, MagnetometerDataFilter::numberOfCoefficients> c{};
  const int middle = MagnetometerDataFilter::numberOfCoefficients / 2;
  double sum = 0.0;
  for (int k = 0; k < MagnetometerDataFilter::numberOfCoefficients; ++k) {
    const double d = k - middle;
    c[k] = std::exp(-(d * d) / (2.0 * sigma * sigma));
    sum += c[k];
  }
  // Dividing by the sum makes a constant field come out of the weighted sum unchanged.
  for (double &value : c)
    value /= sum;
  return c;
}

} // namespace

// A marker, not a measurement: compare a returned field with it before use.
const double MagnetometerDataFilter::noValue = 99999.0;

const std::array<double, MagnetometerDataFilter::numberOfCoefficients> &
MagnetometerDataFilter::normalizedCoefficients() {
  // Computed on first use and shared by all filters; the language makes concurrent first calls
  // wait for the one initialisation.
  static const std::array<double, numberOfCoefficients> coefficients = ComputeCoefficients();
  return coefficients;
}

MagnetometerDataFilter::MagnetometerDataFilter() {
  const auto &c = normalizedCoefficients();
  // This only reports; gaussianFilter applies the same test to the weights it really uses and
  // rescales them.
  if (!SumsToOne(std::accumulate(c.begin(), c.end(), 0.0)))
    std::cout << "(Mag) Data Filter error. Gaussian normalized coefficients do not sum to one."
              << std::endl;
}

bool MagnetometerDataFilter::SumsToOne(double sum) const {
  // The tolerance is a percentage, taken relative to both numbers.
  const double fraction = tolerance / 100.0;
  // Below one the test relative to sum is the tighter, above one the other. Were tolerance 1, a
  // sum of 0.99 would fail, as 0.01 exceeds 0.01 * 0.99.
  const double difference = std::fabs(sum - 1.0);
  return difference <= fraction * std::fabs(sum) && difference <= fraction;
}

void MagnetometerDataFilter::setStartTime(long seconds) {
  // 0 means not yet set, so the first non-zero time sticks and later calls change nothing.
  if (startTime == 0)
    startTime = seconds;
}

bool MagnetometerDataFilter::hasBeenLongEnoughSinceStartup(long now, int filterType) const {
  // While startTime is 0 this is the time since 1970, and both waits below count as over at once.
  const std::uint32_t elapsed = static_cast<std::uint32_t>(now - startTime);
  switch (filterType) {
  case MagnetometerDataFilterSettings::NO_FILTER:
    return true;
  case MagnetometerDataFilterSettings::AVERAGE_FILTER:
    // In whole seconds this is true from 60 on, and the Gaussian case from 91 on, the same spans
    // that filterMagneticFieldData uses for them.
    return elapsed > 59;
  case MagnetometerDataFilterSettings::GAUSSIAN_FILTER:
    return elapsed > 90;
  default:
    return false;
  }
}

// out stays untouched when records is empty or filterType is unknown; a stale list, or one without
// valid samples, gives the newest record together with noValue. For a mean, out is a record near
// the middle of the window and still holds its own field, so the filtered value is only in the
// return value.
double MagnetometerDataFilter::filterMagneticFieldData(int window,
                                                       const std::list<MagnetometerData> &records,
                                                       int filterType, long now,
                                                       MagnetometerData &out) const {
  if (records.empty())
    return noValue;

  std::vector<double> values;
  std::vector<long> times;
  std::vector<std::int32_t> gaps;
  getMagneticFieldData(window, records, values, times, gaps);
  const MagnetometerData &newest = records.back();
  // Tests the last record even if it carries a warning. With now 1000 and age 60, a stamp of 940
  // still counts and 939 is stale.
  const auto isStale = [&](long age) {
    return static_cast<std::uint32_t>(newest.getTime()) < static_cast<std::uint32_t>(now - age);
  };

  switch (filterType) {
  case MagnetometerDataFilterSettings::NO_FILTER:
    out = newest;
    std::cout << "(Mag) No Filter: " << newest.getRawMessage() << std::endl;
    // Neither warnings nor age are checked in this case. The float cast costs resolution:
    // 48123.456 comes back as about 48123.457.
    return static_cast<float>(newest.getMagField());

  case MagnetometerDataFilterSettings::AVERAGE_FILTER: {
    // Without a valid record there is no mean to give, only NaN.
    if (isStale(60) || values.empty()) {
      out = newest;
      return noValue;
    }
    const double result = averageFilter(values);
    // The 60 here, like the 91 below, does not follow the window argument, which only decides the
    // samples kept; the caller should pass a window that fits the filter.
    getMidTime(records, times, gaps, interval, out, 60);
    std::cout << "(Mag) Average Filter: (" << values.size() << ") " << result << "nT '"
              << out.getRawMessage() << "'" << std::endl;
    return result;
  }

  case MagnetometerDataFilterSettings::GAUSSIAN_FILTER: {
    // Without a valid record the weighted sum would be a plain 0 nT.
    if (isStale(91) || values.empty()) {
      out = newest;
      return noValue;
    }
    getMidTime(records, times, gaps, interval, out, 91);
    const double result = gaussianFilter(values, times, gaps, interval);
    std::cout << "(Mag) Gaussian Filter: (" << values.size() << ") " << result << "nT '"
              << out.getRawMessage() << "'" << std::endl;
    return result;
  }

  default:
    std::cout << "(Mag) Error: Incorrect Magnetic Field Data Filter setting " << filterType
              << " when it should be between " << 0 << " and " << 2 << "." << std::endl;
    return noValue;
  }
}

double MagnetometerDataFilter::averageFilter(const std::vector<double> &values) {
  return std::accumulate(values.begin(), values.end(), 0.0) / values.size();
}

// Fills values and times in parallel, oldest first; gaps[i] lies between times[i] and times[i +
// 1], so gaps is one entry shorter.
void MagnetometerDataFilter::getMagneticFieldData(int window,
                                                  const std::list<MagnetometerData> &records,
                                                  std::vector<double> &values,
                                                  std::vector<long> &times,
                                                  std::vector<std::int32_t> &gaps) const {
  values.clear();
  times.clear();
  gaps.clear();
  for (const MagnetometerData &record : records) {
    if (record.isValid() && record.isInitialized()) {
      values.push_back(record.getMagField());
      times.push_back(record.getTime());
    } else {
      std::cout << "(Mag) MagData: isValid? " << record.isValid() << " and isInitialized? "
                << record.isInitialized() << std::endl;
    }
  }
  if (times.empty())
    return;

  // As many of the oldest entries go as there are stamps a window or more
  // before the newest; with stamps in order, exactly those.
  const long newest = times.back();
  // With window 60 and newest 1000, a stamp of 940 goes and 941 stays, which leaves 60 one-second
  // samples. For a positive window the newest never expires, so at least one sample remains.
  if (newest - times.front() >= window) {
    std::size_t expired = 0;
    for (const long t : times)
      if (newest - t >= window)
        ++expired;
    values.erase(values.begin(), values.begin() + expired);
    times.erase(times.begin(), times.begin() + expired);
  }

  for (std::size_t i = 1; i < times.size(); ++i) {
    const std::int32_t gap = static_cast<std::int32_t>(times[i] - times[i - 1]);
    // A negative gap is reported but kept; it differs from the expected interval, so
    // gaussianFilter leaves out the sample before it.
    if (gap < 0)
      std::cout << "(Mag) Error: Detected reversed times."
                << "This time (" << times[i - 1] << ") should occur before this time (" << times[i]
                << ")" << std::endl;
    gaps.push_back(gap);
  }
}

void MagnetometerDataFilter::getMidTime(const std::list<MagnetometerData> &records,
                                        const std::vector<long> &times,
                                        const std::vector<std::int32_t> & /*gaps*/,
                                        int /*interval*/, MagnetometerData &out, int window) const {
  if (records.empty())
    return;
  if (times.empty()) {
    out = records.back();
    return;
  }
  // For a newest stamp of 1000, window 60 gives 970 and window 91 gives 909 + 45 = 954.
  const long middle = (times.back() - window) + window / 2;
  for (const long t : times) {
    if (t < middle)
      continue;
    // Looked up by time because an index into times does not fit records, which still holds the
    // invalid and expired entries.
    for (const MagnetometerData &record : records)
      if (record.getTime() >= t) {
        out = record;
        return;
      }
    break;
  }
  out = records.back();
}

// Weights go by position in the list, oldest first, not by time. With an interval of 1 and stamps
// 10, 11, 14, 15 the gaps are 1, 3, 1: samples 0, 2 and 3 are taken with their own weights, sample
// 1 is left out and 3 fillers are counted.
double MagnetometerDataFilter::gaussianFilter(const std::vector<double> &values,
                                              const std::vector<long> & /*times*/,
                                              const std::vector<std::int32_t> &gaps,
                                              int filterInterval) const {
  const auto &c = normalizedCoefficients();
  // Parallel lists of weights and samples. A gap of missing records stands for
  // as many zero pairs; they add nothing to the sums, so they are only counted.
  std::vector<double> weights;
  std::vector<double> samples;
  double total = 0.0;
  long fillers = 0;
  const auto take = [&](std::size_t k) {
    weights.push_back(c[k]);
    samples.push_back(values[k]);
    total += c[k];
  };

  if (gaps.empty()) {
    if (!values.empty())
      take(0);
  } else {
    std::size_t k = 0;
    for (; k < gaps.size() && k < c.size() && k < values.size(); ++k) {
      if (gaps[k] == filterInterval) {
        take(k);
        continue;
      }
      // The count only feeds the message below; a zero or negative gap adds nothing to it.
      const double missing = std::ceil(static_cast<double>(gaps[k]) / filterInterval);
      if (missing > 0)
        fillers += static_cast<long>(missing);
    }
    // k reaches gaps.size() only if the coefficients did not run out first; samples beyond the
    // last coefficient get no weight.
    if (k == gaps.size() && k < c.size() && k < values.size())
      take(k); // the newest record, which no gap follows
  }

  // Left-out weights would pull the result towards zero: with a total of 0.8, a constant 48000 nT
  // would read 38400, so the rest are scaled by 1.25. A single sample likewise ends up with weight
  // 1.
  if (!SumsToOne(total)) {
    const double scale = 1.0 / total;
    std::cout << "(Mag) Gaps In Data (" << fillers << ") Summed Normalized Coefficients (NCs) ("
              << total << ") don't add up to one. "
              << "Adjust NCs by " << scale << std::endl;
    for (double &weight : weights)
      weight *= scale;
    const double sum = std::accumulate(weights.begin(), weights.end(), 0.0);
    if (!SumsToOne(sum))
      std::cout << "(Mag) Error: Still doesn't add up to one " << sum << std::endl;
  }

  double result = 0.0;
  for (std::size_t j = 0; j < weights.size(); ++j)
    result += weights[j] * samples[j];
  return result;
}

// Drops from the front, where the oldest records are, and returns how many went; a list of exactly
// maxWindowRecords is left alone.
std::size_t TrimWindow(std::list<MagnetometerData> &window) {
  std::size_t dropped = 0;
  for (; window.size() > maxWindowRecords; ++dropped)
    window.pop_front();
  return dropped;
}

} // namespace Magnetometer
} // namespace Brinewright
