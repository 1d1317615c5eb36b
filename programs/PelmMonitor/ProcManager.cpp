#include "ProcManager.h"
#include "TarvoFramework/stop/OwnerWait.h"

#include "ExceptionText.h"

#include <boost/make_shared.hpp>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <typeinfo>
#include <unistd.h>
#include <vector>

namespace Brinewright {
namespace PelmMonitor {

namespace {

const std::string ReadQueueCommand = "READQUEUE";
const std::string ReEvaluateCommand = "REEVALUATE";

// How long the background thread rests after an error, so that a fault that repeats
// cannot flood the log.
const unsigned ErrorPauseMs = 1000;

} // namespace

ProcManager::LaunchQueueElem::LaunchQueueElem(ProcManager &owner, const std::string &command,
                                              bool useShell, const std::string &startDir,
                                              const ProcInfoPtr &procInfo)
    : owner(owner), command(command), useShell(useShell), startDir(startDir), hasStartDir(true),
      procInfo(procInfo) {}

ProcManager::LaunchQueueElem::LaunchQueueElem(ProcManager &owner, const std::string &command,
                                              bool useShell, const ProcInfoPtr &procInfo)
    : owner(owner), command(command), useShell(useShell), hasStartDir(false), procInfo(procInfo) {}

void ProcManager::LaunchQueueElem::Do() {
  owner.DoLaunch(command, useShell, hasStartDir ? &startDir : nullptr, procInfo);
}

ProcManager::ProcManager(const boost::shared_ptr<TarvoFramework::Logger> &logger)
    : threadStarted(1, false), launchQueue(0), logger(logger), pauseEnd(0, false) {}

ProcManager::~ProcManager() {
  // A thread left running would use this object after its end.
  try {
    Shutdown();
  } catch (const std::exception &) {
    LogError("ProcManager::~ProcManager caught " + DescribeCurrentException());
  }
}

void ProcManager::SetLogger(const boost::shared_ptr<TarvoFramework::Logger> &newLogger) {
  boost::atomic_store(&logger, newLogger);
}

void ProcManager::Init() {
  boost::lock_guard<boost::mutex> guard(stateMutex);
  if (thread)
    throw std::runtime_error("ProcManager was already initialized");
  // Made here rather than on the thread, so that a Launch racing with Init finds it.
  dummyProc = ProcInfo::Create();
  stopRequested = false;
  threadStarted.SetCount(0);
  pauseEnd.SetCount(0);
  thread = boost::make_shared<boost::thread>(&ProcManager::BackgroundThread, this);
  if (!TarvoFramework::AcquireUntilOwnerStops(TarvoFramework::StopWait::Process(), threadStarted))
    throw std::runtime_error("ProcManager: its thread did not start before the stop's deadline");
}

ProcInfoPtr ProcManager::Launch(const std::string &command, bool useShell) {
  ProcInfoPtr procInfo = ProcInfo::Create();
  return QueueLaunch(boost::make_shared<LaunchQueueElem>(*this, command, useShell, procInfo),
                     procInfo);
}

ProcInfoPtr ProcManager::Launch(const std::string &command, const std::string &startDir,
                                bool useShell) {
  ProcInfoPtr procInfo = ProcInfo::Create();
  return QueueLaunch(
      boost::make_shared<LaunchQueueElem>(*this, command, useShell, startDir, procInfo), procInfo);
}

ProcInfoPtr ProcManager::QueueLaunch(const boost::shared_ptr<QueueElemBase> &element,
                                     const ProcInfoPtr &procInfo) {
  boost::lock_guard<boost::mutex> guard(stateMutex);
  // Once Shutdown has begun, a request could miss the thread's last pass and never be
  // reported, so it is refused like one after the end.
  if (!thread || stopRequested)
    throw std::logic_error("ProcManager instance was not initialized");
  launchQueue.WriteExpand(element);
  WriteDummy(ReadQueueCommand);
  return procInfo;
}

void ProcManager::ReEvaluate() {
  boost::lock_guard<boost::mutex> guard(stateMutex);
  // Without a thread there is no limit to compute.
  if (thread)
    WriteDummy(ReEvaluateCommand);
}

void ProcManager::Shutdown() {
  boost::shared_ptr<boost::thread> running;
  {
    boost::lock_guard<boost::mutex> guard(stateMutex);
    if (!thread)
      return;
    stopRequested = true;
    pauseEnd.Post();
    WriteDummy(ReadQueueCommand);
    running = thread;
  }
  running->join();
  boost::lock_guard<boost::mutex> guard(stateMutex);
  thread.reset();
  stopRequested = false;
}

TarvoFramework::SignalConnection
ProcManager::SubscribeComputeTime(const ComputeTimeSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(computeTimeSignal, slot);
}

TarvoFramework::SignalConnection
ProcManager::SubscribeReports(const ReportSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(reportSignal, slot);
}

std::string ProcManager::ToString(PMReport report) {
  switch (report) {
  case LAUNCHED:
    return "LAUNCHED";
  case LAUNCH_FAILED:
    return "LAUNCH_FAILED";
  case COMPLETE:
    return "COMPLETE";
  }
  return std::to_string(static_cast<int>(report)) + "?";
}

void ProcManager::DoLaunch(const std::string &command, bool useShell, const std::string *startDir,
                           const ProcInfoPtr &procInfo) {
  bool launched = false;
  try {
    procInfoSet.Launch2(command, procInfo, startDir, useShell);
    launched = true;
  } catch (const std::exception &) {
    // The record stays unlaunched; the report says all the monitor acts on.
  }
  reportSignal(*this, procInfo, launched ? LAUNCHED : LAUNCH_FAILED);
}

void ProcManager::BackgroundThread() {
  procInfoSet.AddDummyProc(dummyProc);
  threadStarted.Post();
  while (!stopRequested) {
    try {
      RunPass();
    } catch (...) {
      LogError("ProcManager background thread caught " + DescribeCurrentException() +
               "; going on after a pause");
      TarvoFramework::AcquireUntilOwnerStops(TarvoFramework::StopWait::Process(), pauseEnd,
                                             std::chrono::milliseconds(ErrorPauseMs));
    }
  }
  // Every request accepted before Shutdown is served and reported, even when the last
  // pass woke for another frame and never read the READQUEUE one.
  DrainLaunchQueue();
  procInfoSet.RemoveProcInfo(dummyProc);
}

void ProcManager::RunPass() {
  int timeLimitMs = -1;
  computeTimeSignal(*this, timeLimitMs);
  ProcInfoPtr ready;
  try {
    ready = procInfoSet.Wait(timeLimitMs);
  } catch (const ProcInfoSet::Timeout &) {
    return;
  }
  if (ready == dummyProc) {
    std::string text;
    ReadDummy(text);
    if (text == ReadQueueCommand)
      DrainLaunchQueue();
    return;
  }
  // Out of the set first, so that a slot that throws cannot leave it there.
  procInfoSet.RemoveProcInfo(ready);
  reportSignal(*this, ready, ready->hasOutput ? LAUNCH_FAILED : COMPLETE);
}

void ProcManager::DrainLaunchQueue() {
  boost::shared_ptr<QueueElemBase> element;
  while (launchQueue.ReadTest(element)) {
    // Each request on its own, so that one whose report slot throws does not strand the
    // requests behind it.
    try {
      element->Do();
    } catch (...) {
      LogError("ProcManager caught " + DescribeCurrentException() + " while launching");
    }
    element.reset();
  }
}

void ProcManager::WriteDummy(const std::string &text) {
  const std::uint32_t length = static_cast<std::uint32_t>(text.size());
  std::vector<char> frame(sizeof length + text.size());
  std::memcpy(frame.data(), &length, sizeof length);
  std::memcpy(frame.data() + sizeof length, text.data(), text.size());
  const int fd = dummyProc->pipes->WritePipe();
  ssize_t written;
  do {
    written = ::write(fd, frame.data(), frame.size());
  } while (written == -1 && errno == EINTR);
  if (written != static_cast<ssize_t>(frame.size()))
    throw std::runtime_error("ProcManager::WriteDummy could not write full message");
}

bool ProcManager::ReadDummy(std::string &text) {
  const int fd = dummyProc->pipes->ReadPipe();
  std::uint32_t length = 0;
  ssize_t count;
  do {
    count = ::read(fd, &length, sizeof length);
  } while (count == -1 && errno == EINTR);
  if (count == 0) {
    text.clear();
    return false;
  }
  if (count != static_cast<ssize_t>(sizeof length)) {
    text.clear();
    throw std::runtime_error("ProcManager::ReadDummy did not read entire message length");
  }
  if (length == 0)
    return true;
  text.resize(length);
  do {
    count = ::read(fd, &text[0], length);
  } while (count == -1 && errno == EINTR);
  if (count != static_cast<ssize_t>(length)) {
    text.clear();
    throw std::runtime_error("ProcManager::ReadDummy did not read entire message");
  }
  return true;
}

void ProcManager::LogError(const std::string &text) {
  TarvoFramework::Logger::Locked log(boost::atomic_load(&logger));
  log->errorStream << text << std::endl;
}

} // namespace PelmMonitor
} // namespace Brinewright
