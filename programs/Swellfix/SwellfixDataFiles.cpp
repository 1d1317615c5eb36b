/*
 * Appends records to the data files and tells the log when a file stops or starts being writable.
 * Raw records go through one RecordFile that stays open between writes; other text is appended by
 * file name through WriteFile. Both ways end in ReportWritable, whose map holds an episode for a
 * file name while that file is failing. FileHeaderComment has to run before anything creates a
 * file, because one that can already be opened gets no header.
 */
#include "SwellfixDataFiles.h"

#include "SwellfixRecords.h"

#include "TarvoFramework/values/Exception.h"
#include "Tidings/events/RunTimeTypeName.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/make_shared.hpp>

#include <cerrno>
#include <stdexcept>

namespace Brinewright {
namespace Swellfix {

using TarvoFramework::Logger;

SwellfixDataFiles::SwellfixDataFiles(const SwellfixControllerSettings &settings,
                                     TarvoFramework::Logger &logger)
    : settings(settings), logger(logger), rawDataFileName(settings.outputFileName),
      processedDataFileName(settings.processedDataFileName),
      spectrumFileName(settings.spectrumFileName) {}

void SwellfixDataFiles::FileHeaderComment(const std::string &fileName) {
  if (std::ifstream(fileName).is_open())
    return;
  std::string header;
  // The names are tried in this order, so if two of them are equal the first match decides the
  // header; a name that matches none leaves the header empty.
  if (fileName == rawDataFileName)
    header = Records::RawDataHeader();
  else if (fileName == processedDataFileName)
    header = Records::ProcessedDataHeader();
  else if (fileName == spectrumFileName)
    header = Records::SpectrumHeader();
  WriteFile(0, header, fileName);
}

int SwellfixDataFiles::WriteFile(int /*mode*/, const std::string &text,
                                 const std::string &fileName) {
  if (fileName.empty())
    return 0; // no such file configured
  try {
    std::string failure;
    const bool written = TarvoFramework::RecordFile::AppendTo(fileName, text, failure);
    ReportWritable(fileName, written, failure);
    // A failed append also returns 0: the caller learns of it only through the log, and -1 is kept
    // for exceptions.
    return 0;
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, std::string("WriteFile exception: ") + e.what());
    return -1;
  }
}

void SwellfixDataFiles::ReportWritable(const std::string &fileName, bool writable,
                                       const std::string &cause, std::uint64_t records) {
  std::lock_guard<std::mutex> guard(unwritableLock);
  // The lookup creates an episode for a file not yet in the map; the erase at the end removes it
  // again unless the file is failing, so the map does not grow with healthy files.
  TarvoFramework::WriteEpisode &episode = episodes[fileName];
  std::uint64_t lost = 0;
  if (!writable && episode.Lost(records))
    Log(Logger::LT_ERROR, "Cannot write '" + fileName + "'" +
                              (cause.empty() ? std::string() : " (" + cause + ")") +
                              ": its records are lost");
  else if (writable && episode.Written(lost))
    Log(Logger::LT_NOTICE,
        "'" + fileName + "' is written again after " + std::to_string(lost) + " lost record(s)");
  if (!episode.Failing())
    episodes.erase(fileName);
}

boost::shared_ptr<std::ofstream> SwellfixDataFiles::OpenFileStream(const std::string &fileName) {
  if (fileName.empty())
    throw std::invalid_argument("Filename cannot be empty");
  try {
    // An ofstream that cannot open its file sets its fail bit and does not throw, so the catch
    // below sees other failures, such as a failed allocation.
    return boost::make_shared<std::ofstream>(fileName, std::ios::app);
  } catch (const std::exception &e) {
    throw std::runtime_error("While opening output file (" + fileName + "), caught " +
                             Tidings::RunTimeTypeName(typeid(e)) + " '" + e.what() + "'");
  }
}

bool SwellfixDataFiles::ReopenLocked() {
  // Read from the settings at each call, so a changed name takes effect here, and a redirection by
  // SetOutputFile ends here.
  const std::string fileName = settings.outputFileName;
  // This throw passes through WriteOutput and OpenRawDataFile to their callers, whereas WriteFile
  // takes an empty name as a file that is not wanted.
  if (fileName.empty())
    throw std::invalid_argument("Filename cannot be empty");
  rawData.SetPath(fileName);
  if (rawData.Open())
    return true;
  ReportWritable(fileName, false, rawData.Failure(), 0);
  return false;
}

void SwellfixDataFiles::WriteOutput(const std::string &text, bool /*flush*/) {
  std::lock_guard<std::recursive_mutex> guard(fileLock);
  if (!rawData.IsOpen()) {
    // Told once per episode: a file that keeps failing is reopened for every record.
    const bool opened = ReopenLocked();
    if (opened && !reopenTold) {
      Log(Logger::LT_INFO, "File stream is now re-opened to '" + settings.outputFileName + "'");
      reopenTold = true;
    }
    if (!opened) {
      // ReopenLocked has already reported the failed open with 0 records; this call adds the
      // record itself, so one dropped record counts as 1.
      ReportWritable(rawData.Path(), false, rawData.Failure());
      return;
    }
  }
  // Every record reaches the file at once (one left in a buffer is lost when the program is
  // killed), and whole: a write cut short leaves nothing of the record behind.
  const bool written = rawData.Append(text);
  // Path() and not the configured name, since SetOutputFile may have redirected the stream.
  ReportWritable(rawData.Path(), written, rawData.Failure());
  // Cleared by a written record, not by a successful open: a file that opens but refuses its
  // writes thus gets one re-open line, not one per record.
  if (written)
    reopenTold = false;
  else
    rawData.Close(); // the next record opens the configured file again
}

void SwellfixDataFiles::SetOutputFile(const std::string &fileName) {
  {
    std::lock_guard<std::recursive_mutex> guard(fileLock);
    if (rawData.IsOpen() && boost::algorithm::iequals(fileName, settings.outputFileName)) {
      Log(Logger::LT_INFO, "SetOutputFile (" + fileName + "): no change in filename");
      return;
    }
  }
  Log(Logger::LT_INFO, "SetOutputFile (" + fileName + ")");
  // Thrown before SetPath, so the current stream stays as it was.
  if (fileName.empty())
    throw std::invalid_argument("Filename cannot be empty");
  std::lock_guard<std::recursive_mutex> guard(fileLock);
  rawData.SetPath(fileName);
  if (!rawData.Open())
    ReportWritable(fileName, false, rawData.Failure(), 0);
}

void SwellfixDataFiles::OpenRawDataFile() {
  {
    std::lock_guard<std::recursive_mutex> guard(fileLock);
    if (rawData.IsOpen()) {
      rawData.Close();
      Log(Logger::LT_INFO, "Existing File stream is now closed");
    }
    if (!ReopenLocked())
      return; // told by the failed open
  }
  Log(Logger::LT_INFO, "File stream is now open to '" + settings.outputFileName + "'");
}

// A WriteOutput that comes after this opens the configured file again, so the file stays closed
// only if the records have stopped.
void SwellfixDataFiles::CloseRawDataFile() {
  std::lock_guard<std::recursive_mutex> guard(fileLock);
  rawData.Close();
}

} // namespace Swellfix
} // namespace Brinewright
