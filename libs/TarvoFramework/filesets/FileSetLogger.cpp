#include "TarvoFramework/filesets/FileSetLogger.h"

#include "TarvoFramework/logging/StdOutLogger.h"
#include "TarvoFramework/values/PrintfBuffer.h"

#include <boost/make_shared.hpp>

#include <cstdarg>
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

void FileSetLogger::Write(LogType type, const char *text) {
  if (text == nullptr)
    return;
  std::string line = GetLineHeader();
  const std::string prefix = LogPrefix();
  if (!prefix.empty())
    line += " " + prefix + ":";
  line += " ";
  line += text;
  const bool open = IsOpen(type);
  if (open && !WithinBudget(type, text, line.size() + 1))
    return; // left out of the log, and so not reported either
  FireReportSignal(type, line);
  if (open)
    fileSet.WriteLine(line);
}

void FileSetLogger::Write(const char *text) {
  boost::unique_lock<ILockableConcept> lock(*this);
  if (!IsConfigured() || text == nullptr || *text == '\0')
    return;
  fileSet.Write(std::string(text));
}

void FileSetLogger::Format(LogType type, const char *format, ...) {
  if (!IsOpen(type))
    return;
  va_list arguments;
  va_start(arguments, format);
  FormatV(type, format, arguments);
  va_end(arguments);
}

void FileSetLogger::FormatV(LogType type, const char *format, va_list arguments) {
  if (!IsOpen(type))
    return;
  const PrintfBuffer text(format, arguments);
  if (WithinBudget(type, text.AsPtr(), text.AsStr().size()))
    Write(text.AsPtr());
}

bool FileSetLogger::IsOpen(LogType type) const {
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
