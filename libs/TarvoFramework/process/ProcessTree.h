#pragma once

#include <boost/shared_ptr.hpp>

#include <list>
#include <map>
#include <ostream>
#include <set>
#include <string>

namespace Brinewright {
namespace TarvoFramework {

// A snapshot of the machine's process table read from /proc, with the parent-child links,
// taken at construction or by Refresh. Used to signal a process and everything it started.
// Not locked: each user builds its own and uses it on one thread.
//
// Queries about a process id that is not in the snapshot (it ended before the snapshot was
// taken) give empty results; GetNode returns an empty pointer and GetParentOfChild -1.
class ProcessTree {
public:
  class Node {
  public:
    int pid = -1;
    std::string procName;    // from the stat file, without the enclosing parentheses
    std::string commandLine; // the cmdline file byte for byte; empty unless asked for
    int parentPID = -1;
    std::set<int> children;
  };
  using NodePtr = boost::shared_ptr<Node>;
  using NodeMap = std::map<int, NodePtr>;

  // procDirectory is where the process table is read; tests give a directory of their own.
  ProcessTree(bool refreshNow, bool withCommandLines, const std::string &procDirectory = "/proc");
  ~ProcessTree();

  // Replaces the snapshot; a failure to list the process table propagates. A process whose
  // files cannot be read (it ended meanwhile) is simply not in it.
  void Refresh(bool withCommandLines);

  bool HaveNode(int pid) const;
  NodePtr GetNode(int pid) const;
  int GetParentOfChild(int pid) const;
  // Every descendant of the process (not the process itself): each before its own
  // descendants, or with reversed deepest first, each after all of its descendants.
  void GetPidListBelow(int pid, std::list<int> &result, bool reversed) const;
  // The direct children, or with recursive every descendant.
  void GetChildrenOfPID(std::set<int> &result, int pid, bool recursive) const;

  // Text form for logs.
  void Stream(std::ostream &out) const;

  // Fills pid, name and parent from the text of a /proc/<pid>/stat file; false when the
  // text does not have that form.
  static bool ParseStat(const std::string &stat, Node &node);

private:
  void AddPidListBelow(int pid, std::list<int> &result, std::set<int> &visited) const;
  void AddPidListBelowReversed(int pid, std::list<int> &result, std::set<int> &visited) const;
  void AddChildrenOfPID(std::set<int> &result, int pid, bool recursive) const;

  std::string procDirectory;
  NodeMap nodeMap;
};

std::ostream &operator<<(std::ostream &out, const ProcessTree &tree);
std::ostream &operator<<(std::ostream &out, const ProcessTree::Node &node);

} // namespace TarvoFramework
} // namespace Brinewright
