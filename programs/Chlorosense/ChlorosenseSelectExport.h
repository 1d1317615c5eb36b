#pragma once

#include "ChlorosenseControllerSettings.h"

#include "TarvoFramework/geography/Geodetic.h"
#include "TarvoFramework/logging/Logger.h"

#include <functional>
#include <mutex>
#include <string>

namespace Brinewright {
namespace Chlorosense {

using TarvoFramework::Geodetic::Distance1;
using TarvoFramework::Geodetic::Distance2;

// Which samples go to the export file: at most a budget of exports, chosen
// every so many seconds of up-time, metres travelled or samples. One rule is
// active at a time; each setter makes its own rule the only one.
//
// IsTimeToExport runs on the listener thread, the setters on the command
// worker; the object's lock keeps their fields consistent.
class ChlorosenseSelectExport {
public:
  // Seconds since the system started; replaceable for tests.
  typedef std::function<float()> UpTime;

  ChlorosenseSelectExport(const ChlorosenseControllerSettings &settings,
                          TarvoFramework::Logger &logger, UpTime upTime = DefaultUpTime());
  virtual ~ChlorosenseSelectExport() = default;

  // True when the sample at this position is to be exported; counts it.
  bool IsTimeToExport(double latitude, double longitude);

  // 0: export nothing; negative: no limit. Restarts the counts.
  void SetExportCount(long count);
  void StopExporting();
  // Each ignores a negative value.
  void SetSelectTime(int seconds);
  void SetSelectDistance(double metres);
  void SetSelectSamples(int count);

  int GetExportCounter() const;
  std::string GetExportFileName() const;

  // 0 when the file can be appended to (it is then the export file), -1 when
  // not (the old file stays). An empty name keeps the current file.
  int CreateFile(const std::string &fileName);
  int SetExportOutput(const std::string &fileName) { return CreateFile(fileName); }

  static UpTime DefaultUpTime();

private:
  bool CanAppend(const std::string &fileName) const;
  void Log(TarvoFramework::Logger::LogType type, const std::string &text);

  [[maybe_unused]] const ChlorosenseControllerSettings &settings;
  TarvoFramework::Logger &logger;
  UpTime upTime;
  mutable std::mutex mutex;
  double lastExportLatitude = 1000.0; // no fix gives this
  double lastExportLongitude = 1000.0;
  int sampleCounter = 0;
  int exportCounter = 0;
  long exportBudget;
  std::string exportFileName;
  int selectTime = 0;
  double selectDistance = 0.0;
  int selectSamples;
  int lastExportUptime;
};

} // namespace Chlorosense
} // namespace Brinewright
