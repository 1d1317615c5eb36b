#include "TarvoFramework/process/ProcessRunner.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char **environ;

namespace Brinewright {
namespace TarvoFramework {

namespace {

using Clock = StopWait::Clock;
using std::chrono::milliseconds;

// A descriptor closed with its holder.
class Descriptor {
public:
  explicit Descriptor(int fd = -1) : fd(fd) {}
  ~Descriptor() { Close(); }
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(const Descriptor &) = delete;
  int Get() const { return fd; }
  bool IsOpen() const { return fd != -1; }
  void Reset(int other) {
    Close();
    fd = other;
  }
  void Close() {
    if (fd != -1)
      ::close(std::exchange(fd, -1));
  }

private:
  int fd;
};

struct PipePair {
  Descriptor read, write;
};

// Only the reading end waits for nobody: the writing end may be the child's own output, which
// blocks while the pipe is full as any output does.
bool MakePipe(PipePair &pair) {
  int fds[2];
  // Close-on-exec: a child another thread starts meanwhile must not hold either end.
  if (::pipe2(fds, O_CLOEXEC) == -1)
    return false;
  pair.read.Reset(fds[0]);
  pair.write.Reset(fds[1]);
  return ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK) != -1;
}

std::string Seconds(milliseconds duration) {
  std::ostringstream text;
  if (duration.count() % 1000 == 0)
    text << duration.count() / 1000;
  else
    text << static_cast<double>(duration.count()) / 1000.0;
  return text.str() + " s";
}

int PollMs(Clock::time_point until) {
  if (until == Clock::time_point::max())
    return -1;
  const auto left = std::chrono::ceil<milliseconds>(until - Clock::now());
  return static_cast<int>(std::clamp<milliseconds::rep>(left.count(), 0, 60 * 60 * 1000));
}

// Reads what is there without waiting; false at the end of the pipe.
bool Drain(int fd, std::string &output, std::size_t limit) {
  std::array<char, 4096> buffer;
  // Bounded: a descendant that keeps writing must not hold the caller.
  for (int reads = 0; reads < 256; ++reads) {
    const ssize_t count = ::read(fd, buffer.data(), buffer.size());
    if (count == 0)
      return false;
    if (count < 0)
      return errno == EAGAIN || errno == EINTR;
    const std::size_t room = limit > output.size() ? limit - output.size() : 0;
    output.append(buffer.data(), std::min(room, static_cast<std::size_t>(count)));
  }
  return true;
}

class Spawn {
public:
  Spawn() {
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
  }
  ~Spawn() {
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
  }
  Spawn(const Spawn &) = delete;
  Spawn &operator=(const Spawn &) = delete;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
};

} // namespace

int OpenProcessDescriptor(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

bool ChildHasEnded(pid_t pid) {
  siginfo_t info{};
  int result;
  do {
    result = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (result == -1 && errno == EINTR);
  return result == -1 || info.si_pid == pid;
}

bool ProcessRunner::Result::Succeeded() const {
  return ExitStatus() == 0;
}

int ProcessRunner::Result::ExitStatus() const {
  return ending == Ending::Exited ? WEXITSTATUS(waitStatus) : -1;
}

std::string ProcessRunner::Result::Describe() const {
  switch (ending) {
  case Ending::Exited:
    return "exited with status " + std::to_string(WEXITSTATUS(waitStatus));
  case Ending::Signalled:
    return "was killed by signal " + std::to_string(WTERMSIG(waitStatus));
  case Ending::TimedOut:
    return "did not end within " + Seconds(bound) + " and was ended";
  case Ending::Stopped:
    return "was ended by the stop";
  case Ending::NotStarted:
    break;
  }
  return "could not be started: " + failure;
}

std::string ProcessRunner::Result::Note() const {
  return ending == Ending::Exited || ending == Ending::Signalled ? "" : " (" + Describe() + ")";
}

ProcessRunner::Result ProcessRunner::RunVerb(const std::string &commandLine,
                                             Logger *outputLog) const {
  if (outputLog == nullptr)
    return RunShell(commandLine, VerbBound());
  Options options;
  options.bound = VerbBound();
  options.captureOutput = true;
  const Result result = RunShell(commandLine, options);
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty())
      continue;
    Logger::Locked log(*outputLog);
    log->Write(Logger::LT_INFO, ("Verb '" + commandLine + "' wrote: " + line).c_str());
  }
  return result;
}

milliseconds ProcessRunner::VerbBound() const {
  if (!Stop().Requested())
    return verbBound;
  return std::max(BoundAtStop(verbBoundAtStop), verbFloorAtStop);
}

ProcessRunner::Result ProcessRunner::Run(const std::vector<std::string> &arguments,
                                         milliseconds bound) const {
  Options options;
  options.bound = bound;
  return Run(arguments, options);
}

ProcessRunner::Result ProcessRunner::RunShell(const std::string &commandLine,
                                              const Options &options) const {
  return Run({"/bin/sh", "-c", commandLine}, options);
}

ProcessRunner::Result ProcessRunner::RunShell(const std::string &commandLine,
                                              milliseconds bound) const {
  Options options;
  options.bound = bound;
  return RunShell(commandLine, options);
}

milliseconds ProcessRunner::BoundAtStop(milliseconds most) const {
  const StopWait &stop = Stop();
  if (!stop.Requested())
    return most;
  return std::min(most, std::chrono::duration_cast<milliseconds>(stop.Left()));
}

ProcessRunner::Result ProcessRunner::Run(const std::vector<std::string> &arguments,
                                         const Options &options) const {
  StopWait &stop = Stop();
  Result result;
  result.bound = options.bound;
  if (arguments.empty()) {
    result.failure = "no command given";
    return result;
  }

  // The stop's wake-up: registered before the look at the stop, so that a stop beginning
  // in between is seen either way. Declared before the hook, which goes first.
  PipePair wake;
  PipePair output;
  if (!MakePipe(wake) || (options.captureOutput && !MakePipe(output))) {
    result.failure = std::string("no pipe: ") + std::strerror(errno);
    return result;
  }
  // One byte into an empty pipe: the write cannot block.
  StopWait::Keeper hook = stop.OnBegin([fd = wake.write.Get()](Clock::time_point) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
  });
  const bool startedInStop = stop.Requested();

