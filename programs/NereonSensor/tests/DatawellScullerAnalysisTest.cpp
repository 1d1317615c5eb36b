/*
 * Checks the wave analysis against signals whose spectra and wave parameters can be worked out by
 * hand. Spectral tests build sampled channels, pass them through RunDirSpec and look at chosen
 * bins; where CalcDatawellSpec runs on the vertical channel as well, both must give the same
 * power. The time-domain, frequency-domain and NDBC steps are tested alone and chained once in the
 * golden test, whose hash covers their outputs. A segment holds N samples taken at fs, so bin k
 * lies at k fs / N and a spectrum has N/2 + 1 bins.
 */
#include "DatawellScullerAnalysis.h"

#include "TarvoTesting/RecordingLogger.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

using Brinewright::Nereon::DatawellScullerAnalysis;
using Brinewright::Testing::RecordingLogger;
using Logger = Brinewright::TarvoFramework::Logger;

namespace {

const double pi = 3.141592653589793;
const double fs = 2.0;

// amplitude x cos at bin k of an N-sample segment.
std::vector<double> Cosine(int N, int k, double amplitude, int count) {
  // The phase is taken over N, not count, so the wave makes k whole turns in every N samples and
  // its power falls into bin k without leaking into others.
  std::vector<double> x(count);
  for (int i = 0; i < count; ++i)
    x[i] = amplitude * std::cos(2 * pi * k * i / N);
  return x;
}

// The vectors start empty and the analysis sizes them, so a test can tell a refused call from a
// spectrum of zeros.
struct DirSpec {
  std::vector<double> psd, dir, spread, ell, mom2r, mom2i;
};

// Each channel must hold at least N * M samples, or the analysis throws.
DirSpec RunDirSpec(DatawellScullerAnalysis &analysis, const std::vector<double> &east,
                   const std::vector<double> &north, const std::vector<double> &vertical, int N,
                   int M, int smooth = 0) {
  DirSpec out;
  analysis.CalcDatawellDirSpec(east, north, vertical, fs, N, M, 0, 1, smooth, 0, out.psd, out.dir,
                               out.spread, out.ell, out.mom2r, out.mom2i);
  return out;
}

// FNV-1a over the bits of the doubles.
std::uint64_t Hash(const std::vector<std::vector<double>> &vectors) {
  std::uint64_t hash = 1469598103934665603ull;
  for (const auto &v : vectors)
    for (double value : v) {
      // The bits are hashed, not the value, so a change in the last place, or 0.0 turning into
      // -0.0, changes the hash.
      std::uint64_t bits;
      std::memcpy(&bits, &value, sizeof bits);
      // The shift takes the lowest byte first whatever the byte order of the machine. Vector
      // lengths do not enter the hash: {1}, {2} gives the same as {1, 2}.
      for (int b = 0; b < 8; ++b) {
        hash ^= (bits >> (8 * b)) & 0xff;
        hash *= 1099511628211ull;
      }
    }
  return hash;
}

class AnalysisTest : public ::testing::Test {
protected:
  // The logger must stay declared above the analysis, which takes it on construction: members are
  // built in the order of their declaration.
  RecordingLogger logger;
  DatawellScullerAnalysis analysis{logger};
};

} // namespace

TEST_F(AnalysisTest, CosineAtOneBinGivesItsPowerThereAndNothingElsewhere) {
  const int N = 256, k = 10;
  const double a = 1.5;
  const std::vector<double> z = Cosine(N, k, a, N);
  // East and north carry a wave at bin 3, so a psd that picked up a horizontal channel would show
  // power there.
  const std::vector<double> other = Cosine(N, 3, 0.5, N);
  const DirSpec out = RunDirSpec(analysis, other, other, z, N, 1);
  std::vector<double> single(N / 2 + 1);
  analysis.CalcDatawellSpec(z.data(), single.data(), fs, N, 1, 0, 1, 0, 0);

  // |H(k)| = aN/2; squared, divided by fs N and doubled for the negative frequencies, this gives
  // 2.25 * 256 / 4 = 144. Times the bin width 1/128 that is 1.125 = a * a / 2, the variance of the
  // cosine.
  const double expected = a * a * N / (2 * fs);
  ASSERT_EQ(out.psd.size(), static_cast<std::size_t>(N / 2 + 1));
  for (int bin = 0; bin <= N / 2; ++bin) {
    const double want = bin == k ? expected : 0.0;
    EXPECT_NEAR(out.psd[bin], want, 1e-9 * expected) << "bin " << bin;
    EXPECT_NEAR(single[bin], want, 1e-9 * expected) << "bin " << bin;
  }
}

