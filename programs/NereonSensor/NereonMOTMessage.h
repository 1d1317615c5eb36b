#pragma once

#include "NereonControllerSettings.h"
#include "NereonSampleBuffer.h"

#include "TarvoFramework/logging/Logger.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace Brinewright {
namespace Nereon {

// Base of the sensor's messages: the logger, the settings and a lock.
class NereonMessage {
public:
  NereonMessage(TarvoFramework::Logger &logger, const NereonControllerSettings &settings)
      : logger(logger), settings(settings) {}
  virtual ~NereonMessage() = default;

  void lock() { mutex.lock(); }
  bool try_lock() { return mutex.try_lock(); }
  void unlock() { mutex.unlock(); }

protected:
  void Log(TarvoFramework::Logger::LogType type, const std::string &text) const {
    logger.Write(type, text.c_str());
  }

  TarvoFramework::Logger &logger;
  const NereonControllerSettings &settings;
  std::recursive_mutex mutex;
};

// The motion samples queued for the next sea-state computation, the counts of
// motion sentences received, and the results of the last computation.
//
// Record setters and counters are used by the receive thread; queues, the
// computation and the results only by the sea-state cycle, under its lock.
class NereonMOTMessage : public NereonMessage {
public:
  NereonMOTMessage(TarvoFramework::Logger &logger, const NereonControllerSettings &settings);

  void SetHeader(std::string value);
  void SetMsgType(std::string value);
  void SetHighlow(std::string value);
  void SetYear(std::int32_t value);
  void SetMonth(std::int32_t value);
  void SetDay(std::int32_t value);
  void SetHour(std::int32_t value);
  void SetMin(std::int32_t value);
  void SetSecond(float value);
  void SetVertical(float value);
  void SetNorth(float value);
  void SetWest(float value);
  void SetFlag(std::int32_t value);
  void Clear();

  void AddSamples(const NereonSampleBuffer::SampleList &list);
  // Queues the record's displacements; east is the negated west value.
  void UpdateMessageQueue();
  void SetSpectrumStats(int numSpectra, int samplesPerSpectrum);
  // 0 when computed; -1, with the queues emptied and the previous results
  // kept, when the queues hold fewer than numSpectra x samplesPerSpectrum.
  int CalcSeaState();
  void EmptyMessageQueue();
  int GetMessageQueueSize() const { return static_cast<int>(verticalQueue.size()); }

  void IncrementTotalErrors() { ++totalErrors; }
  void ClearTotalErrors() { totalErrors = 0; }
  void IncrementErrorCounter() { ++errorCounter; }
  void ClearErrorCounter() { errorCounter = 0; }
  int GetErrorCounter() const { return errorCounter; }
  void IncrementHFCounter() { ++hfCounter; }
  void ClearHFCounter() { hfCounter = 0; }
  int GetHFCounter() const { return hfCounter; }
  void IncrementLFCounter() { ++lfCounter; }
  void ClearLFCounter() { lfCounter = 0; }
  int GetLFCounter() const { return lfCounter; }

  double GetHS() const { return hs; }
  double GetTZ() const { return tz; }
  double GetTP() const { return tp; }
  double GetDirp() const { return dirp; }
  const std::vector<double> &GetPowerSpectralDensity() const { return psd; }
  const std::vector<double> &GetDirection() const { return direction; }
  const std::vector<double> &GetSpread() const { return spread; }
  const std::vector<double> &GetEllipticity() const { return ellipticity; }
  const std::vector<double> &GetMOM2R() const { return mom2r; }
  const std::vector<double> &GetMOM2I() const { return mom2i; }
  const std::vector<double> &GetR1() const { return r1; }
  const std::vector<double> &GetR2() const { return r2; }
  const std::vector<double> &GetAlpha1() const { return alpha1; }
  const std::vector<double> &GetAlpha2() const { return alpha2; }

private:
  template <class T> void Set(T &field, T value) {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    field = std::move(value);
  }
  void WarnShortQueue(const char *name, std::size_t size) const;
  void ReportCounters();

  std::string header, msgType, highlow;
  std::int32_t year = 0, month = 0, day = 0, hour = 0, min = 0;
  float second = 0.0f, vertical = 0.0f, north = 0.0f, west = 0.0f;
  std::int32_t flag = 0;

  std::deque<float> verticalQueue, northQueue, eastQueue;

  double fs = 2.0;
  std::int32_t samplesPerSpectrum = 0;
  std::int32_t numSpectra = 0;
  std::int32_t overlap = 0;
  std::int32_t windowType = 1;
  std::int32_t smoothing;
  std::int32_t correction = 0;

  std::vector<double> verticalSeries, eastSeries, northSeries;
  std::vector<double> psd, direction, spread, ellipticity, mom2r, mom2i;
  std::vector<double> r1, r2, alpha1, alpha2;
  std::int32_t bins = 0;
  double hs = 0.0, hm = 0.0, tz = 0.0;
  double hm0 = 0.0, tp = 0.0, peakPsd = 0.0, dirp = 0.0, spreadp = 0.0, ellp = 0.0;
  std::vector<double> mom2rAtPeak;

  std::atomic<std::int32_t> totalErrors{0}, errorCounter{0}, lfCounter{0}, hfCounter{0};
};

} // namespace Nereon
} // namespace Brinewright
