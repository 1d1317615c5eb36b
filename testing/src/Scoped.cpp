/*
 * Changes surroundings of a test in constructors and puts them back in destructors: an environment
 * variable, the time zone, the working directory, the file size limit and a file's append-only
 * flag. The first four save the old state and throw when the change fails, so nested objects must
 * end in reverse order. ScopedAppendOnly does not throw for a refused flag but keeps the cause in
 * why.
 */
#include "TarvoTesting/Scoped.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/fs.h>
#include <memory>
#include <stdexcept>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utility>

namespace Brinewright::Testing {

namespace {

// No value removes the variable, which is not the same as setting it to an empty string.
void SetVariable(const std::string &name, const std::optional<std::string> &value) {
  const int result = value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
  if (result != 0)
    throw std::runtime_error("ScopedEnv: cannot set " + name + ": " + std::strerror(errno));
}

} // namespace

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string> &value)
    : name(std::move(name)) {
  // Copied before the change, since setenv may invalidate the pointer from getenv. A variable that
  // was unset leaves previous empty, and the destructor then removes it.
  if (const char *old = std::getenv(this->name.c_str()))
    previous = old;
  SetVariable(this->name, value);
}

ScopedEnv::~ScopedEnv() {
  try {
    SetVariable(name, previous);
  } catch (const std::exception &e) {
    // A destructor must not let the exception out, so the test is marked as failed instead.
    ADD_FAILURE() << e.what();
  }
}

ScopedTZ::ScopedTZ(const std::optional<std::string> &zone) {
  variable.emplace("TZ", zone);
  ::tzset();
}

ScopedTZ::~ScopedTZ() {
  variable.reset(); // before tzset, which must see the old zone
  ::tzset();
}

ScopedWorkingDirectory::ScopedWorkingDirectory(const std::string &dir) {
  // With a null buffer getcwd allocates the result by malloc, hence the free.
  std::unique_ptr<char, decltype(&std::free)> current(::getcwd(nullptr, 0), &std::free);
  if (!current)
    throw std::runtime_error(std::string("ScopedWorkingDirectory: getcwd failed: ") +
                             std::strerror(errno));
  previous = current.get();
  if (::chdir(dir.c_str()) != 0)
    throw std::runtime_error("ScopedWorkingDirectory: cannot enter " + dir + ": " +
                             std::strerror(errno));
}

ScopedWorkingDirectory::~ScopedWorkingDirectory() {
  if (::chdir(previous.c_str()) != 0)
    ADD_FAILURE() << "ScopedWorkingDirectory: cannot return to " << previous;
}

ScopedFileSizeLimit::ScopedFileSizeLimit(rlim_t bytes) {
  if (::getrlimit(RLIMIT_FSIZE, &previous) != 0)
    throw std::runtime_error(std::string("ScopedFileSizeLimit: getrlimit failed: ") +
                             std::strerror(errno));
  // By default SIGXFSZ ends the process; ignored, a write beyond the limit fails with EFBIG
  // instead.
  previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit changes: an unprivileged process could not raise a lowered hard limit
  // again.
  const rlimit limit{bytes, previous.rlim_max};
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
    const int error = errno;
    std::signal(SIGXFSZ, previousHandler);
    throw std::runtime_error(std::string("ScopedFileSizeLimit: setrlimit failed: ") +
                             std::strerror(error));
  }
}

ScopedFileSizeLimit::~ScopedFileSizeLimit() {
  ::setrlimit(RLIMIT_FSIZE, &previous);
  // Comes after the limit is lifted, so that no write meets the limit with the old handler in
  // place.
  std::signal(SIGXFSZ, previousHandler);
}

namespace {

// Sets or clears the append-only flag of the file; the cause when it cannot.
std::string SetAppendOnly(const std::string &path, bool on) {
  // Read-only, because an append-only file refuses a plain open for writing.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return path + " cannot be opened: " + std::strerror(errno);
  int flags = 0;
  std::string why;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
    why = "the flags of " + path + " cannot be read: " + std::strerror(errno);
  } else {
    flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
    if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0)
      why = "the append-only flag of " + path + " cannot be set: " + std::strerror(errno);
  }
  ::close(fd);
  return why;
}

} // namespace

ScopedAppendOnly::ScopedAppendOnly(std::string file) : path(std::move(file)) {
  why = SetAppendOnly(path, true);
  set = why.empty();
}

ScopedAppendOnly::~ScopedAppendOnly() {
  Lift();
}

void ScopedAppendOnly::Lift() {
  // The exchange makes a second call do nothing, so the destructor may follow an explicit Lift.
  if (std::exchange(set, false))
    SetAppendOnly(path, false);
}

} // namespace Brinewright::Testing
