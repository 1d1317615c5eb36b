#include "MonitorOperations.h"

#include "ProcInfoSet.h"
#include "RecordingLogger.h"

#include "TarvoTesting/Wait.h"

#include <algorithm>
#include <boost/make_shared.hpp>
#include <csignal>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <vector>

namespace Brinewright {
namespace PelmMonitor {
namespace {

using TarvoFramework::Logger;
using TarvoFramework::ProcessTree;

TEST(AnswerIPCRequestTest, EveryRequestIsAnsweredNoneAndLogged) {
  const auto logger = boost::make_shared<RecordingLogger>();
  for (const std::string request : {"dumpstate", "restart Registrar", "anything at all"}) {
    std::string response = "left over";
    AnswerIPCRequest(logger, request, response);
    EXPECT_EQ(response, "none");
  }
  const std::vector<RecordingLogger::Line> lines = logger->Lines();
  ASSERT_EQ(lines.size(), 12u);
  const std::vector<std::string> expected = {"", "OnIPCRequest dumpstate ===== START",
                                             "OnIPCRequest dumpstate: none ===== DONE", ""};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(lines[i].first, Logger::LT_INFO);
    EXPECT_EQ(lines[i].second, expected[i]);
  }
}

// A child (sh) whose own child (another sh) started two sleeps: the list names the
// sleeps in ascending pid order, then the inner shell, then the child and its group.
TEST(AppendProcessInfoTest, DeepestFirstThenTheChild) {
  ProcInfoSet set;
  const ProcInfoPtr record = set.Launch("sh -c 'sleep 60 & sleep 60 & wait' & wait", true);

  ProcessTree tree(false, false);
  int inner = -1;
  std::set<int> sleeps;
  ASSERT_TRUE(Testing::WaitUntil([&] {
    tree.Refresh(false);
    std::set<int> children;
    tree.GetChildrenOfPID(children, record->pid, false);
    if (children.size() != 1)
      return false;
    inner = *children.begin();
    sleeps.clear();
    tree.GetChildrenOfPID(sleeps, inner, false);
    return sleeps.size() == 2;
  }));

  std::ostringstream text;
  EXPECT_TRUE(AppendProcessInfo(record, tree, text));
  std::ostringstream expected;
  for (int pid : sleeps) // a std::set is in ascending order
    expected << " " << pid;
  expected << " " << inner << " " << record->pid << " -" << record->pid;
  EXPECT_EQ(text.str(), expected.str());

  for (int pid : sleeps)
    ::kill(pid, SIGKILL);
  ::kill(inner, SIGKILL);
  ::kill(record->pid, SIGKILL);
  EXPECT_EQ(set.Wait(20000), record);

  // Once reaped, its pid may belong to another process: nothing to name.
  std::ostringstream afterEnd;
  EXPECT_FALSE(AppendProcessInfo(record, tree, afterEnd));
  EXPECT_EQ(afterEnd.str(), "");
}

TEST(AppendProcessInfoTest, NothingWithoutARunningChild) {
  const ProcessTree tree(true, false);
  std::ostringstream text;
  EXPECT_FALSE(AppendProcessInfo(ProcInfoPtr(), tree, text));
  // Not yet launched: pid -1 would make a kill command signal every process.
  EXPECT_FALSE(AppendProcessInfo(ProcInfo::Create(), tree, text));
  EXPECT_EQ(text.str(), "");
}

} // namespace
} // namespace PelmMonitor
} // namespace Brinewright
