#include "ProcInfoSet.h"

#include "TarvoFramework/values/Exception.h"
#include "TarvoTesting/Fixtures.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <iomanip>
#include <map>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace Brinewright {
namespace PelmMonitor {
namespace {

using Testing::ReadFile;
using Testing::TempDirTest;

// Generous: these waits end when a child ends, not when the limit passes.
const int WaitLimitMs = 20000;

bool EndsWith(const std::string &text, const std::string &end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(ProcInfoTest, UnlaunchedAndDescriptorRecords) {
  ProcInfo record;
  EXPECT_EQ(record.Describe(false), "dummy command='' exitStatus=-1");
  EXPECT_EQ(record.Describe(true), "dummy pid=-1 command='' exitStatus=-1");
  EXPECT_NE(record.GetReadPipe(), -1);
  record.CheckOnComplete(); // nothing to reap
  try {
    record.WaitComplete(true, false);
    FAIL() << "an unlaunched record was waited for";
  } catch (const std::logic_error &e) {
    EXPECT_STREQ(e.what(), "This process is not running");
  }

  ProcInfo descriptor(5);
  EXPECT_EQ(descriptor.Describe(true), "dummy fd=5");
  EXPECT_EQ(descriptor.GetReadPipe(), 5);
}

class ProcInfoSetTest : public TempDirTest {
protected:
  // Waits until every record has ended.
  void WaitForAll(ProcInfoSet &set, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      const ProcInfoPtr ended = set.Wait(WaitLimitMs);
      ASSERT_FALSE(ended->running);
      set.RemoveProcInfo(ended);
    }
  }
};

TEST_F(ProcInfoSetTest, EndingsAreReapedAndDescribed) {
  struct Case {
    const char *name;
    std::string command;
    bool useShell;
    int exitStatus;
    std::string output; // empty: none
    std::string describeEnd;
  };
  const std::string missing = tmp.File("no-such-program") + " --flag";
  const std::vector<Case> cases = {
      {"exit 3 after 2.5 s", "sleep 2.5; exit 3", true, 768, "", " exitStatus=768 exited(3)"},
      {"missing program", missing, false, 256,
       "exec failed for dummy command='" + missing +
           "' exitStatus=-1: " + TarvoFramework::GetErrorDescription(ENOENT),
       " exitStatus=256 exited(1)"},
      {"missing program through the shell", "no-such-program-of-pelmmonitor", true, 127 << 8, "",
       " exitStatus=32512 exited(127)"},
      {"exit 0", "true", false, 0, "", " exitStatus=0 exited(0)"},
  };

  ProcInfoSet set;
  std::map<ProcInfoPtr, const Case *> records;
  ProcInfoPtr slow;
  for (const Case &c : cases) {
    const ProcInfoPtr record = set.Launch(c.command, c.useShell);
    if (&c == &cases[0])
      slow = record;
    EXPECT_GT(record->pid, 0) << c.name;
    EXPECT_TRUE(record->running) << c.name;
    EXPECT_FALSE(record->dummy) << c.name;
    EXPECT_GE(record->startTime, 0.0) << c.name;
    records[record] = &c;
  }
  WaitForAll(set, cases.size());
  EXPECT_EQ(set.WaitCount(), 0);

  for (const auto &[record, c] : records) {
    SCOPED_TRACE(c->name);
    EXPECT_EQ(record->exitStatus, c->exitStatus);
    EXPECT_EQ(record->hasOutput, !c->output.empty());
    EXPECT_EQ(record->output, c->output);
    EXPECT_EQ(record->GetReadPipe(), -1);
    EXPECT_TRUE(EndsWith(record->Describe(true), c->describeEnd)) << record->Describe(true);
  }
  const double duration = slow->endTime - slow->startTime;
  EXPECT_GE(duration, 2.4);
  EXPECT_LT(duration, 10.0);
  std::ostringstream durationText;
  durationText << std::fixed << std::setprecision(6) << duration << "sec) exitStatus=768";
  EXPECT_NE(slow->Describe(false).find(durationText.str()), std::string::npos)
      << slow->Describe(false);
}

TEST_F(ProcInfoSetTest, SignalledChild) {
  ProcInfoSet set;
  const ProcInfoPtr record = set.Launch("sleep 30", false);
  ASSERT_EQ(::kill(record->pid, SIGKILL), 0);
  EXPECT_EQ(set.Wait(WaitLimitMs), record);
  EXPECT_EQ(record->exitStatus, 9);
  EXPECT_TRUE(EndsWith(record->Describe(true), " exitStatus=9 signaled(9)"))
      << record->Describe(true);
}

TEST_F(ProcInfoSetTest, RefusedLaunchesForkNothing) {
  const std::string plainFile = tmp.Write("plain", "not a directory");
  struct Case {
    const char *name;
    std::string command;
    const std::string *startDir;
    std::string message;
  };
  const std::string missingDir = tmp.File("missing");
  const std::vector<Case> cases = {
      {"blank command", "   ", nullptr, "No tokens found in call to ProcInfo::Launch"},
      {"plain file as directory", "true", &plainFile,
       "Provided start directory (" + plainFile + ") is not valid"},
      {"missing directory", "true", &missingDir,
       "Provided start directory (" + missingDir + ") is not valid"},
  };
  ProcInfoSet set;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const ProcInfoPtr record = ProcInfo::Create();
    try {
      set.Launch2(c.command, record, c.startDir, false);
      ADD_FAILURE() << "launched";
    } catch (const std::invalid_argument &e) {
      EXPECT_EQ(e.what(), c.message);
    }
    EXPECT_EQ(record->pid, -1);
    EXPECT_TRUE(record->dummy);
    EXPECT_FALSE(record->running);
    EXPECT_EQ(set.WaitCount(), 0);
  }
}

TEST_F(ProcInfoSetTest, ChildRunsInItsStartDirectory) {
  ProcInfoSet set;
  const ProcInfoPtr record = set.Launch("pwd > where", tmp.Path(), true);
  EXPECT_EQ(set.Wait(WaitLimitMs), record);
  EXPECT_EQ(record->exitStatus, 0);
  EXPECT_EQ(ReadFile(tmp.File("where")), std::filesystem::canonical(tmp.Path()).string() + "\n");
}

// The child must not inherit the monitor's blocked or ignored signals, nor any descriptor
// but the standard three and its status pipe.
TEST_F(ProcInfoSetTest, ChildStartsClean) {
  const int inheritable = ::open("/dev/null", O_RDONLY); // deliberately without O_CLOEXEC
  ASSERT_NE(inheritable, -1);
  sigset_t blocked;
  sigset_t previousMask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  ::pthread_sigmask(SIG_BLOCK, &blocked, &previousMask);
  struct sigaction ignore = {};
  struct sigaction previousAction;
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGUSR2, &ignore, &previousAction);

