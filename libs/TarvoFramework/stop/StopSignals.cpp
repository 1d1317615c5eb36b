#include "TarvoFramework/stop/StopSignals.h"

#include "TarvoFramework/values/DecodeCORBAException.h"
#include "TarvoFramework/values/RunTimeTypeName.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <iostream>
#include <omniORB4/CORBA.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <system_error>
#include <unistd.h>

namespace Brinewright {
namespace TarvoFramework {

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
    Log(logger, Logger::LT_ERROR, std::string(what) + " failed: " + DecodeCORBAException(e));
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
  action.sa_flags = SA_RESTART;
  sigaction(number, &action, nullptr);
}

// The byte the destructor writes to end the watcher; no signal has number 0.
const unsigned char wakeUp = 0;
// The byte a broker's stop hook writes when the stop begins; no signal has this number.
const unsigned char stopBegun = 255;

void WriteError(const std::string &text) {
  const std::string line = text + "\n";
  ssize_t written = write(STDERR_FILENO, line.data(), line.size());
  (void)written;
}

} // namespace

StopSignals::StopSignals(std::chrono::milliseconds sameRequest) : sameRequest(sameRequest) {
  if (pipe2(pipe, O_CLOEXEC | O_NONBLOCK) != 0)
    throw std::system_error(errno, std::generic_category(), "StopSignals: pipe2");
  int expected = -1;
  if (!signalPipe.compare_exchange_strong(expected, pipe[1])) {
    close(pipe[0]);
    close(pipe[1]);
    throw std::logic_error("StopSignals: one per process");
  }
  // The reading end blocks; only the handler's writes must never block.
  fcntl(pipe[0], F_SETFL, fcntl(pipe[0], F_GETFL) & ~O_NONBLOCK);
  watcher = std::thread(&StopSignals::WatchLoop, this);
  SetAction(SIGTERM, OnStopSignal);
  SetAction(SIGINT, OnStopSignal);
}

StopSignals::~StopSignals() {
  SetAction(SIGTERM, SIG_IGN);
  SetAction(SIGINT, SIG_IGN);
  if (hangUp)
    SetAction(SIGHUP, SIG_IGN);
  Unwatch();
  ssize_t written = write(pipe[1], &wakeUp, 1);
  (void)written;
  watcher.join();
  signalPipe = -1;
  close(pipe[0]);
  close(pipe[1]);
}

void StopSignals::StopOnHangUp() {
  hangUp = true;
  SetAction(SIGHUP, OnStopSignal);
}

void StopSignals::WatchLoop() {
  for (;;) {
    int timeout = -1;
    {
      std::lock_guard<std::mutex> guard(mutex);
      if (lastResortAt != std::chrono::steady_clock::time_point::max()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            lastResortAt - std::chrono::steady_clock::now());
        timeout = static_cast<int>(std::max<long long>(0, left.count()));
      }
    }
    pollfd readable{pipe[0], POLLIN, 0};
    const int ready = poll(&readable, 1, timeout);
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready == 0) {
      LastResort("The stop's deadline has passed");
    }
    unsigned char number = 0;
    const ssize_t got = read(pipe[0], &number, 1);
    if (got < 0 && errno == EINTR)
      continue;
    if (got != 1 || number == wakeUp)
      return;
    if (number == stopBegun)
      OnStopBegun();
    else
      OnSignal(number);
  }
}

void StopSignals::OnSignal(int number) {
  {
    std::lock_guard<std::mutex> guard(mutex);
    const auto now = std::chrono::steady_clock::now();
    if (requested && now - firstSignal < sameRequest)
      return;
    if (!requested) {
      requested = true;
      signalNumber = number;
      firstSignal = now;
      lastResortAt = std::min(lastResortAt, now + IStoppableServer::stopBound + lastResortGrace);
      BeginStop();
      StartStop();
      return;
    }
  }
  // An operator who signals again does not want to wait for the stop.
  LastResort("Second stop signal");
}

void StopSignals::OnStopBegun() {
  std::lock_guard<std::mutex> guard(mutex);
  const auto deadline = KnownStop().Deadline();
  if (deadline != StopWait::Clock::time_point::max())
    lastResortAt = std::min(lastResortAt, deadline + lastResortGrace);
}

StopWait &StopSignals::KnownStop() const {
  if (attached)
    return attached->Stop();
  if (broker)
    return broker->Stop();
  return StopWait::Process();
}

void StopSignals::HookStop(IStoppableServer &hooked) {
  const int fd = pipe[1];
  (attached == &hooked ? attachedHook : watchedHook) =
      hooked.Stop().OnBegin([fd](StopWait::Clock::time_point) {
        ssize_t written = write(fd, &stopBegun, 1);
        (void)written;
      });
}

