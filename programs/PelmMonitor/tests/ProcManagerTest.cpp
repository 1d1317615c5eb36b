#include "ProcManager.h"

#include "RecordingLogger.h"

#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/Wait.h"

#include <boost/make_shared.hpp>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace Brinewright {
namespace PelmMonitor {
namespace {

using Testing::ReadFile;
using Testing::TempDirTest;
using Testing::WaitUntil;
using Clock = std::chrono::steady_clock;

const auto ChildDeadline = std::chrono::seconds(20);

// What a report said, copied on the manager's thread when it came.
struct Report {
  ProcInfoPtr record;
  ProcManager::PMReport kind;
  int pid;
  int exitStatus;
  bool hasOutput;
  std::string output;
  int computeCalls; // compute-time calls made before the report
};

class ProcManagerTest : public TempDirTest {
protected:
  void SetUp() override {
    manager.SetLogger(logger);
    computeConnection = manager.SubscribeComputeTime([this](ProcManager &, int &limit) {
      std::unique_lock<std::mutex> lock(mutex);
      computeTimes.push_back(Clock::now());
      if (holdCompute) {
        heldInCompute = true;
        changed.notify_all();
        changed.wait(lock, [this] { return !holdCompute; });
        heldInCompute = false;
      }
      if (onCompute) {
        lock.unlock();
        onCompute(limit);
      }
    });
    reportConnection = manager.SubscribeReports(
        [this](ProcManager &, ProcInfoPtr record, ProcManager::PMReport kind) {
          std::function<void(const Report &)> hook;
          Report report{record,         kind, record->pid, record->exitStatus, record->hasOutput,
                        record->output, 0};
          {
            std::lock_guard<std::mutex> guard(mutex);
            report.computeCalls = static_cast<int>(computeTimes.size());
            reports.push_back(report);
            hook = onReport;
          }
          if (hook)
            hook(report);
        });
  }

  void TearDown() override { manager.Shutdown(); }

  std::vector<Report> ReportsFor(const ProcInfoPtr &record) {
    std::lock_guard<std::mutex> guard(mutex);
    std::vector<Report> result;
    for (const Report &report : reports)
      if (report.record == record)
        result.push_back(report);
    return result;
  }
  std::vector<ProcManager::PMReport> KindsFor(const ProcInfoPtr &record) {
    std::vector<ProcManager::PMReport> kinds;
    for (const Report &report : ReportsFor(record))
      kinds.push_back(report.kind);
    return kinds;
  }
  bool Has(const ProcInfoPtr &record, ProcManager::PMReport kind) {
    for (ProcManager::PMReport k : KindsFor(record))
      if (k == kind)
        return true;
    return false;
  }
  bool WaitFor(const ProcInfoPtr &record, ProcManager::PMReport kind) {
    return WaitUntil([&] { return Has(record, kind); }, ChildDeadline);
  }
  int ComputeCalls() {
    std::lock_guard<std::mutex> guard(mutex);
    return static_cast<int>(computeTimes.size());
  }
  // The next compute-time call waits until ReleaseCompute.
  void HoldCompute() {
    std::lock_guard<std::mutex> guard(mutex);
    holdCompute = true;
  }
  bool WaitUntilHeld() {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, ChildDeadline, [this] { return heldInCompute; });
  }
  void ReleaseCompute() {
    std::lock_guard<std::mutex> guard(mutex);
    holdCompute = false;
    changed.notify_all();
  }

