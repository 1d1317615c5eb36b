/*
 * Computes sea state from sampled motion by averaging spectra over overlapping segments. Each
 * input is copied, cleaned and detrended, then every segment is transformed and integrated to
 * displacement in the frequency domain, so that heave and horizontal motion can be compared
 * whatever sensor they came from. The summed auto- and cross-spectra are then turned, bin by bin,
 * into energy, direction and moments, and these into the overall height and periods. Calls share
 * only the count of live arrays and the lock around FFTW's planner.
 */
#include "SwellfixLib/UnifiedWaveProcessing.h"

#include <fftw3.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <mutex>
#include <new>
#include <vector>

namespace {

const double standardGravity = 9.80665; // m/s^2 per g
const double earthRadius = 6371000.0;   // m, mean radius
const double pi = 3.14159265358979323846;

// Atomic, so the count stays exact when threads create and destroy arrays at the same time.
std::atomic<int> liveArrays{0};
// FFTW's planner is not thread-safe; computations of overlapping periods share it.
std::mutex plannerMutex;

typedef std::vector<double> Series;
typedef std::vector<std::complex<double>> Spectrum;

// The struct and its size array belong to the array in either case; owns decides only about the
// data.
emxArray_real_T *NewArray(double *data, int rows, int columns, bool owns) {
  emxArray_real_T *array = new emxArray_real_T;
  array->size = new int[2]{rows, columns};
  array->numDimensions = 2;
  array->allocatedSize = rows * columns;
  array->data = data;
  array->canFreeData = owns;
  ++liveArrays;
  return array;
}

// A null array counts as empty, so callers need no check of their own.
int Count(const emxArray_real_T *array) {
  return array ? array->size[0] * array->size[1] : 0;
}

Series Copy(const emxArray_real_T *array) {
  const int n = Count(array);
  return n > 0 ? Series(array->data, array->data + n) : Series();
}

double Mean(const Series &x) {
  double sum = 0;
  for (double v : x)
    sum += v;
  return x.empty() ? 0 : sum / x.size();
}

// Replaces values further than limit standard deviations from the mean by the mean, in
// the caller's array as well, so the caller sees what was computed from.
void Despike(emxArray_real_T *array, Series &x, double limit) {
  // A limit of 0 or less switches the replacement off.
  if (x.empty() || limit <= 0)
    return;
  const double mean = Mean(x);
  double variance = 0;
  for (double v : x)
    variance += (v - mean) * (v - mean);
  // Mean and bound are fixed before the first replacement, so the result does not depend on the
  // order of the samples.
  const double bound = limit * std::sqrt(variance / x.size());
  for (std::size_t i = 0; i < x.size(); ++i)
    if (std::fabs(x[i] - mean) > bound)
      array->data[i] = x[i] = mean;
}

// Removes the least-squares line, so drift and offsets (gravity, position) do not leak
// into the lowest bins.
void Detrend(Series &x) {
  const std::size_t n = x.size();
  // A single sample would make sxx zero and the slope a division by zero.
  if (n < 2)
    return;
  // The sample index serves as time, and its mean is the middle: 2 for five samples.
  const double tMean = (n - 1) / 2.0;
  const double xMean = Mean(x);
  double sxy = 0, sxx = 0;
  for (std::size_t i = 0; i < n; ++i) {
    sxy += (i - tMean) * (x[i] - xMean);
    sxx += (i - tMean) * (i - tMean);
  }
  const double slope = sxy / sxx;
  for (std::size_t i = 0; i < n; ++i)
    x[i] -= xMean + slope * (i - tMean);
}

// One windowed segment's transform, bins 0..length/2.
class SegmentTransform {
public:
  explicit SegmentTransform(int length) : length(length), window(length) {
    input = fftw_alloc_real(length);
    output = fftw_alloc_complex(length / 2 + 1);
    {
      // Only the planner needs the lock. The input buffer is filled later, for each segment, so
      // planning before that loses nothing.
      std::lock_guard<std::mutex> guard(plannerMutex);
      plan = fftw_plan_dft_r2c_1d(length, input, output, FFTW_ESTIMATE);
    }
    for (int i = 0; i < length; ++i) {
      // Dividing by length, not length - 1, makes the window periodic: copies shifted by half a
      // segment add up to 1, so half overlapping segments weigh the inner samples evenly. The
      // summed squares, about 192 for 512 samples, are needed later to undo the window's loss of
      // energy.
      window[i] = 0.5 - 0.5 * std::cos(2 * pi * i / length);
      windowPower += window[i] * window[i];
    }
  }
  ~SegmentTransform() {
    {
      // Destroying a plan touches the planner's shared state as well.
      std::lock_guard<std::mutex> guard(plannerMutex);
      fftw_destroy_plan(plan);
    }
    fftw_free(input);
    fftw_free(output);
  }
  // A copy would free the same buffers and plan a second time.
  SegmentTransform(const SegmentTransform &) = delete;
  SegmentTransform &operator=(const SegmentTransform &) = delete;

