/*
 * Turns log calls into text for a FileSet, which may belong to the caller or to the logger itself.
 * A log line is built in ComposeLine and delivered in WriteLine, first to the report signal and
 * then to the file set; formatted text takes another path, unchanged through WriteFormatted into
 * Write. The file set must be initialised before IsOpen lets a line through, so CreateLogger runs
 * Init before it builds the logger.
 */
#include "TarvoFramework/filesets/FileSetLogger.h"

#include "TarvoFramework/logging/LogEscape.h"
#include "TarvoFramework/logging/StdOutLogger.h"

#include <boost/make_shared.hpp>

#include <cstring>
#include <exception>
#include <unistd.h>

namespace Brinewright {
namespace TarvoFramework {

FileSetLogger::FileSetLogger(FileSet &fileSet, const FileSetLoggerSettings &settings)
    : fileSet(fileSet), level(settings.GetLogLevel()), processName(settings.GetProcessName()),
      hostName(GetHostName()) {}

FileSetLogger::FileSetLogger(FileSet &fileSet, const char *processName, LogType level)
    : fileSet(fileSet), level(level), processName(processName != nullptr ? processName : ""),
      hostName(GetHostName()) {}

FileSetLogger::~FileSetLogger() {
  try {
    // Runs before Shutdown, so that anything it logs can still reach an owned file set, and before
    // the base destructor, where virtual calls would no longer arrive in this class.
    EndEpisodes();
  } catch (...) {
    // Nothing may leave a destructor.
  }
  if (ownedFileSet)
    ownedFileSet->Shutdown();
}

Logger *FileSetLogger::CreateLogger(const FileSetSettings &fileSetSettings,
                                    const FileSetLoggerSettings &loggerSettings) {
  auto fileSet = boost::make_shared<FileSet>(fileSetSettings);
  fileSet->Init();
  FileSetLogger *logger = nullptr;
  try {
    logger = new FileSetLogger(*fileSet, loggerSettings);
  } catch (...) {
    // A constructor that throws gets no destructor call, so the file set has to be stopped here.
    fileSet->Shutdown();
    throw;
  }
  logger->ownedFileSet = fileSet;
  return logger;
}

boost::shared_ptr<FileSetLogger>
FileSetLogger::Create(const FileSetSettings &fileSetSettings,
                      const FileSetLoggerSettings &loggerSettings) {
  return boost::shared_ptr<FileSetLogger>(
      static_cast<FileSetLogger *>(CreateLogger(fileSetSettings, loggerSettings)));
}

// With prefix "db" and text "up" the result is the header, then " db: up" and a line feed. The
// text must not be null, since strlen reads it.
std::string FileSetLogger::ComposeLine(LogType, const char *text) const {
  std::string line = GetLineHeader();
  const std::string prefix = LogPrefix();
  if (!prefix.empty()) {
    line += ' ';
    AppendLogEscaped(line, prefix.data(), prefix.size());
    line += ':';
  }
  line += ' ';
  AppendLogEscaped(line, text, std::strlen(text));
  line += '\n';
  return line;
}

void FileSetLogger::WriteLine(LogType type, const char *, const std::string &line, bool write) {
  if (HasReportSubscribers())
    FireReportSignal(type, line.substr(0, line.size() - 1));
  if (write)
    fileSet.Write(line);
}

std::string FileSetLogger::ComposeFormatted(LogType, const char *text) const {
  return text;
}

void FileSetLogger::WriteFormatted(LogType, const char *, const std::string &written) {
  Write(written.c_str());
}

void FileSetLogger::Write(const char *text) {
  boost::unique_lock<ILockableConcept> lock(*this);
  if (!IsConfigured() || text == nullptr || *text == '\0')
    return;
  fileSet.Write(std::string(text));
}

bool FileSetLogger::IsOpen(LogType type) const {
  // Read once, so that both tests below see the same level even while SetLevel changes it.
  const LogType current = level;
  if (current == LT_NONE || type > current)
    return false;
  return IsConfigured();
}

bool FileSetLogger::LogEnabled(LogType type) const {
  return IsOpen(type);
}

void FileSetLogger::SetLevel(LogType newLevel) {
  level = newLevel;
}

bool FileSetLogger::IsConfigured() const {
  return fileSet.Initialized();
}

// The process ID is asked for on each call, so a forked child logs its own.
std::string FileSetLogger::GetLineHeader() const {
  return GetTimestamp() + " " + hostName + " " + processName + "[" + std::to_string(::getpid()) +
         "]";
}

std::string FileSetLogger::GetTimestamp() const {
  return StdOutLogger::GetTimestamp();
}

std::string FileSetLogger::GetHostName() const {
  return StdOutLogger::GetHostName();
}

} // namespace TarvoFramework
} // namespace Brinewright
