#pragma once

#include "TarvoFramework/logging/Logger.h"

#include <vector>

namespace Brinewright {
namespace Swellfix {

// One call of the outside wave library, with its arrays made and released around it.
class SwellfixAnalysis {
public:
  explicit SwellfixAnalysis(TarvoFramework::Logger &logger) : logger(logger) {}

  // Bins the library returns per result array.
  static constexpr int resultBins = 256;

  // The seven inputs (latitude, longitude, east and north velocity, vertical acceleration,
  // pitch, roll; an empty one is an absent input; positions 3 to 5 may be changed by the
  // library), the four parameters, and the results: four numbers and nine spectra, to
  // which the bins are appended.
  void CalcSwellfixData(std::vector<double> &latitude, std::vector<double> &longitude,
                        std::vector<double> &north, std::vector<double> &east,
                        std::vector<double> &zAcceleration, std::vector<double> &pitch,
                        std::vector<double> &roll, double fs, double lfnr, double nStdDev,
                        double RC, double &Hs, double &Ta, double &Tp, double &Dp,
                        std::vector<double> &energy, std::vector<double> &frequency,
                        std::vector<double> &direction, std::vector<double> &spread,
                        std::vector<double> &a1, std::vector<double> &b1, std::vector<double> &a2,
                        std::vector<double> &b2, std::vector<double> &check);

private:
  TarvoFramework::Logger &logger;
};

} // namespace Swellfix
} // namespace Brinewright