  // The caller must make sure that start + length does not pass the end of x; nothing is checked
  // here.
  Spectrum Transform(const Series &x, std::size_t start) {
    for (int i = 0; i < length; ++i)
      input[i] = x[start + i] * window[i];
    // Runs without the lock, as FFTW allows for execution, because plan and buffers belong to this
    // object alone. One object must therefore not be used by two threads at once.
    fftw_execute(plan);
    Spectrum bins(length / 2 + 1);
    for (int j = 0; j <= length / 2; ++j)
      bins[j] = std::complex<double>(output[j][0], output[j][1]);
    return bins;
  }
  double WindowPower() const { return windowPower; }

private:
  const int length;
  std::vector<double> window;
  double windowPower = 0;
  double *input;
  fftw_complex *output;
  fftw_plan plan;
};

enum class Kind { Displacement, Velocity, Acceleration };

// The displacement spectrum of a series of the given kind: integration as division by
// (i omega) per order; the zero-frequency bin carries nothing.
Spectrum ToDisplacement(Spectrum bins, Kind kind, double fs, int length) {
  // Omega is zero in this bin, so it cannot be divided and the loop starts at 1.
  bins[0] = 0;
  for (std::size_t j = 1; j < bins.size(); ++j) {
    // At 4 Hz and 512 samples, bin 16 is 0.125 Hz and omega 0.785 rad/s, so an acceleration of 1 g
    // becomes 9.80665 / 0.617 = 15.9 m with its sign reversed. The complex division keeps the
    // phase, which the direction depends on.
    const std::complex<double> iOmega(0, 2 * pi * j * fs / length);
    if (kind == Kind::Velocity)
      bins[j] /= iOmega;
    else if (kind == Kind::Acceleration)
      bins[j] *= standardGravity / (iOmega * iOmega);
  }
  return bins;
}

// One axis of motion, with the kind that decides how often its spectrum is integrated.
struct Channel {
  Series samples;
  Kind kind = Kind::Displacement;
  bool Present() const { return !samples.empty(); }
};

// Positions in degrees as north and east displacements in metres from the first fix.
void PositionsToMetres(const Series &latitude, const Series &longitude, Channel &north,
                       Channel &east) {
  // Latitudes and longitudes are used in pairs, so the longer series is cut to the shorter.
  const std::size_t n = std::min(latitude.size(), longitude.size());
  if (n == 0)
    return;
  const double scale = pi / 180 * earthRadius;
  // A degree of longitude shrinks with latitude: about 111 km at the equator, half of that at 60
  // degrees. The first fix's cosine serves the whole series.
  const double cosLatitude = std::cos(latitude[0] * pi / 180);
  for (std::size_t i = 0; i < n; ++i) {
    north.samples.push_back((latitude[i] - latitude[0]) * scale);
    east.samples.push_back((longitude[i] - longitude[0]) * scale * cosLatitude);
  }
}

// Auto- and cross-spectra of heave (z), east (x) and north (y) displacement, summed over
// the segments.
struct CrossSpectra {
  // Sized one above the number of result bins, so that index j is the transform's own bin; slot 0
  // stays zero.
  explicit CrossSpectra(std::size_t bins)
      : zz(bins), xx(bins), yy(bins), xy(bins), zxQuad(bins), zyQuad(bins) {}
  Series zz, xx, yy, xy, zxQuad, zyQuad;
};

// Null arrays and indexes past the end are skipped, so result arrays may be absent or shorter than
// the energy array.
void SetOutput(emxArray_real_T *array, std::size_t index, double value) {
  if (array && index < static_cast<std::size_t>(array->allocatedSize))
    array->data[index] = value;
}

double Degrees(double radians) {
  return radians * 180 / pi;
}

} // namespace

