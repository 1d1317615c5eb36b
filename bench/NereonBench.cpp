// The wave-sensor program analyses one sea-state period (8 segments of 256
// samples on three channels) each reporting interval on a small ARM board.
// The hand-written transform is set beside FFTW on the same length to judge
// what it costs.
#include "DatawellScullerAnalysis.h"

#include "TarvoFramework/logging/DummyLogger.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <vector>

using Brinewright::Nereon::DatawellScullerAnalysis;

namespace {

// At fs = 2 samples a second a segment lasts 128 s, so its spectrum has 256 / 2 + 1 = 129 bins,
// 1/128 Hz apart, from 0 to 1 Hz.
const int segmentLength = 256;
const int segments = 8;
const double fs = 2.0;

// The period is in seconds: 9.0 at fs = 2 gives 18 samples a cycle. The small second sine depends
// on the index alone, so the input is the same on every run.
std::vector<double> Series(double period, double amplitude, double phase) {
  std::vector<double> x(segmentLength * segments);
  for (std::size_t i = 0; i < x.size(); ++i)
    x[i] = amplitude * std::sin(2 * 3.141592653589793 * i / (period * fs) + phase) +
           0.05 * std::sin(0.37 * i);
  return x;
}

void BM_SeaStateAnalysis(benchmark::State &state) {
  Brinewright::TarvoFramework::DummyLogger logger;
  const std::vector<double> east = Series(9.0, 0.8, 1.0), north = Series(9.0, 0.6, 1.3);
  const std::vector<double> vertical = Series(9.0, 1.2, 0.0);
  for (auto _ : state) {
    DatawellScullerAnalysis analysis(logger);
    // The time-domain call gets a fresh copy, so nothing it may do to z reaches the next
    // iteration; the copy is part of the measured time.
    std::vector<double> z = vertical;
    double hs, hm, tz, hm0, tp, peak, dirp, spreadp, ellp;
    analysis.CalcDatawellWaveParamTimeDomain(z, static_cast<int>(z.size()), fs, &hs, &hm, &tz);
    std::vector<double> psd, dir, spread, ell, mom2r, mom2i, r1, alpha1, r2, alpha2, mom2rp;
    analysis.CalcDatawellDirSpec(east, north, z, fs, segmentLength, segments, 0, 1, 0, 0, psd, dir,
                                 spread, ell, mom2r, mom2i);
    // Both this call and the next read what CalcDatawellDirSpec filled in, so it has to run first.
    analysis.CalcNDBCDirSpec(segmentLength, dir, spread, mom2r, mom2i, r1, alpha1, r2, alpha2);
    analysis.CalcDatawellWaveParamFreqDomain(psd, dir, spread, ell, mom2r, segmentLength / 2 + 1,
                                             fs, &hm0, &tp, &peak, &dirp, &spreadp, &ellp, mom2rp);
    benchmark::DoNotOptimize(hm0);
  }
}
BENCHMARK(BM_SeaStateAnalysis);

// The 24 real transforms of one period, by hand.
void BM_HandTransforms(benchmark::State &state) {
  Brinewright::TarvoFramework::DummyLogger logger;
  const DatawellScullerAnalysis analysis(logger);
  const std::vector<double> x = Series(9.0, 1.2, 0.0);
  std::vector<double> buffer(segmentLength);
  for (auto _ : state)
    for (int t = 0; t < 3 * segments; ++t) {
      // The transform works in place, so the samples are restored before each one.
      std::copy(x.begin(), x.begin() + segmentLength, buffer.begin());
      // The pointer is shifted back by one: its index 1 is buffer[0] and its index 256 the last
      // sample.
      analysis.realft(buffer.data() - 1, segmentLength, 1);
      benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(BM_HandTransforms);

// The same 24 transforms through FFTW, with a plan made once.
void BM_FftwTransforms(benchmark::State &state) {
  const std::vector<double> x = Series(9.0, 1.2, 0.0);
  double *in = fftw_alloc_real(segmentLength);
  fftw_complex *out = fftw_alloc_complex(segmentLength / 2 + 1);
  // Planning with FFTW_MEASURE overwrites both arrays, so the input is filled only afterwards.
  const fftw_plan plan = fftw_plan_dft_r2c_1d(segmentLength, in, out, FFTW_MEASURE);
  for (auto _ : state)
    for (int t = 0; t < 3 * segments; ++t) {
      // This transform leaves its input intact; the copy keeps the work equal to that of
      // BM_HandTransforms.
      std::copy(x.begin(), x.begin() + segmentLength, in);
      fftw_execute(plan);
      benchmark::DoNotOptimize(out);
    }
  fftw_destroy_plan(plan);
  fftw_free(out);
  fftw_free(in);
}
BENCHMARK(BM_FftwTransforms);

} // namespace
