#pragma once

#include <string>
#include <vector>

namespace Brinewright::Testing {

// A stand-in for an external command (sudo, kill, shutdown, date, hwclock, tar, a power
// switch, the PPP daemon): an executable script written into a directory, normally the
// test's temporary one, that records every call and answers as told. Tests run as root,
// so a program under test must reach such a fake, never the real command: put it in the
// program's settings by Path(), or first on the search path by SearchPath().
//
// The script appends one line per call to "<name>.calls" beside it, the arguments joined
// by blanks; then, by default, it prints nothing and exits with 0.
class FakeCommand {
public:
  FakeCommand(const std::string &directory, const std::string &name);
  FakeCommand(const FakeCommand &) = delete;
  FakeCommand &operator=(const FakeCommand &) = delete;

  const std::string &Path() const { return path_; }
  // The directory followed by the present PATH, for a child's environment.
  std::string SearchPath() const;

  // Every later call prints the output on standard output and exits with the code.
  void Answer(const std::string &output, int exitCode = 0) const;
  // Every later call runs the shell text instead, with the call's arguments as "$@"
  // (for example "exec kill \"$@\"" to act for real after recording).
  void Run(const std::string &shellText) const;
  // For a sudo stand-in: every later call runs its arguments after sudo's own options
  // ("-n"), as sudo does for an account that needs no password.
  void PassThrough() const;

  // The calls so far, oldest first, each as its arguments joined by blanks.
  std::vector<std::string> Calls() const;

private:
  std::string directory_;
  std::string name_;
  std::string path_;
};

} // namespace Brinewright::Testing
