#include "TarvoTesting/ChildProcess.h"
#include "TarvoTesting/PtyInstrument.h"
#include "TarvoTesting/TempDir.h"
#include "TarvoTesting/Wait.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>

using namespace Brinewright::Testing;
using namespace std::chrono_literals;

namespace {

TEST(Fakemodem, AnswersOnlyAnExactAttentionCommand) {
  TempDir temp;
  const std::string link = temp.File("ttyMODEM");
  ChildProcess modem({BuiltProgram("Fakemodem"), link}, temp.File("modem.log"));
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(link); }));
  PtyInstrument line(link);
  // Each of these arrives as a block of its own and gets no answer.
  for (const std::string ignored : {"AT\r\n", "at\r", "AT"}) {
    line.Send(ignored);
    ASSERT_TRUE(WaitUntil(
        [&] { return ReadFile(temp.File("modem.log")).find("Received") != std::string::npos; }));
    EXPECT_FALSE(line.Expect("OK\r\n", 300ms)) << ignored;
    std::filesystem::resize_file(temp.File("modem.log"), 0);
  }
  line.Send("AT\r");
  EXPECT_TRUE(line.Expect("OK\r\n"));
  EXPECT_TRUE(WaitUntil(
      [&] { return ReadFile(temp.File("modem.log")).find("Transmitting ") != std::string::npos; }));
}

TEST(Fakemodem, RefusesAWrongArgumentCount) {
  TempDir temp;
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{}, "Missing pseudo-port file specification"},
      {{"a", "b"}, "Too many arguments provided"},
  };
  for (const auto &c : cases) {
    std::vector<std::string> argv = {BuiltProgram("Fakemodem")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const std::string log = temp.File("run.log");
    std::filesystem::remove(log);
    ChildProcess modem(argv, log);
    EXPECT_EQ(modem.WaitExitCode(10000), 1);
    EXPECT_EQ(ReadFile(log), "\nCaught exception std::invalid_argument: " + c.message + "\n");
  }
}

} // namespace
