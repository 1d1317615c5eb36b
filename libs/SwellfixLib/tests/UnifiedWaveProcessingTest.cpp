/*
 * Checks the wave computation against artificial swells whose height, period and direction are
 * known in advance. A synthetic sea supplies matching positions, velocities and accelerations, and
 * each test passes on only the series it wants used, so each source of heave is tried by itself.
 * The helpers wrap the inputs, call the computation with 256 bins, hence segments of 512 samples,
 * and release every array.
 */
#include "SwellfixLib/UnifiedWaveProcessing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

const double pi = 3.14159265358979323846;
const double g = 9.80665;

// A swell of one height and period travelling towards a compass direction, as a sensor
// at 4 Hz sees it for half an hour.
struct SyntheticSea {
  SyntheticSea(double height, double period, double fromDegrees, double fs = 4.0,
               int count = 7200) {
    // A height of 2 m gives an amplitude of 0.707 m.
    const double amplitude = height / (2 * std::sqrt(2.0)); // Hs = 4 sqrt(a^2 / 2)
    const double omega = 2 * pi / period;
    const double towards = (fromDegrees + 180) * pi / 180; // compass, clockwise from north
    for (int i = 0; i < count; ++i) {
      const double t = i / fs;
      const double c = std::cos(omega * t), s = std::sin(omega * t);
      // Heave a cos(wt); the particle moves forward on the crest.
      acceleration.push_back(-amplitude * omega * omega * c / g);
      // Horizontal velocity is in phase with heave. Its integral, amplitude times sine, is the
      // displacement used for the positions below.
      east.push_back(amplitude * omega * c * std::sin(towards));
      north.push_back(amplitude * omega * c * std::cos(towards));
      // Metres to degrees, with the same earth radius as the computation. The sine is 0 at the
      // first sample, so the first fix is exactly 59 degrees, the latitude whose cosine scales the
      // longitude.
      latitude.push_back(59.0 + amplitude * s * std::cos(towards) / 6371000.0 * 180 / pi);
      longitude.push_back(10.0 + amplitude * s * std::sin(towards) /
                                     (6371000.0 * std::cos(59.0 * pi / 180)) * 180 / pi);
    }
  }
  std::vector<double> latitude, longitude, east, north, acceleration;
};

struct Results {
  double Hs = 0, Ta = 0, Tp = 0, Dp = 0;
  std::vector<double> energy, frequency, direction;
};

// Copies the elements out and destroys the array, so it must not be used afterwards.
std::vector<double> Take(emxArray_real_T *array) {
  std::vector<double> values(array->data, array->data + array->allocatedSize);
  emxDestroyArray_real_T(array);
  return values;
}

// The array points into the vector, which must outlive it and must not be resized meanwhile.
emxArray_real_T *Wrap(std::vector<double> &values) {
  return emxCreateWrapper_real_T(values.data(), 1, static_cast<int>(values.size()));
}

// The series are taken by value because the computation may overwrite spikes in them, and the
// caller's sea must stay as it was.
Results Compute(std::vector<double> latitude, std::vector<double> longitude,
                std::vector<double> east, std::vector<double> north,
                std::vector<double> acceleration, double fs = 4.0) {
  // Wrapped as 1 x 0 arrays, this stands for absent pitch and roll.
  std::vector<double> none;
  emxArray_real_T *inputs[7] = {Wrap(latitude),     Wrap(longitude), Wrap(east), Wrap(north),
                                Wrap(acceleration), Wrap(none),      Wrap(none)};
  emxArray_real_T *outputs[9];
  for (auto &output : outputs)
    output = emxCreate_real_T(256, 1);
  Results r;
  UnifiedWaveProcessing(inputs[0], inputs[1], inputs[2], inputs[3], inputs[4], inputs[5], inputs[6],
                        fs, 2.0, 5.0, 20.0, &r.Hs, &r.Ta, &r.Tp, &r.Dp, outputs[0], outputs[1],
                        outputs[2], outputs[3], outputs[4], outputs[5], outputs[6], outputs[7],
                        outputs[8]);
  for (auto *input : inputs)
    emxDestroyArray_real_T(input);
  r.energy = Take(outputs[0]);
  r.frequency = Take(outputs[1]);
  r.direction = Take(outputs[2]);
  for (int i = 3; i < 9; ++i)
    emxDestroyArray_real_T(outputs[i]);
  return r;
}

double AngleBetween(double a, double b) {
  // Takes the shorter way round: 359 and 1 differ by 358, which becomes 2.
  const double d = std::fmod(std::fabs(a - b), 360.0);
  return std::min(d, 360.0 - d);
}

} // namespace

