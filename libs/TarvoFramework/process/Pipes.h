#pragma once

#include "TarvoFramework/concurrency/LockableConceptMutex.h"

#include <boost/thread/lock_types.hpp>
#include <stdexcept>
#include <string>

namespace Brinewright {
namespace TarvoFramework {

// One pipe pair of the operating system: a read end (index 0) and a write end (index 1),
// each open or closed on its own. Closed ends hold -1; open ends are owned and closed by
// the object. Copies duplicate the open descriptors.
//
// The object's recursive lock guards the two descriptors; a descriptor number handed out
// by a getter is only a number, so owners that share a pair across threads coordinate the
// use of that number themselves.
class Pipes : public LockableConceptMutex {
public:
  class Interrupted : public std::runtime_error {
  public:
    explicit Interrupted(const std::string &message) : std::runtime_error(message) {}
  };
  class PipeIsClosed : public std::runtime_error {
  public:
    explicit PipeIsClosed(const std::string &message) : std::runtime_error(message) {}
  };
  class SystemError : public std::runtime_error {
  public:
    explicit SystemError(const std::string &message) : std::runtime_error(message) {}
  };

  // With create the pair is made at once. With closeOnExec both ends are created
  // close-on-exec in one step, so that a child forked by another thread meanwhile cannot
  // inherit them; a descriptor duplicated onto 0, 1 or 2 loses the flag as usual.
  explicit Pipes(bool create, bool closeOnExec = false);
  Pipes(const Pipes &other);
  Pipes &operator=(const Pipes &other);
  ~Pipes() override;

  // Closes the old pair and makes a new one.
  void Create();
  void Close();
  void CloseReadPipe();
  void CloseWritePipe();
  bool ReadPipeOpen() const;
  bool WritePipeOpen() const;
  // PipeIsClosed when that end is closed.
  int ReadPipe() const;
  int WritePipe() const;
  // Whether the descriptor at index 0 (read) or 1 (write) is open; takes no lock.
  bool IsOpen(int index) const;

  // Both change the flag only when it differs, and work on any descriptor.
  static void MakeNonBlocking(int fd, bool on);
  static void MakeCloseOnExec(int fd, bool on);
  // A duplicate of the descriptor, close-on-exec when asked.
  static int DupFd(int fd, bool closeOnExec = false);

protected:
  void Init();
  static void CloseIfOpen(int &fd);
  void DefaultPipes();
  void Copy(int index, const Pipes &other);
  static int CheckedFcntl(int fd, int command);
  static int CheckedFcntl(int fd, int command, long argument);

private:
  using Lock = boost::unique_lock<ILockableConcept>;
  // The queries are const but still take the object's lock.
  Lock LockSelf() const { return Lock(const_cast<Pipes &>(*this)); }

  int fds_[2];
  bool closeOnExec_;
};

// The parent's ends of a child started by POpen2; each field is -1 until set.
struct POpen2Result {
  int stdinFd = -1;  // write end towards the child's standard input
  int stdoutFd = -1; // read end from the child's standard output
  int stderrFd = -1; // read end from the child's standard error; -1 when merged
  int pid = -1;      // the child's process id
};

// Runs the command line with "/bin/sh -c" and pipes to its standard input, output and
// error, started as every child of ours is (ChildStart.h: a group of its own). Failures to
// make the pipes or to fork give -1 fields instead of an exception. The caller owns the
// descriptors, closes them and waits for the child.
POpen2Result POpen2(const std::string &commandLine, bool mergeStdErr);

} // namespace TarvoFramework
} // namespace Brinewright
