/*
 * Turns displacement series into wave spectra, directions and sea-state figures. The spectral
 * routines cut the series into overlapping segments, weight each with a window, transform it with
 * realft (which rests on four1), and average the power or cross products over the segments before
 * optional correction and smoothing. The directional bins can then go to CalcNDBCDirSpec for
 * conversion or to CalcDatawellWaveParamFreqDomain for the peak and wave height. Separate routines
 * work on samples directly, for zero crossings, mean and deviation, and gaps. Results go out
 * through the caller's arrays and vectors, while problems are logged.
 */
#include "DatawellScullerAnalysis.h"

#include <cmath>
#include <sstream>
#include <utility>

namespace Brinewright {
namespace Nereon {

using TarvoFramework::Logger;

namespace {

// The transforms need a power of two of at least 4 (realft works on quarters).
bool IsTransformLength(int N) {
  // N & (N - 1) clears the lowest set bit, leaving 0 just for a power of two: 8 & 7 is 0, but 6 &
  // 5 is 4. The first test keeps out 0 and negative values.
  return N >= 4 && (N & (N - 1)) == 0;
}

// Adds one segment's cross product of channels x and y at every bin to acc.
// Bins 0 and N/2 hold single real values; the others re/im pairs, doubled.
void AddCoProducts(const double *x, const double *y, int h, double *acc) {
  acc[0] += x[0] * y[0];
  for (int k = 1; k < h; ++k) {
    // The real part of x times the conjugate of y; with x and y the same channel it is that
    // channel's power.
    const double p = x[2 * k + 1] * y[2 * k + 1] + x[2 * k] * y[2 * k];
    acc[k] += p + p;
  }
  acc[h] += x[1] * y[1];
}

// Adds the imaginary part of x times the conjugate of y, so swapping the channels flips the sign.
// Bins 0 and h are real in both channels and have no such part; their cells stay as they were.
void AddQuadProducts(const double *x, const double *y, int h, double *acc) {
  for (int k = 1; k < h; ++k) {
    const double p = x[2 * k + 1] * y[2 * k] - x[2 * k] * y[2 * k + 1];
    acc[k] += p + p;
  }
}

} // namespace

// The logger is held by reference and must outlive this object.
DatawellScullerAnalysis::DatawellScullerAnalysis(Logger &logger) : logger(logger) {}

void DatawellScullerAnalysis::Log(Logger::LogType type, const std::string &text) const {
  logger.Write(type, text.c_str());
}

// In-place complex FFT for nn a power of two. It does not scale: a pass with isign 1 followed by
// one with -1 returns the input times nn.
void DatawellScullerAnalysis::four1(double *data, unsigned long nn, int isign) {
  const unsigned long n = nn << 1;
  unsigned long j = 1;
  // Puts the pairs in bit-reversed order. Swapping only when j > i exchanges each couple once
  // instead of undoing it later; with nn = 4 just the second and third values change places.
  for (unsigned long i = 1; i < n; i += 2) {
    if (j > i) {
      std::swap(data[j], data[i]);
      std::swap(data[j + 1], data[i + 1]);
    }
    unsigned long m = nn;
    while (m >= 2 && j > m) {
      j -= m;
      m >>= 1;
    }
    j += m;
  }
  // Each pass joins neighbouring transforms into ones twice as long. mmax counts doubles, not
  // complex values, hence the start at 2.
  unsigned long mmax = 2;
  while (n > mmax) {
    const unsigned long istep = mmax << 1;
    // The literal, not the nearest double to 2 pi: results are kept to the bit.
    const double theta = (6.28318530717959 / mmax) * isign;
    double wtemp = std::sin(0.5 * theta);
    // Equals cos(theta) - 1. Stepping the rotation by this small difference loses less precision
    // than multiplying by the cosine itself.
    const double wpr = (-2.0 * wtemp) * wtemp;
    const double wpi = std::sin(theta);
    double wr = 1.0;
    double wi = 0.0;
    for (unsigned long m = 1; m < mmax; m += 2) {
      for (unsigned long i = m; i <= n; i += istep) {
        const unsigned long k = i + mmax;
        const double tempr = wr * data[k] - wi * data[k + 1];
        const double tempi = wr * data[k + 1] + wi * data[k];
        // The upper half is written first because it needs data[i] before the sum overwrites it.
        data[k] = data[i] - tempr;
        data[k + 1] = data[i + 1] - tempi;
        data[i] += tempr;
        data[i + 1] += tempi;
      }
      // wi needs the old wr, which the next line replaces.
      wtemp = wr;
      wr = (wr * wpr - wi * wpi) + wr;
      wi = (wi * wpr + wtemp * wpi) + wi;
    }
    mmax = istep;
  }
}

// Treats the n reals as n/2 complex values, transforms them at half the length and then separates
// the two interleaved halves; isign -1 runs these steps backwards. Going forward and back returns
// the input times n/2.
void DatawellScullerAnalysis::realft(double *data, unsigned long n, int isign) const {
  double theta = pi / static_cast<double>(n >> 1);
  const double c1 = 0.5;
  double c2;
  if (isign == 1) {
    c2 = -0.5;
    four1(data, n >> 1, 1);
  } else {
    c2 = 0.5;
    theta = -theta;
  }
  double wtemp = std::sin(0.5 * theta);
  const double wpr = (-2.0 * wtemp) * wtemp;
  const double wpi = std::sin(theta);
  double wr = 1.0 + wpr;
  double wi = wpi;
  // Handles each bin together with its mirror: with n = 16 and i = 2 the indices are 3, 4 and 15,
  // 16, which are bins 1 and 7. The middle bin is its own mirror and needs no change, so the loop
  // stops before it.
  for (unsigned long i = 2; i <= (n >> 2); ++i) {
    const unsigned long i1 = i + i - 1;
    const unsigned long i2 = 1 + i1;
    const unsigned long i3 = n + 3 - i2;
    const unsigned long i4 = 1 + i3;
    const double h1r = c1 * (data[i1] + data[i3]);
    const double h1i = c1 * (data[i2] - data[i4]);
    const double h2r = -c2 * (data[i2] + data[i4]);
    const double h2i = c2 * (data[i1] - data[i3]);
    data[i1] = (h1r + wr * h2r) - wi * h2i;
    data[i2] = (h1i + wr * h2i) + wi * h2r;
    data[i3] = (h1r - wr * h2r) + wi * h2i;
    data[i4] = (-h1i + wr * h2i) + wi * h2r;
    wtemp = wr;
    wr = (wr * wpr - wi * wpi) + wr;
    wi = (wi * wpr + wtemp * wpi) + wi;
  }
  // Both new values need the old data[1]. Their sum and difference are the zero and the highest
  // frequency, both real, so they share the first pair.
  const double first = data[1];
  if (isign == 1) {
    data[1] = first + data[2];
    data[2] = first - data[2];
  } else {
    data[1] = c1 * (first + data[2]);
    data[2] = c1 * (first - data[2]);
    four1(data, n >> 1, -1);
  }
}

double DatawellScullerAnalysis::modulussquared(const double *pair) {
  return pair[1] * pair[1] + pair[0] * pair[0];
}

// The Hann weights divide by n, not n - 1, so they form one full period: for n = 8 they are 0 at i
// = 0, 0.5 at i = 2 and 1 at i = 4.
double DatawellScullerAnalysis::window(int type, int i, int n) const {
  if (type == 1)
    return 1.0;
  if (type == 2)
    return (1.0 - std::cos(((pi + pi) * i) / n)) * 0.5;
  Log(Logger::LT_ERROR, "window type should be 1 or 2 \n");
  return 0.0;
}

void DatawellScullerAnalysis::fourier_to_spectrum(int n, double *f, double fs, double sumw2) {
  // This divisor makes the result a density: the sum of the bins times fs / n is the
  // window-weighted mean square of the samples.
  const double norm = fs * sumw2;
  f[0] = (f[0] * f[0]) / norm;
  // Must be read before the loop, whose first step stores bin 1 over f[1].
  const double nyquist = (f[1] * f[1]) / norm;
  // Reading runs ahead of writing, so the conversion works in place.
  for (int i = 1; i < n / 2; ++i) {
    const double m = modulussquared(f + 2 * i);
    f[i] = (m + m) / norm;
  }
  f[n / 2] = nyquist;
  for (int i = n / 2 + 1; i < n; ++i)
    f[i] = 0.0;
}

// Inner weights are 1/4, 1/2, 1/4 and the end weights 3/4, 1/4, which keeps the total apart from
// rounding: 0, 4, 0 becomes 1, 2, 1.
void DatawellScullerAnalysis::smooth_spectrum(int n, double *s) {
  // Each new value waits until its old one has served its right neighbour.
  double previous = s[0];
  double pending = 0.25 * s[1] + 0.75 * s[0];
  for (int i = 1; i < n - 1; ++i) {
    const double current = s[i];
    const double next = (0.5 * current + 0.25 * previous) + 0.25 * s[i + 1];
    s[i - 1] = pending;
    pending = next;
    previous = current;
  }
  const double last = 0.75 * s[n - 1] + 0.25 * previous;
  s[n - 2] = pending;
  s[n - 1] = last;
}

// The sum of squares lets the spectra divide out the power the window removes; it is N for the
// rectangular window and 3N/8 for Hann.
double DatawellScullerAnalysis::Weights(int windowType, int N, double *w) const {
  double sumw2 = 0.0;
  for (int i = 0; i < N; ++i) {
    w[i] = window(windowType, i, N);
    sumw2 += w[i] * w[i];
  }
  return sumw2;
}

// Averages M segments that start N - overlap samples apart. No bounds are checked here: x must
// hold (M - 1) * (N - overlap) + N samples, so 512 for N = 256, overlap = 128 and M = 3, and S
// must hold N/2 + 1 values. A refused length leaves S untouched.
void DatawellScullerAnalysis::CalcDatawellSpec(const double *x, double *S, double fs, int N, int M,
                                               int overlap, int windowType, int smooth,
                                               int correction) const {
  if (N > maxSamples) {
    std::ostringstream text;
    text << "ERROR: CalcDatawellSpec nsamples " << N << " > "
         << "nmax " << maxSamples;
    Log(Logger::LT_ERROR, text.str());
    return;
  }
  if (!IsTransformLength(N)) {
    Log(Logger::LT_ERROR, "ERROR: CalcDatawellSpec nsamples " + std::to_string(N) +
                              " is not a power of two of at least 4");
    return;
  }
  const int h = N / 2;
  for (int k = 0; k <= h; ++k)
    S[k] = 0.0;
  std::vector<double> w(maxSamples), b(maxSamples);
  const double sumw2 = Weights(windowType, N, w.data());
  for (int s = 0; s < M; ++s) {
    const double *segment = x + static_cast<long>(s) * (N - overlap);
    for (int i = 0; i < N; ++i)
      b[i] = segment[i] * w[i];
    // realft counts from 1, so the pointer is moved back by one to make its data[1] the first
    // sample.
    realft(b.data() - 1, N, 1);
    fourier_to_spectrum(N, b.data(), fs, sumw2);
    for (int k = 0; k <= h; ++k)
      S[k] += b[k];
  }
  if (M > 1)
    for (int k = 0; k <= h; ++k)
      S[k] = S[k] / M;
  // Divides by 4 sin²(pi k / N), the squared gain of a difference between neighbouring samples.
  // That gain is 0 at bin 0, which is therefore cleared instead of divided.
  if (correction == 1) {
    S[0] = 0.0;
    for (int k = 1; k <= h; ++k) {
      const double q = std::sin((k * pi) / N);
      S[k] = S[k] / ((4.0 * q) * q);
    }
  }
  if (smooth == 1)
    smooth_spectrum(h + 1, S);
}

// Zero counts as positive.
double DatawellScullerAnalysis::sign(double x) {
  return x < 0 ? -1.0 : 1.0;
}

// Gives the sample deviation, with n - 1 in the divisor, so n must be at least 2. For 1, 2, 3 the
// sums are 6 and 14, the mean is 2 and the deviation sqrt((14 - 12) / 2) = 1.
void DatawellScullerAnalysis::CalcAvStddev(const double *x, int n, double *mean, double *stddev) {
  double sum = 0.0;
  double sumsq = 0.0;
  for (int i = 0; i < n; ++i) {
    sum += x[i];
    sumsq += x[i] * x[i];
  }
  *mean = sum / n;
  *stddev = std::sqrt((sumsq - (sum * sum) / n) / (n - 1.0));
}

// Removes the mean, takes hs as four standard deviations, and cuts the series into waves at its
// upward zero crossings to find the largest height hm and the mean period tz.
void DatawellScullerAnalysis::CalcDatawellWaveParamTimeDomain(std::vector<double> &z, int n,
                                                              double fs, double *hs, double *hm,
                                                              double *tz) const {
  double sum = 0.0;
  for (int i = 0; i < n; ++i)
    sum += z.at(i);
  const double mean = sum / n;
  for (int i = 0; i < n; ++i)
    z.at(i) = z.at(i) - mean;

  double sumsq = n > 0 ? z.at(0) * z.at(0) : 0.0;
  for (int i = 1; i < n; ++i)
    sumsq += z.at(i) * z.at(i);
  *hm = 0.0;

  int crossings = 0;
  int first = 0;
  int last = 0;
  double maximum = -100.0;
  double minimum = 100.0;
  for (int i = 1; i < n; ++i) {
    // The range is updated before the crossing test, so the sample that completes a crossing still
    // belongs to the wave it ends.
    const double value = z.at(i);
    if (value < minimum)
      minimum = value;
    if (value > maximum)
      maximum = value;
    // A sample of exactly 0 counts as having crossed, so -1, 0, 0, 1 gives one crossing, not two.
    if (z.at(i - 1) < 0 && value >= 0) {
      if (crossings == 0)
        first = i;
      ++crossings;
      if (maximum - minimum > *hm)
        *hm = maximum - minimum;
      last = i;
      maximum = -100.0;
      minimum = 100.0;
    }
  }
  *hs = 4.0 * std::sqrt(sumsq / (n - 1));
  // Two crossings enclose one period. With fs = 2 and crossings at 3, 13 and 23, tz is 0.5 * 20 /
  // 2 = 5.
  if (crossings > 1) {
    *tz = ((1.0 / fs) * (last - first)) / (crossings - 1);
  } else {
    *tz = 0.0;
    Log(Logger::LT_WARNING, "WARNING CalcDatawellWaveParamTimeDomain: notz <= 1");
  }
  // Has to come last, since the sums and the crossing test above need the demeaned first sample.
  if (n > 0)
    z.at(0) = mean;

  std::ostringstream text;
  text << "CalcDatawellWaveParamTimeDomain: hs = " << *hs << ", hm = " << *hm << ", tz = " << *tz;
  Log(Logger::LT_DEBUG, text.str());
}

// A nonzero flag marks a missing sample. Flags 0, 0, 1, 1, 0, 1 with gapLengthMax 1 give the
// histogram 3, 1, 0, 1 and a longest stretch of 2 starting at 0. The final gap adds to the missing
// samples but is not closed by a good one, so it is not counted as a gap.
void DatawellScullerAnalysis::DatawellGapAnalysis(const short *flags, int n, int gapLengthMax,
                                                  int *histogram, int *longestLength,
                                                  int *longestStart) const {
  if (gapLengthMax < 1)
    Log(Logger::LT_ERROR, "ERROR: DatawellGapAnalysis gaplengthmax must be >= 1\n");
  *longestLength = 0;
  *longestStart = 0;
  // Below 0 the histogram has fewer than the three cells every gap needs.
  if (gapLengthMax < 0)
    return;
  for (int i = 0; i <= gapLengthMax + 2; ++i)
    histogram[i] = 0;

  int stretch = 0;
  int stretchStart = 0;
  int gap = 0;
  const auto closeStretch = [&] {
    // The strict comparison keeps the earliest of equally long stretches.
    if (stretch > *longestLength) {
      *longestLength = stretch;
      *longestStart = stretchStart;
    }
  };
  for (int i = 0; i < n; ++i) {
    if (flags[i] != 0) {
      ++histogram[0];
      closeStretch();
      stretch = 0;
      ++gap;
      continue;
    }
    if (gap > 0) {
      int length = gap;
      if (length > gapLengthMax) {
        Log(Logger::LT_DEBUG, std::to_string(length));
        length = gapLengthMax + 1;
      }
      ++histogram[1];
      ++histogram[length + 1];
      gap = 0;
    }
    if (stretch == 0)
      stretchStart = i;
    ++stretch;
    // No missing sample follows the last one to close a stretch that reaches the end.
    if (i == n - 1)
      closeStretch();
  }
}

// Builds the averaged auto and cross spectra of the three channels, then derives direction,
// spread, ellipticity and second-order moments for each bin. Results are appended, so vectors
// reused between calls keep their earlier bins in front; a refused length appends nothing.
void DatawellScullerAnalysis::CalcDatawellDirSpec(
    const std::vector<double> &east, const std::vector<double> &north,
    const std::vector<double> &vertical, double fs, int N, int M, int overlap, int windowType,
    int smooth, int correction, std::vector<double> &psd, std::vector<double> &dir,
    std::vector<double> &spread, std::vector<double> &ell, std::vector<double> &mom2r,
    std::vector<double> &mom2i) const {
  if (N > maxSamples) {
    Log(Logger::LT_ERROR, "ERROR CalcDirSpec " + std::to_string(N) + " too large\n");
    return;
  }
  if (!IsTransformLength(N)) {
    Log(Logger::LT_ERROR,
        "ERROR CalcDirSpec " + std::to_string(N) + " is not a power of two of at least 4\n");
    return;
  }
  const int h = N / 2;
  // S0-S2 auto spectra of E, N, Z; S3-S5 co-spectra EN, EZ, NZ; S6-S8
  // quadrature spectra EN, EZ, NZ.
  std::vector<std::vector<double>> S(9, std::vector<double>(maxBins, 0.0));
  std::vector<double> w(maxSamples), e(maxSamples), n(maxSamples), z(maxSamples);
  const double sumw2 = Weights(windowType, N, w.data());

  for (int s = 0; s < M; ++s) {
    const long o = static_cast<long>(s) * (N - overlap);
    for (int i = 0; i < N; ++i) {
      e[i] = east.at(o + i) * w[i];
      n[i] = north.at(o + i) * w[i];
      z[i] = vertical.at(o + i) * w[i];
    }
    realft(e.data() - 1, N, 1);
    realft(n.data() - 1, N, 1);
    realft(z.data() - 1, N, 1);
    AddCoProducts(e.data(), e.data(), h, S[0].data());
    AddCoProducts(n.data(), n.data(), h, S[1].data());
    AddCoProducts(z.data(), z.data(), h, S[2].data());
    AddCoProducts(e.data(), n.data(), h, S[3].data());
    AddCoProducts(e.data(), z.data(), h, S[4].data());
    AddCoProducts(n.data(), z.data(), h, S[5].data());
    AddQuadProducts(e.data(), n.data(), h, S[6].data());
    AddQuadProducts(e.data(), z.data(), h, S[7].data());
    AddQuadProducts(n.data(), z.data(), h, S[8].data());
  }
  if (M > 1)
    for (auto &acc : S)
      for (int k = 0; k <= h; ++k)
        acc[k] = acc[k] / M;
  if (correction == 1) {
    for (auto &acc : S)
      acc[0] = 0.0;
    for (int k = 1; k <= h; ++k) {
      const double q = std::sin(((k * pi) + (k * pi)) / N);
      for (int a = 0; a < 3; ++a)
        S[a][k] = S[a][k] / ((4.0 * q) * q);
      for (int a = 3; a < 9; ++a)
        S[a][k] = 0.0;
    }
  }
  if (smooth == 1)
    for (auto &acc : S)
      smooth_spectrum(h + 1, acc.data());

  const double degrees = 180.0 / pi;
  for (int k = 0; k <= h; ++k) {
    const double horizontal = S[0][k] + S[1][k];
    // Only the density needs the window and sampling scale; in the ratios below it cancels.
    psd.push_back(S[2][k] / (sumw2 * fs));
    const double den = std::sqrt(horizontal * S[2][k]);
    const double y = S[7][k] / den;
    const double x = S[8][k] / den;
    // atan2 gives -pi to pi, so adding pi brings the direction to 0 to 360 degrees: y = 0 with x =
    // 1 gives 180, y = 1 with x = 0 gives 270.
    const double theta = std::atan2(y, x) + pi;
    const double r1 = std::sqrt(x * x + y * y);
    dir.push_back(degrees * theta);
    // r1 = 1 means one single direction and a spread of 0; r1 = 0 gives sqrt(2) radians, about 81
    // degrees.
    spread.push_back(degrees * std::sqrt((1 - r1) + (1 - r1)));
    ell.push_back(std::sqrt(S[2][k] / horizontal));
    // Turns the pair A, B by twice the mean direction. The turn keeps its length, so mom2r² +
    // mom2i² equals A² + B², from which CalcNDBCDirSpec takes r2.
    const double sn = std::sin(-2.0 * theta);
    const double cs = std::cos(-2.0 * theta);
    const double A = (S[3][k] + S[3][k]) / horizontal;
    const double B = (S[0][k] - S[1][k]) / horizontal;
    mom2r.push_back(A * sn + B * cs);
    mom2i.push_back(A * cs - B * sn);
  }
}

// Converts the bins of CalcDatawellDirSpec and appends N/2 + 1 values to each output. r1 undoes
// the spread formula there: sigma = sqrt(2(1 - r1)) gives back r1 = 1 - sigma² / 2.
void DatawellScullerAnalysis::CalcNDBCDirSpec(
    int N, const std::vector<double> &dir, const std::vector<double> &spread,
    const std::vector<double> &mom2r, const std::vector<double> &mom2i, std::vector<double> &r1,
    std::vector<double> &alpha1, std::vector<double> &r2, std::vector<double> &alpha2) const {
  for (int k = 0; k <= N / 2; ++k) {
    const double sigma = (spread.at(k) * pi) / 180.0;
    r1.push_back(1.0 - (sigma * sigma) * 0.5);
    alpha1.push_back(dir.at(k));
    r2.push_back(std::sqrt(mom2r.at(k) * mom2r.at(k) + mom2i.at(k) * mom2i.at(k)));
    // Halving the second-order angle moves alpha2 at most 90 degrees from dir, and the sum is not
    // folded back into 0 to 360.
    alpha2.push_back(dir.at(k) + ((180.0 / pi) * 0.5) * std::atan2(mom2i.at(k), -mom2r.at(k)));
  }
}

void DatawellScullerAnalysis::CalcDatawellWaveParamFreqDomain(
    const std::vector<double> &psd, const std::vector<double> &dir,
    const std::vector<double> &spread, const std::vector<double> &ell,
    const std::vector<double> &mom2r, int count, double fs, double *hm0, double *tp,
    double *peakPsd, double *dirp, double *spreadp, double *ellp,
    std::vector<double> &mom2rp) const {
  // count includes both end bins, so N/2 + 1 of them give a spacing of fs / N: fs = 2 and count =
  // 129 give 1/128, and a peak at bin 16 then has tp = 8.
  const double df = (fs * 0.5) / (count - 1);
  *hm0 = *tp = *peakPsd = *dirp = *spreadp = *ellp = 0.0;
  double sum = 0.0;
  double largest = 0.0;
  double mom2rAtPeak = 0.0;
  // The lowest bins carry the sensor's drift, not waves.
  for (int i = 5; i < count; ++i) {
    sum += psd.at(i);
    // Of equal peaks the lowest frequency wins. If no bin exceeds 0, the peak outputs keep their
    // zeros.
    if (psd.at(i) > largest) {
      largest = psd.at(i);
      *tp = 1.0 / (i * df);
      *dirp = dir.at(i);
      *spreadp = spread.at(i);
      *ellp = ell.at(i);
      mom2rAtPeak = mom2r.at(i);
    }
  }
  *hm0 = 4.0 * std::sqrt(sum * df);
  *peakPsd = largest;
  // Appends one value per call, 0 when there was no peak, so the entries stay in step with the
  // calls.
  mom2rp.push_back(mom2rAtPeak);
}

} // namespace Nereon
} // namespace Brinewright
