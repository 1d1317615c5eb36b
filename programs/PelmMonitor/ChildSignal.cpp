#include "ChildSignal.h"

#include "TarvoFramework/values/Exception.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace Brinewright {
namespace PelmMonitor {

namespace {

// Each process-monitor wait set that holds children takes one slot; a handful suffice.
constexpr int SlotCount = 32;

// Read by the signal handler, so only lock-free atomics. A slot holds its descriptor plus
// one, so that the zero of static initialisation means an empty slot.
std::atomic<int> slotFds[SlotCount];
std::atomic<int> handlersRunning{0};

std::mutex registryMutex; // slot allocation and handler installation, never in the handler
bool slotUsed[SlotCount] = {};
bool handlerInstalled = false;
struct sigaction previousAction;

void OnChildSignal(int signalNumber, siginfo_t *info, void *context) {
  const int savedErrno = errno;
  handlersRunning.fetch_add(1);
  for (std::atomic<int> &slot : slotFds) {
    const int fd = slot.load() - 1;
    if (fd >= 0) {
      const char wake = 'C';
      // Non-blocking: a full pipe already holds a wake-up.
      [[maybe_unused]] const ssize_t written = ::write(fd, &wake, 1);
    }
  }
  handlersRunning.fetch_sub(1);
  if (previousAction.sa_flags & SA_SIGINFO) {
    if (previousAction.sa_sigaction != nullptr)
      previousAction.sa_sigaction(signalNumber, info, context);
  } else if (previousAction.sa_handler != SIG_DFL && previousAction.sa_handler != SIG_IGN) {
    previousAction.sa_handler(signalNumber);
  }
  errno = savedErrno;
}

void InstallHandler() {
  if (handlerInstalled)
    return;
  struct sigaction action = {};
  action.sa_sigaction = &OnChildSignal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART keeps other threads' plain reads and writes from failing with EINTR.
  action.sa_flags = SA_SIGINFO | SA_RESTART | SA_NOCLDSTOP;
  if (::sigaction(SIGCHLD, &action, &previousAction) == -1) {
    const int error = errno;
    throw std::runtime_error("ChildSignalPipe: sigaction(SIGCHLD) failed: " +
                             TarvoFramework::GetErrorDescription(error));
  }
  handlerInstalled = true;
}

int Register(int writeFd) {
  std::lock_guard<std::mutex> guard(registryMutex);
  InstallHandler();
  for (int i = 0; i < SlotCount; ++i) {
    if (!slotUsed[i]) {
      slotUsed[i] = true;
      slotFds[i].store(writeFd + 1);
      return i;
    }
  }
  throw std::runtime_error("ChildSignalPipe: no free slot for another child-signal pipe");
}

void Unregister(int slot) {
  std::lock_guard<std::mutex> guard(registryMutex);
  slotFds[slot].store(0);
  // A handler that read the descriptor before the store may still be writing to it; the
  // caller closes it only after that write.
  while (handlersRunning.load() != 0)
    std::this_thread::yield();
  slotUsed[slot] = false;
}

} // namespace

ChildSignalPipe::ChildSignalPipe() : pipes(true, true) {
  TarvoFramework::Pipes::MakeNonBlocking(pipes.ReadPipe(), true);
  TarvoFramework::Pipes::MakeNonBlocking(pipes.WritePipe(), true);
  readFd = pipes.ReadPipe();
  slot = Register(pipes.WritePipe());
}

ChildSignalPipe::~ChildSignalPipe() {
  Unregister(slot);
}

void ChildSignalPipe::Drain() {
  char buffer[64];
  for (;;) {
    const ssize_t count = ::read(readFd, buffer, sizeof buffer);
    if (count > 0)
      continue;
    if (count == -1 && errno == EINTR)
      continue;
    return;
  }
}

} // namespace PelmMonitor
} // namespace Brinewright
