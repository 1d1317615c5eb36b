#include "IPCConnect.h"

#include "TarvoFramework/values/ShellQuote.h"
#include "TarvoTesting/ChildProcess.h"
#include "TarvoTesting/Scoped.h"
#include "TarvoTesting/TempDir.h"
#include "TarvoTesting/Wait.h"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace Brinewright::Testing;
using Brinewright::PelmMonitor::IPCConnect;
using Brinewright::TarvoFramework::ShellQuote;

namespace {

// The built tool on an endpoint of this test's own; whatever server the test started is
// told to end when the test does.
class SpinholdTool : public ::testing::Test {
protected:
  ~SpinholdTool() override {
    if (Answers())
      Ask("kill");
    WaitUntil([this] { return !Answers(); }, std::chrono::seconds(10));
  }

  struct Result {
    int status;
    std::string output;
  };

  std::unique_ptr<ChildProcess> Start(const std::vector<std::string> &args,
                                      const std::string &log) {
    std::vector<std::string> argv = {BuiltProgram("Spinhold")};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<ChildProcess>(argv, temp.File(log));
  }

  Result Run(const std::vector<std::string> &args) {
    const std::string log = "client" + std::to_string(++runs) + ".log";
    const int status = Start(args, log)->WaitExitCode(20000);
    return {status, ReadFile(temp.File(log))};
  }

  std::string Ask(const std::string &request) { return IPCConnect(id).CallServer(request); }

  bool Answers() {
    try {
      return Ask("status?") == "Invalid request";
    } catch (const std::exception &) {
      return false;
    }
  }

  TempDir temp;
  std::string id = "Spinhold-test-" + std::to_string(::getpid()) + temp.Path();
  ScopedEnv endpoint{"SPINHOLD_IPC_ID", id};
  int runs = 0;
};

TEST_F(SpinholdTool, SwitchesOnAndOffAndEndsOnKill) {
  auto server = Start({}, "server.log");
  ASSERT_TRUE(WaitUntil([this] { return Answers(); }));
  const struct {
    std::string request, output;
  } steps[] = {
      {"on", "Server returned: OK\n"},  {"ON", "Server returned: Server is already started\n"},
      {"off", "Server returned: OK\n"}, {"off", "Server returned: Server is already stopped\n"},
      {"on", "Server returned: OK\n"},  {"Kill", "Server returned: OK\n"},
  };
  for (const auto &step : steps) {
    const auto run = Run({step.request});
    EXPECT_EQ(run.status, 0) << step.request;
    EXPECT_EQ(run.output, step.output) << step.request;
  }
  EXPECT_EQ(server->WaitExitCode(10000), 0);
  EXPECT_EQ(ReadFile(temp.File("server.log")), "Starting server standalone\nServer was killed\n");
}

TEST_F(SpinholdTool, ClientStartsAServerWhenNoneAnswers) {
  const auto run = Run({"on"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "Starting server\nServer returned: OK\n");
  EXPECT_TRUE(Answers());
  EXPECT_EQ(Ask("on"), "Server is already started");
}

// A caller that reads the client's output through a pipe gets it when the client ends, while
// the server it started runs on.
TEST_F(SpinholdTool, ClientReadThroughAPipeReturnsWithTheReply) {
  const std::string reply = temp.File("reply");
  ChildProcess shell({"/bin/sh", "-c",
                      "out=$(" + ShellQuote(BuiltProgram("Spinhold")) +
                          " on); printf %s \"$out\" >" + ShellQuote(reply)},
                     temp.File("shell.log"));
  EXPECT_EQ(shell.WaitExitCode(20000), 0);
  EXPECT_EQ(ReadFile(reply), "Starting server\nServer returned: OK");
  EXPECT_TRUE(Answers());
}

TEST_F(SpinholdTool, SecondServerFails) {
  auto first = Start({}, "first.log");
  ASSERT_TRUE(WaitUntil([this] { return Answers(); }));
  const auto second = Run({});
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.output, "Starting server standalone\nServer caught exception\n");
  EXPECT_TRUE(first->Running());
}

TEST_F(SpinholdTool, RefusesOtherArgumentsWithItsUsage) {
  const auto word = Run({"spin"});
  EXPECT_EQ(word.status, 1);
  EXPECT_EQ(word.output.rfind("Unexpected argument: spin\nUsage: Spinhold [on|off|kill]\n", 0), 0u)
      << word.output;
  const auto two = Run({"on", "off"});
  EXPECT_EQ(two.status, 1);
  EXPECT_EQ(two.output.rfind("Unexpected argument count\nUsage: Spinhold [on|off|kill]\n", 0), 0u)
      << two.output;
  EXPECT_FALSE(Answers());
}

TEST_F(SpinholdTool, HelpPrintsTheUsageAndStartsNothing) {
  for (const char *help : {"--help", "-h"}) {
    const auto asked = Run({help});
    EXPECT_EQ(asked.status, 0) << help;
    EXPECT_EQ(asked.output.rfind("Usage: Spinhold [on|off|kill]\n", 0), 0u) << asked.output;
  }
  EXPECT_FALSE(Answers());
}

} // namespace
