#include "SwellfixAnalysis.h"

#include "SwellfixLib/UnifiedWaveProcessing.h"

#include <algorithm>
#include <array>
#include <memory>
#include <sstream>

namespace Brinewright {
namespace Swellfix {

namespace {

struct ArrayRelease {
  void operator()(emxArray_real_T *array) const { emxDestroyArray_real_T(array); }
};
// The library gives no owner to its arrays: this one releases them after each call, so a
// program that computes every half hour for months does not grow.
typedef std::unique_ptr<emxArray_real_T, ArrayRelease> Array;

Array Wrap(std::vector<double> &values) {
  return Array(emxCreateWrapper_real_T(values.data(), 1, static_cast<int>(values.size())));
}

} // namespace

void SwellfixAnalysis::CalcSwellfixData(
    std::vector<double> &latitude, std::vector<double> &longitude, std::vector<double> &north,
    std::vector<double> &east, std::vector<double> &zAcceleration, std::vector<double> &pitch,
    std::vector<double> &roll, double fs, double lfnr, double nStdDev, double RC, double &Hs,
    double &Ta, double &Tp, double &Dp, std::vector<double> &energy, std::vector<double> &frequency,
    std::vector<double> &direction, std::vector<double> &spread, std::vector<double> &a1,
    std::vector<double> &b1, std::vector<double> &a2, std::vector<double> &b2,
    std::vector<double> &check) {
  std::array<Array, 9> results;
  for (Array &result : results)
    result.reset(emxCreate_real_T(resultBins, 1));
  std::vector<double> *inputs[7] = {&latitude,      &longitude, &north, &east,
                                    &zAcceleration, &pitch,     &roll};
  static const char *const labels[7] = {"Latitude", "Longitude", "North", "East",
                                        "Zaccel",   "Pitch",     "Roll"};
  std::array<Array, 7> wrapped;
  std::ostringstream summary;
  summary.precision(10);
  summary << "Using inputs: ";
  for (int i = 0; i < 7; ++i) {
    wrapped[i] = Wrap(*inputs[i]);
    summary << (i > 0 ? ", " : "") << (inputs[i]->empty() ? "" : labels[i]);
  }
  summary << ", fs=" << fs << ", LFNR=" << lfnr << ", NstdDev=" << nStdDev << ", RC=" << RC;
  logger.Write(TarvoFramework::Logger::LT_INFO, summary.str().c_str());

  UnifiedWaveProcessing(wrapped[0].get(), wrapped[1].get(), wrapped[2].get(), wrapped[3].get(),
                        wrapped[4].get(), wrapped[5].get(), wrapped[6].get(), fs, lfnr, nStdDev, RC,
                        &Hs, &Ta, &Tp, &Dp, results[0].get(), results[1].get(), results[2].get(),
                        results[3].get(), results[4].get(), results[5].get(), results[6].get(),
                        results[7].get(), results[8].get());

  std::vector<double> *outputs[9] = {&energy, &frequency, &direction, &spread, &a1,
                                     &b1,     &a2,        &b2,        &check};
  const int bins = results[0]->allocatedSize;
  for (int k = 0; k < 9; ++k) {
    // Every result holds at least as many bins as the energy array.
    const int count = std::min(bins, results[k]->allocatedSize);
    outputs[k]->insert(outputs[k]->end(), results[k]->data, results[k]->data + count);
  }
  logger.Write(TarvoFramework::Logger::LT_DEBUG, "SwellfixAnalysis::CalcSwellfixData returning");
}

} // namespace Swellfix
} // namespace Brinewright
