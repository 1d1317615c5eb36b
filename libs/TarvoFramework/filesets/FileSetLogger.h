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
// (Logger.h: a line left out is neither written nor reported). Formatted text goes into the
// file exactly as it is, without header or line end, and without a report.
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

  using Logger::Write;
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

protected:
  // One log line: header, prefix, text and a line feed (the report has no line feed).
  std::string ComposeLine(LogType type, const char *text) const override;
  void WriteLine(LogType type, const char *text, const std::string &line, bool write) override;
  std::string ComposeFormatted(LogType type, const char *text) const override;
  void WriteFormatted(LogType type, const char *text, const std::string &written) override;

private:
  FileSet &fileSet;
  boost::shared_ptr<FileSet> ownedFileSet;
  std::atomic<LogType> level; // changed and tested without a lock
  std::string processName;
  std::string hostName;
};

} // namespace TarvoFramework
} // namespace Brinewright
