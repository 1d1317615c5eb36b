/*
 * Starts a program by fork and exec, with its output appended to a log file or with a
 * pseudo-terminal as its standard streams, and ends it when the object goes away. Running does the
 * reaping: Signal, Wait and Stop all ask it first, and the status it collects is what Wait hands
 * out. The free functions look up other processes in /proc and build the paths of built programs.
 */
#include "TarvoTesting/ChildProcess.h"
#include "TarvoTesting/Wait.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Brinewright::Testing {

ChildProcess::ChildProcess(const std::vector<std::string> &argv, const std::string &logFile,
                           const std::string &workDir) {
  if (argv.empty())
    throw std::invalid_argument("ChildProcess: empty command");
  // The pointers borrow argv's strings, and the list is complete before the fork, so the child
  // allocates nothing before it execs.
  std::vector<char *> args;
  for (const auto &a : argv)
    args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);

  // Opened here, so the log exists as soon as the constructor returns.
  const int logFd = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (logFd < 0)
    throw std::runtime_error("ChildProcess: cannot open " + logFile);
  const pid_t parent = ::getpid();
  // Parent and child both set the process group below, so it exists whichever of them runs first.
  pid_ = ::fork();
  if (pid_ < 0) {
    ::close(logFd);
    throw std::runtime_error("ChildProcess: fork failed");
  }
  // The copies that dup2 makes do not carry O_CLOEXEC: descriptors 1 and 2 survive the exec while
  // logFd itself closes.
  if (pid_ == 0) {
    // Own process group, so Stop() also reaches grandchildren.
    ::setpgid(0, 0);
    // A test that crashes must not leave its servers running.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that died before prctl took effect sends no death signal any more; the changed
    // parent id shows that case.
    if (::getppid() != parent)
      ::_exit(125);
    ::dup2(logFd, 1);
    ::dup2(logFd, 2);
    int devnull = ::open("/dev/null", O_RDONLY);
    if (devnull >= 0) {
      ::dup2(devnull, 0);
      ::close(devnull);
    }
    // Changed only after the log was opened, so a relative logFile counts from the test's
    // directory, but a relative program path from workDir.
    if (!workDir.empty() && ::chdir(workDir.c_str()) != 0)
      ::_exit(126);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::setpgid(pid_, pid_);
  ::close(logFd);
}

ChildProcess::ChildProcess(const std::vector<std::string> &argv, OnTerminal) {
  if (argv.empty())
    throw std::invalid_argument("ChildProcess: empty command");
  std::vector<char *> args;
  for (const auto &a : argv)
    args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  // Close-on-exec keeps the master end out of started programs; a copy there would keep the line
  // up after HangUp.
  terminal_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char name[128];
  if (terminal_ < 0 || ::grantpt(terminal_) != 0 || ::unlockpt(terminal_) != 0 ||
      ::ptsname_r(terminal_, name, sizeof name) != 0)
    throw std::runtime_error("ChildProcess: no pseudo-terminal");
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ < 0)
    throw std::runtime_error("ChildProcess: fork failed");
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // setsid also makes the child leader of its own process group, which Stop signals as -pid_.
    if (::getppid() != parent || ::setsid() < 0)
      ::_exit(125);
    // The first terminal a session leader opens becomes its controlling terminal.
    const int line = ::open(name, O_RDWR);
    if (line < 0 || ::dup2(line, 0) < 0 || ::dup2(line, 1) < 0 || ::dup2(line, 2) < 0)
      ::_exit(126);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
}

ChildProcess::~ChildProcess() {
  Stop();
  if (terminal_ >= 0)
    ::close(terminal_);
}

void ChildProcess::Type(const std::string &keys) {
  if (terminal_ < 0 ||
      ::write(terminal_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
    throw std::runtime_error("ChildProcess: cannot type on the terminal");
}

// Closing the master end hangs up the child's terminal. The -1 makes a later Type throw and keeps
// the destructor from closing twice.
void ChildProcess::HangUp() {
  if (terminal_ >= 0)
    ::close(terminal_);
  terminal_ = -1;
}

// A child can be waited for only once, so reaped_ records it and status_ keeps the result.
bool ChildProcess::Running() {
  if (reaped_)
    return false;
  pid_t r = ::waitpid(pid_, &status_, WNOHANG);
  if (r == pid_) {
    reaped_ = true;
    return false;
  }
  return true;
}

// A reaped pid may belong to another process, hence the check before kill.
bool ChildProcess::Signal(int sig) {
  if (!Running())
    return false;
  return ::kill(pid_, sig) == 0;
}

// Returns the raw wait status, or -1 on time-out: exit code 3 gives 768, death by SIGKILL gives 9.
int ChildProcess::Wait(int timeoutMs) {
  if (!WaitUntil([this] { return !Running(); }, std::chrono::milliseconds(timeoutMs),
                 std::chrono::milliseconds(2)))
    return -1;
  return status_;
}

// Death by a signal gives -1 too, like a time-out.
int ChildProcess::WaitExitCode(int timeoutMs) {
  const int status = Wait(timeoutMs);
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ChildProcess::Stop() {
  if (pid_ <= 0 || !Running())
    return;
  ::kill(-pid_, SIGTERM);
  ::kill(pid_, SIGTERM);
  // Five seconds to end on SIGTERM, then SIGKILL; the second Wait reaps the child.
  if (Wait(5000) == -1) {
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    Wait(5000);
  }
}

bool ProcessGone(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The program name in parentheses may itself hold a ')', so the state is sought after the last
  // one. An unreadable stat counts as gone, as does a zombie.
  const std::size_t close = stat.rfind(')');
  return close == std::string::npos || stat.compare(close + 1, 3, " Z ") == 0;
}

std::vector<pid_t> ProcessesRunningWith(const std::string &text) {
  std::vector<pid_t> found;
  for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    std::ifstream file(entry.path() / "cmdline");
    // Arguments are separated by NUL bytes here, so a text with a space matches only within one
    // argument.
    std::string line((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (line.find(text) != std::string::npos && pid != ::getpid() && !ProcessGone(pid))
      found.push_back(pid);
  }
  return found;
}

std::string BuiltFile(const std::string &relativePath) {
  const char *dir = std::getenv("TARVO_BUILD_DIR");
  return std::string(dir && *dir ? dir : TARVO_BUILD_DIR) + "/" + relativePath;
}

std::string BuiltProgram(const std::string &name) {
  return BuiltFile("bin/" + name);
}

} // namespace Brinewright::Testing
