#pragma once

#include "NereonSample.h"

#include "TarvoFramework/logging/Logger.h"

#include <list>
#include <memory>
#include <mutex>
#include <vector>

namespace Brinewright {
namespace Nereon {

// Every motion sample since the last sea-state computation, cut into
// continuous series wherever the 2 Hz timing breaks; hands out the newest
// whole segments of a length the analysis can take.
class NereonSampleBuffer {
public:
  typedef std::shared_ptr<NereonSample> SamplePtr;
  typedef std::list<SamplePtr> SampleList;

  explicit NereonSampleBuffer(TarvoFramework::Logger &logger);

  void IncomingSample(const SamplePtr &sample);
  // Newest segments first, each in time order. The segment length is
  // samplesPerSpectrum, halved down to 32 until at least two segments fit.
  SampleList GetSamples(int numSpectra, int samplesPerSpectrum, int *spectraOut, int *samplesOut);
  // Whole segments of length L over all series; the buffer must not be empty.
  int CountConsecutiveSpectraAvailable(int L);
  // -1 when empty.
  int GetNumSampleGaps() const;
  void ClearAll();

private:
  void Log(TarvoFramework::Logger::LogType type, const std::string &text) const;
  int SeriesEnd(std::size_t series) const;

  TarvoFramework::Logger &logger;
  std::vector<SamplePtr> samples;
  std::vector<int> seriesStarts;
  mutable std::mutex mutex;
};

} // namespace Nereon
} // namespace Brinewright
