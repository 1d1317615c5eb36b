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

namespace {

// ": <description>" of a system error number; nothing for 0.
std::string ErrnoText(int error) {
  return error == 0 ? std::string() : ": " + TarvoFramework::GetErrorDescription(error);
}

} // namespace

SwellfixDataFiles::SwellfixDataFiles(const SwellfixControllerSettings &settings,
                                     TarvoFramework::Logger &logger)
    : settings(settings), logger(logger), rawDataFileName(settings.outputFileName),
      processedDataFileName(settings.processedDataFileName),
      spectrumFileName(settings.spectrumFileName) {}

void SwellfixDataFiles::FileHeaderComment(const std::string &fileName) {
  if (std::ifstream(fileName).is_open())
    return;
  std::string header;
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
    errno = 0;
    std::ofstream file(fileName, std::ios::app);
    if (!file.is_open()) {
      ReportWritable(fileName, false, "it cannot be opened for appending" + ErrnoText(errno));
      return 0;
    }
    file << text;
    file.close();
    ReportWritable(fileName, !file.fail(), "writing failed" + ErrnoText(errno));
    return 0;
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, std::string("WriteFile exception: ") + e.what());
    return -1;
  }
}

void SwellfixDataFiles::ReportWritable(const std::string &fileName, bool writable,
                                       const std::string &cause) {
  std::lock_guard<std::mutex> guard(unwritableLock);
  if (!writable && unwritable.insert(fileName).second)
    Log(Logger::LT_ERROR, "Cannot write '" + fileName + "'" +
                              (cause.empty() ? std::string() : " (" + cause + ")") +
                              ": its records are lost");
  else if (writable && unwritable.erase(fileName) != 0)
    Log(Logger::LT_NOTICE, "'" + fileName + "' is written again");
}

boost::shared_ptr<std::ofstream> SwellfixDataFiles::OpenFileStream(const std::string &fileName) {
  if (fileName.empty())
    throw std::invalid_argument("Filename cannot be empty");
  try {
    return boost::make_shared<std::ofstream>(fileName, std::ios::app);
  } catch (const std::exception &e) {
    throw std::runtime_error("While opening output file (" + fileName + "), caught " +
                             Tidings::RunTimeTypeName(typeid(e)) + " '" + e.what() + "'");
  }
}

bool SwellfixDataFiles::ReopenLocked() {
  const std::string fileName = settings.outputFileName;
  errno = 0;
  rawData = OpenFileStream(fileName);
  rawDataName = fileName;
  if (rawData->is_open())
    return true;
  ReportWritable(fileName, false, "it cannot be opened for appending" + ErrnoText(errno));
  return false;
}

void SwellfixDataFiles::WriteOutput(const std::string &text, bool /*flush*/) {
  std::lock_guard<std::recursive_mutex> guard(fileLock);
  if (!rawData || !rawData->is_open() || !rawData->good()) {
    // Told once per episode: a file that keeps failing is reopened for every record.
    if (ReopenLocked() && !reopenTold) {
      Log(Logger::LT_INFO, "File stream is now re-opened to '" + settings.outputFileName + "'");
      reopenTold = true;
    }
    if (!rawData->is_open())
      return; // lost, and told by the failed open
  }
  // Every record reaches the file at once: one left in the stream's buffer is lost when the
  // program is killed.
  errno = 0;
  *rawData << text << std::flush;
  const bool written = rawData->good();
  ReportWritable(rawDataName, written,
                 written ? std::string() : "writing failed" + ErrnoText(errno));
  if (written)
    reopenTold = false;
}

void SwellfixDataFiles::SetOutputFile(const std::string &fileName) {
  {
    std::lock_guard<std::recursive_mutex> guard(fileLock);
    if (rawData && boost::algorithm::iequals(fileName, settings.outputFileName)) {
      Log(Logger::LT_INFO, "SetOutputFile (" + fileName + "): no change in filename");
      return;
    }
  }
  Log(Logger::LT_INFO, "SetOutputFile (" + fileName + ")");
  errno = 0;
  const boost::shared_ptr<std::ofstream> stream = OpenFileStream(fileName);
  if (!stream->is_open())
    ReportWritable(fileName, false, "it cannot be opened for appending" + ErrnoText(errno));
  std::lock_guard<std::recursive_mutex> guard(fileLock);
  rawData = stream;
  rawDataName = fileName;
}

void SwellfixDataFiles::OpenRawDataFile() {
  {
    std::lock_guard<std::recursive_mutex> guard(fileLock);
    if (rawData) {
      rawData.reset(); // closes the file
      Log(Logger::LT_INFO, "Existing File stream is now closed");
    }
    if (!ReopenLocked())
      return; // told by the failed open
  }
  Log(Logger::LT_INFO, "File stream is now open to '" + settings.outputFileName + "'");
}

void SwellfixDataFiles::CloseRawDataFile() {
  std::lock_guard<std::recursive_mutex> guard(fileLock);
  rawData.reset();
}

} // namespace Swellfix
} // namespace Brinewright
