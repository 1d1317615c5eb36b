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
// output) or to a named pipe opened on demand, within the log's budget (LogBudget.h: a line
// left out is neither written nor reported). Output failures drop the line; they are never
// reported to the writer.
class StdOutLogger : public Logger {
public:
  explicit StdOutLogger(const StdOutLoggerSettings &settings);
  StdOutLogger(const char *processName, const char *pipeName, LogType level);
  StdOutLogger(const char *processName, int fileDescriptor, LogType level);
  // Writes the ends of the budget's episodes; closes the pipe descriptor (the fixed descriptor
  // is never closed).
  ~StdOutLogger() override;

  // The line writer: header, prefix, text and a line feed.
  void Write(LogType type, const char *text) override;
  // Exactly the formatted text, without header or line end, and without a report.
  void Format(LogType type, const char *format, ...) override __attribute__((format(printf, 3, 4)));
  void FormatV(LogType type, const char *format, va_list arguments) override
      __attribute__((format(printf, 3, 0)));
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
