#include "TarvoTesting/Scoped.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <unistd.h>

namespace Brinewright::Testing {

namespace {

void SetVariable(const std::string &name, const std::optional<std::string> &value) {
  const int result = value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
  if (result != 0)
    throw std::runtime_error("ScopedEnv: cannot set " + name + ": " + std::strerror(errno));
}

} // namespace

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string> &value)
    : name(std::move(name)) {
  if (const char *old = std::getenv(this->name.c_str()))
    previous = old;
  SetVariable(this->name, value);
}

ScopedEnv::~ScopedEnv() {
  try {
    SetVariable(name, previous);
  } catch (const std::exception &e) {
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
  previousHandler = std::signal(SIGXFSZ, SIG_IGN);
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
  std::signal(SIGXFSZ, previousHandler);
}

} // namespace Brinewright::Testing
