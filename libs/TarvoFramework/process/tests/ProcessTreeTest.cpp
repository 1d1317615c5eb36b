/*
 * Checks the snapshot of the running processes that a ProcessTree takes, the queries on it, its
 * text forms and the parsing of a single stat line. Some tests start real children and look for
 * them in the tree; one reads a small made-up proc directory, and the last feeds lines straight to
 * ParseStat. A test that waits for a process builds a new tree on each try, then asks one later
 * snapshot for its expectations, so that the answers agree with each other.
 */
#include "TarvoFramework/process/ProcessTree.h"

#include "TarvoTesting/ChildProcess.h"
#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/Wait.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>
#include <vector>

using namespace Brinewright::TarvoFramework;
using Brinewright::Testing::ChildProcess;
using Brinewright::Testing::TempDirTest;
using Brinewright::Testing::WaitUntil;

namespace {

using ProcessTreeTest = TempDirTest;

// Takes a new snapshot on each call, so a caller that polls sees processes started since the last
// one. The given pid is not part of the result.
std::list<int> Below(int pid, bool reversed) {
  ProcessTree tree(true, false);
  std::list<int> result;
  tree.GetPidListBelow(pid, result, reversed);
  return result;
}

// A stat line holds the name in parentheses, so a parser that stopped at the first ")" would take
// "x" as the name and read the parent from the wrong place.
TEST_F(ProcessTreeTest, NameWithBlanksAndParenthesesKeepsItsParentLink) {
  // The kernel names a process after the file it executed.
  const std::string name = "x) (y z";
  // The link's name has 7 characters, within the 15 that Linux keeps of a process name; a longer
  // one would be cut and never match.
  ASSERT_EQ(0, ::symlink("/bin/sleep", tmp.File(name).c_str()));
  ChildProcess child({tmp.File(name), "100"}, tmp.File("child.log"));

  ProcessTree::NodePtr node;
  // Waiting for the pid alone is not enough: between fork and exec the child still bears the test
  // program's name. The node is used after the polled tree is gone, so NodePtr must keep it alive.
  ASSERT_TRUE(WaitUntil([&] {
    ProcessTree tree(true, false);
    node = tree.GetNode(child.Pid());
    return node && node->procName == name;
  }));
  EXPECT_EQ(child.Pid(), node->pid);
  EXPECT_EQ(::getpid(), node->parentPID);
  // Empty because the tree was built with false as its second argument, which leaves the command
  // lines unread.
  EXPECT_EQ("", node->commandLine);

  ProcessTree tree(true, false);
  std::set<int> children;
  tree.GetChildrenOfPID(children, ::getpid(), false);
  EXPECT_EQ(1u, children.count(child.Pid()));
}

// The ":" after the inner sleep gives the inner shell something left to do; without it a shell may
// exec the sleep in its own place, and one level would be missing. The "wait" keeps the top shell
// alive as the parent.
TEST_F(ProcessTreeTest, DescendantsInBothOrders) {
  // top -> inner shell -> sleep, and top -> sleep
  ChildProcess top({"/bin/sh", "-c", "sh -c 'sleep 100; :' & sleep 100; wait"},
                   tmp.File("top.log"));
  // Three pids below the top mean that the inner shell and both sleeps have been forked; a
  // snapshot taken earlier could lack a level.
  ASSERT_TRUE(WaitUntil([&] { return Below(top.Pid(), false).size() == 3; }));

  ProcessTree tree(true, false);
  const std::set<int> direct = tree.GetNode(top.Pid())->children;
  ASSERT_EQ(2u, direct.size());
  int inner = -1, leaf = -1;
  // The two direct children are told apart by shape, as only the inner shell has a child. Their
  // pids need not follow the order of their start.
  for (int pid : direct)
    if (!tree.GetNode(pid)->children.empty())
      inner = pid;
    else
      leaf = pid;
  ASSERT_NE(-1, inner);
  ASSERT_NE(-1, leaf);
  const int deepest = *tree.GetNode(inner)->children.begin();
  EXPECT_EQ(inner, tree.GetParentOfChild(deepest));

  std::list<int> plain, reversed;
  tree.GetPidListBelow(top.Pid(), plain, false);
  tree.GetPidListBelow(top.Pid(), reversed, true);
  // Siblings come in ascending pid order, so the lists depend on which pid is smaller. Reversed
  // puts descendants before their parent but keeps the sibling order: with inner 11, leaf 12 and
  // deepest 13, plain is 11 13 12 and reversed is 13 11 12, not 12 13 11.
  if (inner < leaf) {
    EXPECT_EQ((std::list<int>{inner, deepest, leaf}), plain);
    EXPECT_EQ((std::list<int>{deepest, inner, leaf}), reversed);
  } else {
    EXPECT_EQ((std::list<int>{leaf, inner, deepest}), plain);
    EXPECT_EQ((std::list<int>{leaf, deepest, inner}), reversed);
  }

  std::set<int> children;
  tree.GetChildrenOfPID(children, top.Pid(), false);
  EXPECT_EQ(direct, children);
  // With true the query goes down all levels and gives three pids instead of two. The set still
  // holds the direct children, which belong to the result anyway.
  tree.GetChildrenOfPID(children, top.Pid(), true);
  EXPECT_EQ(std::set<int>(plain.begin(), plain.end()), children);

  std::list<int> none;
  tree.GetPidListBelow(leaf, none, true);
  EXPECT_TRUE(none.empty());
}

TEST_F(ProcessTreeTest, ProcessThatEndsWhileItsStatIsReadIsLeftOut) {
  // Reading the stat file of a process that has just ended fails after the file opened;
  // a stat "file" that is a directory fails the same way.
  tmp.Write("1/stat", "1 (init) S 0 1 1 0");
  std::filesystem::create_directories(tmp.File("20/stat"));
  tmp.Write("30/stat", "30 (orphan) S 20 30 30 0");
  tmp.Write("31/stat", "31 (kept) S 1 31 31 0");
  // The explicit length keeps the NUL that ends the argument; a plain literal would be cut before
  // it.
  tmp.Write("31/cmdline", std::string("kept\0", 5));

  const ProcessTree tree(true, true, tmp.Path());
  EXPECT_FALSE(tree.HaveNode(20));
  // A node keeps the parent pid from its stat line even if that parent has no node, so a caller
  // must check before looking the parent up.
  EXPECT_EQ(20, tree.GetParentOfChild(30));
  EXPECT_EQ(std::set<int>{31}, tree.GetNode(1)->children);
  EXPECT_EQ(std::string("kept\0", 5), tree.GetNode(31)->commandLine);
  std::list<int> below;
  // Process 30 hangs below the absent 20, so a walk down from 1 does not reach it and finds 31
  // alone.
  tree.GetPidListBelow(1, below, true);
  EXPECT_EQ(std::list<int>{31}, below);
}

TEST(ProcessTreeQueriesTest, UnknownProcessGivesEmptyResults) {
  ProcessTree tree(true, false);
  const int unknown = -5;
  EXPECT_FALSE(tree.HaveNode(unknown));
  EXPECT_FALSE(tree.GetNode(unknown));
  EXPECT_EQ(-1, tree.GetParentOfChild(unknown));
  // Filled beforehand, to show that a query for an unknown pid empties the caller's container and
  // leaves no old pids in it.
  std::list<int> below{1, 2};
  tree.GetPidListBelow(unknown, below, true);
  EXPECT_TRUE(below.empty());
  std::set<int> children{1};
  tree.GetChildrenOfPID(children, unknown, true);
  EXPECT_TRUE(children.empty());
}

TEST(ProcessTreeQueriesTest, SnapshotHoldsCommandLinesWhenAsked) {
  ProcessTree tree(true, true);
  EXPECT_TRUE(tree.HaveNode(::getpid()));
  EXPECT_TRUE(tree.HaveNode(::getppid()));
  const std::string commandLine = tree.GetNode(::getpid())->commandLine;
  ASSERT_FALSE(commandLine.empty());
  EXPECT_EQ('\0', commandLine.back()); // every argument ends in a NUL byte
  EXPECT_NE(std::string::npos, commandLine.find("TarvoFramework_process_test"));
}

TEST(ProcessTreeQueriesTest, TextForms) {
  std::ostringstream empty;
  empty << ProcessTree(false, false);
  EXPECT_EQ("nodeMap contains 0 item(s)", empty.str());

  ProcessTree::Node node;
  node.pid = 7;
  node.parentPID = 1;
  node.procName = "a b";
  node.commandLine = std::string("x\0y\0", 4);
  // Given as 9, 8 but printed as 8 9, since the children are a sorted set. The NUL bytes of the
  // command line are printed unchanged.
  node.children = {9, 8};
  std::ostringstream nodeText;
  nodeText << node;
  EXPECT_EQ("pid=7 parentPID=1 procName='a b' commandLine='" + node.commandLine +
                "' children={ 8 9 }",
            nodeText.str());
  node.children.clear();
  nodeText.str("");
  nodeText << node;
  EXPECT_NE(std::string::npos, nodeText.str().find("children={ }"));

  ProcessTree tree(true, false);
  std::ostringstream treeText;
  treeText << tree;
  const std::string text = treeText.str();
  // Only a tree with nodes has the colon and the numbered lines, counted from 1; the last line
  // ends without a newline.
  EXPECT_EQ(0u, text.find("nodeMap contains "));
  EXPECT_NE(std::string::npos, text.find(" item(s):\n1. { key="));
  EXPECT_NE('\n', text.back());
}

} // namespace

