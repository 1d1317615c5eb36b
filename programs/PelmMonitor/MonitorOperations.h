#pragma once

#include "ProcInfo.h"

#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/process/ProcessTree.h"

#include <boost/shared_ptr.hpp>
#include <ostream>
#include <set>
#include <string>

namespace Brinewright {
namespace PelmMonitor {

// The monitor's answer to a control-socket request: logs the request at LT_INFO between an
// empty line before "OnIPCRequest <request> ===== START" and one after
// "OnIPCRequest <request>: <response> ===== DONE"; every request is answered "none". The
// monitor's request handler calls it while holding the monitor's lock.
void AnswerIPCRequest(const boost::shared_ptr<TarvoFramework::Logger> &logger,
                      const std::string &request, std::string &response);

// Writes " <pid>" for every descendant of the child, deepest first (siblings in ascending
// pid order), then " <pid>" of the child itself and " -<pid>", its process group, which
// also takes what left the tree (orphans of the child); the order in which the monitor's
// kill command lists them. Writes nothing and returns false when there is no record or its
// child is not running: a pid of -1 would make the kill command signal every process, and
// the pid of a reaped child may already belong to another process.
bool AppendProcessInfo(const ProcInfoPtr &procInfo, const TarvoFramework::ProcessTree &tree,
                       std::ostream &out);
// The same for a child known by its pid, which the caller knows to be running.
bool AppendProcessIds(int pid, const TarvoFramework::ProcessTree &tree, std::ostream &out);

// The process groups with a live process, read from /proc. Zombies do not count: one
// reparented to an init that does not reap would keep its group seeming alive forever.
std::set<int> LiveProcessGroups();
bool GroupHasLiveProcess(int group);

} // namespace PelmMonitor
} // namespace Brinewright
