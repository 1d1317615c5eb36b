#include "TarvoFramework/logging/StdOutLogger.h"
#include "TarvoFramework/logging/LogEscape.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/time.h>
#include <unistd.h>

namespace Brinewright {
namespace TarvoFramework {

namespace {

void DiscardPipeSignal(int) {}

std::atomic<pid_t> processId{0};

void ReadProcessId() {
  processId.store(::getpid(), std::memory_order_relaxed);
}

// Once per process, not per line. A log reader that goes away must give EPIPE instead of
// ending the program: a handler that does nothing does that without touching the signal
// mask around every write, and unlike SIG_IGN it goes back to the default on exec, so the
// programs we start are not changed. A disposition the program chose itself is kept.
// The process ID is read once and again in every forked child.
void PrepareProcess() {
  static std::once_flag once;
  std::call_once(once, [] {
    ReadProcessId();
    ::pthread_atfork(nullptr, nullptr, ReadProcessId);
    struct sigaction current {};
    if (::sigaction(SIGPIPE, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0 ||
        current.sa_handler != SIG_DFL)
      return;
    struct sigaction discard {};
    discard.sa_handler = DiscardPipeSignal;
    sigemptyset(&discard.sa_mask);
    discard.sa_flags = SA_RESTART;
    ::sigaction(SIGPIPE, &discard, nullptr);
  });
}

// Writes value in decimal, zero-padded to width digits, at out; returns the end.
char *PutNumber(char *out, unsigned long value, int width) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && n < static_cast<int>(sizeof digits));
  for (int pad = n; pad < width; ++pad)
    *out++ = '0';
  while (n > 0)
    *out++ = digits[--n];
  return out;
}

// Room for "yyyy/mm/dd hh:mm:ss.uuuuuu", and for a year of more digits.
constexpr std::size_t timestampRoom = 64;

// Local time changes its offset only at a whole second, so a thread works the date and time
// of day out once per second and then only writes the microseconds. A zone set meanwhile
// (tzset) shows at once: what tzset leaves behind is part of the key.
struct SecondStamp {
  time_t second = -1;
  long zone = 0;
  int daylight = 0;
  const char *names[2] = {nullptr, nullptr};
  std::size_t length = 0;
  char text[timestampRoom - 8]; // "yyyy/mm/dd hh:mm:ss."
};

thread_local SecondStamp lastSecond;

// Writes the stamp at out; returns its length.
std::size_t PutTimestamp(char (&out)[timestampRoom]) {
  timeval now;
  if (::gettimeofday(&now, nullptr) != 0) {
    now.tv_sec = 0;
    now.tv_usec = 0;
  }
  SecondStamp &cached = lastSecond;
  if (cached.second != now.tv_sec || cached.zone != ::timezone || cached.daylight != ::daylight ||
      cached.names[0] != ::tzname[0] || cached.names[1] != ::tzname[1]) {
    const time_t seconds = now.tv_sec;
    tm local;
    ::localtime_r(&seconds, &local); // may do tzset's work first: the key is read after it
    char *p = cached.text;
    p = PutNumber(p, static_cast<unsigned long>(local.tm_year + 1900), 4);
    *p++ = '/';
    p = PutNumber(p, static_cast<unsigned long>(local.tm_mon + 1), 2);
    *p++ = '/';
    p = PutNumber(p, static_cast<unsigned long>(local.tm_mday), 2);
    *p++ = ' ';
    p = PutNumber(p, static_cast<unsigned long>(local.tm_hour), 2);
    *p++ = ':';
    p = PutNumber(p, static_cast<unsigned long>(local.tm_min), 2);
    *p++ = ':';
    p = PutNumber(p, static_cast<unsigned long>(local.tm_sec), 2);
    *p++ = '.';
    cached.length = static_cast<std::size_t>(p - cached.text);
    cached.second = now.tv_sec;
    cached.zone = ::timezone;
    cached.daylight = ::daylight;
    cached.names[0] = ::tzname[0];
    cached.names[1] = ::tzname[1];
  }
  std::memcpy(out, cached.text, cached.length);
  return static_cast<std::size_t>(
      PutNumber(out + cached.length, static_cast<unsigned long>(now.tv_usec), 6) - out);
}

} // namespace

StdOutLogger::StdOutLogger(const StdOutLoggerSettings &settings)
    : level(settings.GetLogLevel()),
      fixedFd(settings.IsFileDescriptorBased() ? settings.GetFileDescriptor() : -1),
      pipePath(settings.IsPipeBased() ? settings.GetPipeName() : std::string()),
      processName(settings.GetProcessName()), hostName(GetHostName()) {
  PrepareProcess();
}

StdOutLogger::StdOutLogger(const char *processName, const char *pipeName, LogType level)
    : level(level), fixedFd(-1), pipePath(pipeName != nullptr ? pipeName : ""),
      processName(processName != nullptr ? processName : ""), hostName(GetHostName()) {
  PrepareProcess();
}

StdOutLogger::StdOutLogger(const char *processName, int fileDescriptor, LogType level)
    : level(level), fixedFd(fileDescriptor), processName(processName != nullptr ? processName : ""),
      hostName(GetHostName()) {
  PrepareProcess();
}

StdOutLogger::~StdOutLogger() {
  try {
    EndEpisodes();
  } catch (...) {
    // Nothing may leave a destructor.
  }
  if (openFd != -1)
    ::close(openFd);
}

bool StdOutLogger::IsConfigured() const {
  return fixedFd != -1 || !pipePath.empty();
}

bool StdOutLogger::IsOpen(LogType type) const {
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

std::string StdOutLogger::ComposeLine(LogType, const char *text) const {
  const std::size_t length = std::strlen(text);
  std::string line = GetLineHeader();
  const char *prefix = LogPrefix();
  const std::size_t prefixLength = std::strlen(prefix);
  line.reserve(line.size() + prefixLength + length + 4);
  if (prefixLength > 0) {
    line += ' ';
    AppendLogEscaped(line, prefix, prefixLength);
    line += ':';
  }
  line += ' ';
  AppendLogEscaped(line, text, length);
  line += '\n';
  return line;
}

void StdOutLogger::WriteLine(LogType type, const char *, const std::string &line, bool write) {
  if (HasReportSubscribers())
    FireReportSignal(type, line);
  if (write)
    Write(line.c_str());
}

std::string StdOutLogger::ComposeFormatted(LogType, const char *text) const {
  return text;
}

void StdOutLogger::WriteFormatted(LogType, const char *, const std::string &written) {
  Write(written.c_str());
}

void StdOutLogger::Write(const char *text) {
  boost::unique_lock<ILockableConcept> lock(*this);
  if (!IsConfigured() || text == nullptr || *text == '\0')
    return;
  const std::size_t length = std::strlen(text);
  if (fixedFd != -1) {
    WriteAll(fixedFd, text, length);
    return;
  }
  if (openFd == -1) {
    openFd = OpenPipe();
    if (openFd == -1)
      return; // no reader yet: the line is dropped and the next one tries again
  }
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

std::string StdOutLogger::GetLineHeader() const {
  char stamp[timestampRoom];
  const std::size_t stampLength = PutTimestamp(stamp);
  char pid[24];
  const std::size_t pidLength = static_cast<std::size_t>(
      PutNumber(pid, static_cast<unsigned long>(processId.load(std::memory_order_relaxed)), 1) -
      pid);
  std::string header;
  header.reserve(stampLength + hostName.size() + processName.size() + pidLength + 4);
  header.append(stamp, stampLength);
  header += ' ';
  header += hostName;
  header += ' ';
  header += processName;
  header += '[';
  header.append(pid, pidLength);
  header += ']';
  return header;
}

std::string StdOutLogger::GetTimestamp() {
  char stamp[timestampRoom];
  return std::string(stamp, PutTimestamp(stamp));
}

std::string StdOutLogger::GetHostName() {
  char name[128] = {};
  if (::gethostname(name, 127) != 0)
    return "-";
  return name;
}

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
  while (length > 0) {
    const int chunk = static_cast<int>(std::min<std::size_t>(length, 1 << 30));
    int error = 0;
    const int written = WriteRetry(fd, data, chunk, error);
    if (written <= 0)
      return false;
    data += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

} // namespace TarvoFramework
} // namespace Brinewright
