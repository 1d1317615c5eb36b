/*
 * Checks how the sample buffer splits incoming samples into series at timing gaps and hands out
 * whole segments for the spectra. Helpers fill a buffer with samples at 2 Hz whose vertical value
 * is their running index, so the indices read back from a returned list show exactly which samples
 * were chosen and in what order. The recording logger supplies the warnings and notes that the
 * tests compare.
 */
#include "NereonSampleBuffer.h"

#include "TarvoTesting/RecordingLogger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using Brinewright::Nereon::NereonSample;
using Brinewright::Nereon::NereonSampleBuffer;
using Brinewright::Testing::RecordingLogger;
using Logger = Brinewright::TarvoFramework::Logger;

namespace {

// A sample t seconds after 12:00 on 1 June 2026; its vertical value is its index.
NereonSampleBuffer::SamplePtr SampleAt(double t, int index) {
  // The time is split into minute and second with the fraction kept: t = 67.5 gives minute 1 and
  // second 7.5. The hour is fixed, so t must stay from 0 to below 3600.
  auto sample = std::make_shared<NereonSample>();
  const double whole = std::floor(t);
  sample->SetYear(26);
  sample->SetMonth(6);
  sample->SetDay(1);
  sample->SetHour(12);
  sample->SetMin(static_cast<int>(whole) / 60);
  sample->SetSecond(static_cast<float>(static_cast<int>(whole) % 60 + (t - whole)));
  sample->SetVertical(static_cast<float>(index));
  return sample;
}

// Series of the given lengths at 2 Hz, a minute apart.
void Fill(NereonSampleBuffer &buffer, const std::vector<int> &lengths) {
  // The index runs on across series: lengths 100 and 64 give 0 to 99 and then 100 to 163.
  int index = 0;
  double t = 0;
  for (int length : lengths) {
    for (int i = 0; i < length; ++i, ++index, t += 0.5)
      buffer.IncomingSample(SampleAt(t, index));
    // t already stands half a second past the last sample, so the next series begins 60.5 seconds
    // after it.
    t += 60;
  }
}

std::vector<int> Indices(const NereonSampleBuffer::SampleList &list) {
  std::vector<int> result;
  for (const auto &sample : list)
    result.push_back(static_cast<int>(sample->vertical));
  return result;
}

// Both ends are included, so Range(8, 39) has 32 values.
std::vector<int> Range(int from, int to) {
  std::vector<int> result;
  for (int i = from; i <= to; ++i)
    result.push_back(i);
  return result;
}

// The whole line has to match, including a line end that is part of the logged text.
bool Logged(const RecordingLogger &logger, Logger::LogType type, const std::string &text) {
  const auto lines = logger.Lines(type);
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

} // namespace

TEST(NereonSampleBuffer, TimingStepsSplitSeries) {
  struct Case {
    double step;
    int gaps;
    const char *warning; // null: none
  } cases[] = {
      {0.5, 0, nullptr},
      {0.51, 1, "Bad timing. This sample is 0.51 seconds after the previous one."},
      {-2.0, 0, nullptr},
  };
  // The regular half-second step is no gap, 0.51 seconds already is one, and a step back in time
  // neither counts nor warns.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.step);
    RecordingLogger logger;
    NereonSampleBuffer buffer(logger);
    buffer.IncomingSample(SampleAt(10, 0));
    buffer.IncomingSample(SampleAt(10 + c.step, 1));
    EXPECT_EQ(buffer.GetNumSampleGaps(), c.gaps);
    const auto warnings = logger.Lines(Logger::LT_WARNING);
    EXPECT_EQ(warnings,
              c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{});
  }
}

TEST(NereonSampleBuffer, CountsWholeSegmentsInEverySeries) {
  RecordingLogger logger;
  NereonSampleBuffer buffer(logger);
  Fill(buffer, {600, 300});
  // 600 samples hold two whole segments of 256 and 300 hold one, which makes 3. The remainders of
  // 88 and 44 do not count.
  EXPECT_EQ(buffer.CountConsecutiveSpectraAvailable(256), 3);
  EXPECT_TRUE(Logged(logger, Logger::LT_INFO, "Gap 1 at 600\n"));
}

TEST(NereonSampleBuffer, TakesTheNewestSegmentsOfTheLongestLengthThatFits) {
  struct Case {
    const char *name;
    std::vector<int> series;
    int numSpectra, samplesPerSpectrum;
    int spectraOut, samplesOut;
    std::vector<int> indices;
  } cases[] = {
      {"halved once",
       {300},
       4,
       256,
       2,
       128,
       [] {
         // The newest segment comes first, while the samples inside a segment stay in time order.
         // Two segments of 128 use 256 of the 300 samples, so the oldest 44 are left out.
         auto v = Range(172, 299);
         auto older = Range(44, 171);
         v.insert(v.end(), older.begin(), older.end());
         return v;
       }()},
      {"down to 32", {40}, 4, 256, 1, 32, Range(8, 39)},
      {"too short a length", {300}, 4, 16, 0, 0, {}},
      {"only the newest wanted", {100, 64}, 1, 32, 1, 32, Range(132, 163)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    RecordingLogger logger;
    NereonSampleBuffer buffer(logger);
    Fill(buffer, c.series);
    // Starting at -1 shows that the zeros of the refused length were really written by GetSamples
    // and were not just left over.
    int spectra = -1, samples = -1;
    const auto list = buffer.GetSamples(c.numSpectra, c.samplesPerSpectrum, &spectra, &samples);
    EXPECT_EQ(spectra, c.spectraOut);
    EXPECT_EQ(samples, c.samplesOut);
    EXPECT_EQ(Indices(list), c.indices);
    EXPECT_TRUE(logger.Lines(Logger::LT_ERROR).empty());
  }
}

TEST(NereonSampleBuffer, SegmentAtTheSeriesStartIsDeliveredWithItsNote) {
  RecordingLogger logger;
  NereonSampleBuffer buffer(logger);
  Fill(buffer, {64});
  int spectra = 0, samples = 0;
  const auto list = buffer.GetSamples(2, 32, &spectra, &samples);
  // 64 samples give segments 32 to 63 and 0 to 31, newest first, so the list begins with 32 and
  // ends with 31.
  EXPECT_EQ(Indices(list).front(), 32);
  EXPECT_EQ(Indices(list).back(), 31);
  const auto info = logger.Lines(Logger::LT_INFO);
  const auto note = std::find(info.begin(), info.end(), "WOULD HAVE FAILED!!!");
  ASSERT_NE(note, info.end());
  EXPECT_EQ(*(note + 1), "at =  0");
}

TEST(NereonSampleBuffer, EmptyBufferGivesNothingAndNoGaps) {
  RecordingLogger logger;
  NereonSampleBuffer buffer(logger);
  // With an empty buffer the two outputs are not touched, so the 7s must survive. A caller has to
  // set them beforehand or look at the list first.
  int spectra = 7, samples = 7;
  EXPECT_TRUE(buffer.GetSamples(4, 256, &spectra, &samples).empty());
  EXPECT_EQ(spectra, 7);
  EXPECT_EQ(samples, 7);
  // -1 stands for no samples at all and 0 for samples without a gap. Clearing the buffer brings
  // back -1.
  EXPECT_EQ(buffer.GetNumSampleGaps(), -1);
  buffer.IncomingSample(SampleAt(0, 0));
  EXPECT_EQ(buffer.GetNumSampleGaps(), 0);
  buffer.ClearAll();
  EXPECT_EQ(buffer.GetNumSampleGaps(), -1);
  EXPECT_TRUE(Logged(logger, Logger::LT_INFO, "Clearing sample buffer"));
}