  boost::shared_ptr<RecordingLogger> logger = boost::make_shared<RecordingLogger>();
  ProcManager manager;
  TarvoFramework::SignalConnection computeConnection;
  TarvoFramework::SignalConnection reportConnection;

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Clock::time_point> computeTimes;
  std::vector<Report> reports;
  bool holdCompute = false;
  bool heldInCompute = false;
  std::function<void(int &)> onCompute;         // set before Init
  std::function<void(const Report &)> onReport; // guarded by mutex
};

using Kinds = std::vector<ProcManager::PMReport>;

TEST(ProcManagerTextTest, ReportNames) {
  EXPECT_EQ(ProcManager::ToString(ProcManager::LAUNCHED), "LAUNCHED");
  EXPECT_EQ(ProcManager::ToString(ProcManager::LAUNCH_FAILED), "LAUNCH_FAILED");
  EXPECT_EQ(ProcManager::ToString(ProcManager::COMPLETE), "COMPLETE");
  EXPECT_EQ(ProcManager::ToString(static_cast<ProcManager::PMReport>(7)), "7?");
}

TEST_F(ProcManagerTest, LaunchBeforeInitAndInitTwice) {
  try {
    manager.Launch("true", false);
    FAIL() << "launched without a thread";
  } catch (const std::logic_error &e) {
    EXPECT_STREQ(e.what(), "ProcManager instance was not initialized");
  }
  manager.ReEvaluate(); // nothing to wake
  manager.Init();
  try {
    manager.Init();
    FAIL() << "initialised twice";
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ(e.what(), "ProcManager was already initialized");
  }
}

TEST_F(ProcManagerTest, EachLaunchIsReported) {
  struct Case {
    const char *name;
    std::string command;
    std::string startDir; // empty: none
    bool useShell;
    Kinds kinds;
    int exitStatus; // of the last report
  };
  const std::vector<Case> cases = {
      {"exit 0", "true", "", false, {ProcManager::LAUNCHED, ProcManager::COMPLETE}, 0},
      {"missing program",
       tmp.File("no-such-program"),
       "",
       false,
       {ProcManager::LAUNCHED, ProcManager::LAUNCH_FAILED},
       1 << 8},
      {"missing program through the shell",
       "no-such-program-of-pelmmonitor",
       "",
       true,
       {ProcManager::LAUNCHED, ProcManager::COMPLETE},
       127 << 8},
      {"start directory",
       "exit 4",
       tmp.Path(),
       true,
       {ProcManager::LAUNCHED, ProcManager::COMPLETE},
       4 << 8},
      {"missing start directory",
       "true",
       tmp.File("missing"),
       false,
       {ProcManager::LAUNCH_FAILED},
       -1},
      {"blank command", "  ", "", false, {ProcManager::LAUNCH_FAILED}, -1},
  };
  manager.Init();
  std::vector<ProcInfoPtr> records;
  for (const Case &c : cases)
    records.push_back(c.startDir.empty() ? manager.Launch(c.command, c.useShell)
                                         : manager.Launch(c.command, c.startDir, c.useShell));
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (std::size_t i = 0; i < cases.size(); ++i)
          if (KindsFor(records[i]).size() < cases[i].kinds.size())
            return false;
        return true;
      },
      ChildDeadline));

  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const std::vector<Report> got = ReportsFor(records[i]);
    EXPECT_EQ(KindsFor(records[i]), cases[i].kinds);
    EXPECT_EQ(got.back().exitStatus, cases[i].exitStatus);
    if (cases[i].kinds.size() == 1) {
      EXPECT_EQ(got.back().pid, -1); // never forked
      EXPECT_FALSE(got.back().hasOutput);
    }
  }
  const Report missing = ReportsFor(records[1]).back();
  EXPECT_TRUE(missing.hasOutput);
  EXPECT_EQ(missing.output.rfind("exec failed for ", 0), 0u) << missing.output;
  EXPECT_FALSE(ReportsFor(records[2]).back().hasOutput);
}

TEST_F(ProcManagerTest, OneFrameDrainsSeveralLaunches) {
  manager.Init();
  ASSERT_TRUE(WaitUntil([&] { return ComputeCalls() == 1; })); // the first pass waits
  HoldCompute();
  manager.ReEvaluate();
  ASSERT_TRUE(WaitUntilHeld());
  // Queued while the thread is busy: three frames wait, the first serves all three.
  const std::vector<ProcInfoPtr> records = {
      manager.Launch("true", false), manager.Launch("true", false), manager.Launch("true", false)};
  ReleaseCompute();
  for (const ProcInfoPtr &record : records)
    ASSERT_TRUE(WaitFor(record, ProcManager::COMPLETE));
  const int pass = ReportsFor(records[0]).front().computeCalls;
  for (const ProcInfoPtr &record : records) {
    EXPECT_EQ(ReportsFor(record).front().kind, ProcManager::LAUNCHED);
    EXPECT_EQ(ReportsFor(record).front().computeCalls, pass);
  }
}

TEST_F(ProcManagerTest, WithoutLimitOnlyWorkWakesTheThread) {
  manager.Init();
  ASSERT_TRUE(WaitUntil([&] { return ComputeCalls() == 1; }));
  manager.ReEvaluate();
  ASSERT_TRUE(WaitUntil([&] { return ComputeCalls() == 2; }));
  // The launch is served in the pass that REEVALUATE began; had the thread woken by
  // itself meanwhile, the count would be higher.
  const ProcInfoPtr record = manager.Launch("true", false);
  ASSERT_TRUE(WaitFor(record, ProcManager::COMPLETE));
  const std::vector<Report> got = ReportsFor(record);
  EXPECT_EQ(got[0].computeCalls, 2);
  EXPECT_EQ(got[1].computeCalls, 3);
}

TEST_F(ProcManagerTest, ComputeTimeLimitHolds) {
  onCompute = [](int &limit) { limit = 50; };
  manager.Init();
  ASSERT_TRUE(WaitUntil([&] { return ComputeCalls() >= 6; }));
  std::lock_guard<std::mutex> guard(mutex);
  for (std::size_t i = 1; i < computeTimes.size(); ++i)
    EXPECT_GE(computeTimes[i] - computeTimes[i - 1], std::chrono::milliseconds(45));
  EXPECT_TRUE(reports.empty());
}

