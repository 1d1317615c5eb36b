// The Umodem program's bench modes as an operator runs them: the program in a working
// directory holding both bench settings files, two simulated modems in the water, modem 1
// being unit 1 and modem 2 unit 0 (the unit the cycle modes address from unit 1).
#include "SimulatedUnits.h"
#include "UxProgramSettings.h"

#include "TarvoTesting/ChildProcess.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/TempDir.h"
#include "TarvoTesting/Wait.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace Brinewright;
using namespace Brinewright::Testing;
using UmodemLib::SimulatedUnits;
using UmodemSim::ModemSimulator;

namespace {

// The longest a cycle mode's first loop may take: cycles 2 and 3 pause 10 s after each of
// their four uplinks.
const std::chrono::milliseconds loopDeadline(150000);
const int modeDeadlineMs = 60000;

// Whether the texts appear in the output in this order.
::testing::AssertionResult InOrder(const std::string &output,
                                   const std::vector<std::string> &texts) {
  std::size_t at = 0;
  for (const std::string &text : texts) {
    const std::size_t found = output.find(text, at);
    if (found == std::string::npos)
      return ::testing::AssertionFailure()
             << "'" << text << "' does not follow position " << at << " in:\n"
             << output;
    at = found + text.size();
  }
  return ::testing::AssertionSuccess();
}

std::size_t Count(const std::string &text, const std::string &part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

// Whether a line holds both texts.
bool HasLine(const std::string &text, const std::string &part1, const std::string &part2) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.find(part1) != std::string::npos && line.find(part2) != std::string::npos)
      return true;
  return false;
}

// The sentences of that formatter the modem received, checksums cut off.
std::vector<std::string> Commands(const ModemSimulator &modem, const std::string &formatter) {
  std::vector<std::string> found;
  for (const std::string &sentence : modem.Received())
    if (sentence.rfind("$CC" + formatter + ",", 0) == 0)
      found.push_back(sentence.substr(0, sentence.find('*')));
  return found;
}

class UmodemBenchTest : public ::testing::Test {
protected:
  void WriteSettings() {
    Save(units.nearSettings, "Umodem-config.xml");
    Save(units.farSettings, "Umodem-config2.xml");
  }

  std::unique_ptr<ChildProcess> Start(const std::vector<std::string> &words) {
    std::vector<std::string> argv = {BuiltProgram("Umodem")};
    argv.insert(argv.end(), words.begin(), words.end());
    return std::make_unique<ChildProcess>(argv, dir.File("Umodem.log"), dir.Path());
  }
  // A mode that ends by itself; its exit code.
  int Run(const std::vector<std::string> &words) {
    WriteSettings();
    return Start(words)->WaitExitCode(modeDeadlineMs);
  }
  // Starts an endless cycle mode and waits for its second loop to begin.
  std::unique_ptr<ChildProcess> RunFirstLoop(const std::string &word,
                                             const std::string &secondLoopBanner) {
    WriteSettings();
    auto program = Start({word});
    EXPECT_TRUE(WaitUntil([&] { return Output().find(secondLoopBanner) != std::string::npos; },
                          loopDeadline))
        << Output();
    EXPECT_TRUE(program->Running()) << Output();
    return program;
  }

  std::string Output() const { return ReadFile(dir.File("Umodem.log")); }

  RecordingLogger log;
  TempDir dir;
  SimulatedUnits units{log, 0.05, 1, 0};

private:
  void Save(const UmodemLib::UmodemSettings &modem, const std::string &file) {
    UmodemProg::UxProgramSettings settings;
    UmodemProg::UxControllerSettings controller = settings.GetControllerSettings();
    controller.SetUmodemSettings(modem);
    settings.SetControllerSettings(controller);
    settings.Save(dir.File(file), false);
  }
};

TEST_F(UmodemBenchTest, GetParamPrintsTheValueOfTheInstance) {
  struct Case {
    std::vector<std::string> words;
    std::string line;
  };
  const Case cases[] = {{{"getparam", "2", "SRC"}, "\nSRC=0\n"},
                        {{"getparam", "SRC"}, "\nSRC=1\n"},
                        {{"GetParam", "1", "ASD"}, "\nASD=0\n"},
                        {{"getparam", "2", "DOP"}, "\nDOP=1\n"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.words.back());
    std::remove(dir.File("Umodem.log").c_str());
    EXPECT_EQ(0, Run(c.words)) << Output();
    EXPECT_NE(std::string::npos, Output().find(c.line)) << Output();
  }
}