TEST(UnifiedWaveProcessingTest, AccelerationGivesTheHeightPeriodAndDirectionOfASwell) {
  SyntheticSea sea(2.0, 8.0, 0.0);
  const Results r = Compute(sea.latitude, sea.longitude, sea.east, sea.north, sea.acceleration);
  EXPECT_NEAR(r.Hs, 2.0, 0.1);
  // 0.125 Hz is exactly bin 16 of the 4/512 Hz grid, so the peak can meet 8 s without a grid
  // error.
  EXPECT_NEAR(r.Tp, 8.0, 0.2);
  EXPECT_NEAR(r.Ta, 8.0, 0.4);
  EXPECT_LT(AngleBetween(r.Dp, 0.0), 5.0) << r.Dp;
  ASSERT_EQ(r.frequency.size(), 256u);
  EXPECT_DOUBLE_EQ(r.frequency[0], 4.0 / 512);
}

TEST(UnifiedWaveProcessingTest, VelocitiesAloneGiveTheHeightOfASwell) {
  SyntheticSea sea(3.0, 10.0, 135.0);
  const Results r = Compute(sea.latitude, sea.longitude, sea.east, sea.north, {});
  EXPECT_NEAR(r.Hs, 3.0, 0.15);
  // The peak period can only fall on a bin: 0.1 Hz lies at 12.8, and bin 13 gives 9.85 s. Dp is
  // not checked, since without heave it is ambiguous by 180 degrees.
  EXPECT_NEAR(r.Tp, 10.0, 0.3);
}

TEST(UnifiedWaveProcessingTest, PositionsAloneGiveTheHeightOfASwellAtOneHertz) {
  SyntheticSea sea(2.5, 12.0, 270.0, 1.0, 1800);
  const Results r = Compute(sea.latitude, sea.longitude, {}, {}, {}, 1.0);
  EXPECT_NEAR(r.Hs, 2.5, 0.125);
  // At 1 Hz the nearest bin is 43, or 11.9 s.
  EXPECT_NEAR(r.Tp, 12.0, 0.8);
}

TEST(UnifiedWaveProcessingTest, TooFewSamplesGiveZeroResults) {
  // One sample short of a single segment of 512.
  SyntheticSea sea(2.0, 8.0, 0.0, 4.0, 511);
  const Results r = Compute(sea.latitude, sea.longitude, sea.east, sea.north, sea.acceleration);
  EXPECT_EQ(r.Hs, 0.0);
  EXPECT_EQ(r.Tp, 0.0);
}

TEST(UnifiedWaveProcessingTest, ASpikeIsReplacedInTheCallersSeries) {
  SyntheticSea sea(2.0, 8.0, 0.0);
  std::vector<double> acceleration = sea.acceleration;
  // The swell itself stays below 0.05 g. The spike raises the standard deviation to about 0.6 g,
  // so the limit of 5 deviations is near 3 g and 50 lies far beyond it.
  acceleration[100] = 50.0;
  std::vector<double> none;
  emxArray_real_T *wrapped = Wrap(acceleration);
  emxArray_real_T *empty = Wrap(none);
  emxArray_real_T *outputs[9];
  for (auto &output : outputs)
    output = emxCreate_real_T(256, 1);
  double Hs, Ta, Tp, Dp;
  // One empty array can stand for all six absent inputs, because nothing is written to an array
  // without elements.
  UnifiedWaveProcessing(empty, empty, empty, empty, wrapped, empty, empty, 4.0, 2, 5, 20, &Hs, &Ta,
                        &Tp, &Dp, outputs[0], outputs[1], outputs[2], outputs[3], outputs[4],
                        outputs[5], outputs[6], outputs[7], outputs[8]);
  EXPECT_LT(std::fabs(acceleration[100]), 1.0);
  // The height shows that the spectrum was computed from the replaced value too.
  EXPECT_NEAR(Hs, 2.0, 0.1);
  for (auto *array : outputs)
    emxDestroyArray_real_T(array);
  emxDestroyArray_real_T(wrapped);
  emxDestroyArray_real_T(empty);
}

TEST(UnifiedWaveProcessingTest, EveryArrayCreatedIsCountedUntilItIsDestroyed) {
  // Compared with the count at the start, not with zero, so arrays alive before the test do not
  // matter.
  const int before = emxLiveArrayCount();
  emxArray_real_T *owned = emxCreate_real_T(256, 1);
  double data[3] = {1, 2, 3};
  emxArray_real_T *wrapper = emxCreateWrapper_real_T(data, 1, 3);
  EXPECT_EQ(emxLiveArrayCount(), before + 2);
  EXPECT_EQ(owned->allocatedSize, 256);
  EXPECT_EQ(owned->data[255], 0.0);
  emxDestroyArray_real_T(wrapper);
  EXPECT_EQ(data[2], 3.0); // the caller's memory stays
  emxDestroyArray_real_T(owned);
  EXPECT_EQ(emxLiveArrayCount(), before);
}