extern "C" {

emxArray_real_T *emxCreate_real_T(int rows, int columns) {
  // An array without elements still gets one double of storage, while its extents stay as asked.
  const int count = std::max(rows * columns, 0);
  return NewArray(new double[count > 0 ? count : 1](), rows, columns, true);
}

emxArray_real_T *emxCreateWrapper_real_T(double *data, int rows, int columns) {
  return NewArray(data, rows, columns, false);
}

void emxDestroyArray_real_T(emxArray_real_T *array) {
  if (!array)
    return;
  if (array->canFreeData)
    delete[] array->data;
  delete[] array->size;
  delete array;
  --liveArrays;
}

int emxLiveArrayCount(void) {
  return liveArrays.load();
}

void UnifiedWaveProcessing(const emxArray_real_T *latitude, const emxArray_real_T *longitude,
                           emxArray_real_T *eastVelocity, emxArray_real_T *northVelocity,
                           emxArray_real_T *verticalAcceleration, const emxArray_real_T *pitch,
                           const emxArray_real_T *roll, double fs, double lfnr, double nStdDev,
                           double RC, double *Hs, double *Ta, double *Tp, double *Dp,
                           emxArray_real_T *energy, emxArray_real_T *frequency,
                           emxArray_real_T *direction, emxArray_real_T *spread, emxArray_real_T *a1,
                           emxArray_real_T *b1, emxArray_real_T *a2, emxArray_real_T *b2,
                           emxArray_real_T *check) {
  *Hs = *Ta = *Tp = *Dp = 0;
  // A null energy array gives zero bins, which ends the call at the length check below.
  const int bins = energy ? energy->allocatedSize : 0;
  const int length = 2 * bins;

  Channel z, x, y;
  z.samples = Copy(verticalAcceleration);
  z.kind = Kind::Acceleration;
  // Must come before the tilt correction, since it writes its mean into the caller's series, which
  // holds uncorrected values.
  Despike(verticalAcceleration, z.samples, nStdDev);
  const Series pitchAngles = Copy(pitch), rollAngles = Copy(roll);
  // The cosines project the sensor's axis onto the vertical. Angles that do not match the
  // acceleration sample for sample are ignored.
  if (pitchAngles.size() == z.samples.size() && rollAngles.size() == z.samples.size())
    for (std::size_t i = 0; i < z.samples.size(); ++i)
      z.samples[i] *= std::cos(pitchAngles[i]) * std::cos(rollAngles[i]);

  x.samples = Copy(eastVelocity);
  y.samples = Copy(northVelocity);
  if (x.samples.size() == y.samples.size() && x.Present()) {
    x.kind = y.kind = Kind::Velocity;
    Despike(eastVelocity, x.samples, nStdDev);
    Despike(northVelocity, y.samples, nStdDev);
  } else {
    // Unequal velocity series may have left samples here, and the positions are appended to these
    // vectors.
    x.samples.clear();
    y.samples.clear();
    PositionsToMetres(Copy(latitude), Copy(longitude), y, x);
  }

  const std::size_t n = z.Present() ? z.samples.size() : x.samples.size();
  // The test for bins comes first, so length is at least 2 when it is cast, and having no samples
  // at all also ends here. The horizontal series may be longer than the heave, but not shorter, as
  // both are read at the same offsets.
  if (bins < 1 || fs <= 0 || n < static_cast<std::size_t>(length) ||
      (x.Present() && x.samples.size() < n))
    return; // too little to compute from: zero results
  for (Channel *channel : {&z, &x, &y})
    if (channel->Present())
      Detrend(channel->samples);

  SegmentTransform transform(length);
  CrossSpectra sums(bins + 1);
  int segments = 0;
  // 7200 samples in segments of 512 give 27 segments starting 256 apart; the last 32 samples are
  // not used.
  for (std::size_t start = 0; start + length <= n; start += length / 2, ++segments) {
    Spectrum Z, X, Y;
    if (z.Present())
      Z = ToDisplacement(transform.Transform(z.samples, start), z.kind, fs, length);
    if (x.Present()) {
      X = ToDisplacement(transform.Transform(x.samples, start), x.kind, fs, length);
      Y = ToDisplacement(transform.Transform(y.samples, start), y.kind, fs, length);
    }
    for (int j = 1; j <= bins; ++j) {
      if (z.Present())
        sums.zz[j] += std::norm(Z[j]);
      if (x.Present()) {
        sums.xx[j] += std::norm(X[j]);
        sums.yy[j] += std::norm(Y[j]);
        sums.xy[j] += (X[j] * std::conj(Y[j])).real();
      }
      if (z.Present() && x.Present()) {
        // In a travelling wave, heave and forward displacement are a quarter period apart, so
        // their relation lies in the imaginary part. It is positive when the wave moves towards
        // positive x, that is east.
        sums.zxQuad[j] += (Z[j] * std::conj(X[j])).imag();
        sums.zyQuad[j] += (Z[j] * std::conj(Y[j])).imag();
      }
    }
  }

  // One-sided density: twice the periodogram, per hertz, over the window's power.
  const double df = fs / length;
  const double scale = 2.0 / (fs * transform.WindowPower() * segments);
  const double lowestFrequency = RC > 0 ? 1.0 / RC : 0.0;
  double m0 = 0, m1 = 0, peakDensity = -1, peakDirection = 0;
  int peak = 0;
  for (int j = 1; j <= bins; ++j) {
    const double f = j * df;
    const double horizontal = sums.xx[j] + sums.yy[j];
    // Deep-water orbits are circles: without a heave sensor the horizontal energy stands
    // for the vertical.
    const double vertical = z.Present() ? sums.zz[j] : horizontal;
    // At 4 Hz and 512 samples, bins are 0.0078 Hz apart. An RC of 20 s then keeps bins from 7
    // (0.055 Hz) up, and an lfnr of 2 alone would keep them from 3. Bins left out get zero energy,
    // but their direction and moments are still written.
    const bool inBand = j > lfnr && f >= lowestFrequency;
    const double density = inBand ? vertical * scale : 0.0;

    double m1a = 0, m1b = 0, m2a = 0, m2b = 0;
    if (horizontal > 0) {
      m2a = (sums.xx[j] - sums.yy[j]) / horizontal;
      m2b = 2 * sums.xy[j] / horizontal;
    }
    double towards; // mathematical angle the waves travel to, radians
    if (z.Present() && x.Present() && vertical > 0 && horizontal > 0) {
      // This scaling keeps the length of (m1a, m1b) within 1, apart from rounding.
      const double norm = std::sqrt(vertical * horizontal);
      m1a = sums.zxQuad[j] / norm;
      m1b = sums.zyQuad[j] / norm;
      towards = std::atan2(m1b, m1a);
    } else {
      towards = 0.5 * std::atan2(m2b, m2a); // the principal axis, ambiguous by 180 degrees
    }
    // Turns an angle counted anticlockwise from east into a compass bearing of origin: towards
    // east, 0, becomes 270, from the west. Adding 720 keeps the argument of fmod positive.
    const double from = std::fmod(270.0 - Degrees(towards) + 720.0, 360.0);
    // Rounding could push this just above 1 and make the root in the spread undefined. Without
    // heave it is 0, and the spread is then a constant 81 degrees.
    const double r1 = std::min(1.0, std::sqrt(m1a * m1a + m1b * m1b));

    const std::size_t i = j - 1;
    SetOutput(energy, i, density);
    SetOutput(frequency, i, f);
    SetOutput(direction, i, from);
    SetOutput(spread, i, Degrees(std::sqrt(2 * (1 - r1))));
    SetOutput(a1, i, m1a);
    SetOutput(b1, i, m1b);
    SetOutput(a2, i, m2a);
    SetOutput(b2, i, m2b);
    SetOutput(check, i, vertical > 0 ? horizontal / vertical : 0.0);

    m0 += density * df;
    m1 += f * density * df;
    // Strictly greater, so the lowest of equally strong bins stays the peak.
    if (density > peakDensity) {
      peakDensity = density;
      peak = j;
      peakDirection = from;
    }
  }
  // The results keep the zeros set at the start. Past this point m0 is positive, and so is m1,
  // which the mean period divides by.
  if (m0 <= 0 || peak == 0)
    return;
  *Hs = 4 * std::sqrt(m0);
  *Ta = m0 / m1;
  *Tp = 1.0 / (peak * df);
  *Dp = peakDirection;
}

} // extern "C"