// The name runs from the first "(" to the last ")": "987 (a) b (c)) R 42 0 0" gives "a) b (c)" and
// parent 42. Fields after the parent may be absent, as in "5 () Z 4".
TEST(ProcessTreeParseStatTest, Lines) {
  struct Case {
    const char *stat;
    bool ok;
    int pid;
    const char *name;
    int parent;
  } cases[] = {
      {"1234 (sleep) S 1 1234 1234 0 -1 4194560", true, 1234, "sleep", 1},
      {"987 (a) b (c)) R 42 0 0", true, 987, "a) b (c)", 42},
      {"5 () Z 4", true, 5, "", 4},
      {"5 (x)", false, 0, "", 0},       // no state and parent
      {"5 (x) S", false, 0, "", 0},     // no parent
      {"5 (x) S one", false, 0, "", 0}, // parent not a number
      {"x5 (x) S 1", false, 0, "", 0},  // pid not a number
      {"5 x) S (1", false, 0, "", 0},   // ")" before "("
      {"", false, 0, "", 0},
      {"99999999999 (x) S 1", false, 0, "", 0}, // pid beyond int
  };
  for (const Case &c : cases) {
    // A new node for each case, so that no value parsed from an earlier line can satisfy a later
    // one.
    ProcessTree::Node node;
    ASSERT_EQ(c.ok, ProcessTree::ParseStat(c.stat, node)) << c.stat;
    if (!c.ok)
      continue;
    EXPECT_EQ(c.pid, node.pid) << c.stat;
    EXPECT_EQ(c.name, node.procName) << c.stat;
    EXPECT_EQ(c.parent, node.parentPID) << c.stat;
  }
}
