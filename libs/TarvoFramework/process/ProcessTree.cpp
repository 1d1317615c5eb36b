/*
 * Builds a snapshot of processes in two passes: Refresh turns the numbered directories into nodes
 * through ParseStat, then links each node to its parent by id. Links are plain ids, so a walk
 * looks each child up in nodeMap again and passes over one that is not there. The public queries
 * clear the caller's container and hand over to recursive helpers. Until Refresh has run, nodeMap
 * is empty and the queries find nothing.
 */
#include "TarvoFramework/process/ProcessTree.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <unistd.h>

namespace Brinewright {
namespace TarvoFramework {

namespace {

// An optional sign and decimal digits only, within the int range.
bool ToPid(const std::string &text, int &pid) {
  // An empty text gives start 0 and a lone sign gives start 1, both equal to the size, so neither
  // passes as a number.
  std::size_t start = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
  if (start == text.size())
    return false;
  for (std::size_t i = start; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9')
      return false;
  // strtol sets errno on overflow but does not reset it on success, so an old ERANGE would
  // otherwise reject a good number.
  errno = 0;
  const long value = std::strtol(text.c_str(), nullptr, 10);
  // Where long is wider than int, 99999999999 converts without ERANGE and is caught by the INT_MAX
  // comparison instead.
  if (errno == ERANGE || value < INT_MIN || value > INT_MAX)
    return false;
  pid = static_cast<int>(value);
  return true;
}

// Plain reads rather than a file stream: reading the file of a process that has just ended
// fails (ESRCH), and the library's file buffer throws on a failed read.
bool ReadWholeFile(const std::string &path, std::string &content) {
  content.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd == -1)
    return false;
  char buffer[4096];
  ssize_t count;
  // A count of 0 is the end of the file and ends the loop; an interrupted read is tried again.
  // Another error leaves count at -1, which makes the result false, though content keeps what was
  // read before it.
  while ((count = ::read(fd, buffer, sizeof buffer)) != 0) {
    if (count > 0)
      content.append(buffer, static_cast<std::size_t>(count));
    else if (errno != EINTR)
      break;
  }
  ::close(fd);
  return count == 0;
}

} // namespace

// The name lies between the first "(" and the last ")" and may itself hold blanks and
// parentheses; the state and the parent follow.
bool ProcessTree::ParseStat(const std::string &stat, Node &node) {
  const std::size_t open = stat.find('(');
  // Searching from the end keeps a name with parentheses whole. For "42 (a) b) S 7" open is 3 and
  // close is 8, so the name is the 4 characters "a) b", and the rest yields state S and parent 7.
  const std::size_t close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open)
    return false;
  // The id ends at the first blank or parenthesis. Fields are filled as they are parsed, so after
  // a false result the node may be partly set and should be dropped.
  if (!ToPid(std::string(stat, 0, stat.find_first_of(" (")), node.pid))
    return false;
  std::istringstream rest(stat.substr(close + 1));
  std::string state;
  std::string parent;
  if (!(rest >> state >> parent) || !ToPid(parent, node.parentPID))
    return false;
  node.procName = stat.substr(open + 1, close - open - 1);
  return true;
}

ProcessTree::ProcessTree(bool refreshNow, bool withCommandLines, const std::string &procDirectory)
    : procDirectory(procDirectory) {
  if (!refreshNow)
    return;
  try {
    Refresh(withCommandLines);
  } catch (...) {
    nodeMap.clear();
    throw;
  }
}

ProcessTree::~ProcessTree() = default;

void ProcessTree::Refresh(bool withCommandLines) {
  namespace fs = std::filesystem;
  // The old snapshot goes first: a directory that does not exist leaves an empty one without an
  // exception, and a listing that throws does not bring the old one back.
  nodeMap.clear();
  if (!fs::exists(procDirectory))
    return;
  for (const fs::directory_entry &entry : fs::directory_iterator(procDirectory)) {
    std::error_code error;
    int pid;
    // Entries without a numeric name, such as /proc/self, are passed over. The error_code overload
    // makes an entry that has just vanished count as no directory instead of throwing.
    if (!ToPid(entry.path().filename().string(), pid) || !fs::is_directory(entry.path(), error))
      continue;
    // A process that ends while the snapshot is taken, even halfway through reading its
    // stat file, is left out rather than linked to a wrong parent.
    NodePtr node(new Node);
    std::string stat;
    if (!ReadWholeFile((entry.path() / "stat").string(), stat) || !ParseStat(stat, *node))
      continue;
    // The result is ignored on purpose: a process whose command line cannot be read still belongs
    // in the tree.
    if (withCommandLines)
      ReadWholeFile((entry.path() / "cmdline").string(), node->commandLine);
    nodeMap[pid] = node;
  }
  // Linking waits until all nodes are in, because a child may be listed before its parent. A
  // process whose parent has no node, such as process 1 with parent 0, stays without a link, and
  // one that names itself as parent is not made its own child.
  for (const auto &item : nodeMap) {
    const auto parent = nodeMap.find(item.second->parentPID);
    if (parent != nodeMap.end() && parent->first != item.first)
      parent->second->children.insert(item.first);
  }
}

bool ProcessTree::HaveNode(int pid) const {
  return nodeMap.count(pid) != 0;
}

// The pointer shares the node with the snapshot. It stays valid after a Refresh, but then shows
// the old state.
ProcessTree::NodePtr ProcessTree::GetNode(int pid) const {
  const auto found = nodeMap.find(pid);
  return found == nodeMap.end() ? NodePtr() : found->second;
}

int ProcessTree::GetParentOfChild(int pid) const {
  const NodePtr node = GetNode(pid);
  return node ? node->parentPID : -1;
}

void ProcessTree::GetPidListBelow(int pid, std::list<int> &result, bool reversed) const {
  result.clear();
  // Shared by the whole recursion, so that a child already listed is not entered again even if
  // parent ids read at different moments form a loop.
  std::set<int> visited;
  if (reversed)
    AddPidListBelowReversed(pid, result, visited);
  else
    AddPidListBelow(pid, result, visited);
}

void ProcessTree::GetChildrenOfPID(std::set<int> &result, int pid, bool recursive) const {
  result.clear();
  AddChildrenOfPID(result, pid, recursive);
}

// The child is appended before the descent. With 10 the parent of 20 and 30, and 20 the parent of
// 25, the list below 10 is 20, 25, 30.
void ProcessTree::AddPidListBelow(int pid, std::list<int> &result, std::set<int> &visited) const {
  const NodePtr node = GetNode(pid);
  if (!node)
    return;
  for (int child : node->children) {
    if (visited.count(child) != 0 || !HaveNode(child))
      continue;
    visited.insert(child);
    result.push_back(child);
    AddPidListBelow(child, result, visited);
  }
}

void ProcessTree::AddPidListBelowReversed(int pid, std::list<int> &result,
                                          std::set<int> &visited) const {
  const NodePtr node = GetNode(pid);
  if (!node)
    return;
  for (int child : node->children) {
    if (visited.count(child) != 0 || !HaveNode(child))
      continue;
    visited.insert(child);
    // Appending after the descent puts descendants first: the same tree gives 25, 20, 30. The
    // child is marked as visited before the descent, which is what stops a loop.
    AddPidListBelowReversed(child, result, visited);
    result.push_back(child);
  }
}

void ProcessTree::AddChildrenOfPID(std::set<int> &result, int pid, bool recursive) const {
  const NodePtr node = GetNode(pid);
  if (!node)
    return;
  for (int child : node->children) {
    // The result doubles as the visited set: a child already in it is not descended into. This is
    // why GetChildrenOfPID clears it first, as left-over ids would hide their subtrees.
    if (!result.insert(child).second)
      continue;
    if (recursive)
      AddChildrenOfPID(result, child, recursive);
  }
}

void ProcessTree::Stream(std::ostream &out) const {
  out << "nodeMap contains " << static_cast<unsigned>(nodeMap.size()) << " item(s)";
  if (nodeMap.empty())
    return;
  out << ":";
  unsigned number = 0;
  for (const auto &item : nodeMap)
    out << std::endl
        << ++number << ". { key=" << item.first << ", value={ " << *item.second << " }";
}

std::ostream &operator<<(std::ostream &out, const ProcessTree &tree) {
  tree.Stream(out);
  return out;
}

// The command line is written as it was read, including the zero bytes that separate arguments in
// a cmdline file.
std::ostream &operator<<(std::ostream &out, const ProcessTree::Node &node) {
  out << "pid=" << node.pid << " parentPID=" << node.parentPID << " procName='" << node.procName
      << "' commandLine='" << node.commandLine << "' children={";
  for (int child : node.children)
    out << " " << child;
  return out << " }";
}

} // namespace TarvoFramework
} // namespace Brinewright
