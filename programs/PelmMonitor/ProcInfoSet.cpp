/*
 * Waits in one select() for the end of launched children and for readable descriptors. Launched
 * records are polled with PollComplete, dummy records are put into the descriptor set, and the
 * signal pipe joins them once there is a child to watch. Wait repeats these steps until a record
 * can be returned or the limit has passed. A returned record stays in the list, so a caller that
 * is done with a child must remove it.
 */
#include "ProcInfoSet.h"

#include "ChildSignal.h"

#include "TarvoFramework/values/Exception.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <sys/time.h>

namespace Brinewright {
namespace PelmMonitor {

namespace {

// FD_SET on a descriptor outside 0 to FD_SETSIZE - 1 would write beyond the set, hence the check
// first. The highest value is tracked because select() takes it plus one.
void AddDescriptor(int fd, fd_set &set, int &highest) {
  if (fd < 0 || fd >= FD_SETSIZE)
    throw std::runtime_error("ProcInfoSet: descriptor " + std::to_string(fd) +
                             " cannot be waited on with select()");
  FD_SET(fd, &set);
  highest = std::max(highest, fd);
}

} // namespace

ProcInfoSet::ProcInfoSet() = default;

// Defined here, where ChildSignalPipe is a complete type; the unique_ptr in the header sees just a
// forward declaration and could not delete it.
ProcInfoSet::~ProcInfoSet() = default;

ProcInfoPtr ProcInfoSet::Launch2(const std::string &command, const ProcInfoPtr &procInfo,
                                 const std::string *startDir, bool useShell) {
  if (!procInfo)
    throw std::invalid_argument("ProcInfoSet::Launch2: no record given");
  // Before the fork, so that no child can end unnoticed.
  WatchChildSignals();
  procInfo->Launch(command, startDir, useShell);
  procInfos.push_back(procInfo);
  return procInfo;
}

ProcInfoPtr ProcInfoSet::Launch(const std::string &command, const ProcInfoPtr &procInfo,
                                const std::string &startDir, bool useShell) {
  return Launch2(command, procInfo, &startDir, useShell);
}

ProcInfoPtr ProcInfoSet::Launch(const std::string &command, const ProcInfoPtr &procInfo,
                                bool useShell) {
  return Launch2(command, procInfo, nullptr, useShell);
}

ProcInfoPtr ProcInfoSet::Launch(const std::string &command, const std::string &startDir,
                                bool useShell) {
  return Launch2(command, ProcInfo::Create(), &startDir, useShell);
}

ProcInfoPtr ProcInfoSet::Launch(const std::string &command, bool useShell) {
  return Launch2(command, ProcInfo::Create(), nullptr, useShell);
}

void ProcInfoSet::AddDummyProc(const ProcInfoPtr &procInfo) {
  if (!procInfo)
    throw std::invalid_argument("ProcInfoSet::AddDummyProc: no record given");
  // A record launched elsewhere needs the signal pipe as well, or its end would not wake the wait.
  if (!procInfo->dummy)
    WatchChildSignals();
  // Duplicates are not filtered: a record added twice is listed twice and needs two removals.
  procInfos.push_back(procInfo);
}

void ProcInfoSet::RemoveProcInfo(const ProcInfoPtr &procInfo) {
  // Compares the pointers, so another record with the same command does not match.
  const auto found = std::find(procInfos.begin(), procInfos.end(), procInfo);
  if (found != procInfos.end())
    procInfos.erase(found);
}

int ProcInfoSet::WaitCount() const {
  return static_cast<int>(procInfos.size());
}

int ProcInfoSet::MakeWaitSet(fd_set &readSet, std::vector<ProcInfoPtr> &listed) {
  FD_ZERO(&readSet);
  listed.clear();
  int highest = -1;
  for (const ProcInfoPtr &procInfo : procInfos) {
    if (!procInfo->dummy)
      continue; // a child's end comes from SIGCHLD
    const int fd = procInfo->GetReadPipe();
    // A dummy whose pipe has been closed has nothing to wait on and is passed over.
    if (fd == -1)
      continue;
    AddDescriptor(fd, readSet, highest);
    listed.push_back(procInfo);
  }
  return highest;
}

ProcInfoPtr ProcInfoSet::FindProcInfoForSet(const fd_set &readSet, const fd_set &exceptSet,
                                            const std::vector<ProcInfoPtr> &listed) {
  for (const ProcInfoPtr &procInfo : listed) {
    const int fd = procInfo->GetReadPipe();
    if (fd != -1 && (FD_ISSET(fd, &readSet) || FD_ISSET(fd, &exceptSet)))
      return procInfo;
  }
  throw std::logic_error("No match for process info in set");
}

ProcInfoPtr ProcInfoSet::Wait(int timeLimitMs) {
  using Clock = std::chrono::steady_clock;
  // Fixed once, before the loop, so that each retry measures against the same end. A negative
  // limit counts as 0 here, but the deadline is then never used.
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(std::max(timeLimitMs, 0));
  for (;;) {
    // Checked before every select(): a SIGCHLD that comes after this check finds the
    // signal pipe in the set and ends the select() at once.
    if (ProcInfoPtr ended = ReapEndedChild())
      return ended;

    // Rebuilt in every round, because select() overwrites the sets with its results.
    fd_set readSet;
    std::vector<ProcInfoPtr> listed;
    int highest = MakeWaitSet(readSet, listed);
    const int signalFd = childSignals ? childSignals->ReadFd() : -1;
    if (signalFd != -1)
      AddDescriptor(signalFd, readSet, highest);
    // Copied after the signal descriptor has been added, so that both sets watch the same
    // descriptors.
    fd_set exceptSet = readSet;

    timeval limit = {};
    timeval *limitPointer = nullptr;
    if (timeLimitMs >= 0) {
      // What is left of the limit, so that wake-ups by SIGCHLD or by other signals do not
      // stretch it.
      const auto left = std::max(Clock::duration::zero(), deadline - Clock::now());
      // Rounded up, so that a remainder below one microsecond does not become a zero timeout
      // before the deadline. With 2.5 seconds left, 2500000 microseconds split into tv_sec 2 and
      // tv_usec 500000.
      const long long micros = std::chrono::ceil<std::chrono::microseconds>(left).count();
      limit.tv_sec = static_cast<time_t>(micros / 1000000);
      limit.tv_usec = static_cast<suseconds_t>(micros % 1000000);
      limitPointer = &limit;
    }

    const int ready = ::select(highest + 1, &readSet, nullptr, &exceptSet, limitPointer);
    if (ready == -1) {
      const int error = errno;
      if (error == EINTR)
        continue;
      throw std::runtime_error("select failed and returned " +
                               TarvoFramework::GetErrorDescription(error));
    }
    // A limit of 0 still polls the children and the descriptors once before it ends here.
    if (ready == 0)
      throw Timeout();
    // Tested before the dummy records, so that an ended child is returned ahead of a ready
    // descriptor. The pipe is drained first and the children are polled afterwards; the other way
    // round, a signal arriving in between would be drained without its child being noticed.
    if (signalFd != -1 && (FD_ISSET(signalFd, &readSet) || FD_ISSET(signalFd, &exceptSet))) {
      childSignals->Drain();
      continue;
    }
    // Only dummy records are listed: a child's end is reaped from SIGCHLD.
    return FindProcInfoForSet(readSet, exceptSet, listed);
  }
}

// Polls the records themselves instead of counting signals, since several SIGCHLD can merge into
// one. If two children have ended, the first in the list is returned now and the second by the
// next Wait. Dummy and already finished records answer false.
ProcInfoPtr ProcInfoSet::ReapEndedChild() {
  for (const ProcInfoPtr &procInfo : procInfos)
    if (procInfo->PollComplete())
      return procInfo;
  return ProcInfoPtr();
}

void ProcInfoSet::WatchChildSignals() {
  if (!childSignals)
    childSignals.reset(new ChildSignalPipe());
}

} // namespace PelmMonitor
} // namespace Brinewright
