/*
 * Collects motion samples in arrival order and cuts from them equal segments without a timing
 * break for the spectral analysis. IncomingSample appends to one vector and notes in seriesStarts
 * the index at which an unbroken series begins; GetSamples counts how many segments fit the series
 * and copies the newest ones out. Both vectors are guarded by one mutex and must change together,
 * since the starts are indices into the samples. ClearAll ends a round, after which the next
 * sample opens series 0.
 */
#include "NereonSampleBuffer.h"
#include "TarvoFramework/values/RunTimeTypeName.h"

#include <algorithm>
#include <exception>
#include <sstream>
#include <typeinfo>

namespace Brinewright {
namespace Nereon {

using TarvoFramework::Logger;

namespace {

// The sensor samples at 2 Hz; a longer step starts a new series.
constexpr double sampleSpacingSeconds = 0.5;
constexpr int shortestSegment = 32;

std::string Caught(const char *operation, const std::exception &error) {
  return std::string(operation) + " caught exception " +
         TarvoFramework::RunTimeTypeName(typeid(error)) + " '" + error.what() + "'";
}

} // namespace

NereonSampleBuffer::NereonSampleBuffer(Logger &logger) : logger(logger) {}

void NereonSampleBuffer::Log(Logger::LogType type, const std::string &text) const {
  logger.Write(type, text.c_str());
}

void NereonSampleBuffer::IncomingSample(const SamplePtr &sample) {
  std::lock_guard<std::mutex> guard(mutex);
  try {
    if (samples.empty()) {
      seriesStarts.push_back(0);
    } else {
      const double dt = sample->GetTimestamp() - samples.back()->GetTimestamp();
      if (dt > sampleSpacingSeconds) {
        // size() is the index this sample takes at the push_back below: with 300 samples held, the
        // new series starts at 300.
        seriesStarts.push_back(static_cast<int>(samples.size()));
        std::ostringstream text;
        text << "Bad timing. This sample is " << dt << " seconds after the previous one.";
        Log(Logger::LT_WARNING, text.str());
      }
    }
    samples.push_back(sample);
  } catch (const std::exception &error) {
    Log(Logger::LT_ERROR, Caught("IncomingSample", error));
  }
}

int NereonSampleBuffer::SeriesEnd(std::size_t series) const {
  return series + 1 < seriesStarts.size() ? seriesStarts[series + 1]
                                          : static_cast<int>(samples.size());
}

// Takes no lock, as GetSamples calls it with the non-recursive mutex held. Each series is divided
// on its own, so leftovers are not joined across a gap: series of 300 and 200 samples with L = 128
// give 2 + 1 = 3. L must not be 0.
int NereonSampleBuffer::CountConsecutiveSpectraAvailable(int L) {
  int count = 0;
  for (std::size_t j = 0; j < seriesStarts.size(); ++j) {
    Log(Logger::LT_INFO,
        "Gap " + std::to_string(j) + " at " + std::to_string(seriesStarts[j]) + "\n");
    count += (SeriesEnd(j) - seriesStarts[j]) / L;
  }
  Log(Logger::LT_INFO, "CountConsecutiveSpectraAvailable = " + std::to_string(count));
  return count;
}

NereonSampleBuffer::SampleList NereonSampleBuffer::GetSamples(int numSpectra,
                                                              int samplesPerSpectrum,
                                                              int *spectraOut, int *samplesOut) {
  std::lock_guard<std::mutex> guard(mutex);
  SampleList list;
  try {
    Log(Logger::LT_DEBUG, "Get samples. Have " + std::to_string(samples.size()) + " total samples");
    // The two outputs stay untouched here, so the caller presets them, as ProcessSeaState does
    // with 0.
    if (samples.empty())
      return list;

    // Halving stops at the shortest segment, so the count found belongs to L
    // also when samplesPerSpectrum is not a power of two.
    int L = samplesPerSpectrum;
    int found = 0;
    // With one series of 300 samples and a request of 1024, the lengths 1024 and 512 find 0, 256
    // finds 1, and 128 finds 2 and ends the search. A request below 32 does not enter the loop and
    // counts as nothing found.
    while (L >= shortestSegment) {
      Log(Logger::LT_DEBUG, "Trying " + std::to_string(L));
      found = CountConsecutiveSpectraAvailable(L);
      if (found >= 2 || L / 2 < shortestSegment)
        break;
      L /= 2;
    }
    Log(Logger::LT_DEBUG, "nspectra =  " + std::to_string(found));
    if (found == 0) {
      *spectraOut = *samplesOut = 0;
      return list;
    }
    const int wanted = std::max(0, std::min(found, numSpectra));
    *spectraOut = wanted;
    *samplesOut = L;
    const std::size_t capacity = static_cast<std::size_t>(wanted) * L;

    for (std::size_t j = seriesStarts.size(); j-- > 0;) {
      const int start = seriesStarts[j];
      int end = SeriesEnd(j);
      Log(Logger::LT_INFO, "start =  " + std::to_string(start) + ", end = " + std::to_string(end));
      // Cuts backwards from the series end, so what is left over is its oldest part. A series with
      // start 100 and end 400 and L = 128 gives the segments at 272 and 144, and samples 100 to
      // 143 stay unused.
      while (end - L >= start && list.size() < capacity) {
        const int at = end - L;
        if (at == start)
          Log(Logger::LT_INFO, "WOULD HAVE FAILED!!!");
        Log(Logger::LT_INFO, "at =  " + std::to_string(at));
        list.insert(list.end(), samples.begin() + at, samples.begin() + end);
        end = at;
      }
      Log(Logger::LT_INFO, "Done with series. ");
    }
    if (list.size() != capacity) {
      Log(Logger::LT_ERROR, "Trying to access invalid series...");
      *spectraOut = static_cast<int>(list.size() / L);
    }
    Log(Logger::LT_DEBUG, "Done. ");
  } catch (const std::exception &error) {
    Log(Logger::LT_ERROR, Caught("GetSamples", error));
  }
  return list;
}

int NereonSampleBuffer::GetNumSampleGaps() const {
  // Locked: the receive thread may be appending a series start meanwhile.
  std::lock_guard<std::mutex> guard(mutex);
  return static_cast<int>(seriesStarts.size()) - 1;
}

void NereonSampleBuffer::ClearAll() {
  std::lock_guard<std::mutex> guard(mutex);
  Log(Logger::LT_INFO, "Clearing sample buffer");
  samples.clear();
  seriesStarts.clear();
}

} // namespace Nereon
} // namespace Brinewright