TEST_F(UmodemBenchTest, SetParamWritesTheInstanceSilently) {
  EXPECT_EQ(0, Run({"setparam", "2", "CTO", "7"})) << Output();
  EXPECT_EQ("7", units.farModem->Parameter("CTO"));
  EXPECT_EQ(std::string::npos, Output().find("\nCTO=")) << Output();
  EXPECT_EQ(0, Run({"setparam", "CTO", "9"})) << Output();
  EXPECT_EQ("9", units.nearModem->Parameter("CTO"));
  EXPECT_EQ("7", units.farModem->Parameter("CTO"));
  EXPECT_EQ(0, Run({"getparam", "2", "CTO"})) << Output();
  EXPECT_NE(std::string::npos, Output().find("\nCTO=7\n")) << Output();
}

TEST_F(UmodemBenchTest, GetParamAloneIsAnUnknownArgumentOfTheServer) {
  // A mode word without its arguments is no bench mode: the server refuses it with its usage
  // before it reads its settings or looks for a naming service.
  WriteFile(dir.File("Umodem-config.xml"), "");
  EXPECT_EQ(2, Start({"getparam"})->WaitExitCode(modeDeadlineMs)) << Output();
  EXPECT_NE(std::string::npos,
            Output().find("Umodem: unknown argument \"getparam\"\nUsage: Umodem"))
      << Output();
  EXPECT_EQ(std::string::npos, Output().find("umodem1[")) << "no bench modem: " << Output();
  EXPECT_EQ("", ReadFile(dir.File("Umodem-config.xml")));
}

TEST_F(UmodemBenchTest, ABadInstanceEndsWithAMessage) {
  const std::vector<std::string> cases[] = {{"getparam", "3", "SRC"},
                                            {"setparam", "0", "ASD", "1"},
                                            {"getparam", "x", "SRC"},
                                            {"setparam", "2x", "ASD", "1"}};
  for (const auto &words : cases) {
    SCOPED_TRACE(words[1]);
    std::remove(dir.File("Umodem.log").c_str());
    EXPECT_EQ(1, Run(words)) << Output();
    const std::string output = Output();
    EXPECT_EQ(0u, output.rfind("Caught ", 0)) << output;
    EXPECT_TRUE(output.find("instance number is out of range") != std::string::npos ||
                output.find("is not a decimal integer") != std::string::npos)
        << output;
  }
  EXPECT_TRUE(units.nearModem->Received().empty());
  EXPECT_TRUE(units.farModem->Received().empty());
}

TEST_F(UmodemBenchTest, SqueakSendsMiniPacketsToTheNextUnit) {
  const std::pair<const char *, std::size_t> cases[] = {{"squeak1", 1}, {"SQUEAK", 10}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.first);
    std::remove(dir.File("Umodem.log").c_str());
    const std::size_t before = Commands(*units.nearModem, "MUC").size();
    EXPECT_EQ(0, Run({c.first})) << Output();
    std::vector<std::string> expected = {"\nSRC=1\n"};
    for (std::size_t i = 1; i <= c.second; ++i)
      expected.push_back("] ** Squeak loop #" + std::to_string(i) + "\n");
    EXPECT_TRUE(InOrder(Output(), expected));
    const auto sent = Commands(*units.nearModem, "MUC");
    EXPECT_EQ(std::vector<std::string>(c.second, "$CCMUC,1,2,001f"),
              std::vector<std::string>(sent.begin() + before, sent.end()));
  }
  EXPECT_TRUE(units.farModem->Received().empty());
}

