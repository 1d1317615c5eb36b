/*
 * Turns log calls into lines with a timestamp, host, process name and process id, and writes them
 * to a given descriptor or to a named pipe. Format and FormatV drop filtered lines early, then
 * hand the text to Write with a type, which builds the line, fires the report signal and passes
 * the line to the raw Write. The raw Write holds the object's lock while it opens the pipe on
 * demand and sends the bytes through WriteAll. After a failed pipe write the descriptor is closed,
 * and a later line opens it again.
 */
#include "TarvoFramework/StdOutLogger.h"

#include "TarvoFramework/PrintfBuffer.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/time.h>
#include <unistd.h>

namespace Brinewright {
namespace TarvoFramework {

namespace {

// Blocks SIGPIPE on this thread while it lives, so that a log reader that went away gives
// EPIPE instead of ending the program. A SIGPIPE that the write raised is consumed before
// the mask is restored; one that was pending before is left for the program.
class SigPipeBlocked {
public:
  SigPipeBlocked() {
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    // Must be read before the mask changes and before a write, since afterwards an older SIGPIPE
    // can't be told from a new one.
    wasPending = ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    ::pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
  }
  ~SigPipeBlocked() { ::pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
  SigPipeBlocked(const SigPipeBlocked &) = delete;
  SigPipeBlocked &operator=(const SigPipeBlocked &) = delete;

  // Call this after EPIPE and before the destructor restores the mask, or the pending signal would
  // be delivered then. The zero timeout makes the wait return at once if nothing is pending, and
  // errno is put back so the caller doesn't see the wait's own error.
  void ConsumeRaised() {
    if (wasPending)
      return;
    const int savedErrno = errno;
    const timespec zero = {0, 0};
    while (::sigtimedwait(&pipeOnly, nullptr, &zero) == -1 && errno == EINTR) {
    }
    errno = savedErrno;
  }

private:
  sigset_t pipeOnly;
  sigset_t previous;
  bool wasPending = false;
};

} // namespace

// A fixedFd of -1 means that no descriptor was given and pipePath decides; with both unset the
// logger writes nothing.
StdOutLogger::StdOutLogger(const StdOutLoggerSettings &settings)
    : level(settings.GetLogLevel()),
      fixedFd(settings.IsFileDescriptorBased() ? settings.GetFileDescriptor() : -1),
      pipePath(settings.IsPipeBased() ? settings.GetPipeName() : std::string()),
      processName(settings.GetProcessName()), hostName(GetHostName()) {}

StdOutLogger::StdOutLogger(const char *processName, const char *pipeName, LogType level)
    : level(level), fixedFd(-1), pipePath(pipeName != nullptr ? pipeName : ""),
      processName(processName != nullptr ? processName : ""), hostName(GetHostName()) {}

StdOutLogger::StdOutLogger(const char *processName, int fileDescriptor, LogType level)
    : level(level), fixedFd(fileDescriptor), processName(processName != nullptr ? processName : ""),
      hostName(GetHostName()) {}

// Closes just the pipe opened here; fixedFd stays the caller's to close.
StdOutLogger::~StdOutLogger() {
  if (openFd != -1)
    ::close(openFd);
}

bool StdOutLogger::IsConfigured() const {
  return fixedFd != -1 || !pipePath.empty();
}

bool StdOutLogger::IsOpen(LogType type) const {
  // The LT_NONE test is needed on its own: with the level at LT_NONE, a line of type LT_NONE would
  // pass the comparison.
  if (level == LT_NONE || type > level)
    return false;
  return IsConfigured();
}

bool StdOutLogger::LogEnabled(LogType type) const {
  return IsOpen(type);
}

void StdOutLogger::SetLevel(LogType newLevel) {
  level = newLevel;
}

void StdOutLogger::Write(LogType type, const char *text) {
  if (text == nullptr)
    return;
  std::string prefix;
  {
    // The lock ends with this block, before the signal fires and before the raw Write takes the
    // same lock.
    boost::unique_lock<ILockableConcept> lock(*this); // the prefix may change on another thread
    prefix = LogPrefix();
  }
  std::string line = GetLineHeader();
  if (!prefix.empty())
    line += " " + prefix + ":";
  line += " ";
  line += text;
  line += "\n";
  // Fired before the level is tested, so listeners also get lines passed straight to this method
  // that the output leaves out. Lines from Format and FormatV are filtered earlier and don't get
  // here.
  FireReportSignal(type, line);
  if (IsOpen(type))
    Write(line.c_str());
}

void StdOutLogger::Write(const char *text) {
  boost::unique_lock<ILockableConcept> lock(*this);
  if (!IsConfigured() || text == nullptr || *text == '\0')
    return;
  const std::size_t length = std::strlen(text);
  // The descriptor wins if a pipe name is set too, and it is kept open when a write fails.
  if (fixedFd != -1) {
    WriteAll(fixedFd, text, length);
    return;
  }
  if (openFd == -1) {
    openFd = OpenPipe();
    if (openFd == -1)
      return; // no reader yet: the line is dropped and the next one tries again
  }
  // The unsent rest of this line is lost; -1 makes the next call open the pipe again.
  if (!WriteAll(openFd, text, length)) {
    ::close(openFd);
    openFd = -1;
  }
}

int StdOutLogger::OpenPipe() const {
  // Non-blocking, so that a pipe without a reader fails at once instead of hanging.
  int fd;
  do {
    fd = ::open(pipePath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  } while (fd == -1 && errno == EINTR);
  if (fd == -1)
    return -1;
  // Blocking from here on, so that each line is written whole.
  int flags;
  do {
    flags = ::fcntl(fd, F_GETFL);
  } while (flags == -1 && errno == EINTR);
  int result = -1;
  if (flags != -1) {
    do {
      result = ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    } while (result == -1 && errno == EINTR);
  }
  if (result == -1) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void StdOutLogger::Format(LogType type, const char *format, ...) {
  if (!IsOpen(type))
    return;
  va_list arguments;
  va_start(arguments, format);
  FormatV(type, format, arguments);
  va_end(arguments);
}

void StdOutLogger::FormatV(LogType type, const char *format, va_list arguments) {
  if (!IsOpen(type))
    return;
  const PrintfBuffer text(format, arguments);
  Write(text.AsPtr());
}

std::string StdOutLogger::GetLineHeader() const {
  return GetTimestamp() + " " + hostName + " " + processName + "[" + std::to_string(::getpid()) +
         "]";
}

std::string StdOutLogger::GetTimestamp() {
  timeval now;
  if (::gettimeofday(&now, nullptr) != 0) {
    now.tv_sec = 0;
    now.tv_usec = 0;
  }
  const time_t seconds = now.tv_sec;
  tm local;
  ::localtime_r(&seconds, &local);
  char text[64];
  // tm counts years from 1900 and months from 0, so tm_year 124 and tm_mon 2 print as "2024/03".
  // Microseconds are padded to six digits, so 123 prints as ".000123".
  std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d.%06ld", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<long>(now.tv_usec));
  return text;
}

std::string StdOutLogger::GetHostName() {
  char name[128] = {};
  // One byte less than the buffer is offered, so the last zero stays and a cut name is still
  // terminated.
  if (::gethostname(name, 127) != 0)
    return "-";
  return name;
}

// One write, repeated only when a signal interrupts it. It may send fewer bytes than asked, so the
// caller has to loop; on -1 the cause is in error.
int StdOutLogger::WriteRetry(int fd, const void *data, int length, int &error) {
  error = 0;
  if (length <= 0)
    return 0;
  ssize_t written;
  do {
    written = ::write(fd, data, static_cast<std::size_t>(length));
  } while (written == -1 && errno == EINTR);
  if (written == -1) {
    error = errno;
    return -1;
  }
  return static_cast<int>(written);
}

bool StdOutLogger::WriteAll(int fd, const char *data, std::size_t length) {
  SigPipeBlocked blocked;
  while (length > 0) {
    // Keeps the length within int: 2^30 + 10 bytes go out as at most 2^30 first, then the rest.
    const int chunk = static_cast<int>(std::min<std::size_t>(length, 1 << 30));
    int error = 0;
    const int written = WriteRetry(fd, data, chunk, error);
    // Zero counts as failure too, as the loop would otherwise spin without progress.
    if (written <= 0) {
      if (error == EPIPE)
        blocked.ConsumeRaised();
      return false;
    }
    data += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

} // namespace TarvoFramework
} // namespace Brinewright
