#pragma once

#include "TarvoFramework/logging/Logger.h"

#include <vector>

namespace Brinewright {
namespace Nereon {

// The wave analysis of the motion sensor: directional spectra in the Datawell
// and NDBC conventions and the bulk sea-state parameters, from vertical, north
// and east displacement series.
//
// Results must be the same to the last bit on every build, so every product
// and sum is rounded on its own: this code is compiled without floating-point
// contraction, and the order of operations below is part of the result.
//
// Segment lengths are powers of two of at most 4096 samples. A longer (or
// otherwise unusable) segment length is logged and leaves the outputs empty.
// Vector arguments are read with bounds checks: a vector shorter than the
// samples or bins asked for raises std::out_of_range.
class DatawellScullerAnalysis {
public:
  // The largest segment length; the working arrays are this long.
  static constexpr int maxSamples = 4096;
  static constexpr int maxBins = maxSamples / 2 + 1;

  explicit DatawellScullerAnalysis(TarvoFramework::Logger &logger);

  // Unit-offset transforms: data[1] is the first value. four1 takes nn complex
  // values (re, im pairs); realft takes n real values and packs the positive
  // frequencies in place (data[1] = H0, data[2] = H(n/2), then re/im pairs).
  static void four1(double *data, unsigned long nn, int isign);
  void realft(double *data, unsigned long n, int isign) const;

  static double modulussquared(const double *pair);
  // 1 rectangular, 2 Hann; any other type is logged and weighs 0.
  double window(int type, int i, int n) const;
  // Turns a zero-based packed transform of n values into a one-sided spectrum
  // of n/2 + 1 values; the rest of f becomes 0.
  static void fourier_to_spectrum(int n, double *f, double fs, double sumw2);
  // Three-point weighted mean over n >= 2 values, in place.
  static void smooth_spectrum(int n, double *s);

  void CalcDatawellSpec(const double *x, double *S, double fs, int N, int M, int overlap,
                        int windowType, int smooth, int correction) const;
  static double sign(double x);
  static void CalcAvStddev(const double *x, int n, double *mean, double *stddev);
  // Leaves z demeaned, except that z[0] then holds the mean.
  void CalcDatawellWaveParamTimeDomain(std::vector<double> &z, int n, double fs, double *hs,
                                       double *hm, double *tz) const;
  // histogram holds gapLengthMax + 3 cells: missing samples, closed gaps,
  // gaps of length 1 .. gapLengthMax, longer gaps.
  void DatawellGapAnalysis(const short *flags, int n, int gapLengthMax, int *histogram,
                           int *longestLength, int *longestStart) const;
  // Appends N/2 + 1 bins to each output.
  void CalcDatawellDirSpec(const std::vector<double> &east, const std::vector<double> &north,
                           const std::vector<double> &vertical, double fs, int N, int M,
                           int overlap, int windowType, int smooth, int correction,
                           std::vector<double> &psd, std::vector<double> &dir,
                           std::vector<double> &spread, std::vector<double> &ell,
                           std::vector<double> &mom2r, std::vector<double> &mom2i) const;
  void CalcNDBCDirSpec(int N, const std::vector<double> &dir, const std::vector<double> &spread,
                       const std::vector<double> &mom2r, const std::vector<double> &mom2i,
                       std::vector<double> &r1, std::vector<double> &alpha1,
                       std::vector<double> &r2, std::vector<double> &alpha2) const;
  // Bins 0 to 4 take part neither in Hm0 nor in the peak search.
  void
  CalcDatawellWaveParamFreqDomain(const std::vector<double> &psd, const std::vector<double> &dir,
                                  const std::vector<double> &spread, const std::vector<double> &ell,
                                  const std::vector<double> &mom2r, int count, double fs,
                                  double *hm0, double *tp, double *peakPsd, double *dirp,
                                  double *spreadp, double *ellp, std::vector<double> &mom2rp) const;

private:
  void Log(TarvoFramework::Logger::LogType type, const std::string &text) const;
  // Window weights of one segment into w; returns their sum of squares.
  double Weights(int windowType, int N, double *w) const;

  TarvoFramework::Logger &logger;
  const double pi = 3.141592653589793;
};

} // namespace Nereon
} // namespace Brinewright