TEST_F(AnalysisTest, EndBinsAreNotDoubled) {
  const int N = 64;
  const double c = 0.75, a = 0.5;
  std::vector<double> z(N);
  for (int i = 0; i < N; ++i)
    z[i] = c + a * (i % 2 == 0 ? 1.0 : -1.0);
  const DirSpec out = RunDirSpec(analysis, z, z, z, N, 1);
  std::vector<double> single(N / 2 + 1);
  analysis.CalcDatawellSpec(z.data(), single.data(), fs, N, 1, 0, 1, 0, 0);
  // |H0| = cN and |H(N/2)| = aN, each squared once over fs N.
  for (const std::vector<double> *s :
       {&out.psd, static_cast<const std::vector<double> *>(&single)}) {
    EXPECT_NEAR((*s)[0], c * c * N / fs, 1e-12);
    EXPECT_NEAR((*s)[N / 2], a * a * N / fs, 1e-12);
    EXPECT_NEAR((*s)[N / 4], 0.0, 1e-12);
  }
}

// The second segment is all zeros, so the mean of two segments is exactly half the first one's
// spectrum: 16 becomes 8 at bin 5, and 32 becomes 16 at bin 32. An end bin left out of the
// division by M would keep its 32.
TEST_F(AnalysisTest, TwoSegmentsAverageEveryBinIncludingNyquist) {
  const int N = 64, k = 5;
  std::vector<double> z(2 * N, 0.0);
  for (int i = 0; i < N; ++i)
    z[i] = std::cos(2 * pi * k * i / N) + (i % 2 == 0 ? 1.0 : -1.0);
  const DirSpec one = RunDirSpec(analysis, z, z, z, N, 1);
  const DirSpec two = RunDirSpec(analysis, z, z, z, N, 2);
  std::vector<double> single(N / 2 + 1);
  analysis.CalcDatawellSpec(z.data(), single.data(), fs, N, 2, 0, 1, 0, 0);
  for (int bin : {k, N / 2}) {
    // Without this check two empty spectra would pass the comparisons below.
    EXPECT_GT(one.psd[bin], 1.0) << bin;
    EXPECT_DOUBLE_EQ(two.psd[bin], one.psd[bin] / 2) << bin;
    EXPECT_DOUBLE_EQ(single[bin], one.psd[bin] / 2) << bin;
  }
}

TEST_F(AnalysisTest, TransformMatchesTheDirectSum) {
  const int n = 16;
  std::vector<double> x(n);
  for (int i = 0; i < n; ++i)
    x[i] = std::sin(0.7 * i) + 0.1 * i;
  // realft overwrites its input, so x is kept for the direct sum and for the way back.
  std::vector<double> y = x;
  // realft counts its elements from 1, hence the pointer one before the data. The sum below uses
  // +sin, which fixes the sign of the imaginary parts.
  analysis.realft(y.data() - 1, n, 1);
  for (int k = 0; k <= n / 2; ++k) {
    double re = 0, im = 0;
    for (int j = 0; j < n; ++j) {
      re += x[j] * std::cos(2 * pi * j * k / n);
      im += x[j] * std::sin(2 * pi * j * k / n);
    }
    // The end bins of a real signal have no imaginary part, so their two real values share the
    // first pair: bin 0 in y[0], bin 8 in y[1]. Bin 3 is found in y[6] and y[7].
    const double gotRe = k == 0 ? y[0] : k == n / 2 ? y[1] : y[2 * k];
    EXPECT_NEAR(gotRe, re, 1e-12) << k;
    if (k != 0 && k != n / 2) {
      EXPECT_NEAR(y[2 * k + 1], im, 1e-12) << k;
    }
  }
  // The inverse is not normalized: forward and back multiplies by n / 2, here 8.
  analysis.realft(y.data() - 1, n, -1);
  for (int i = 0; i < n; ++i)
    EXPECT_NEAR(y[i], x[i] * n / 2, 1e-12);
}

