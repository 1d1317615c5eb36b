/*
 * Feeds synthetic waves with known answers into the sea state calculation and checks the height,
 * periods, spectrum sizes and direction that come out. A test queues samples with AddSamples, sets
 * the number and length of the segments with SetSpectrumStats, and then calls CalcSeaState, which
 * takes its input from the queues and leaves the results for the getters. The recording logger
 * shows what the calculation reported on the way.
 */
#include "NereonMOTMessage.h"

#include "TarvoTesting/RecordingLogger.h"

#include <gtest/gtest.h>

#include <cmath>

using Brinewright::Nereon::NereonControllerSettings;
using Brinewright::Nereon::NereonMOTMessage;
using Brinewright::Nereon::NereonSample;
using Brinewright::Nereon::NereonSampleBuffer;
using Brinewright::Testing::RecordingLogger;
using Logger = Brinewright::TarvoFramework::Logger;

namespace {

const double piRadians = 3.141592653589793;

NereonSampleBuffer::SampleList Samples(int count, double (*vertical)(int)) {
  NereonSampleBuffer::SampleList list;
  for (int i = 0; i < count; ++i) {
    auto sample = std::make_shared<NereonSample>();
    sample->SetVertical(static_cast<float>(vertical(i)));
    // North and west stay constant, so the only oscillation in these samples is the vertical one.
    sample->SetNorth(0.1f);
    sample->SetWest(0.25f);
    list.push_back(sample);
  }
  return list;
}

class MOTMessageTest : public ::testing::Test {
protected:
  RecordingLogger logger;
  NereonControllerSettings settings;
  // Built from the two members above, which must stay declared first because members are
  // initialised in declaration order.
  NereonMOTMessage message{logger, settings};
};

} // namespace

// The half-sample offset keeps every value off zero: i + 0.5 is never a multiple of 16, so each
// change of sign falls between two samples.
TEST_F(MOTMessageTest, SineOfKnownHeightAndPeriodGivesTheSeaState) {
  // 1 m amplitude, 16 s period at 2 Hz: 32 samples a wave, bin 8 of 256.
  message.AddSamples(
      Samples(2048 + 10, [](int i) { return std::sin(2 * piRadians * (i + 0.5) / 32); }));
  // 8 segments of 256 use 2048 of the 2058 queued samples, which leaves the 10 checked below. Each
  // segment holds 8 whole waves.
  message.SetSpectrumStats(8, 256);
  message.IncrementLFCounter();
  message.IncrementHFCounter();
  message.IncrementHFCounter();
  ASSERT_EQ(message.CalcSeaState(), 0);

  EXPECT_NEAR(message.GetHS(), 4 * std::sqrt(0.5), 1e-3); // 4 x the standard deviation
  EXPECT_NEAR(message.GetTZ(), 16.0, 1e-9);
  // Bin 8 lies at 8 * 2 Hz / 256 = 0.0625 Hz, which is a period of 16 s.
  EXPECT_NEAR(message.GetTP(), 16.0, 1e-9);
  // A real series of 256 samples has 256 / 2 + 1 = 129 frequency bins, counting both zero and the
  // highest frequency.
  EXPECT_EQ(message.GetPowerSpectralDensity().size(), 129u);
  EXPECT_EQ(message.GetAlpha2().size(), 129u);
  EXPECT_EQ(message.GetMessageQueueSize(), 10); // the newest values stay queued
  EXPECT_EQ(logger.Lines(Logger::LT_INFO),
            (std::vector<std::string>{"1 LF samples total since the last report",
                                      "2 HF samples total since the last report"}));
  // CalcSeaState reports both counters and then starts them again from zero.
  EXPECT_EQ(message.GetHFCounter(), 0);
  EXPECT_EQ(message.GetLFCounter(), 0);
}

TEST_F(MOTMessageTest, TooFewSamplesWarnsEmptiesAndKeepsTheLastResults) {
  message.AddSamples(Samples(2048, [](int i) { return std::sin(2 * piRadians * (i + 0.5) / 32); }));
  message.SetSpectrumStats(8, 256);
  ASSERT_EQ(message.CalcSeaState(), 0);
  const double hs = message.GetHS();

  // The first calculation used up all its 2048 samples, so the queues hold just these 511, one
  // short of 2 * 256 = 512.
  message.AddSamples(Samples(511, [](int i) { return i * 0.01; }));
  message.SetSpectrumStats(2, 256);
  EXPECT_EQ(message.CalcSeaState(), -1);
  EXPECT_EQ(message.GetMessageQueueSize(), 0);
  EXPECT_EQ(message.GetHS(), hs);
  EXPECT_EQ(logger.Lines(Logger::LT_WARNING),
            (std::vector<std::string>{"Not enough samples. Need: 512 samples",
                                      "vertQ only has 511 samples", "northQ only has 511 samples",
                                      "eastQ only has 511 samples"}));
}

TEST_F(MOTMessageTest, EastIsTheNegatedWest) {
  // East carries the wave a quarter turn off the vertical; north nothing.
  NereonSampleBuffer::SampleList list;
  for (int i = 0; i < 64; ++i) {
    auto sample = std::make_shared<NereonSample>();
    // Four whole waves in 64 samples put the energy in bin 4, the bin whose direction is read at
    // the end.
    const double phase = 2 * piRadians * 4 * i / 64;
    sample->SetVertical(static_cast<float>(std::cos(phase)));
    sample->SetNorth(0.0f);
    sample->SetWest(static_cast<float>(0.25 * std::sin(phase)));
    list.push_back(sample);
  }
  message.AddSamples(list);
  message.SetSpectrumStats(1, 64);
  ASSERT_EQ(message.CalcSeaState(), 0);
  // West +0.25 sin queued as east -0.25 sin gives a negative quadrature
  // spectrum with the vertical: 90 degrees (unnegated it would be 270).
  EXPECT_NEAR(message.GetDirection()[4], 90.0, 1e-3);
}
