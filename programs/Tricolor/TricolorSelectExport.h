#pragma once

#include "TricolorCommand.h"

#include <cstdint>
#include <string>

namespace Brinewright {
namespace Tricolor {

// Which samples become data events and export lines: every n-th sample, one
// per so many sampling periods, or one per so many metres travelled. One
// mode at a time, by that precedence; each setter makes its own the one.
class TricolorSelect {
public:
  enum class Mode { Samples, Time, Distance, None };

  Mode GetMode() const;
  void SetSampleN(std::int32_t n);
  void SetInterval(std::int32_t periods);
  void SetDistance(double metres);
  void SetSampleCounter(std::int32_t counter) { sampleCounter = counter; }
  std::int32_t GetSampleN() const { return sampleN; }
  std::int32_t GetSampleCounter() const { return sampleCounter; }
  std::int32_t GetInterval() const { return interval; }
  double GetDistance() const { return distance; }

private:
  double distance = 0.0;
  std::int32_t interval = 0;
  std::int32_t sampleN = 1;
  std::int32_t sampleCounter = 0;
};

// How many selected samples are exported, where to, and the references of
// the time and distance modes.
class TricolorExport {
public:
  TricolorExport();

  // Negative: no limit; 0: nothing; n: n more exports.
  void SetCount(std::int32_t n);
  std::int32_t GetCount() const { return count; }
  void SetCounter(std::int32_t value) { counter = value; }
  std::int32_t GetCounter() const { return counter; }
  void SetFilename(const std::string &name) { filename = name; }
  const std::string &GetFilename() const { return filename; }
  void SetFlag(bool value) { flag = value; }
  bool GetFlag() const { return flag; }
  void SetExportedTime(float upTime) { exportedTime = upTime; }
  float GetExportedTime() const { return exportedTime; }
  void SetLatitude(double value);
  void SetLongitude(double value);
  // Whether the limit lets one more sample through.
  bool Allows() const { return count < 0 || (count > 0 && counter < count); }
  // Metres from the position of the last export in distance mode; with no
  // such export yet, as far as can be, so that the first sample is taken.
  double CalDistance(double latitude, double longitude) const;

private:
  std::int32_t count = -1;
  std::int32_t counter = 0;
  std::string filename;
  bool flag = true;
  float exportedTime;
  bool hasPosition = false;
  double latitude = 0.0;
  double longitude = 0.0;
};

// "EXPORT --count|-c n" and "EXPORT --output|-o file".
class TricolorExportCommand : public TricolorCommand {
public:
  using TricolorCommand::TricolorCommand;
  static TricolorCommandPtr Parse(TricolorControllerBase0 &controller,
                                  const TarvoFramework::CmdLineParser &parser,
                                  TricolorControllerBase0::ParsingContext &context,
                                  TarvoFramework::Logger &logger,
                                  const TricolorControllerSettings &settings);
  void Execute() override;
};

// "SELECT --time|-t periods", "SELECT --distance|-d metres", "SELECT --nsample|-n n".
class TricolorSelectCommand : public TricolorCommand {
public:
  using TricolorCommand::TricolorCommand;
  static TricolorCommandPtr Parse(TricolorControllerBase0 &controller,
                                  const TarvoFramework::CmdLineParser &parser,
                                  TricolorControllerBase0::ParsingContext &context,
                                  TarvoFramework::Logger &logger,
                                  const TricolorControllerSettings &settings);
  void Execute() override;
};

} // namespace Tricolor
} // namespace Brinewright
