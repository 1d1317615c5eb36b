#pragma once

// Process-wide settings that a test changes for a while and puts back: environment
// variables, the working directory, the file size limit and a file's append-only flag.

#include <optional>
#include <string>
#include <sys/resource.h>

namespace Brinewright::Testing {

// An environment variable set, or cleared with std::nullopt, for the object's lifetime;
// its earlier value (or its absence) comes back afterwards.
class ScopedEnv {
public:
  ScopedEnv(std::string name, const std::optional<std::string> &value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv &) = delete;
  ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
  std::string name;
  std::optional<std::string> previous;
};

// TZ set for the object's lifetime, with the C library told of the change both ways.
class ScopedTZ {
public:
  explicit ScopedTZ(const std::optional<std::string> &zone);
  ~ScopedTZ();
  ScopedTZ(const ScopedTZ &) = delete;
  ScopedTZ &operator=(const ScopedTZ &) = delete;

private:
  std::optional<ScopedEnv> variable;
};

// The working directory changed for the object's lifetime; std::runtime_error naming the
// directory when it cannot be entered.
class ScopedWorkingDirectory {
public:
  explicit ScopedWorkingDirectory(const std::string &dir);
  ~ScopedWorkingDirectory();
  ScopedWorkingDirectory(const ScopedWorkingDirectory &) = delete;
  ScopedWorkingDirectory &operator=(const ScopedWorkingDirectory &) = delete;

private:
  std::string previous;
};

// Files of this process may grow to the given size for the object's lifetime: a longer write
// is cut short, as on a full file system (SIGXFSZ ignored meanwhile, so it only fails).
// std::runtime_error when the limit cannot be set.
class ScopedFileSizeLimit {
public:
  explicit ScopedFileSizeLimit(rlim_t bytes);
  ~ScopedFileSizeLimit();
  ScopedFileSizeLimit(const ScopedFileSizeLimit &) = delete;
  ScopedFileSizeLimit &operator=(const ScopedFileSizeLimit &) = delete;

private:
  rlimit previous{};
  void (*previousHandler)(int) = nullptr;
};

// A file made append-only for the object's lifetime: writes at its end still go in, but a cut
// fails (EPERM), as for a file its writer may no longer shorten. Tests run as root; where the
// file system refuses the flag, Set() is false and Why() says why, for a GTEST_SKIP.
class ScopedAppendOnly {
public:
  explicit ScopedAppendOnly(std::string path);
  ~ScopedAppendOnly();
  ScopedAppendOnly(const ScopedAppendOnly &) = delete;
  ScopedAppendOnly &operator=(const ScopedAppendOnly &) = delete;

  bool Set() const { return set; }
  const std::string &Why() const { return why; }
  // Lifts the flag before the object ends.
  void Lift();

private:
  std::string path;
  bool set = false;
  std::string why;
};

} // namespace Brinewright::Testing
