#pragma once

#include "TarvoFramework/filesets/FileSet.h"
#include "TarvoFramework/filesets/FileSetLoggerSettings.h"
#include "TarvoFramework/logging/Logger.h"

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <string>

namespace Brinewright {
namespace TarvoFramework {

// A logger that writes its lines into a rolling file set, so that a long-running program
// keeps its log in size-limited archived files. Lines carry the standard-output logger's
// header: local time to the microsecond, host name, process name and ID. Every line is
// reported on the report signal, whatever its level; it reaches the file only while the
// file set is initialised and the level lets it through, within the log's budget
// (LogBudget.h: a line left out is neither written nor reported).
class FileSetLogger : public Logger {
public:
  // The file set must outlive the logger.
  FileSetLogger(FileSet &fileSet, const FileSetLoggerSettings &settings);
  FileSetLogger(FileSet &fileSet, const char *processName, LogType level);
  // Shuts down a file set that the logger owns; a caller's file set is left alone.
  ~FileSetLogger() override;

  // Makes and initialises a file set that the new logger owns. Errors of Init pass on; when
  // the logger cannot be made, the file set is shut down and the error passes on. The
  // caller owns the result.
  static Logger *CreateLogger(const FileSetSettings &fileSetSettings,
                              const FileSetLoggerSettings &loggerSettings);
  static boost::shared_ptr<FileSetLogger> Create(const FileSetSettings &fileSetSettings,
                                                 const FileSetLoggerSettings &loggerSettings);

  // One log line: header, prefix, text.
  void Write(LogType type, const char *text) override;
  // Exactly the formatted text, without header or line end, and without a report.
  void Format(LogType type, const char *format, ...) override __attribute__((format(printf, 3, 4)));
  void FormatV(LogType type, const char *format, va_list arguments) override
      __attribute__((format(printf, 3, 0)));
  bool LogEnabled(LogType type) const override;
  void SetLevel(LogType level) override;

  virtual bool IsOpen(LogType type) const;
  // Whether the file set is initialised.
  virtual bool IsConfigured() const;
  // The text as it is, under the logger's lock.
  virtual void Write(const char *text);
  // "yyyy/mm/dd hh:mm:ss.uuuuuu host process[pid]"
  virtual std::string GetLineHeader() const;

  // Local time with microseconds: "yyyy/mm/dd hh:mm:ss.uuuuuu".
  std::string GetTimestamp() const;
  // The host name as read now; "-" when it cannot be read.
  std::string GetHostName() const;

private:
  FileSet &fileSet;
  boost::shared_ptr<FileSet> ownedFileSet;
  std::atomic<LogType> level; // changed and tested without a lock
  std::string processName;
  std::string hostName;
};

} // namespace TarvoFramework
} // namespace Brinewright
