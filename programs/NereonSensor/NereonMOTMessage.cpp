/*
 * Queues motion samples and turns them into sea-state results. AddSamples passes each sample
 * through the record fields, and UpdateMessageQueue appends its displacements to three parallel
 * queues. SetSpectrumStats has to give the spectrum dimensions before CalcSeaState, which takes
 * that many samples from the front of the queues and runs the analysis steps in order, later steps
 * using the vectors of earlier ones. The results stay in the members until the next successful
 * run.
 */
#include "NereonMOTMessage.h"

#include "DatawellScullerAnalysis.h"

#include <algorithm>

namespace Brinewright {
namespace Nereon {

using TarvoFramework::Logger;

// Smoothing is copied here, so a later change of the settings does not reach an existing message.
NereonMOTMessage::NereonMOTMessage(Logger &logger, const NereonControllerSettings &settings)
    : NereonMessage(logger, settings), smoothing(settings.smoothing) {}

// Each setter locks for its own field only. Code that needs a consistent record across several
// fields must hold lock() around them, which works because the mutex is recursive.
void NereonMOTMessage::SetHeader(std::string value) {
  Set(header, std::move(value));
}
void NereonMOTMessage::SetMsgType(std::string value) {
  Set(msgType, std::move(value));
}
void NereonMOTMessage::SetHighlow(std::string value) {
  Set(highlow, std::move(value));
}
void NereonMOTMessage::SetYear(std::int32_t value) {
  Set(year, value);
}
void NereonMOTMessage::SetMonth(std::int32_t value) {
  Set(month, value);
}
void NereonMOTMessage::SetDay(std::int32_t value) {
  Set(day, value);
}
void NereonMOTMessage::SetHour(std::int32_t value) {
  Set(hour, value);
}
void NereonMOTMessage::SetMin(std::int32_t value) {
  Set(min, value);
}
void NereonMOTMessage::SetSecond(float value) {
  Set(second, value);
}
void NereonMOTMessage::SetVertical(float value) {
  Set(vertical, value);
}
void NereonMOTMessage::SetNorth(float value) {
  Set(north, value);
}
void NereonMOTMessage::SetWest(float value) {
  Set(west, value);
}
void NereonMOTMessage::SetFlag(std::int32_t value) {
  Set(flag, value);
}

// Resets the record and also the spectrum dimensions, so SetSpectrumStats must run again before
// the next computation. Queues, counters and results are left as they are.
void NereonMOTMessage::Clear() {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  header.clear();
  msgType.clear();
  highlow.clear();
  year = month = day = hour = min = flag = 0;
  second = vertical = north = west = 0.0f;
  samplesPerSpectrum = numSpectra = 0;
}

// Afterwards the record holds the last sample of the list; an empty list changes nothing.
void NereonMOTMessage::AddSamples(const NereonSampleBuffer::SampleList &list) {
  for (const auto &sample : list) {
    SetHeader(sample->header);
    SetMsgType(sample->msgType);
    SetHighlow(sample->highlow);
    SetYear(sample->year);
    SetMonth(sample->month);
    SetDay(sample->day);
    SetHour(sample->hour);
    SetMin(sample->min);
    SetSecond(sample->second);
    SetVertical(sample->vertical);
    SetNorth(sample->north);
    SetWest(sample->west);
    SetFlag(sample->flag);
    UpdateMessageQueue();
  }
}

// Appending to all three queues in one call keeps them equally long, so that index i means the
// same sample in each.
void NereonMOTMessage::UpdateMessageQueue() {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  verticalQueue.push_back(vertical);
  northQueue.push_back(north);
  eastQueue.push_back(-west);
}

// The count comes first, then the length. Swapped arguments would pass the size check, since 8 x
// 256 and 256 x 8 both need 2048 samples, but would give 5 bins instead of 129.
void NereonMOTMessage::SetSpectrumStats(int spectra, int samples) {
  numSpectra = spectra;
  samplesPerSpectrum = samples;
}

void NereonMOTMessage::EmptyMessageQueue() {
  verticalQueue.clear();
  northQueue.clear();
  eastQueue.clear();
}

void NereonMOTMessage::WarnShortQueue(const char *name, std::size_t size) const {
  Log(Logger::LT_WARNING, std::string(name) + " only has " + std::to_string(size) + " samples");
}

// The exchange reads and zeroes a counter in one atomic step, so a sample counted by the receive
// thread meanwhile falls into the next report instead of being lost.
void NereonMOTMessage::ReportCounters() {
  Log(Logger::LT_INFO,
      std::to_string(lfCounter.exchange(0)) + " LF samples total since the last report");
  Log(Logger::LT_INFO,
      std::to_string(hfCounter.exchange(0)) + " HF samples total since the last report");
  const int errors = totalErrors.exchange(0);
  if (errors > 0)
    Log(Logger::LT_WARNING, std::to_string(errors) + " bad HF samples since the last report");
  errorCounter = 0;
}

namespace {

// Moves the first n values of the queue into the series.
void TakeSeries(std::deque<float> &queue, std::size_t n, std::vector<double> &series) {
  // Requires n to be no greater than the queue's size, which CalcSeaState checks first. Samples
  // beyond n stay queued.
  series.assign(queue.begin(), queue.begin() + n);
  queue.erase(queue.begin(), queue.begin() + n);
}

} // namespace

int NereonMOTMessage::CalcSeaState() {
  // Negative dimensions become 0 before the cast, because a negative int would turn into a huge
  // unsigned number.
  const std::size_t n = static_cast<std::size_t>(std::max(0, samplesPerSpectrum)) *
                        static_cast<std::size_t>(std::max(0, numSpectra));
  if (verticalQueue.size() < n || northQueue.size() < n || eastQueue.size() < n) {
    Log(Logger::LT_WARNING, "Not enough samples. Need: " + std::to_string(n) + " samples");
    if (verticalQueue.size() < n)
      WarnShortQueue("vertQ", verticalQueue.size());
    if (northQueue.size() < n)
      WarnShortQueue("northQ", northQueue.size());
    if (eastQueue.size() < n)
      WarnShortQueue("eastQ", eastQueue.size());
    EmptyMessageQueue();
    ReportCounters();
    return -1;
  }
  // Taking the same n from each queue keeps them aligned: with 2100 queued and 2048 needed, 52
  // remain in each.
  TakeSeries(verticalQueue, n, verticalSeries);
  TakeSeries(eastQueue, n, eastSeries);
  TakeSeries(northQueue, n, northSeries);

  DatawellScullerAnalysis analysis(logger);
  analysis.CalcDatawellWaveParamTimeDomain(verticalSeries, static_cast<int>(n), fs, &hs, &hm, &tz);
  for (auto *output : {&psd, &direction, &spread, &ellipticity, &mom2r, &mom2i, &r1, &r2, &alpha1,
                       &alpha2, &mom2rAtPeak})
    output->clear();
  analysis.CalcDatawellDirSpec(eastSeries, northSeries, verticalSeries, fs, samplesPerSpectrum,
                               numSpectra, overlap, windowType, smoothing, correction, psd,
                               direction, spread, ellipticity, mom2r, mom2i);
  // Must follow CalcDatawellDirSpec, whose direction, spread and moments are its input.
  analysis.CalcNDBCDirSpec(samplesPerSpectrum, direction, spread, mom2r, mom2i, r1, alpha1, r2,
                           alpha2);
  // A one-sided spectrum includes both the zero and the highest frequency: 256 samples give 256 /
  // 2 + 1 = 129 bins.
  bins = samplesPerSpectrum / 2 + 1;
  analysis.CalcDatawellWaveParamFreqDomain(psd, direction, spread, ellipticity, mom2r, bins, fs,
                                           &hm0, &tp, &peakPsd, &dirp, &spreadp, &ellp,
                                           mom2rAtPeak);
  ReportCounters();
  return 0;
}

} // namespace Nereon
} // namespace Brinewright
