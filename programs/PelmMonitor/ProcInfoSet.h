#pragma once

#include "ProcInfo.h"

#include <boost/noncopyable.hpp>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/select.h>
#include <vector>

namespace Brinewright {
namespace PelmMonitor {

class ChildSignalPipe;

// An ordered set of records waited on together: launched children and descriptor
// records (self-pipes, sockets). Wait returns the first record that needs attention and,
// for a child, reaps it first.
//
// A child's end is learned from SIGCHLD and waitpid(WNOHANG), never from its status pipe:
// a child may close its descriptors long before it ends, or leave the pipe to a daemon
// that outlives it. The status pipe only carries failure texts.
//
// Belongs to one thread; no locks. Every descriptor must be below FD_SETSIZE.
class ProcInfoSet : private boost::noncopyable {
public:
  class Timeout : public std::runtime_error {
  public:
    Timeout() : std::runtime_error("select timed out") {}
  };

  ProcInfoSet();
  virtual ~ProcInfoSet();

  // Launches the record; only when that succeeds is it appended.
  ProcInfoPtr Launch2(const std::string &command, const ProcInfoPtr &procInfo,
                      const std::string *startDir, bool useShell);
  ProcInfoPtr Launch(const std::string &command, const ProcInfoPtr &procInfo,
                     const std::string &startDir, bool useShell);
  ProcInfoPtr Launch(const std::string &command, const ProcInfoPtr &procInfo, bool useShell);
  ProcInfoPtr Launch(const std::string &command, const std::string &startDir, bool useShell);
  ProcInfoPtr Launch(const std::string &command, bool useShell);

  // Appends the record without launching it.
  void AddDummyProc(const ProcInfoPtr &procInfo);
  // Removes the first entry holding the record; nothing when it is absent.
  void RemoveProcInfo(const ProcInfoPtr &procInfo);
  int WaitCount() const;

  // Fills the set with the descriptors of the records that are waited on by descriptor
  // (every record but launched children) and lists those records; returns the highest
  // descriptor, or -1 when there is none.
  int MakeWaitSet(fd_set &readSet, std::vector<ProcInfoPtr> &listed);
  // The first listed record whose descriptor is in either set; std::logic_error when none.
  ProcInfoPtr FindProcInfoForSet(const fd_set &readSet, const fd_set &exceptSet,
                                 const std::vector<ProcInfoPtr> &listed);

  // Waits until a child has ended (it is returned reaped) or a descriptor record is
  // ready, at most timeLimitMs milliseconds (negative: no limit; Timeout when it passes).
  // Ended children come first, in insertion order, then ready descriptor records in
  // insertion order. The record stays in the set; the caller removes it.
  ProcInfoPtr Wait(int timeLimitMs);

private:
  ProcInfoPtr ReapEndedChild();
  // From the first child on, SIGCHLD wakes the wait.
  void WatchChildSignals();

  std::vector<ProcInfoPtr> procInfos;
  std::unique_ptr<ChildSignalPipe> childSignals;
};

} // namespace PelmMonitor
} // namespace Brinewright