// Inner bins weigh 1/4, 1/2, 1/4 and an end bin 3/4 and 1/4, so the sum of 4 is kept in both
// cases. Neighbours count with their old values: with bin 1 already smoothed to 1, the middle
// would come out as 2.25 instead of 2.
TEST_F(AnalysisTest, SmoothingWeighsNeighbours) {
  std::vector<double> five{0, 0, 4, 0, 0};
  DatawellScullerAnalysis::smooth_spectrum(5, five.data());
  EXPECT_EQ(five, (std::vector<double>{0, 1, 2, 1, 0}));
  std::vector<double> two{4, 0};
  DatawellScullerAnalysis::smooth_spectrum(2, two.data());
  EXPECT_EQ(two, (std::vector<double>{3, 1}));
}

// Guards bit-identical results across builds and compilers.
TEST_F(AnalysisTest, GoldenThreeChannelSeaStateIsBitIdentical) {
  const int N = 128, M = 3;
  std::vector<double> east(N * M), north(N * M), vertical(N * M);
  for (int i = 0; i < N * M; ++i) {
    const double t = i / fs;
    vertical[i] = 1.2 * std::sin(2 * pi * t / 9.0) + 0.3 * std::sin(2 * pi * t / 4.3 + 1.0);
    east[i] = 0.8 * std::cos(2 * pi * t / 9.0) + 0.05 * std::sin(0.37 * i);
    north[i] = -0.6 * std::cos(2 * pi * t / 9.0 + 0.2) + 0.04 * std::cos(0.91 * i);
  }
  double hs, hm, tz;
  // This call must stay ahead of the spectra: it takes the mean off vertical in place and leaves
  // the mean in the first value, so the later steps work on the changed samples.
  analysis.CalcDatawellWaveParamTimeDomain(vertical, N * M, fs, &hs, &hm, &tz);
  DirSpec d = RunDirSpec(analysis, east, north, vertical, N, M, 1);
  std::vector<double> r1, alpha1, r2, alpha2, mom2rp;
  analysis.CalcNDBCDirSpec(N, d.dir, d.spread, d.mom2r, d.mom2i, r1, alpha1, r2, alpha2);
  double hm0, tp, peak, dirp, spreadp, ellp;
  analysis.CalcDatawellWaveParamFreqDomain(d.psd, d.dir, d.spread, d.ell, d.mom2r, N / 2 + 1, fs,
                                           &hm0, &tp, &peak, &dirp, &spreadp, &ellp, mom2rp);
  // The order of the values is part of the hash, as are the input formulas above.
  const std::uint64_t hash = Hash({{hs, hm, tz, hm0, tp, peak, dirp, spreadp, ellp},
                                   d.psd,
                                   d.dir,
                                   d.spread,
                                   d.ell,
                                   d.mom2r,
                                   d.mom2i,
                                   r1,
                                   alpha1,
                                   r2,
                                   alpha2,
                                   mom2rp});
  EXPECT_EQ(hash, 0xc43d6f4debcd420dull) << std::hex << hash;
}

TEST_F(AnalysisTest, SineOfKnownHeightAndPeriodGivesItsParameters) {
  // 2 m peak to peak, 10 s period: 20 samples a wave, crossings between samples.
  const double a = 1.0, period = 10.0;
  const int n = 2000;
  std::vector<double> z(n);
  for (int i = 0; i < n; ++i)
    z[i] = a * std::sin(2 * pi * (i + 0.5) / (period * fs));
  double hs, hm, tz;
  analysis.CalcDatawellWaveParamTimeDomain(z, n, fs, &hs, &hm, &tz);
  // The variance divides by n - 1: the squares sum to n/2 = 1000 over 100 whole waves, so hs = 4 *
  // sqrt(1000 / 1999), about 2.829.
  EXPECT_NEAR(hs, 4 * a * std::sqrt(n / 2.0 / (n - 1)), 1e-9);
  EXPECT_NEAR(tz, period, 1e-9);
  // Samples lie at 9, 27, 45, 63, 81 degrees and so on, so the highest one seen is sin(81 degrees)
  // = 0.988, not the crest itself. The height from trough to crest is then 1.975.
  EXPECT_NEAR(hm, 2 * a * std::sin(0.45 * pi), 1e-9);
  EXPECT_NEAR(z[0], 0.0, 1e-12); // the mean, kept in the first value
}