TEST_F(UmodemBenchTest, Cycle1DownlinksThenUplinksFourSizesAtRate5) {
  auto program = RunFirstLoop("doubleportcycle", "***** Loop #2\n");
  std::vector<std::string> expected = {"\nSRC=1\n", "DEST=0\n", "***** Loop #1\n"};
  for (const char *size : {"700", "100", "2047", "2048"})
    expected.insert(expected.end(), {std::string("** Downlinking ") + size + " random bytes\n",
                                     "Umodem::SendPacket cmdID=1 srcID=1 destID=0 rateID=5",
                                     "Packet received matched data sent\n"});
  for (const char *size : {"700", "100", "2047", "2048"})
    expected.insert(expected.end(),
                    {"** Pinging from 1 to 0\n",
                     "** Travel time = ", std::string("** Uplinking ") + size + " random bytes\n",
                     "Umodem::RequestPacket cmdID=1 srcID=0 destID=1 rateID=5 numFrames=8",
                     "Packet received matched data set\n"});
  expected.push_back("***** Loop #2\n");
  EXPECT_TRUE(InOrder(Output(), expected));
  EXPECT_EQ(std::string::npos, Output().find("Packet receive timeout"));
  EXPECT_EQ(std::string::npos, Output().find("Packet query failed"));
}

// The rate IDs in order with their full frame's bytes.
const std::pair<const char *, const char *> maxPackets[] = {
    {"0", "32"}, {"2", "64"}, {"3", "256"}, {"5", "256"}};

// Cycles 2 and 3 up to their uplinks.
std::vector<std::string> MiniPacketsAndDownlinks() {
  std::vector<std::string> expected = {"\nSRC=1\n", "DEST=0\n", "***** Loop #1\n"};
  for (const char *n : {"1", "2", "3", "4"})
    expected.push_back(std::string("** Sending user packet #") + n + "\n");
  for (const auto &rate : maxPackets)
    expected.insert(expected.end(),
                    {"** Pinging from 1 to 0\n",
                     std::string("** Downlinking max packet at rate ID ") + rate.first + "\n",
                     std::string("** Downlinking ") + rate.second + " random bytes\n",
                     "Packet received matched data sent\n"});
  return expected;
}

const std::vector<std::string> miniPacketData = {"$CCMUC,1,0,001f", "$CCMUC,1,0,001a",
                                                 "$CCMUC,1,0,012b", "$CCMUC,1,0,13cd"};

TEST_F(UmodemBenchTest, Cycle2SendsMiniPacketsThenMaxPacketsDownAndUpAtEveryRate) {
  auto program = RunFirstLoop("doubleportcycle2", "***** Loop #2\n");
  std::vector<std::string> expected = MiniPacketsAndDownlinks();
  for (const auto &rate : maxPackets)
    expected.insert(expected.end(),
                    {std::string("** Uplinking max packet at rate ID ") + rate.first + "\n",
                     "** Pinging from 1 to 0\n",
                     std::string("** Uplinking ") + rate.second + " random bytes\n",
                     "Packet received matched data set\n"});
  expected.push_back("***** Loop #2\n");
  EXPECT_TRUE(InOrder(Output(), expected));
  const auto sent = Commands(*units.nearModem, "MUC");
  ASSERT_LE(4u, sent.size());
  EXPECT_EQ(miniPacketData, std::vector<std::string>(sent.begin(), sent.begin() + 4));
}

TEST_F(UmodemBenchTest, Cycle3UplinksWhatModem2SendsByItself) {
  auto program = RunFirstLoop("doubleportcycle3", "***** Loop #2\n");
  std::vector<std::string> expected = MiniPacketsAndDownlinks();
  for (const auto &rate : {std::make_pair("0", "32"), std::make_pair("2", "192"),
                           std::make_pair("3", "512"), std::make_pair("5", "2048")})
    expected.insert(expected.end(),
                    {std::string("** Uplinking max packet at rate ID ") + rate.first + "\n",
                     "** Pinging from 1 to 0\n",
                     std::string("** Uplinking for ") + rate.second + " bytes\n",
                     "** Odometers = "});
  expected.push_back("***** Loop #2\n");
  EXPECT_TRUE(InOrder(Output(), expected));
  EXPECT_EQ(std::string::npos, Output().find("Packet query failed"));
  // Written by the initialisation, at the start of the loop and before the uplinks.
  const auto written = Commands(*units.farModem, "CFG");
  std::string asd;
  for (const std::string &sentence : written)
    if (sentence.rfind("$CCCFG,ASD,", 0) == 0)
      asd += sentence.back();
  EXPECT_EQ(0u, asd.rfind("001", 0)) << asd;
}

