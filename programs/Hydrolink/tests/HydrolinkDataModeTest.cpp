/*
 * Drives the communication state machine from data mode, through a test owner that records what
 * the machine does: the escape to command mode, commands and hang-ups asked for there,
 * pass-through data and breaks. Every test begins with PowerUpToDataMode, whose own completion
 * takes index 0, so the request under test is read from index 1 on. Requests and timeouts go in
 * through sm, the modem's side through Answer and ModemSays. Results come asynchronously, so a
 * test waits for a record, a state or a number of completions before it feeds the next step.
 */
#include "HydrolinkTestOwner.h"

#include <gtest/gtest.h>

using namespace Brinewright::Hydrolink;
using Brinewright::Hydrolink::Testing::Completion;
using Brinewright::Hydrolink::Testing::HydrolinkTestOwner;
using Brinewright::Hydrolink::Testing::OwnerSettings;
using Brinewright::TarvoFramework::ByteArray;
using Brinewright::TarvoFramework::Logger;
using Brinewright::Testing::WaitUntil;
using State = HydrolinkCommSM;

namespace {

// No guard time, so that the escape goes out at once.
OwnerSettings NoGuard() {
  OwnerSettings settings;
  settings.plusTimeGapMS = 0;
  return settings;
}

// Data has just gone out when the command is asked for, so only part of the guard time has passed.
// The timer must be started for the remainder: more than 0, at most the full 1000.
TEST(HydrolinkDataModeTest, EscapeWaitsForTheRestOfTheGuardTime) {
  HydrolinkTestOwner owner;
  ASSERT_TRUE(owner.PowerUpToDataMode(1));
  owner.sm.Input_SendPassthruData(ByteArray("abc", 3));
  ASSERT_TRUE(owner.WaitFor("send abc"));
  // Clearing here makes index 1 below count from the command request, not from power-up.
  owner.ClearRecords();
  owner.sm.Input_RequestCommandExecution("ATI", 2, false);
  ASSERT_TRUE(owner.WaitForState(State::BMCS_TransitionToCommandMode));
  ASSERT_TRUE(WaitUntil([&] { return owner.Records().size() >= 2; }));
  const std::string start = owner.Records()[1];
  ASSERT_EQ(start.rfind("start ", 0), 0u) << start;
  // "start " is six characters long, so a record such as "start 950" leaves 950.
  const unsigned wait = std::stoul(start.substr(6));
  EXPECT_GT(wait, 0u);
  EXPECT_LE(wait, 1000u);
  EXPECT_FALSE(owner.HasRecord("send +++"));
}

TEST(HydrolinkDataModeTest, UnansweredEscapeIsSentMaxTriesLessOneTimes) {
  HydrolinkTestOwner owner(NoGuard());
  ASSERT_TRUE(owner.PowerUpToDataMode(1));
  owner.sm.Input_RequestCommandExecution("ATI", 2, false);
  ASSERT_TRUE(owner.WaitFor("send +++"));
  owner.sm.Input_Timeout(0);
  // Waiting for the second escape makes sure that the first timeout has been handled. The second
  // timeout then finds no try left, fails the command and powers the modem off.
  ASSERT_TRUE(WaitUntil([&] { return owner.CountRecords("send +++") == 2; }));
  owner.sm.Input_Timeout(0);
  ASSERT_TRUE(owner.WaitForCompletions(2));
  const Completion done = owner.Completions()[1];
  EXPECT_EQ(done.what, "ATI");
  EXPECT_EQ(done.code, Exceptions::CommFailureType);
  EXPECT_EQ(done.message, "Timeout");
  EXPECT_TRUE(owner.WaitForState(State::BMCS_PoweringDown));
  EXPECT_EQ(owner.CountRecords("send +++"), 2u);
  EXPECT_TRUE(owner.HasRecord("power off"));
}

TEST(HydrolinkDataModeTest, PassThroughEscapeIsNeverSent) {
  HydrolinkTestOwner owner;
  ASSERT_TRUE(owner.PowerUpToDataMode(1));
  // Only a block of exactly three plus signs is refused; a fourth plus or a carriage return makes
  // it ordinary data. Waiting for the last block to go out shows that the first was passed over,
  // not merely late.
  owner.sm.Input_SendPassthruData(ByteArray("+++", 3));
  owner.sm.Input_SendPassthruData(ByteArray("++++", 4));
  owner.sm.Input_SendPassthruData(ByteArray("+++\r", 4));
  ASSERT_TRUE(owner.WaitFor("send +++\r"));
  EXPECT_TRUE(owner.HasRecord("send ++++"));
  EXPECT_FALSE(owner.HasRecord("send +++"));
  EXPECT_TRUE(owner.logger.Contains(Logger::LT_WARNING, "Ignoring +++ sent via pass-thru channel"));
}

TEST(HydrolinkDataModeTest, CommandInDataModeCarriesBothAnswersAndReturnsToDataMode) {
  HydrolinkTestOwner owner(NoGuard());
  ASSERT_TRUE(owner.PowerUpToDataMode(1));
  owner.sm.Input_RequestCommandExecution("ATI", 2, true);
  ASSERT_TRUE(owner.WaitFor("send +++"));
  // The refusal completes at once, ahead of the command, so the break is completion 1 and ATI
  // completion 2.
  owner.sm.Input_RequestBreak(100, 3); // refused while the escape is under way
  owner.Answer("OK\r\n");
  ASSERT_TRUE(owner.WaitFor("send ATI\r"));
  owner.Answer("Model 9\r\n");
  ASSERT_TRUE(owner.WaitFor("send ATO\r"));
  // The lines ahead of the CONNECT join the command's own answer, which gives "Model 9\nOK"; the
  // CONNECT line itself is left out.
  owner.ModemSays("OK\r\nCONNECT 2400 bits/sec\r\n");
  ASSERT_TRUE(owner.WaitForCompletions(3));
  const auto done = owner.Completions();
  EXPECT_EQ(done[1].what, "break");
  EXPECT_EQ(done[1].code, Exceptions::NotReadyType);
  EXPECT_EQ(done[2].what, "ATI");
  EXPECT_EQ(done[2].code, Exceptions::None);
  EXPECT_EQ(done[2].result, "Model 9\nOK");
  EXPECT_TRUE(owner.WaitForState(State::BMCS_DataMode));
}

TEST(HydrolinkDataModeTest, HangUpEndsInCommandMode) {
  HydrolinkTestOwner owner(NoGuard());
  ASSERT_TRUE(owner.PowerUpToDataMode(1));
  owner.sm.Input_RequestDisconnect("", 2);
  ASSERT_TRUE(owner.WaitFor("send +++"));
  owner.Answer("OK\r\n");
  ASSERT_TRUE(owner.WaitFor("send ATH\r"));
  owner.Answer("OK\r\n");
  ASSERT_TRUE(owner.WaitForCompletions(2));
  EXPECT_EQ(owner.Completions()[1].result, "OK");
  EXPECT_TRUE(owner.WaitForState(State::BMCS_CommandMode));
  // After a hang-up there is no connection to return to, so the ATO that follows other commands
  // must not appear.
  EXPECT_FALSE(owner.HasRecord("send ATO\r"));
}

TEST(HydrolinkDataModeTest, AcknowledgedReturnLeavesTheModemInCommandMode) {
  HydrolinkTestOwner owner(NoGuard());
  ASSERT_TRUE(owner.PowerUpToDataMode(1));
  owner.sm.Input_RequestCommandExecution("ATI", 2, false);
  ASSERT_TRUE(owner.WaitFor("send +++"));
  // An answer without text still acknowledges the escape, and the command goes out.
  owner.Answer("");
  ASSERT_TRUE(owner.WaitFor("send ATI\r"));
  owner.Answer("Model 9\r\n");
  ASSERT_TRUE(owner.WaitFor("send ATO\r"));
  // ATO is answered without a CONNECT: the command still succeeds and keeps this line in its
  // result, but the machine settles in command mode.
  owner.Answer("NO CARRIER\r\n");
  ASSERT_TRUE(owner.WaitForCompletions(2));
  EXPECT_EQ(owner.Completions()[1].code, Exceptions::None);
  EXPECT_EQ(owner.Completions()[1].result, "Model 9\nNO CARRIER");
  EXPECT_TRUE(owner.WaitForState(State::BMCS_CommandMode));
}

TEST(HydrolinkDataModeTest, BlocksAndBreaks) {
  HydrolinkTestOwner owner;
  ASSERT_TRUE(owner.PowerUpToDataMode(1));
  owner.ModemSays("\r\nDATA(2):hiSource:4 Destination:5 CRC:Pass\r\n<EOP>\r\n");
  owner.ModemSays("\r\nDATA(2):noSource:4 Destination:5 CRC:Fail\r\n<EOP>\r\n");
  // The break follows both blocks, and the checks below rely on the blocks having been handled
  // once it completes.
  owner.sm.Input_RequestBreak(250, 2);
  ASSERT_TRUE(owner.WaitForCompletions(2));
  EXPECT_TRUE(owner.HasRecord("passthru hi"));
  EXPECT_FALSE(owner.HasRecord("passthru no"));
  EXPECT_TRUE(owner.logger.Contains(Logger::LT_WARNING,
                                    "Ignoring 2 bytes of pass-thru data from 4 to 5 with bad CRC"));
  EXPECT_TRUE(owner.HasRecord("break 250"));
  EXPECT_EQ(owner.Completions()[1].what, "break");
  EXPECT_EQ(owner.Completions()[1].code, Exceptions::None);
}

} // namespace