TEST_F(AnalysisTest, TimeDomainWithoutTwoCrossingsWarnsAndGivesNoPeriod) {
  struct Case {
    std::vector<double> z;
    double hm;
  } cases[] = {
      {{3, 2, 1, 0}, 0.0},             // falling, no up-crossing
      {{-1, -2, 2, 1, 0.5, 0.5}, 4.0}, // one crossing closes the first wave
  };
  for (auto &c : cases) {
    // Each case gets its own logger, because the check below expects exactly one warning.
    RecordingLogger log;
    DatawellScullerAnalysis local(log);
    const std::vector<double> original = c.z;
    double mean = 0;
    for (double v : original)
      mean += v;
    mean /= original.size();
    double hs, hm, tz;
    local.CalcDatawellWaveParamTimeDomain(c.z, static_cast<int>(c.z.size()), fs, &hs, &hm, &tz);
    EXPECT_EQ(tz, 0.0);
    EXPECT_NEAR(hm, c.hm, 1e-12);
    EXPECT_GT(hs, 0.0);
    EXPECT_EQ(log.Lines(Logger::LT_WARNING),
              std::vector<std::string>{"WARNING CalcDatawellWaveParamTimeDomain: notz <= 1"});
    // The first value holds the mean and no longer a sample. Only the second case tells the two
    // apart: its mean is 1/6 while its first deviation is -7/6; in the first case both are 1.5.
    EXPECT_DOUBLE_EQ(c.z[0], mean);
    EXPECT_DOUBLE_EQ(c.z[1], original[1] - mean);
  }
}