TEST_F(ProcManagerTest, ShutdownRunsQueuedLaunchesThenRefusesLaunch) {
  manager.Init();
  ASSERT_TRUE(WaitUntil([&] { return ComputeCalls() == 1; })); // the first pass waits
  HoldCompute();
  manager.ReEvaluate();
  ASSERT_TRUE(WaitUntilHeld());
  // The thread's last pass reads this frame, not the launches' ones.
  manager.ReEvaluate();
  const ProcInfoPtr first = manager.Launch("true", false);
  const ProcInfoPtr second = manager.Launch("true", false);
  std::thread releaser([this] {
    // Shutdown has to find the thread busy with its queue still full: once it has begun,
    // launches are refused.
    WaitUntil([this] {
      try {
        manager.Launch("true", false);
        return false;
      } catch (const std::logic_error &) {
        return true;
      }
    });
    ReleaseCompute();
  });
  manager.Shutdown();
  releaser.join();
  EXPECT_EQ(KindsFor(first), Kinds{ProcManager::LAUNCHED});
  EXPECT_EQ(KindsFor(second), Kinds{ProcManager::LAUNCHED});

  try {
    manager.Launch("true", false);
    FAIL() << "launched after Shutdown";
  } catch (const std::logic_error &e) {
    EXPECT_STREQ(e.what(), "ProcManager instance was not initialized");
  }
  manager.Shutdown(); // harmless

  // A new start reaps what the last one left behind and serves new requests.
  manager.Init();
  const ProcInfoPtr third = manager.Launch("true", false);
  EXPECT_TRUE(WaitFor(third, ProcManager::COMPLETE));
  EXPECT_TRUE(WaitFor(first, ProcManager::COMPLETE));
  EXPECT_TRUE(WaitFor(second, ProcManager::COMPLETE));
}

// A child that closes its descriptors, or a daemon that keeps the status pipe open, once
// made the thread block on the first or miss the end of the second.
TEST_F(ProcManagerTest, ChildrenThatDropOrLeaveTheirPipeDoNotStallOthers) {
  manager.Init();
  const ProcInfoPtr closer =
      manager.Launch(std::string(TEST_CHILD_PROGRAM) + " closeall 60", false);
  const ProcInfoPtr daemon = manager.Launch("sleep 60 & echo $! > daemon.pid", tmp.Path(), true);
  ASSERT_TRUE(WaitFor(closer, ProcManager::LAUNCHED));
  const ProcInfoPtr quick = manager.Launch("exit 3", true);

  EXPECT_TRUE(WaitFor(daemon, ProcManager::COMPLETE));
  EXPECT_TRUE(WaitFor(quick, ProcManager::COMPLETE));
  EXPECT_EQ(ReportsFor(quick).back().exitStatus, 3 << 8);
  EXPECT_EQ(ReportsFor(daemon).back().exitStatus, 0);
  EXPECT_EQ(KindsFor(closer), Kinds{ProcManager::LAUNCHED});

  ::kill(ReportsFor(closer).front().pid, SIGKILL);
  EXPECT_TRUE(WaitFor(closer, ProcManager::COMPLETE));
  EXPECT_EQ(ReportsFor(closer).back().exitStatus, SIGKILL);
  const std::string daemonPid = ReadFile(tmp.File("daemon.pid"));
  if (!daemonPid.empty())
    ::kill(std::stoi(daemonPid), SIGKILL);
}

TEST_F(ProcManagerTest, ThreadGoesOnAfterThrowingSlots) {
  bool thrown = false;
  onCompute = [&thrown](int &) {
    if (!thrown) {
      thrown = true;
      throw std::runtime_error("compute failed");
    }
  };
  {
    std::lock_guard<std::mutex> guard(mutex);
    onReport = [](const Report &report) {
      if (report.kind == ProcManager::LAUNCHED)
        throw std::runtime_error("report failed");
    };
  }
  manager.Init();
  const ProcInfoPtr first = manager.Launch("true", false);
  const ProcInfoPtr second = manager.Launch("true", false);
  EXPECT_TRUE(WaitFor(first, ProcManager::COMPLETE));
  EXPECT_TRUE(WaitFor(second, ProcManager::COMPLETE));
  EXPECT_TRUE(logger->Contains(TarvoFramework::Logger::LT_ERROR, "'compute failed'"));
  EXPECT_TRUE(logger->Contains(TarvoFramework::Logger::LT_ERROR, "'report failed'"));
}

// The monitor launches an entry's next command from the report of the previous one.
TEST_F(ProcManagerTest, ReportSlotMayLaunch) {
  ProcInfoPtr next;      // guarded by mutex
  bool launched = false; // touched by the manager's thread only
  {
    std::lock_guard<std::mutex> guard(mutex);
    onReport = [this, &next, &launched](const Report &report) {
      if (report.kind != ProcManager::COMPLETE || launched)
        return;
      launched = true;
      const ProcInfoPtr record = manager.Launch("exit 5", true);
      std::lock_guard<std::mutex> guard(mutex);
      next = record;
    };
  }
  manager.Init();
  const ProcInfoPtr first = manager.Launch("true", false);
  ASSERT_TRUE(WaitUntil(
      [&] {
        std::lock_guard<std::mutex> guard(mutex);
        return next && !reports.empty() && reports.back().record == next &&
               reports.back().kind == ProcManager::COMPLETE;
      },
      ChildDeadline));
  EXPECT_EQ(ReportsFor(next).back().exitStatus, 5 << 8);
}

} // namespace
} // namespace PelmMonitor
} // namespace Brinewright
