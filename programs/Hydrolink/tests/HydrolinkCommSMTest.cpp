/*
 * Drives the modem's state machine with requests, timeouts and modem text, and checks what it
 * reports to a test owner: state changes, power and timer calls, and completions. A request
 * carries a cookie that comes back in its completion with a code, 0 for success or 4 for
 * unavailable while powered off. Inputs are queued and handled on another thread, so the tests
 * wait for a record, state or completion before they compare. They send the timeouts themselves,
 * so no test sits through a timer's real interval.
 */
#include "HydrolinkTestOwner.h"

#include <gtest/gtest.h>
#include <thread>

using namespace Brinewright::Hydrolink;
using Brinewright::Hydrolink::Testing::HydrolinkTestOwner;
using Brinewright::TarvoFramework::Logger;
using State = HydrolinkCommSM;

namespace {

using Records = std::vector<std::string>;

TEST(HydrolinkCommSMTest, StartsBySwitchingTheModemOffAndRestsInPowerOff) {
  HydrolinkTestOwner owner;
  EXPECT_TRUE(owner.Records().empty()) << "construction starts nothing";
  owner.sm.Initialize();
  // The timer start is the last record of this sequence. Comparing the full list before it arrives
  // could see only the first few entries.
  ASSERT_TRUE(owner.WaitFor("start 15000 0"));
  EXPECT_EQ(owner.Records(), (Records{"NA->NotCommunicating", "NotCommunicating->PoweringDown",
                                      "power off", "start 15000 0"}));
  EXPECT_FALSE(owner.sm.IsPowered());
  // The timeout is what ends PoweringDown. With no power-on request waiting, the machine then
  // stays in PowerOff.
  owner.sm.Input_Timeout(0);
  ASSERT_TRUE(owner.WaitForState(State::BMCS_PowerOff));
  EXPECT_TRUE(owner.WaitFor("stop 0"));
  EXPECT_FALSE(owner.HasRecord("power on"));
}

TEST(HydrolinkCommSMTest, StateTextsAndCookies) {
  // A text's position is its state's number, so a state added in the middle shifts those after it.
  // The table covers 0 to 13, which makes 14 and -1 the nearest numbers outside it.
  const Records texts = {"NA",
                         "NotCommunicating",
                         "PoweringDown",
                         "PowerOff",
                         "PowerOn",
                         "IndeterminateInitial",
                         "Communicating",
                         "CommandMode",
                         "DataMode",
                         "TransitionToCommandMode",
                         "IssuingCommand",
                         "ReturnToDataMode",
                         "IssuingIntervalCommand",
                         "IssuingBinaryCommand"};
  for (int i = 0; i < static_cast<int>(texts.size()); ++i)
    EXPECT_EQ(State::StateToString(i), texts[i]);
  EXPECT_EQ(State::StateToString(14), "UnknownState14");
  EXPECT_EQ(State::StateToString(-1), "UnknownState-1");
  HydrolinkTestOwner owner;
  EXPECT_EQ(owner.sm.GetNextCookie(), 1);
  EXPECT_EQ(owner.sm.GetNextCookie(), 2);
}

TEST(HydrolinkCommSMTest, SetStateWithTheCurrentNumberChangesNothing) {
  HydrolinkTestOwner owner;
  // A new machine is already in NA, so the call has no effect at all: even the two true flags are
  // not taken over.
  owner.sm.SetState(State::BMCS_NA, true, true);
  EXPECT_FALSE(owner.sm.IsCommunicating());
  EXPECT_FALSE(owner.sm.IsPowered());
  EXPECT_TRUE(owner.Records().empty());
}

TEST(HydrolinkCommSMTest, TwoPowerOnRequestsWhilePoweringDownCompleteTogether) {
  HydrolinkTestOwner owner;
  owner.sm.Initialize();
  ASSERT_TRUE(owner.WaitForState(State::BMCS_PoweringDown));
  owner.sm.Input_RequestModemOn(1);
  owner.sm.Input_RequestModemOn(2);
  // Both requests have been waiting for this: the modem must finish powering down before it can be
  // switched on again.
  owner.sm.Input_Timeout(0);
  ASSERT_TRUE(owner.WaitForState(State::BMCS_IndeterminateInitial));
  // Having power is not enough to complete the requests. They stay open until the modem's prompt
  // shows that it answers, and then finish in the order they were made.
  EXPECT_TRUE(owner.Completions().empty());
  EXPECT_TRUE(owner.HasRecord("PoweringDown->PowerOff"));
  EXPECT_TRUE(owner.HasRecord("power on"));
  EXPECT_TRUE(owner.HasRecord("start 45000 0"));
  owner.Prompt();
  ASSERT_TRUE(owner.WaitForCompletions(2));
  const auto done = owner.Completions();
  EXPECT_EQ(done[0].what, "modem on");
  EXPECT_EQ(done[0].cookie, 1);
  EXPECT_EQ(done[1].cookie, 2);
  EXPECT_EQ(done[0].code, 0);
  EXPECT_EQ(done[1].code, 0);
  EXPECT_TRUE(owner.WaitForState(State::BMCS_CommandMode));
  EXPECT_TRUE(owner.sm.IsCommunicating());
}

TEST(HydrolinkCommSMTest, PowerOffAfterPowerOnFailsTheOnAndRestsOff) {
  HydrolinkTestOwner owner;
  owner.sm.Initialize();
  ASSERT_TRUE(owner.WaitForState(State::BMCS_PoweringDown));
  owner.sm.Input_RequestModemOn(1);
  owner.sm.Input_RequestModemOff(2);
  // The newer request wins. The waiting power-on fails at once, before the timeout, while the
  // power-off completes only when PowerOff is reached.
  ASSERT_TRUE(owner.WaitForCompletions(1));
  EXPECT_EQ(owner.Completions()[0].cookie, 1);
  EXPECT_EQ(owner.Completions()[0].code, Exceptions::UnavailableInPowerOffStateType);
  owner.sm.Input_Timeout(0);
  ASSERT_TRUE(owner.WaitForCompletions(2));
  EXPECT_EQ(owner.Completions()[1].what, "modem off");
  EXPECT_EQ(owner.Completions()[1].cookie, 2);
  EXPECT_EQ(owner.Completions()[1].code, 0);
  EXPECT_EQ(owner.sm.GetState(), State::BMCS_PowerOff);
  // A power-off request while off completes at once.
  owner.sm.Input_RequestModemOff(3);
  ASSERT_TRUE(owner.WaitForCompletions(3));
  EXPECT_EQ(owner.Completions()[2].code, 0);
  EXPECT_FALSE(owner.HasRecord("power on"));
}

TEST(HydrolinkCommSMTest, PowerOffBeforeTheQueuedTransitionKeepsTheModemOff) {
  HydrolinkTestOwner owner;
  // Holding the machine inside the entry of PowerOff opens a window that is otherwise a matter of
  // timing: the waiting power-on has already led to a queued transition, but that transition has
  // not yet run.
  owner.HoldAt(State::BMCS_PowerOff);
  owner.sm.Initialize();
  ASSERT_TRUE(owner.WaitForState(State::BMCS_PoweringDown));
  owner.sm.Input_RequestModemOn(1);
  owner.sm.Input_Timeout(0);
  ASSERT_TRUE(owner.WaitHeld()); // inside the entry of PowerOff, before its queued transition
  owner.sm.Input_RequestModemOff(2);
  owner.Release();
  ASSERT_TRUE(owner.WaitForCompletions(2));
  const auto done = owner.Completions();
  EXPECT_EQ(done[0].cookie, 1);
  EXPECT_EQ(done[0].code, Exceptions::UnavailableInPowerOffStateType);
  EXPECT_EQ(done[1].cookie, 2);
  EXPECT_EQ(done[1].code, 0);
  // A later request is handled after the queued transition, so it shows the machine rests.
  owner.sm.Input_RequestCommandExecution("ATI", 3, false);
  ASSERT_TRUE(owner.WaitForCompletions(3));
  EXPECT_EQ(owner.sm.GetState(), State::BMCS_PowerOff);
  // The queued transition must notice that its power-on request is gone; otherwise it would switch
  // on a modem that was just asked to stay off.
  EXPECT_FALSE(owner.HasRecord("power on"));
}

TEST(HydrolinkCommSMTest, PowerOffInIndeterminateInitialStopsTheTimerFirst) {
  HydrolinkTestOwner owner;
  ASSERT_TRUE(owner.PowerUpToIndeterminateInitial(1));
  // Drops the records of powering up, so that the list below can be compared exactly.
  owner.ClearRecords();
  owner.sm.Input_RequestModemOff(2);
  ASSERT_TRUE(owner.WaitFor("start 15000 0"));
  // The order matters because both timers use number 0. If the stop came after the new start, it
  // would cancel the power-down timer and leave PoweringDown without its timeout.
  EXPECT_EQ(owner.Records(),
            (Records{"complete modem on 1 4", "stop 0", "IndeterminateInitial->NotCommunicating",
                     "NotCommunicating->PoweringDown", "power off", "start 15000 0"}));
}

TEST(HydrolinkCommSMTest, SilenceAfterPowerOnSwitchesTheModemOffAgain) {
  HydrolinkTestOwner owner;
  ASSERT_TRUE(owner.PowerUpToIndeterminateInitial(1));
  // The first timeout means the modem never answered: the power-on fails and the machine powers
  // down. The second one ends that power-down.
  owner.sm.Input_Timeout(0);
  ASSERT_TRUE(owner.WaitForCompletions(1));
  EXPECT_EQ(owner.Completions()[0].code, Exceptions::UnavailableInPowerOffStateType);
  owner.sm.Input_Timeout(0);
  ASSERT_TRUE(owner.WaitForState(State::BMCS_PowerOff));
}

TEST(HydrolinkCommSMTest, ConnectReportAfterPowerOnEntersDataMode) {
  HydrolinkTestOwner owner;
  ASSERT_TRUE(owner.PowerUpToIndeterminateInitial(1));
  // A connect report instead of a prompt means the modem is already in a data connection, so the
  // machine goes to DataMode and the power-on still counts as a success.
  owner.ModemSays("CONNECT 2400 bits/sec\r\n");
  ASSERT_TRUE(owner.WaitForState(State::BMCS_DataMode));
  EXPECT_TRUE(owner.HasRecord("complete modem on 1 0"));
}

TEST(HydrolinkCommSMTest, RequestsWhileNotCommunicatingAreRefusedWithCode4) {
  HydrolinkTestOwner owner;
  owner.sm.Initialize();
  // The four requests are queued without waiting for a state. They are refused alike in the states
  // before power-on, and their completions keep the order of the calls.
  owner.sm.Input_RequestBreak(100, 1);
  owner.sm.Input_RequestCommandExecution("ATI", 2, false);
  owner.sm.Input_RequestDataMode(3, true, 7, false);
  owner.sm.Input_RequestDisconnect("ATH", 4);
  ASSERT_TRUE(owner.WaitForCompletions(4));
  const auto done = owner.Completions();
  // A command's completion is named by its own text, here ATI, while the others have fixed names:
  // the ATH given to the disconnect does not show up.
  const Records names = {"break", "ATI", "datamode", "disconnect"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(done[i].what, names[i]);
    EXPECT_EQ(done[i].code, Exceptions::UnavailableInPowerOffStateType);
    EXPECT_EQ(done[i].result, "");
    EXPECT_EQ(done[i].message, "");
  }
}

TEST(HydrolinkCommSMTest, ReceivedBlockReachesTheMachineAndIsDroppedOutsideDataMode) {
  HydrolinkTestOwner owner;
  owner.sm.Initialize();
  // The block arrives in two reads, so it has to be put together before the machine can report its
  // 3 bytes.
  owner.ModemSays("\r\nDATA(3):ABC");
  owner.ModemSays("Source:1 Destination:2 CRC:pass\r\n<EOP>\r\n");
  owner.sm.Input_SendPassthruData(Brinewright::TarvoFramework::ByteArray());
  // Sent last on purpose: once its log line appears, the block and the empty array before it have
  // been handled, so the checks below need no further wait. The empty array must leave no log
  // line.
  owner.sm.Input_SendPassthruData(Brinewright::TarvoFramework::ByteArray("xy", 2));
  ASSERT_TRUE(Brinewright::Testing::WaitUntil([&] {
    return owner.logger.Contains(Logger::LT_INFO, "Dropping 2 bytes of pass-thru data to send");
  }));
  EXPECT_TRUE(owner.logger.Contains(
      Logger::LT_INFO, "Dropping unhandled 3 byte received block from 1 to 2 with good CRC"));
  EXPECT_FALSE(owner.logger.Contains(Logger::LT_INFO, "Dropping 0 bytes"));
}

TEST(HydrolinkCommSMTest, InputAfterShutdownIsIgnoredButEarlierEventsAreHandled) {
  HydrolinkTestOwner owner;
  owner.sm.Input_RequestCommandExecution("early", 9, false); // before Initialize: dropped
  owner.HoldAt(State::BMCS_PoweringDown);
  owner.sm.Initialize();
  ASSERT_TRUE(owner.WaitHeld());
  owner.sm.Input_RequestCommandExecution("ATI", 1, false);
  // Shutdown runs on its own thread because the machine is still held; called here, it could block
  // before Release is reached.
  std::thread stopper([&] { owner.sm.Shutdown(); });
  ASSERT_TRUE(Brinewright::Testing::WaitUntil([&] {
    // This request may fall before or after the point where Shutdown closes the input, so the
    // checks below neither require nor forbid its completion.
    owner.sm.Input_RequestCommandExecution("late", 2, false);
    return true;
  }));
  owner.Release();
  stopper.join();
  owner.sm.Input_RequestCommandExecution("after", 3, false);
  const auto done = owner.Completions();
  ASSERT_GE(done.size(), 1u);
  // ATI was queued before the shutdown, so it is still answered. Its first place also shows that
  // the request made before Initialize got no completion.
  EXPECT_EQ(done[0].what, "ATI");
  for (const auto &completion : done)
    EXPECT_NE(completion.what, "after");
  EXPECT_FALSE(owner.HasRecord("complete early 9 4"));
  // The machine left its states while the owner was whole.
  EXPECT_TRUE(owner.HasRecord("stop 0"));
}

} // namespace
