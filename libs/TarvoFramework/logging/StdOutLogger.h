#pragma once

#include "TarvoFramework/logging/Logger.h"

#include "TarvoFramework/logging/StdOutLoggerSettings.h"
#include <atomic>

#include <string>

namespace Brinewright {
namespace TarvoFramework {

// The logger of every program: each line gets a time stamp, the host name, the process name
// and ID and the prefix, is reported on the report signal and, when its type passes the
// level, is written with one system call to a fixed file descriptor (normally standard
// output) or to a named pipe opened on demand, within the log's budget (Logger.h: a line
// left out is neither written nor reported). Formatted text is written exactly as it is,
// without header or line end, and without a report. Output failures drop the line; they are
// never reported to the writer.
class StdOutLogger : public Logger {
public:
  explicit StdOutLogger(const StdOutLoggerSettings &settings);
  StdOutLogger(const char *processName, const char *pipeName, LogType level);
  StdOutLogger(const char *processName, int fileDescriptor, LogType level);
  // Writes the ends of the budget's episodes; closes the pipe descriptor (the fixed descriptor
  // is never closed).
  ~StdOutLogger() override;

  using Logger::Write;
  bool LogEnabled(LogType type) const override;
  void SetLevel(LogType level) override;

  virtual bool IsOpen(LogType type) const;
  // A fixed descriptor or a pipe path is set.
  virtual bool IsConfigured() const;
  // The raw output step: the text as it is, under the logger's lock.
  virtual void Write(const char *text);
  // "yyyy/mm/dd hh:mm:ss.uuuuuu host process[pid]"
  virtual std::string GetLineHeader() const;

  // Local time with microseconds: "yyyy/mm/dd hh:mm:ss.uuuuuu".
  static std::string GetTimestamp();
  // The host name as read now; "-" when it cannot be read.
  static std::string GetHostName();
  // One write, repeated on EINTR: the count written (possibly short), or -1 with error set.
  static int WriteRetry(int fd, const void *data, int length, int &error);

protected:
  // Header, prefix, text and a line feed.
  std::string ComposeLine(LogType type, const char *text) const override;
  void WriteLine(LogType type, const char *text, const std::string &line, bool write) override;
  std::string ComposeFormatted(LogType type, const char *text) const override;
  void WriteFormatted(LogType type, const char *text, const std::string &written) override;

private:
  // Writes all of the text, completing short writes; false on an error.
  static bool WriteAll(int fd, const char *data, std::size_t length);
  int OpenPipe() const;

  std::atomic<LogType> level; // changed and tested without a lock
  int fixedFd;
  std::string pipePath;
  int openFd = -1;
  std::string processName;
  std::string hostName;
};

} // namespace TarvoFramework
} // namespace Brinewright