TEST_F(UmodemBenchTest, Cycle4UplinksAFullRate5PacketWithoutAPing) {
  auto program = RunFirstLoop("doubleportcycle4", "***** Loop #2\n");
  EXPECT_TRUE(
      InOrder(Output(),
              {"\nSRC=1\n", "DEST=0\n", "***** Loop #1\n", "** Uplinking max packet at rate ID 5\n",
               "** Uplinking for 2048 bytes\n", "** Odometers = ", "***** Loop #2\n"}));
  EXPECT_EQ(std::string::npos, Output().find("Pinging"));
  EXPECT_EQ(std::string::npos, Output().find("Packet query failed"));
  EXPECT_EQ("1", units.farModem->Parameter("ASD"));
}

// The uplink banners of cycle 5 count the successes of the attempts so far.
std::vector<std::string> Cycle5Loop() {
  return {"** Loop #1\n",
          "** loop odometers=",
          "** Uplinking max packet at rate ID 0\n",
          "** Pinging from 1 to 0\n",
          "** Uplinking for 32 bytes\n",
          "** Uplinking max packet at rate ID 2 (1/1)\n",
          "** Uplinking for 192 bytes\n",
          "** Uplinking max packet at rate ID 3 (2/2)\n",
          "** Uplinking for 512 bytes\n",
          "** Uplinking max packet at rate ID 5 (3/3)\n",
          "** Uplinking for 2048 bytes\n",
          "** Loop #2\n",
          "** loop odometers=commands",
          "uplinks { sent=4 retries=0 successful=4 }",
          "** Uplinking max packet at rate ID 0 (4/4)\n"};
}

TEST_F(UmodemBenchTest, Cycle5OpensModem2ToSendItsOwnData) {
  auto program = RunFirstLoop("doubleportcycle5", "rate ID 0 (4/4)\n");
  EXPECT_TRUE(InOrder(Output(), Cycle5Loop()));
  EXPECT_NE(std::string::npos, Output().find(" umodem2[")) << Output();
  EXPECT_EQ("1", units.farModem->Parameter("ASD"));
}

TEST_F(UmodemBenchTest, Cycle5aLeavesModem2ToWhateverAnswers) {
  // Set by hand, as an operator would before running the mode.
  ASSERT_EQ(0, Run({"setparam", "2", "ASD", "1"})) << Output();
  const std::size_t farCommands = units.farModem->Received().size();
  auto program = RunFirstLoop("doubleportcycle5a", "rate ID 0 (4/4)\n");
  EXPECT_TRUE(InOrder(Output(), Cycle5Loop()));
  EXPECT_EQ(farCommands, units.farModem->Received().size()) << "modem 2 is never opened";
}

TEST_F(UmodemBenchTest, AFailingTestLetsTheCycleGoOn) {
  ModemSimulator::Faults faults;
  faults.ignored = {"CYC"}; // no packet goes down or up
  units.nearModem->SetFaults(faults);
  units.nearSettings.SetMaxPacketTries(1);
  auto program = RunFirstLoop("doubleportcycle", "***** Loop #2\n");
  const std::string output = Output();
  const std::string loop1 = output.substr(0, output.find("***** Loop #2\n"));
  EXPECT_EQ(8u, Count(loop1, "] Caught ")) << output;
  EXPECT_TRUE(
      InOrder(output, {"** Downlinking 700 random bytes\n", "] Caught ",
                       "** Downlinking 100 random bytes\n", "** Uplinking 2048 random bytes\n",
                       "] Caught ", "***** Loop #2\n"}));
}

TEST_F(UmodemBenchTest, AFailingMiniPacketEndsTheModeAfterBothModemsShutDown) {
  ModemSimulator::Faults faults;
  faults.ignored = {"MUC"};
  units.nearModem->SetFaults(faults);
  WriteSettings();
  auto program = Start({"doubleportcycle2"});
  EXPECT_EQ(1, program->WaitExitCode(modeDeadlineMs)) << Output();
  const std::string output = Output();
  const std::size_t caught = output.find("\nCaught ");
  ASSERT_NE(std::string::npos, caught) << output;
  const std::size_t first = output.find("** Sending user packet #1\n");
  ASSERT_LT(first, caught) << output;
  const std::string before = output.substr(first, caught - first);
  for (const char *modem : {" umodem1[", " umodem2["})
    EXPECT_TRUE(HasLine(before, modem, "] Umodem::Shutdown")) << modem << " in " << output;
  EXPECT_EQ(std::string::npos, output.find("** Sending user packet #2")) << output;
}

} // namespace
