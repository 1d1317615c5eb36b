#include "DialhostLib/SCPExecutor.h"

#include "DialupRig.h"

#include "TarvoTesting/ChildProcess.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/ThrownText.h"
#include "TarvoTesting/Wait.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>

namespace Brinewright::DialhostLib {
namespace {

using TarvoFramework::Logger;
using Testing::FakeCommand;
using Testing::RecordingLogger;
using Testing::ThrownText;
using Testing::WaitUntil;

// The first call-in comes ten seconds after Initialize.
const std::chrono::seconds callInDeadline(40);

// A call-in executor on the dial-up rig, with fake copy and user verbs.
class SCPExecutorOnSimulator : public ::testing::Test, protected DialupRig {
protected:
  SCPExecutorOnSimulator() {
    executorSettings.SetDialhostSettings(settings);
    executorSettings.SetSCPVerb(copy.Path() + " callin@shore:thatfile .");
    executorSettings.SetRunVerb(run.Path());
    executorSettings.SetCallInterval(0); // wait for call-now
    executorSettings.SetNextCallIntervalFilename(dir.File("imei"));
    executorSettings.SetModemSimCardFilename(dir.File("iccid"));
  }
  void TearDown() override {
    executor.reset();
    path.reset();
  }

  SCPExecutor &Start() {
    executorSettings.SetDialhostSettings(settings);
    executor = std::make_unique<SCPExecutor>(executorSettings, logger);
    executor->Initialize();
    return *executor;
  }

  // True once a whole call-in has ended (its interval wait began) count times.
  bool CallInsEnded(std::size_t count) {
    return WaitUntil([&] { return logger->Count("Next call interval is") >= count; },
                     callInDeadline);
  }