// Bins 0 to 4 count neither for the peak nor for hm0. In the first case the 100 at bin 3 is passed
// over, the peak at bin 5 gives tp = 1 / (5 * 0.125) = 1.6, and hm0 = 4 * sqrt(3 * 0.125).
TEST_F(AnalysisTest, FrequencyDomainPeakSearch) {
  const int count = 9; // N = 16: df = fs / 16
  const double df = fs / 16;
  std::vector<double> dir(count), spread(count), ell(count), mom2r(count);
  // Every table rises or falls at its own rate, so a value taken from a wrong bin or a wrong table
  // shows.
  for (int i = 0; i < count; ++i) {
    dir[i] = 10.0 * i;
    spread[i] = 1.0 * i;
    ell[i] = 0.1 * i;
    mom2r[i] = -0.01 * i;
  }
  struct Case {
    const char *name;
    std::vector<double> psd;
    int peakBin; // 0: no peak
  } cases[] = {
      {"bins 0-4 skipped", {0, 0, 0, 100, 0, 2, 1, 0, 0}, 5},
      {"tie takes the lower bin", {0, 0, 0, 0, 0, 1, 3, 3, 1}, 6},
      {"no positive value", {9, 9, 9, 9, 9, 0, 0, 0, 0}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // No expected result is negative, so an output the call fails to write is noticed.
    double hm0 = -1, tp = -1, peak = -1, dirp = -1, spreadp = -1, ellp = -1;
    std::vector<double> mom2rp;
    analysis.CalcDatawellWaveParamFreqDomain(c.psd, dir, spread, ell, mom2r, count, fs, &hm0, &tp,
                                             &peak, &dirp, &spreadp, &ellp, mom2rp);
    double sum = 0;
    for (int i = 5; i < count; ++i)
      sum += c.psd[i];
    EXPECT_DOUBLE_EQ(hm0, 4 * std::sqrt(sum * df));
    // Without a peak k is 0: period and peak are 0, and the directional values are those of bin 0.
    const int k = c.peakBin;
    EXPECT_DOUBLE_EQ(tp, k ? 1 / (k * df) : 0.0);
    EXPECT_EQ(peak, k ? c.psd[k] : 0.0);
    EXPECT_EQ(dirp, dir[k]);
    EXPECT_EQ(spreadp, spread[k]);
    EXPECT_EQ(ellp, ell[k]);
    EXPECT_EQ(mom2rp, std::vector<double>{mom2r[k]});
  }
}

// Zeros are the gaps: they run over indices 1-2 and 5, so the longest is 2 and starts at 1. Runs
// of ones would have given a start of 3.
TEST_F(AnalysisTest, GapHistogram) {
  const short flags[] = {1, 0, 0, 1, 1, 0};
  int histogram[4] = {-1, -1, -1, -1};
  int longest = -1, start = -1;
  analysis.DatawellGapAnalysis(flags, 6, 1, histogram, &longest, &start);
  EXPECT_EQ(std::vector<int>(histogram, histogram + 4), (std::vector<int>{3, 2, 1, 1}));
  EXPECT_EQ(longest, 2);
  EXPECT_EQ(start, 1);
  EXPECT_EQ(logger.Lines(Logger::LT_DEBUG), std::vector<std::string>{"2"});
}

TEST_F(AnalysisTest, DirectionAndSpreadFromQuadratureSpectra) {
  // Vertical a cosine, east and north the same wave a quarter turn later:
  // both quadrature spectra positive, direction in the third quadrant.
  const int N = 64, k = 6;
  // The amplitudes 0.6 and 0.8 give 0.36 + 0.64 = 1, so the horizontal motion carries as much
  // power as the vertical.
  std::vector<double> z(N), e(N), n(N);
  for (int i = 0; i < N; ++i) {
    const double phase = 2 * pi * k * i / N;
    z[i] = std::cos(phase);
    e[i] = 0.6 * std::sin(phase);
    n[i] = 0.8 * std::sin(phase);
  }
  const DirSpec out = RunDirSpec(analysis, e, n, z, N, 1);
  EXPECT_GT(out.dir[k], 180.0);
  EXPECT_LT(out.dir[k], 270.0);
  // The angle is atan2(east, north), thus clockwise from north, plus half a turn: 36.87 + 180 =
  // 216.87 degrees.
  EXPECT_NEAR(out.dir[k], 180.0 + std::atan2(0.6, 0.8) * 180 / pi, 1e-9);
  EXPECT_NEAR(out.spread[k], 0.0, 1e-5); // a single wave: R1 = 1
  std::vector<double> r1, alpha1, r2, alpha2;
  analysis.CalcNDBCDirSpec(N, out.dir, out.spread, out.mom2r, out.mom2i, r1, alpha1, r2, alpha2);
  // alpha1 is the direction unchanged, hence the exact comparison, while r1 is computed back from
  // the spread.
  EXPECT_EQ(alpha1[k], out.dir[k]);
  EXPECT_NEAR(r1[k], 1.0, 1e-9);
}

TEST_F(AnalysisTest, NdbcSecondAngleIsNotFolded) {
  std::vector<double> r1, alpha1, r2, alpha2;
  // A size of 0 gives 0/2 + 1 = 1 bin, matching the vectors of one value. The second angle stays
  // at 440 and is not brought back to 80, so whoever needs a compass angle has to fold it.
  analysis.CalcNDBCDirSpec(0, {350.0}, {0.0}, {1.0}, {0.0}, r1, alpha1, r2, alpha2);
  EXPECT_DOUBLE_EQ(alpha2[0], 440.0);
  EXPECT_DOUBLE_EQ(r2[0], 1.0);
}

// One sample above the limit of 4096 is logged as an error and not thrown. The six vectors stay
// empty, and the caller's buffer keeps its -1.0 values.
TEST_F(AnalysisTest, OversizedSegmentLeavesOutputsEmpty) {
  const int N = 4097;
  const std::vector<double> x(2 * N, 1.0);
  const DirSpec out = RunDirSpec(analysis, x, x, x, N, 2);
  for (const auto *v : {&out.psd, &out.dir, &out.spread, &out.ell, &out.mom2r, &out.mom2i})
    EXPECT_TRUE(v->empty());
  std::vector<double> single(N / 2 + 1, -1.0);
  analysis.CalcDatawellSpec(x.data(), single.data(), fs, N, 2, 0, 1, 0, 0);
  EXPECT_EQ(single, std::vector<double>(N / 2 + 1, -1.0));
  EXPECT_EQ(logger.Lines(Logger::LT_ERROR),
            (std::vector<std::string>{"ERROR CalcDirSpec 4097 too large\n",
                                      "ERROR: CalcDatawellSpec nsamples 4097 > nmax 4096"}));
}

// Two segments of 64 need 128 samples and only 100 are there. The vectors know their length, which
// the bare pointer given to CalcDatawellSpec does not: there the caller has to see to it.
TEST_F(AnalysisTest, ShortVectorRaisesOutOfRange) {
  const std::vector<double> x(100, 1.0);
  DirSpec out;
  EXPECT_THROW(analysis.CalcDatawellDirSpec(x, x, x, fs, 64, 2, 0, 1, 0, 0, out.psd, out.dir,
                                            out.spread, out.ell, out.mom2r, out.mom2i),
               std::out_of_range);
}
