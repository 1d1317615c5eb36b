#include "MonitorOperations.h"

#include <filesystem>
#include <fstream>
#include <list>
#include <sstream>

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
  return procInfo && procInfo->running && AppendProcessIds(procInfo->pid, tree, out);
}

bool AppendProcessIds(int pid, const TarvoFramework::ProcessTree &tree, std::ostream &out) {
  if (pid <= 0)
    return false;
  std::list<int> descendants;
  tree.GetPidListBelow(pid, descendants, true);
  for (int descendant : descendants)
    out << " " << descendant;
  out << " " << pid << " -" << pid;
  return true;
}

bool GroupHasLiveProcess(int group) {
  return LiveProcessGroups().count(group) != 0;
}

std::set<int> LiveProcessGroups() {
  std::set<int> groups;
  std::error_code error;
  for (const auto &entry : std::filesystem::directory_iterator("/proc", error)) {
    std::ifstream file(entry.path() / "stat");
    std::string stat;
    if (!file || !std::getline(file, stat))
      continue; // not a process, or it ended meanwhile
    // After the name in parentheses, which may hold anything: state, parent, group.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos)
      continue;
    std::istringstream fields(stat.substr(close + 1));
    char state = 0;
    int parent = 0;
    int processGroup = 0;
    if (fields >> state >> parent >> processGroup && state != 'Z' && state != 'X')
      groups.insert(processGroup);
  }
  return groups;
}

} // namespace PelmMonitor
} // namespace Brinewright
