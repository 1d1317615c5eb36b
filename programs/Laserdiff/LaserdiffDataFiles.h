#pragma once

#include "LaserdiffSample.h"

#include "TarvoFramework/files/RecordFile.h"
#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/process/RunAndLog.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace Brinewright {
namespace Laserdiff {

using TarvoFramework::RunAndLog;

// Where a raw data record says the sample was taken.
struct LaserdiffRawStamp {
  double latitude = 0.0;
  double longitude = 0.0;
  std::string serialNumber;
};

// When the file directory + name has grown past the limit: moves it to the
// name with the stamp before its first "." (the directory may hold a "."
// too), packs that into a bzip2 tar archive beside it and deletes it once
// packed. Failures are thrown; a failed archive leaves the stamped file.
void RollDataFile(TarvoFramework::Logger &logger, const std::string &directory,
                  const std::string &name, std::uintmax_t maxFileSizeBytes,
                  const std::string &stamp);

// The sample file and the raw data file of the particle-size driver, in one
// directory: each sample is appended to both, and a file that grows past the
// size limit is moved to a time-stamped name and packed into a bzip2 tar
// archive beside it. The files stay closed between samples. Safe to use
// from several threads.
class LaserdiffDataFiles {
public:
  // The directory is joined to the names as it is, so it ends in "/".
  LaserdiffDataFiles(TarvoFramework::Logger &logger, const std::string &directory,
                     std::uint32_t maxFileSizeBytes);

  void SetSampleFileName(const std::string &name);
  std::string GetSampleFileName() const;
  void SetRawFileName(const std::string &name);
  std::string GetRawFileName() const;

  // Appends the record (ending in LF) to the sample file with CR LF after
  // it, and the stamped record to the raw data file, each whole or not at all, then
  // rolls. A file that cannot be written loses this record only, with a warning for the
  // first of an episode and a notice with the count when the file is written again.
  void WriteSample(const std::string &record, const LaserdiffRawStamp &stamp);
  // Archives each file that has grown past the limit.
  void Roll();

private:
  typedef std::lock_guard<std::recursive_mutex> Lock;

  void Append(const std::string &name, const std::string &what, const std::string &text);
  void Log(TarvoFramework::Logger::LogType type, const std::string &text);

  TarvoFramework::Logger &logger;
  const std::string directory;
  const std::uintmax_t maxFileSizeBytes;
  mutable std::recursive_mutex mutex;
  std::string sampleFileName;
  std::string rawFileName;
  // The files whose records are being lost, each with its episode.
  std::map<std::string, TarvoFramework::WriteEpisode> episodes;
};

} // namespace Laserdiff
} // namespace Brinewright
