#pragma once

// Helpers shared by the tests of the files area.

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace FilesTesting {

// Points TMPDIR somewhere else for one test and puts it back.
class ScopedTmpDir {
public:
  explicit ScopedTmpDir(const std::string &directory) {
    if (const char *old = std::getenv("TMPDIR")) {
      previous = old;
      hadPrevious = true;
    }
    ::setenv("TMPDIR", directory.c_str(), 1);
  }
  ~ScopedTmpDir() {
    if (hadPrevious)
      ::setenv("TMPDIR", previous.c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
  ScopedTmpDir(const ScopedTmpDir &) = delete;
  ScopedTmpDir &operator=(const ScopedTmpDir &) = delete;

private:
  std::string previous;
  bool hadPrevious = false;
};

// The message of the exception that call throws, or "(nothing thrown)".
template <class Exception = std::exception, class Call> std::string ErrorText(Call call) {
  try {
    call();
  } catch (const Exception &error) {
    return error.what();
  }
  return "(nothing thrown)";
}

} // namespace FilesTesting
