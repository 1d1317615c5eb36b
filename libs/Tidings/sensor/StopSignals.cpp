/*
 * Carries a stop signal from the handler to an orderly shutdown in three stages: the handler
 * writes a byte to a pipe, the watcher thread reads it and decides under the mutex, and a stopper
 * thread runs the stop. The signal may come before there is anything to stop, so Watch and Attach
 * look at the recorded request and catch up. Unwatch waits for a running stop, which is why the
 * logger, broker and callback must outlive it.
 */
#include "Tidings/sensor/StopSignals.h"

#include "Tidings/events/RunTimeTypeName.h"

#include "TarvoFramework/broker/BwtTarvoIdl.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <unistd.h>

namespace Brinewright {
namespace Tidings {

using TarvoFramework::Logger;

namespace {

void Log(Logger &logger, Logger::LogType type, const std::string &text) {
  Logger::Locked locked(logger);
  locked->Write(type, text.c_str());
}

// Runs one step of the stop; a failure is logged and the stop goes on.
template <class Step> void LoggedStep(Logger &logger, const char *what, Step step) {
  try {
    step();
  } catch (CORBA::Exception &e) {
    Log(logger, Logger::LT_ERROR,
        std::string(what) + " failed: " + TarvoFramework::DecodeCORBAException(e));
  } catch (const std::exception &e) {
    Log(logger, Logger::LT_ERROR,
        std::string(what) + " failed: " + RunTimeTypeName(typeid(e)) + ": " + e.what());
  } catch (...) {
    Log(logger, Logger::LT_ERROR, std::string(what) + " failed with an unknown exception");
  }
}

// The pipe's writing end, for the handler; -1 while no StopSignals lives.
std::atomic<int> signalPipe{-1};

void OnStopSignal(int number) {
  // write may change errno, and the interrupted code may be just about to read it.
  const int savedErrno = errno;
  const unsigned char byte = static_cast<unsigned char>(number);
  const int fd = signalPipe.load();
  if (fd >= 0) {
    ssize_t written = write(fd, &byte, 1);
    (void)written; // a full pipe holds enough signals already
  }
  errno = savedErrno;
}

void SetAction(int number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // Lets system calls that the signal interrupts resume where the system allows it, instead of
  // failing with EINTR all over the program.
  action.sa_flags = SA_RESTART;
  sigaction(number, &action, nullptr);
}

// The byte the destructor writes to end the watcher; no signal has number 0.
const unsigned char wakeUp = 0;

} // namespace

StopSignals::StopSignals(std::chrono::milliseconds sameRequest) : sameRequest(sameRequest) {
  // O_CLOEXEC closes both ends in programs that this process starts with exec.
  if (pipe2(pipe, O_CLOEXEC | O_NONBLOCK) != 0)
    throw std::system_error(errno, std::generic_category(), "StopSignals: pipe2");
  int expected = -1;
  // Claims the process-wide slot in one atomic step: it succeeds only while the slot holds -1, so
  // a second object closes its own pipe and throws.
  if (!signalPipe.compare_exchange_strong(expected, pipe[1])) {
    close(pipe[0]);
    close(pipe[1]);
    throw std::logic_error("StopSignals: one per process");
  }
  // The reading end blocks; only the handler's writes must never block.
  fcntl(pipe[0], F_SETFL, fcntl(pipe[0], F_GETFL) & ~O_NONBLOCK);
  watcher = std::thread(&StopSignals::WatchLoop, this);
  // The handlers go in last, when the pipe is published and the watcher exists to read it.
  SetAction(SIGTERM, OnStopSignal);
  SetAction(SIGINT, OnStopSignal);
}

StopSignals::~StopSignals() {
  // The order matters: no new signals, then the end of a running stop, then the end of the
  // watcher, and only then are the descriptors closed that handler and watcher use.
  SetAction(SIGTERM, SIG_IGN);
  SetAction(SIGINT, SIG_IGN);
  Unwatch();
  ssize_t written = write(pipe[1], &wakeUp, 1);
  (void)written;
  watcher.join();
  signalPipe = -1;
  close(pipe[0]);
  close(pipe[1]);
}

void StopSignals::WatchLoop() {
  for (;;) {
    unsigned char number = 0;
    const ssize_t got = read(pipe[0], &number, 1);
    if (got < 0 && errno == EINTR)
      continue;
    // End of file or a read error also ends the watcher, so it cannot spin on a broken pipe.
    if (got != 1 || number == wakeUp)
      return;
    OnSignal(number);
  }
}

void StopSignals::OnSignal(int number) {
  std::lock_guard<std::mutex> guard(mutex);
  const auto now = std::chrono::steady_clock::now();
  // With the default of one second, a signal 0.3 s after the first is dropped, while one 1.5 s
  // after it goes on to end the process.
  if (requested && now - firstSignal < sameRequest)
    return;
  if (requested) {
    // An operator who signals again does not want to wait for the stop.
    static const char text[] = "Second stop signal: ending at once\n";
    ssize_t written = write(STDERR_FILENO, text, sizeof text - 1);
    (void)written;
    // _exit runs no destructors or exit handlers, which could wait for the very stop that hangs.
    // SIGINT (2) gives status 130, SIGTERM (15) gives 143.
    _exit(128 + number);
  }
  requested = true;
  signalNumber = number;
  firstSignal = now;
  BeginStop();
  StartStop();
}

void StopSignals::BeginStop() {
  if (!requested)
    return;
  // Counted from the first signal and not from now, so a broker that arrives later through Watch
  // or Attach gets the same deadline.
  const auto deadline = firstSignal + TarvoFramework::IObjectBroker::stopBound;
  for (TarvoFramework::IObjectBroker *known : {attached, broker})
    if (known)
      known->BeginStop(deadline);
}

void StopSignals::StartStop() {
  // A joinable stopper means that a stop was already started, so a repeated call does not start a
  // second one.
  if (!requested || !broker || stopper.joinable())
    return;
  // The stopper gets its own copies: Unwatch clears these while it may still run.
  stopper =
      std::thread(&StopSignals::RunStop, std::ref(*logger), std::ref(*broker), stop, signalNumber);
}

void StopSignals::RunStop(Logger &log, TarvoFramework::IObjectBroker &objectBroker,
                          const std::function<void()> &onStop, int number) {
  // Gives the name without its prefix, such as TERM, or null for an unknown number, in which case
  // the number itself is logged.
  const char *name = sigabbrev_np(number);
  Log(log, Logger::LT_NOTICE,
      std::string("Received SIG") + (name ? name : std::to_string(number)) + ", shutting down");
  if (onStop)
    LoggedStep(log, "Shutdown", onStop);
  // Runs even when the callback above threw, since LoggedStep keeps the exception.
  LoggedStep(log, "Broker shutdown", [&objectBroker] { objectBroker.QueueShutdown(); });
}

StopSignals::Watching StopSignals::Watch(Logger &log, TarvoFramework::IObjectBroker &objectBroker,
                                         std::function<void()> onStop) {
  std::lock_guard<std::mutex> guard(mutex);
  logger = &log;
  broker = &objectBroker;
  stop = std::move(onStop);
  BeginStop();
  StartStop();
  return Watching(*this);
}

StopSignals::Attached StopSignals::Attach(TarvoFramework::IObjectBroker &objectBroker) {
  std::lock_guard<std::mutex> guard(mutex);
  attached = &objectBroker;
  // Passes on the deadline only; a stop also needs the logger, which comes with Watch.
  BeginStop();
  return Attached(*this);
}

void StopSignals::Detach() {
  std::lock_guard<std::mutex> guard(mutex);
  attached = nullptr;
}

bool StopSignals::Requested() const {
  std::lock_guard<std::mutex> guard(mutex);
  return requested;
}

int StopSignals::FailureStatus() const {
  // Requested takes and releases the mutex itself. The mutex is not recursive, so it is locked
  // again only afterwards.
  if (!Requested())
    return 1;
  int number = 0;
  {
    std::lock_guard<std::mutex> guard(mutex);
    number = signalNumber;
  }
  const char *name = sigabbrev_np(number);
  std::cerr << "Received SIG" << (name ? name : std::to_string(number))
            << ", shutting down: the stop ended the start-up" << std::endl;
  return 0;
}

void StopSignals::Unwatch() {
  std::thread running;
  {
    // Cleared first, so that no stop starts once this has begun.
    std::lock_guard<std::mutex> guard(mutex);
    stop = nullptr;
    logger = nullptr;
    broker = nullptr;
    running.swap(stopper);
  }
  // Joined without the mutex, because the stop may call Requested and the watcher needs the mutex
  // to act on a second signal.
  if (running.joinable())
    running.join();
}

} // namespace Tidings
} // namespace Brinewright