  Spawn spawn;
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  ::posix_spawnattr_setflags(&spawn.attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                                    POSIX_SPAWN_SETSIGDEF);
  ::posix_spawnattr_setpgroup(&spawn.attributes, 0);
  ::posix_spawnattr_setsigmask(&spawn.attributes, &none);
  ::posix_spawnattr_setsigdefault(&spawn.attributes, &all);
  ::posix_spawn_file_actions_addopen(&spawn.actions, 0, "/dev/null", O_RDONLY, 0);
  if (options.captureOutput) {
    ::posix_spawn_file_actions_adddup2(&spawn.actions, output.write.Get(), 1);
    if (options.mergeStandardError)
      ::posix_spawn_file_actions_adddup2(&spawn.actions, output.write.Get(), 2);
  }
  std::vector<char *> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string &argument : arguments)
    argv.push_back(const_cast<char *>(argument.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int error =
      ::posix_spawnp(&pid, argv[0], &spawn.actions, &spawn.attributes, argv.data(), environ);
  output.write.Close();
  if (error != 0) {
    result.failure = arguments[0] + ": " + std::strerror(error);
    return result;
  }

  // Should the stop's last resort come while the command runs, its group goes with the
  // program.
  StopWait::Keeper groupKeeper = stop.HoldGroup(pid);
  const Descriptor childEnd(OpenProcessDescriptor(pid));

  const Clock::time_point deadline = StopWait::Until(options.bound);
  Clock::time_point killAt = Clock::time_point::max();
  Clock::time_point giveUpAt = Clock::time_point::max();
  bool watchStop = !startedInStop;
  bool outputOpen = options.captureOutput;
  std::optional<Ending> endedBy;
  const auto end = [&](Ending why) {
    endedBy = why;
    ::kill(-pid, SIGTERM);
    milliseconds grace = killGrace;
    if (stop.Requested())
      grace = std::min(grace, std::chrono::duration_cast<milliseconds>(stop.Left() / 2));
    killAt = Clock::now() + grace;
  };

  bool ended = false;
  while (!ended) {
    const Clock::time_point now = Clock::now();
    if (!endedBy && now >= deadline)
      end(Ending::TimedOut);
    if (killAt != Clock::time_point::max() && now >= killAt) {
      ::kill(-pid, SIGKILL);
      killAt = Clock::time_point::max();
      // A process in an uninterruptible wait may not die at once; the caller is not held.
      giveUpAt = now + std::chrono::seconds(1);
    }
    if (now >= giveUpAt)
      break;

    std::array<pollfd, 3> fds{};
    nfds_t count = 0;
    int endIndex = -1, outputIndex = -1, stopIndex = -1;
    if (childEnd.IsOpen()) {
      endIndex = static_cast<int>(count);
      fds[count++] = {childEnd.Get(), POLLIN, 0};
    }
    if (outputOpen) {
      outputIndex = static_cast<int>(count);
      fds[count++] = {output.read.Get(), POLLIN, 0};
    }
    if (watchStop) {
      stopIndex = static_cast<int>(count);
      fds[count++] = {wake.read.Get(), POLLIN, 0};
    }
    Clock::time_point until = endedBy ? std::min(killAt, giveUpAt) : deadline;
    // Without a process descriptor (an old kernel) the child's end is looked for each slice.
    if (!childEnd.IsOpen())
      until = std::min(until, now + StopWait::slice);
    const int ready = ::poll(fds.data(), count, PollMs(until));
    if (ready <= 0) {
      ended = !childEnd.IsOpen() && ChildHasEnded(pid);
      continue;
    }
    if (outputIndex != -1 && fds[outputIndex].revents != 0)
      outputOpen = Drain(output.read.Get(), result.output, options.outputLimit);
    if (stopIndex != -1 && fds[stopIndex].revents != 0) {
      watchStop = false;
      if (!endedBy)
        end(Ending::Stopped);
    }
    ended = endIndex != -1 ? fds[endIndex].revents != 0 : ChildHasEnded(pid);
  }

  // The command's end is its own process's end: a process it left in the background may
  // hold the output pipe, and only what is already there is taken.
  if (outputOpen)
    Drain(output.read.Get(), result.output, options.outputLimit);
  // What is left of an ended command's group (a process that ignored SIGTERM) goes too, while
  // the unreaped child still holds the group's id.
  if (endedBy)
    ::kill(-pid, SIGKILL);
  groupKeeper.Reset();
  if (!ended) {
    result.ending = endedBy.value_or(Ending::TimedOut);
    return result; // not reaped: the process id stays taken rather than be reused under us
  }
  int status = 0;
  pid_t reaped;
  do {
    reaped = ::waitpid(pid, &status, 0);
  } while (reaped == -1 && errno == EINTR);
  result.waitStatus = reaped == pid ? status : -1;
  if (endedBy)
    result.ending = *endedBy;
  else
    result.ending = WIFEXITED(status) ? Ending::Exited : Ending::Signalled;
  return result;
}

} // namespace TarvoFramework
} // namespace Brinewright