  FakeCommand copy{dir.Path(), "copyverb"};
  FakeCommand run{dir.Path(), "runverb"};
  SCPExecutorSettings executorSettings;
  boost::shared_ptr<RecordingLogger> logger = boost::make_shared<RecordingLogger>();
  std::unique_ptr<SCPExecutor> executor;
};

TEST_F(SCPExecutorOnSimulator, ACallInCopiesRunsAndRecordsTheModemNumbers) {
  SCPExecutor &callIn = Start();
  ASSERT_TRUE(CallInsEnded(1)) << logger->Dump();
  EXPECT_EQ(copy.Calls(), std::vector<std::string>{"callin@shore:thatfile ."});
  EXPECT_EQ(run.Calls().size(), 1u);
  EXPECT_EQ(Testing::ReadFile(dir.File("imei")), "300234010753370");
  EXPECT_EQ(Testing::ReadFile(dir.File("iccid")), "8988169312002421306");
  EXPECT_FALSE(powerOff.Calls().empty());

  // The call-now request cuts the indefinite wait.
  callIn.QueueConnect();
  ASSERT_TRUE(CallInsEnded(2)) << logger->Dump();
  EXPECT_TRUE(logger->Contains(Logger::LT_NOTICE, "Aborted call-in interval wait"));
  EXPECT_EQ(run.Calls().size(), 2u);
}

TEST_F(SCPExecutorOnSimulator, AMissingFileSkipsTheUserCommand) {
  copy.Answer("scp: thatfile: No such file or directory");
  Start();
  ASSERT_TRUE(CallInsEnded(1)) << logger->Dump();
  EXPECT_EQ(copy.Calls().size(), 1u);
  EXPECT_TRUE(run.Calls().empty()) << logger->Dump();
}

TEST_F(SCPExecutorOnSimulator, AFailingVerificationSkipsTheUserCommand) {
  FakeCommand verify(dir.Path(), "verifyverb");
  verify.Answer("signature does not match", 1);
  executorSettings.SetVerifyVerb(verify.Path());
  Start();
  ASSERT_TRUE(CallInsEnded(1)) << logger->Dump();
  EXPECT_EQ(verify.Calls().size(), 1u);
  EXPECT_TRUE(run.Calls().empty());
}

TEST_F(SCPExecutorOnSimulator, ShutdownDuringTheCopyEndsTheThread) {
  copy.Run("exec sleep 30");
  SCPExecutor &callIn = Start();
  ASSERT_TRUE(WaitUntil([&] { return copy.Calls().size() == 1; }, callInDeadline));
  const auto started = std::chrono::steady_clock::now();
  callIn.Shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_TRUE(logger->Contains(Logger::LT_NOTICE, "Shut down detected while running SCP verb"));
  EXPECT_TRUE(logger->Contains(Logger::LT_NOTICE, "SCPExecutor thread exiting"));
  EXPECT_TRUE(run.Calls().empty());
  EXPECT_THROW(callIn.QueueConnect(), SCPExecutor::NotInitialized);
}

// A daemon that never reports the link holds the call-in thread inside the link's connect:
// call-now requests beyond the queue's room are dropped instead of waiting, and Shutdown
// returns, with the daemon stopped.
TEST_F(SCPExecutorOnSimulator, ADaemonThatNeverReportsTheLinkHoldsNeitherCallNowNorShutdown) {
  const std::string pidFile = dir.File("daemon.pid");
  Daemon("echo $$ >" + pidFile + "\nexec sleep 60\n");
  executorSettings.SetQueueCapacity(10);
  SCPExecutor &callIn = Start();
  ASSERT_TRUE(WaitUntil([&] { return ::access(pidFile.c_str(), F_OK) == 0; }, callInDeadline))
      << logger->Dump();
  ASSERT_TRUE(WaitUntil([&] { return !Testing::ReadFile(pidFile).empty(); }));
  const int daemon = std::stoi(Testing::ReadFile(pidFile));

  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < 15; ++i)
    callIn.QueueConnect();
  EXPECT_TRUE(logger->Contains(Logger::LT_WARNING, "Call-now request dropped"));
  callIn.Shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
  EXPECT_TRUE(logger->Contains(Logger::LT_NOTICE, "SCPExecutor thread exiting"));
  EXPECT_TRUE(WaitUntil([&] { return Testing::ProcessGone(daemon); })) << daemon;
}

struct IntervalCase {
  const char *name;
  const char *output;
  float seconds;
  const char *logged;
};

class NextCallInterval : public ::testing::TestWithParam<IntervalCase> {};

TEST_P(NextCallInterval, ComesFromTheVerbWithinItsBounds) {
  Testing::TempDir dir;
  FakeCommand verb(dir.Path(), "interval");
  verb.Answer(GetParam().output);
  SCPExecutorSettings settings;
  settings.SetNextCallIntervalVerb(verb.Path());
  auto logger = boost::make_shared<RecordingLogger>();
  SCPExecutor executor(settings, logger);
  EXPECT_EQ(executor.GetNextCallInterval(), GetParam().seconds);
  EXPECT_TRUE(logger->Count(GetParam().logged) == 1) << logger->Dump();
}

// A verb that hangs is killed at its limit and the configured interval holds.
TEST(NextCallIntervalVerb, IsKilledAtItsTimeLimit) {
  Testing::TempDir dir;
  FakeCommand sudo(dir.Path(), "sudo");
  sudo.PassThrough();
  const Testing::ScopedEnv path("PATH", sudo.SearchPath());
  FakeCommand verb(dir.Path(), "interval");
  verb.Run("echo $$ >" + dir.File("verb.pid") + "; echo 120; exec sleep 60");
  SCPExecutorSettings settings;
  settings.SetNextCallIntervalVerb(verb.Path());
  settings.SetNextCallIntervalVerbTimeLimit(1);
  auto logger = boost::make_shared<RecordingLogger>();
  SCPExecutor executor(settings, logger);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(executor.GetNextCallInterval(), 300);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
  EXPECT_TRUE(
      logger->Contains(Logger::LT_ERROR, "Next call interval verb did not end within 1 seconds"))
      << logger->Dump();
  const int pid = std::stoi(Testing::ReadFile(dir.File("verb.pid")));
  EXPECT_TRUE(WaitUntil([&] { return Testing::ProcessGone(pid); }));
}

// A verb that cannot be started at all: the failure is logged and the configured interval
// holds. The check runs in a child that has become the unprivileged user and may make no
// process or thread (root may make them whatever its limit).
TEST(NextCallIntervalVerb, ThatCannotBeStartedLeavesTheConfiguredInterval) {
  Testing::TempDir dir;
  FakeCommand verb(dir.Path(), "interval");
  verb.Answer("120");
  SCPExecutorSettings settings;
  settings.SetNextCallIntervalVerb(verb.Path());
  const auto run = [&] {
    const rlimit none{0, 0};
    if (setgid(65534) != 0 || setuid(65534) != 0 || setrlimit(RLIMIT_NPROC, &none) != 0) {
      std::cerr << "could not become a user without processes" << std::endl;
      std::_Exit(2);
    }
    auto logger = boost::make_shared<RecordingLogger>();
    float seconds = 0;
    {
      SCPExecutor executor(settings, logger);
      seconds = executor.GetNextCallInterval();
    }
    const bool logged =
        logger->Contains(Logger::LT_ERROR, "popen() failed for next call interval verb: ");
    std::cerr << logger->Dump() << (logged && seconds == 300 ? " [as expected]" : " [unexpected]")
              << std::endl;
    // No exit handlers: a leak checker's would need the thread this child may not make.
    std::_Exit(logged && seconds == 300 ? 0 : 1);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "as expected");
}

INSTANTIATE_TEST_SUITE_P(
    SCPExecutor, NextCallInterval,
    ::testing::Values(IntervalCase{"Number", "120", 120, "Next call interval is 120 seconds"},
                      IntervalCase{"Letters", "abc", 300,
                                   "while converting next call interval content (abc) to float"},
                      IntervalCase{"Negative", "-5", -5, "Next call interval is -5 seconds"},
                      IntervalCase{"TooShort", "5", 300,
                                   "Call-in interval (5) must be between 10 and 2.6784e+06"},
                      IntervalCase{"Blank", "", 300, "Next call interval verb returned blank"}),
    [](const ::testing::TestParamInfo<IntervalCase> &info) { return info.param.name; });

TEST(SCPExecutorSettings, SettersCheckAndTheTextForm) {
  SCPExecutorSettings settings;
  EXPECT_EQ(ThrownText<std::invalid_argument>([&] { settings.SetCallInterval(5); }),
            "Call-in interval (5) must be between 10 and 2.6784e+06");
  for (const float seconds : {0.0f, -1.0f, 10.0f, 2678400.0f}) {
    settings.SetCallInterval(seconds);
    EXPECT_EQ(settings.GetCallInterval(), seconds);
  }
  EXPECT_THROW(settings.SetQueueCapacity(9), std::invalid_argument);
  EXPECT_THROW(settings.SetQueueCapacity(10001), std::invalid_argument);
  EXPECT_NO_THROW(settings.SetQueueCapacity(10));
  EXPECT_NO_THROW(settings.SetQueueCapacity(10000));
  EXPECT_EQ(ThrownText<std::invalid_argument>([&] { settings.SetRunVerb("   "); }),
            "Run verb (   ) cannot be blank");
  EXPECT_THROW(settings.SetNextCallIntervalVerbTimeLimit(0.5f), std::invalid_argument);
  EXPECT_THROW(settings.SetNextCallIntervalVerbTimeLimit(3601), std::invalid_argument);
  EXPECT_EQ(SCPExecutorSettings().GetNextCallIntervalVerbTimeLimit(), 60);

  std::ostringstream text;
  text << SCPExecutorSettings();
  EXPECT_EQ(text.str().rfind("callInInterval=300 scpVerb='", 0), 0u);
  EXPECT_NE(text.str().find("' runVerb='./thatfile' queueCapacity=100 pppSettings={ "),
            std::string::npos);
}

TEST(SCPExecutorSettings, AFileOfTheFirstVersionLoadsWithoutVerification) {
  Testing::TempDir dir;
  SCPExecutorSettings settings;
  settings.SetVerifyVerb("gpgv thatfile.sig thatfile");
  settings.SetCallInterval(600);
  settings.Save(dir.File("callin.xml"));
  SCPExecutorSettings loaded;
  loaded.Load(dir.File("callin.xml"));
  EXPECT_EQ(loaded, settings);

  // Each older version lacks the elements that came after it.
  const auto older = [&](const char *version, std::vector<std::string> newer) {
    std::string text = Testing::ReadFile(dir.File("callin.xml"));
    for (const std::string &element : newer) {
      const std::size_t start = text.find("<" + element + ">");
      const std::string end = "</" + element + ">";
      text.erase(start, text.find(end) + end.size() - start);
    }
    const std::size_t at = text.find("version=\"3\"");
    EXPECT_NE(at, std::string::npos);
    text.replace(at, 11, std::string("version=\"") + version + "\"");
    SCPExecutorSettings loaded;
    loaded.Load(dir.Write("old.xml", text));
    return loaded;
  };
  const SCPExecutorSettings first = older("1", {"verifyVerb", "nextCallIntervalVerbTimeLimit"});
  EXPECT_EQ(first.GetCallInterval(), 600);
  EXPECT_TRUE(first.GetVerifyVerb().empty());
  settings.SetNextCallIntervalVerbTimeLimit(5);
  settings.Save(dir.File("callin.xml"));
  const SCPExecutorSettings second = older("2", {"nextCallIntervalVerbTimeLimit"});
  EXPECT_EQ(second.GetVerifyVerb(), "gpgv thatfile.sig thatfile");
  EXPECT_EQ(second.GetNextCallIntervalVerbTimeLimit(), 60);
}

} // namespace
} // namespace Brinewright::DialhostLib