void StopSignals::LastResort(const std::string &why) {
  StopWait *stop = nullptr;
  Logger *log = nullptr;
  auto end = std::chrono::steady_clock::now() + keepersBound;
  {
    std::lock_guard<std::mutex> guard(mutex);
    stop = &KnownStop();
    log = logger;
    if (lastResortAt != std::chrono::steady_clock::time_point::max())
      end = std::max(end, lastResortAt + keepersBound);
    // The stopper may still run (or have ended unjoined): nothing joins it now.
    if (stopper.joinable())
      stopper.detach();
  }
  const std::string step = stop->CurrentStep();
  const std::string text = why + ": keeping what the program holds and ending now" +
                           (step.empty() ? std::string() : " (the stop was " + step + ")");
  WriteError(text);
  // The logger may wait on a lock that a busy thread holds: each line goes to the log from a
  // thread of its own, and the process ends at its bound whatever they do.
  const auto logged = [log](const std::string &line) {
    auto written = std::make_shared<std::promise<void>>();
    std::future<void> done = written->get_future();
    if (!log)
      return done;
    try {
      std::thread([log, line, written] {
        Log(*log, Logger::LT_ERROR, line);
        written->set_value();
      }).detach();
    } catch (const std::system_error &) {
      // No thread for it: standard error has the line already.
    }
    return done;
  };
  logged(text);
  // The commands still running go first: one may be the very power-on a keeper undoes.
  const auto endGroups = [stop](std::chrono::steady_clock::time_point until) {
    std::size_t left = stop->EndGroups(until);
    if (&StopWait::Process() != stop)
      left += StopWait::Process().EndGroups(until);
    return left;
  };
  endGroups(std::chrono::steady_clock::now());
  const std::string outcome =
      stop->RunKeepersWithin(end, [log](const std::string &what, const std::string &cause) {
        const std::string failed = "Keeping " + what + " failed: " + cause;
        if (log)
          Log(*log, Logger::LT_ERROR, failed);
        else
          WriteError(failed);
      });
  // Then those the keepers left running (a verb past its share), so that nothing the program
  // started outlives it.
  const std::size_t leftRunning = endGroups(std::chrono::steady_clock::now() + groupsBound);
  const std::string closing =
      "The last resort " + outcome +
      (leftRunning == 0 ? std::string()
                        : "; " + std::to_string(leftRunning) + " command group(s) did not end");
  WriteError(closing);
  // A short while for the line, which a free logger writes at once.
  std::future<void> closed = logged(closing);
  if (closed.valid() && log)
    closed.wait_for(logFlushBound);
  _exit(0);
}

void StopSignals::BeginStop() {
  if (!requested)
    return;
  const auto deadline = firstSignal + IStoppableServer::stopBound;
  for (IStoppableServer *known : {attached, broker})
    if (known)
      known->BeginStop(deadline);
}

void StopSignals::StartStop() {
  if (!requested || !broker || stopper.joinable())
    return;
  // The stopper gets its own copies: Unwatch clears these while it may still run.
  stopper =
      std::thread(&StopSignals::RunStop, std::ref(*logger), std::ref(*broker), stop, signalNumber);
}

void StopSignals::RunStop(Logger &log, IStoppableServer &objectBroker,
                          const std::function<void()> &onStop, int number) {
  const char *name = sigabbrev_np(number);
  Log(log, Logger::LT_NOTICE,
      std::string("Received SIG") + (name ? name : std::to_string(number)) + ", shutting down");
  if (onStop) {
    const StopWait::Step step(objectBroker.Stop(), "in the program's own stop");
    LoggedStep(log, "Shutdown", onStop);
  }
  LoggedStep(log, "Broker shutdown", [&objectBroker] { objectBroker.QueueShutdown(); });
}

StopSignals::Watching StopSignals::Watch(Logger &log, IStoppableServer &objectBroker,
                                         std::function<void()> onStop) {
  std::lock_guard<std::mutex> guard(mutex);
  logger = &log;
  broker = &objectBroker;
  stop = std::move(onStop);
  if (&objectBroker != attached)
    HookStop(objectBroker);
  BeginStop();
  StartStop();
  return Watching(*this);
}

StopSignals::Attached StopSignals::Attach(IStoppableServer &objectBroker) {
  std::lock_guard<std::mutex> guard(mutex);
  attached = &objectBroker;
  HookStop(objectBroker);
  BeginStop();
  return Attached(*this);
}

void StopSignals::Detach() {
  std::lock_guard<std::mutex> guard(mutex);
  attached = nullptr;
  attachedHook.Reset();
}

bool StopSignals::Requested() const {
  std::lock_guard<std::mutex> guard(mutex);
  return requested;
}

int StopSignals::FailureStatus() const {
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
    watchedHook.Reset();
    running.swap(stopper);
  }
  if (running.joinable())
    running.join();
}

} // namespace TarvoFramework
} // namespace Brinewright