  ProcInfoSet set;
  const std::string report = tmp.File("report");
  const ProcInfoPtr record =
      set.Launch(std::string(TEST_CHILD_PROGRAM) + " report " + report, false);
  ::sigaction(SIGUSR2, &previousAction, nullptr);
  ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
  ::close(inheritable);
  EXPECT_EQ(set.Wait(WaitLimitMs), record);
  ASSERT_EQ(record->exitStatus, 0);

  std::istringstream lines(ReadFile(report));
  std::string line;
  std::vector<std::string> extraDescriptors;
  while (std::getline(lines, line)) {
    if (line.rfind("SigBlk:", 0) == 0 || line.rfind("SigIgn:", 0) == 0) {
      EXPECT_EQ(line.find_first_not_of("0", line.find_first_not_of(" \t", 7)), std::string::npos)
          << line;
    } else if (line.rfind("fd ", 0) == 0 && std::stoi(line.substr(3)) > 2) {
      extraDescriptors.push_back(line);
    }
  }
  ASSERT_EQ(extraDescriptors.size(), 1u) << ReadFile(report);
  EXPECT_NE(extraDescriptors[0].find("pipe:"), std::string::npos) << extraDescriptors[0];
}

TEST(ProcInfoSetWaitTest, ReadyRecordsInInsertionOrder) {
  ProcInfoSet set;
  const ProcInfoPtr first = ProcInfo::Create();
  const ProcInfoPtr second = ProcInfo::Create();
  set.AddDummyProc(first);
  set.AddDummyProc(second);
  try {
    set.Wait(0);
    FAIL() << "nothing was ready";
  } catch (const ProcInfoSet::Timeout &e) {
    EXPECT_STREQ(e.what(), "select timed out");
  }

  const char byte = 'x';
  ASSERT_EQ(::write(second->pipes->WritePipe(), &byte, 1), 1);
  ASSERT_EQ(::write(first->pipes->WritePipe(), &byte, 1), 1);
  EXPECT_EQ(set.Wait(1000), first);
  set.RemoveProcInfo(first);
  EXPECT_EQ(set.Wait(1000), second);
  set.RemoveProcInfo(first); // absent: nothing
  EXPECT_EQ(set.WaitCount(), 1);
}

} // namespace
} // namespace PelmMonitor
} // namespace Brinewright
