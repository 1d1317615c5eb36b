/*
 * Logs an IPC request between two banner lines and answers it with a fixed text, and writes the
 * pids of a running process and those below it to a stream.
 */
#include "MonitorOperations.h"

#include <list>

namespace Brinewright {
namespace PelmMonitor {

void AnswerIPCRequest(const boost::shared_ptr<TarvoFramework::Logger> &logger,
                      const std::string &request, std::string &response) {
  using TarvoFramework::Logger;
  Logger::Locked log(logger);
  // The line streams drop empty lines, so the blank separators go to Write directly.
  log->Write(Logger::LT_INFO, "");
  log->infoStream << "OnIPCRequest " << request << " ===== START" << std::endl;
  response = "none";
  log->infoStream << "OnIPCRequest " << request << ": " << response << " ===== DONE" << std::endl;
  log->Write(Logger::LT_INFO, "");
}

bool AppendProcessInfo(const ProcInfoPtr &procInfo, const TarvoFramework::ProcessTree &tree,
                       std::ostream &out) {
  if (!procInfo || !procInfo->running || procInfo->pid <= 0)
    return false;
  std::list<int> descendants;
  tree.GetPidListBelow(procInfo->pid, descendants, true);
  for (int pid : descendants)
    out << " " << pid;
  // Nothing is written before the checks pass. If the tree lists 12 and 15 below process 10, out
  // gets " 12 15 10".
  out << " " << procInfo->pid;
  return true;
}

} // namespace PelmMonitor
} // namespace Brinewright
