// The link state machine against the AT modem simulator over a pseudo-terminal.
#include "HydrolinkSimulatorRig.h"

#include <gtest/gtest.h>

using namespace Brinewright::Hydrolink;
using Brinewright::Hydrolink::Testing::Completion;
using Brinewright::TarvoFramework::ByteArray;
using Brinewright::Testing::WaitUntil;
using State = HydrolinkCommSM;

namespace {

class HydrolinkSimulatorTest : public ::testing::Test, public Testing::SimulatorRig {};

TEST_F(HydrolinkSimulatorTest, CommandInDataModeCarriesBothAnswersAndReturnsToDataMode) {
  ASSERT_TRUE(PowerUp());
  owner.sm.Input_RequestDataMode(owner.sm.GetNextCookie(), true, 7, false);
  ASSERT_TRUE(WaitUntil([&] { return owner.sm.GetState() == State::BMCS_DataMode; }));
  owner.sm.Input_RequestCommandExecution("ATI", 42, false);
  ASSERT_TRUE(WaitForCompletions(3));
  const Completion done = owner.Completions()[2];
  EXPECT_EQ(done.cookie, 42);
  EXPECT_EQ(done.code, Exceptions::None) << done.message;
  EXPECT_EQ(done.result, "AT modem simulator 1.0\nOK");
  EXPECT_TRUE(WaitUntil([&] { return owner.sm.GetState() == State::BMCS_DataMode; }));
  EXPECT_EQ(modem.Commands(), (std::vector<std::string>{"ATD7", "ATI", "ATO"}));
}

TEST_F(HydrolinkSimulatorTest, PassThroughReachesTheRemoteAndItsBlocksComeBack) {
  ASSERT_TRUE(PowerUp());
  owner.sm.Input_RequestDataMode(owner.sm.GetNextCookie(), true, 3, false);
  ASSERT_TRUE(WaitUntil([&] { return owner.sm.GetState() == State::BMCS_DataMode; }));
  owner.sm.Input_SendPassthruData(ByteArray("hello", 5));
  ASSERT_TRUE(owner.WaitFor("passthru hello"));
  EXPECT_EQ(modem.RemoteReceived(), "hello");
  modem.SendRemoteBlock("bad", false);
  modem.SendRemoteBlock("fine", true);
  ASSERT_TRUE(owner.WaitFor("passthru fine"));
  EXPECT_FALSE(owner.HasRecord("passthru bad"));
}

TEST_F(HydrolinkSimulatorTest, DataLoggerBlockBecomesTheResult) {
  modem.SetDataLoggerBlock(7, 3, "logged\r\nbytes");
  ASSERT_TRUE(PowerUp());
  owner.sm.Input_RequestCommandExecution("AT$BS7,3", 5, false);
  owner.sm.Input_RequestCommandExecution("AT$BS7,4", 6, false); // refused: busy
  ASSERT_TRUE(WaitForCompletions(3));
  EXPECT_EQ(owner.Completions()[1].cookie, 6);
  EXPECT_EQ(owner.Completions()[1].code, Exceptions::NotReadyType);
  EXPECT_EQ(owner.Completions()[2].result, "logged\r\nbytes");
  owner.sm.Input_RequestCommandExecution("AT$BS7,4", 7, false);
  ASSERT_TRUE(WaitForCompletions(4));
  EXPECT_EQ(owner.Completions()[3].result, "Block Empty");
}

} // namespace
