#pragma once

#include "SwellfixControllerSettings.h"

#include "TarvoFramework/files/RecordFile.h"
#include "TarvoFramework/logging/Logger.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

namespace Brinewright {
namespace Swellfix {

// The controller's three data files, only ever appended to. The raw data file is kept open
// while sampling runs and written from the sensor's and the events' threads under the file
// lock; the processed and spectrum files are opened per write. A file that cannot be
// opened or written is logged at error level once until it can be written again, and then
// once more with the count of records lost meanwhile, so a full or missing disk is seen
// without flooding the log. Each record reaches its file whole or not at all: a write that a
// full disk cuts short is cut back to the last whole record.
//
// Threads and locks: the controller's initialising thread writes the headers; the thread that
// starts or stops sampling (a command, the shutdown event, the start-up's auto-start) opens and
// closes the raw data stream; the sensor's receive thread writes its packets to it and an ORB
// thread the system fixes; SetOutputFile redirects it from its caller's thread; each period's
// computation thread writes the processed and spectrum files and reports its own streams of them.
// fileLock guards the raw data file and the re-open note; unwritableLock the write episodes of
// the files. Order: fileLock, then unwritableLock (a raw data write or re-open
// reports under fileLock); the other writes and reports take unwritableLock alone, and never
// fileLock under it. The logger's lock comes last, under either; nothing else is taken under them.
class SwellfixDataFiles {
public:
  // Takes its copies of the three names now; the raw data file is reopened under the name
  // the settings hold at that time.
  SwellfixDataFiles(const SwellfixControllerSettings &settings, TarvoFramework::Logger &logger);

  const std::string &RawDataFileName() const { return rawDataFileName; }
  const std::string &ProcessedDataFileName() const { return processedDataFileName; }
  const std::string &SpectrumFileName() const { return spectrumFileName; }

  // Writes the header of a file that does not exist yet, and nothing to one that does.
  void FileHeaderComment(const std::string &fileName);
  // Appends the text to the file, whole or not at all; 0, or -1 after an exception, which is
  // logged. Mode 1 would prefix a fix, which this program never asks for.
  int WriteFile(int mode, const std::string &text, const std::string &fileName);
  // A stream for appending; one that cannot be opened is returned unopened. An empty name
  // throws std::invalid_argument "Filename cannot be empty".
  static boost::shared_ptr<std::ofstream> OpenFileStream(const std::string &fileName);

  // Appends the record to the raw data file, whole or not at all, (re)opening the configured
  // file when none is open or the last write failed; it reaches the file at once. The flush
  // flag is kept for callers.
  void WriteOutput(const std::string &text, bool flush);
  // Redirects the raw data stream to another file until the next reopening.
  void SetOutputFile(const std::string &fileName);
  // Closes an open raw data stream and opens the configured file (sampling starts).
  void OpenRawDataFile();
  // Closes and drops the raw data stream (sampling stops).
  void CloseRawDataFile();

  // Notes a record that could not be written to the file (the first of an episode logged,
  // with the cause when one is given) or one that was written (the end of an episode logged
  // with its count); for the controller's per-period records too.
  // records: how many the failure lost (0 for a file that could not be opened).
  void ReportWritable(const std::string &fileName, bool writable,
                      const std::string &cause = std::string(), std::uint64_t records = 1);

private:
  void Log(TarvoFramework::Logger::LogType type, const std::string &text) const {
    logger.Write(type, text.c_str());
  }
  // Opens the configured raw data file; the caller holds the file lock. False, told once per
  // episode, when it cannot be opened.
  bool ReopenLocked();

  const SwellfixControllerSettings &settings;
  TarvoFramework::Logger &logger;
  const std::string rawDataFileName;
  const std::string processedDataFileName;
  const std::string spectrumFileName;

  std::recursive_mutex fileLock;
  TarvoFramework::RecordFile rawData;
  bool reopenTold = false; // the re-open line of the current failing episode is logged

  std::mutex unwritableLock;
  std::map<std::string, TarvoFramework::WriteEpisode> episodes;
};

} // namespace Swellfix
} // namespace Brinewright
