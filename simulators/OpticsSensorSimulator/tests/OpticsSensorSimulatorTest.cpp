#include "TarvoTesting/ChildProcess.h"
#include "TarvoTesting/PtyInstrument.h"
#include "TarvoTesting/TempDir.h"
#include "TarvoTesting/Wait.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>

using namespace Brinewright::Testing;
using namespace std::chrono_literals;

namespace {

const std::string Sample = "99/99/99\t99:99:99\t532\t4130\t650\t4130\t460\t4130\t549\r\n";
const std::string Menu = "Ser BB2FLQTX-802\r\nVer Triplet 4.07\r\nAve 50\r\nPkt 0\r\n";

class OpticsSimulator : public ::testing::Test {
protected:
  OpticsSimulator() {
    EXPECT_TRUE(WaitUntil([this] { return std::filesystem::exists(link); }));
    line = std::make_unique<PtyInstrument>(link);
  }

  TempDir temp;
  std::string link = temp.File("ttyOPTICS");
  ChildProcess simulator{{BuiltProgram("OpticsSensorSimulator"), link}, temp.File("sim.log")};
  std::unique_ptr<PtyInstrument> line;
};

TEST_F(OpticsSimulator, SamplesEachSecondFromTheStart) {
  ASSERT_TRUE(line->Expect(Sample, 3s));
  const auto first = std::chrono::steady_clock::now();
  ASSERT_TRUE(line->Expect(Sample, 3s));
  const auto gap = std::chrono::steady_clock::now() - first;
  EXPECT_GT(gap, 600ms);
  EXPECT_LT(gap, 1600ms);
  EXPECT_EQ(ReadFile(temp.File("sim.log")), "main calling OpticsSensorSimulator\n");
}

TEST_F(OpticsSimulator, MenuRunAndStopDialogue) {
  // The simulator takes a block as a command only whole: a sample between two sends keeps
  // them apart.
  ASSERT_TRUE(line->Expect(Sample, 3s));
  line->Send("$mnu\r"); // ignored while running
  ASSERT_TRUE(line->Expect(Sample, 3s));
  line->Send("!!!!!");
  ASSERT_TRUE(line->Expect(Menu));
  EXPECT_EQ(line->Take().find("Ser "), std::string::npos) << "the menu came twice";

  line->Send("$mnu\r");
  ASSERT_TRUE(line->Expect(Menu));
  line->Send("$sto\r");
  ASSERT_TRUE(line->Expect("done\r\n"));
  line->Send("$run\r\n"); // not the run command: the block must match exactly
  EXPECT_FALSE(line->Expect(Sample, 1500ms));

  line->Send("$run\r");
  ASSERT_TRUE(line->Expect(Sample, 3s));
  EXPECT_EQ(line->Transcript().find(Sample, line->Transcript().find("done\r\n")),
            line->Transcript().size() - Sample.size());
}

// The process monitor stops it with SIGTERM, an operator with SIGINT: an orderly end.
TEST_F(OpticsSimulator, StopSignalsEndItWithStatusZero) {
  ASSERT_TRUE(line->Expect(Sample, 3s));
  ASSERT_TRUE(simulator.Signal(SIGTERM));
  EXPECT_EQ(simulator.WaitExitCode(10000), 0);
  EXPECT_NE(ReadFile(temp.File("sim.log")).find("OpticsSensorSimulator: stopped by signal 15"),
            std::string::npos);
}

TEST_F(OpticsSimulator, InterruptEndsItWhileStopped) {
  // Its first sample shows it reading its line: what was sent before it opened could be lost.
  ASSERT_TRUE(line->Expect(Sample, 10s));
  line->Send("!!!!!");
  ASSERT_TRUE(line->Expect(Menu));
  ASSERT_TRUE(simulator.Signal(SIGINT));
  EXPECT_EQ(simulator.WaitExitCode(10000), 0);
}

TEST(OpticsSimulatorStart, UnusableLinkEndsWithAMessageAndStatusOne) {
  TempDir temp;
  ChildProcess simulator(
      {BuiltProgram("OpticsSensorSimulator"), temp.File("missing/dir/ttyOPTICS")},
      temp.File("sim.log"));
  EXPECT_EQ(simulator.WaitExitCode(10000), 1);
  EXPECT_NE(ReadFile(temp.File("sim.log")).find("Caught exception "), std::string::npos);
}

} // namespace
