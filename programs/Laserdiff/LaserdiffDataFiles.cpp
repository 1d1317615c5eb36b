#include "LaserdiffDataFiles.h"

#include "TarvoFramework/files/CallerFileName.h"
#include "TarvoFramework/files/RecordFile.h"
#include "TarvoFramework/values/RunTimeTypeName.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace Brinewright {
namespace Laserdiff {

namespace fs = std::filesystem;
using TarvoFramework::Logger;

namespace {

std::string TypeName(const std::exception &e) {
  return TarvoFramework::RunTimeTypeName(typeid(e));
}

std::string Fixed(const char *format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}
} // namespace

void RollDataFile(Logger &logger, const std::string &directory, const std::string &name,
                  std::uintmax_t maxFileSizeBytes, const std::string &stamp) {
  if (fs::file_size(directory + name) <= maxFileSizeBytes)
    return;
  // The stamp goes into the file name only: the directory may hold a "." too. Two rolls
  // in one second get two names, so a roll never replaces an earlier roll's file or archive.
  const std::string stamped =
      StampedFileName(name, TarvoFramework::FirstFreeName(stamp, [&](const std::string &candidate) {
                        const std::string file = StampedFileName(name, candidate);
                        return TarvoFramework::PathTaken(directory + file) ||
                               TarvoFramework::PathTaken(directory + ArchiveFileName(file));
                      }));
  const std::string stampedPath = directory + stamped;
  fs::rename(directory + name, stampedPath);
  if (RunAndLog(logger, {"tar", "-cvjPf", directory + ArchiveFileName(stamped), "--", stampedPath}))
    fs::remove(stampedPath);
}

LaserdiffDataFiles::LaserdiffDataFiles(Logger &logger, const std::string &directory,
                                       std::uint32_t maxFileSizeBytes)
    : logger(logger), directory(directory), maxFileSizeBytes(maxFileSizeBytes) {}

void LaserdiffDataFiles::SetSampleFileName(const std::string &name) {
  Lock lock(mutex);
  sampleFileName = name;
}

std::string LaserdiffDataFiles::GetSampleFileName() const {
  Lock lock(mutex);
  return sampleFileName;
}

void LaserdiffDataFiles::SetRawFileName(const std::string &name) {
  Lock lock(mutex);
  rawFileName = name;
}

std::string LaserdiffDataFiles::GetRawFileName() const {
  Lock lock(mutex);
  return rawFileName;
}

void LaserdiffDataFiles::WriteSample(const std::string &record, const LaserdiffRawStamp &stamp) {
  Lock lock(mutex);
  try {
    Append(sampleFileName, "sampleFile", record + "\r\n");
    Append(rawFileName, "rawFileName",
           GetCurrentTime() + " " + Fixed("%.5f", stamp.latitude) + " " +
               Fixed("%.5f", stamp.longitude) + " " + stamp.serialNumber + " " + record);
  } catch (const std::exception &e) {
    Log(Logger::LT_WARNING,
        " WriteSampleToFile() caught exception" + TypeName(e) + " '" + e.what() + "'");
  }
  Roll();
}

void LaserdiffDataFiles::Append(const std::string &name, const std::string &what,
                                const std::string &text) {
  // Whole or not at all: a record that a full disk cuts short leaves nothing behind. A loss
  // is told once per episode, and its end with the count.
  std::string failure;
  TarvoFramework::WriteEpisode &episode = episodes[name];
  std::uint64_t lost = 0;
  if (!TarvoFramework::RecordFile::AppendTo(directory + name, text, failure)) {
    if (episode.Lost())
      Log(Logger::LT_WARNING,
          " WriteSampleToFile(): unable to open " + what + "=" + name + " (" + failure + ")");
  } else if (episode.Written(lost)) {
    Log(Logger::LT_NOTICE, " WriteSampleToFile(): " + what + "=" + name +
                               " is written again after " + std::to_string(lost) +
                               " lost record(s)");
  }
  if (!episode.Failing())
    episodes.erase(name);
}

void LaserdiffDataFiles::Roll() {
  Lock lock(mutex);
  std::string stamp;
  try {
    stamp = "_" + GetCurrentTime();
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR,
        "LaserdiffController::ManageLaserdiffData() " + TypeName(e) + " '" + e.what() + "'");
    return;
  }
  // Each file on its own: a sample file that cannot be rolled must not keep
  // the raw data file from rolling.
  for (const std::string &name : {sampleFileName, rawFileName}) {
    try {
      RollDataFile(logger, directory, name, maxFileSizeBytes, stamp);
    } catch (const std::exception &e) {
      Log(Logger::LT_ERROR,
          "LaserdiffController::ManageLaserdiffData() " + TypeName(e) + " '" + e.what() + "'");
    }
  }
}

void LaserdiffDataFiles::Log(Logger::LogType type, const std::string &text) {
  Logger::Locked locked(logger);
  locked->Write(type, text.c_str());
}

} // namespace Laserdiff
} // namespace Brinewright
