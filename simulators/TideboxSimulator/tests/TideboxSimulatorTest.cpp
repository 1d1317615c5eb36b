/*
 * Runs the built simulator as a child process and checks its exit status, its log and the bytes on
 * the line. One test replays a short file to its end, the other names a file that does not exist.
 */
#include "TarvoTesting/ChildProcess.h"
#include "TarvoTesting/PtyInstrument.h"
#include "TarvoTesting/TempDir.h"
#include "TarvoTesting/Wait.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace Brinewright::Testing;

namespace {

TEST(TideboxSimulator, SendsTheFileLinesThenTwoEmptyLinesAndEnds) {
  TempDir temp;
  const std::string link = temp.File("ttyTIDEBOX");
  temp.Write("input.txt", "first\nsecond\nthird\n");
  ChildProcess simulator({BuiltProgram("TideboxSimulator"), link, temp.File("input.txt")},
                         temp.File("sim.log"));
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(link); }));
  PtyInstrument line(link);
  // Waiting for the exit first means the transcript comparison would also catch surplus output.
  // The expected text is 6 + 7 + 6 bytes of lines plus 2 newlines, 21 in all.
  EXPECT_EQ(simulator.WaitExitCode(10000), 0);
  // Lines sent before the far end opened wait in the raw line.
  const std::string all = "first\nsecond\nthird\n\n\n";
  EXPECT_TRUE(line.WaitForReceived(all.size()));
  EXPECT_EQ(line.Transcript(), all);
  EXPECT_EQ(ReadFile(temp.File("sim.log")),
            "main calling Tidebox Simulator\nInitialized\nReached end of input file\n");
}

TEST(TideboxSimulator, MissingInputFileEndsWithAMessageAndStatusOne) {
  TempDir temp;
  ChildProcess simulator(
      {BuiltProgram("TideboxSimulator"), temp.File("ttyTIDEBOX"), temp.File("absent.txt")},
      temp.File("sim.log"));
  EXPECT_EQ(simulator.WaitExitCode(10000), 1);
  // No "Initialized" here: the constructor throws before it sets up the port.
  EXPECT_EQ(ReadFile(temp.File("sim.log")),
            "main calling Tidebox Simulator\n\nCaught exception std::runtime_error: Cannot open "
            "the input file " +
                temp.File("absent.txt") + "\n");
}

} // namespace
