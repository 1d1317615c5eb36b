/*
 * Drives the modem state machine by hand: each test powers it up to command mode, injects
 * requests, modem text or timeouts, and checks what the test owner recorded. The power-up uses
 * cookie 1 and leaves the first completion, so the tests count two completions for their first
 * request and read it at index 1. Sends, timer starts and completions are waited for, since an
 * input injected before the machine has reached the matching step would meet it in the wrong
 * state. Timeouts are injected too, so no test sits through a real one.
 */
#include "HydrolinkTestOwner.h"

#include <gtest/gtest.h>

using namespace Brinewright::Hydrolink;
using Brinewright::Hydrolink::Testing::Completion;
using Brinewright::Hydrolink::Testing::HydrolinkTestOwner;
using Brinewright::Hydrolink::Testing::OwnerSettings;
using Brinewright::TarvoFramework::Logger;
using State = HydrolinkCommSM;

namespace {

TEST(HydrolinkCommandModeTest, SilentModemIsAskedMaxTriesTimesThenSwitchedOff) {
  HydrolinkTestOwner owner;
  ASSERT_TRUE(owner.PowerUpToCommandMode(1));
  // Drops the records of the power-up so that the counts below start at zero; the completions are
  // kept, as index 1 further down shows.
  owner.ClearRecords();
  owner.sm.Input_RequestCommandExecution("ATI", 2, false);
  // Three sends use up the tries: the first two timeouts bring a resend, the third brings the
  // failure.
  for (int send = 1; send <= 3; ++send) {
    ASSERT_TRUE(Brinewright::Testing::WaitUntil(
        [&] { return owner.CountRecords("start 10000 0") == static_cast<std::size_t>(send); }));
    EXPECT_EQ(owner.CountRecords("send ATI\r"), static_cast<std::size_t>(send));
    // The timer start was seen first, so this timeout ends the wait of the current send and not of
    // an earlier one.
    owner.sm.Input_Timeout(0);
  }
  ASSERT_TRUE(owner.WaitForCompletions(2));
  const Completion done = owner.Completions()[1];
  EXPECT_EQ(done.cookie, 2);
  EXPECT_EQ(done.what, "ATI");
  EXPECT_EQ(done.code, Exceptions::CommFailureType);
  EXPECT_EQ(done.message, "Timeout");
  EXPECT_TRUE(owner.WaitForState(State::BMCS_PoweringDown));
  EXPECT_TRUE(owner.HasRecord("power off"));
}

TEST(HydrolinkCommandModeTest, ResponseNotReceivedUsesTheTriesAndTheContinueFlagDecides) {
  struct Case {
    bool continueOnNoResponse;
    int code;
    std::string message;
  };
  // The answer and the number of sends are the same in both cases; the flag changes just the code
  // and the message. With true the command counts as done, and the modem's text is still handed
  // over as the result.
  for (const Case &c : {Case{false, Exceptions::CommFailureType, "No response"},
                        Case{true, Exceptions::None, "Response Not Received"}}) {
    SCOPED_TRACE(c.continueOnNoResponse);
    HydrolinkTestOwner owner;
    ASSERT_TRUE(owner.PowerUpToCommandMode(1));
    owner.sm.Input_RequestCommandExecution("AT$P7", 2, c.continueOnNoResponse);
    for (int send = 1; send <= 3; ++send) {
      ASSERT_TRUE(Brinewright::Testing::WaitUntil(
          [&] { return owner.CountRecords("send AT$P7\r") == static_cast<std::size_t>(send); }));
      owner.Answer("Response Not Received\r\n");
    }
    ASSERT_TRUE(owner.WaitForCompletions(2));
    const Completion done = owner.Completions()[1];
    EXPECT_EQ(done.code, c.code);
    EXPECT_EQ(done.result, "Response Not Received");
    EXPECT_EQ(done.message, c.message);
    // Unlike silence, this answer proves that the local modem is alive, so the machine stays in
    // command mode instead of powering down.
    EXPECT_TRUE(owner.WaitForState(State::BMCS_CommandMode));
  }
}

TEST(HydrolinkCommandModeTest, AnswerCompletesTheCommandAndBusyRequestsAreRefused) {
  HydrolinkTestOwner owner;
  ASSERT_TRUE(owner.PowerUpToCommandMode(1));
  owner.sm.Input_RequestDisconnect("ignored", 2);
  ASSERT_TRUE(owner.WaitFor("send ATH\r"));
  // ATH is still unanswered here, so this request is refused at once and its completion overtakes
  // that of cookie 2.
  owner.sm.Input_RequestCommandExecution("ATI", 3, false);
  ASSERT_TRUE(owner.WaitForCompletions(2));
  EXPECT_EQ(owner.Completions()[1].cookie, 3);
  EXPECT_EQ(owner.Completions()[1].code, Exceptions::NotReadyType);
  owner.Answer("ATH\r\nOK\r\n");
  ASSERT_TRUE(owner.WaitForCompletions(3));
  const Completion done = owner.Completions()[2];
  EXPECT_EQ(done.what, "ATH");
  EXPECT_EQ(done.code, Exceptions::None);
  // The echo is part of the result, CRLF becomes a single newline and the last line end is
  // dropped.
  EXPECT_EQ(done.result, "ATH\nOK");
  EXPECT_TRUE(owner.WaitForState(State::BMCS_CommandMode));
  // The modem is on already, so the request simply completes with success.
  owner.sm.Input_RequestModemOn(4);
  ASSERT_TRUE(owner.WaitForCompletions(4));
  EXPECT_EQ(owner.Completions()[3].what, "modem on");
  EXPECT_EQ(owner.Completions()[3].code, Exceptions::None);
}

TEST(HydrolinkCommandModeTest, DialEntersDataModeOnTheConnectReport) {
  HydrolinkTestOwner owner;
  ASSERT_TRUE(owner.PowerUpToCommandMode(1));
  owner.sm.Input_RequestDataMode(2, true, 7, false);
  ASSERT_TRUE(owner.WaitFor("send ATD7\r"));
  owner.ModemSays("ATD7\r\nCONNECT 2400 bits/sec\r\n");
  ASSERT_TRUE(owner.WaitForState(State::BMCS_DataMode));
  ASSERT_TRUE(owner.WaitForCompletions(2));
  EXPECT_EQ(owner.Completions()[1].code, Exceptions::None);
  // The result holds the echoed dial command without the CONNECT line, which serves as the signal
  // to change state.
  EXPECT_EQ(owner.Completions()[1].result, "ATD7");
}

TEST(HydrolinkCommandModeTest, IntervalCommandCollectsRawLines) {
  HydrolinkTestOwner owner;
  ASSERT_TRUE(owner.PowerUpToCommandMode(1));
  owner.ClearRecords();
  owner.sm.Input_RequestCommandExecution("aty1", 2, false);
  ASSERT_TRUE(owner.WaitForState(State::BMCS_IssuingIntervalCommand));
  EXPECT_EQ(owner.CountRecords("send aty1\r"), 1u) << "IssuingCommand itself sends nothing";
  // Plain lines without a closing OK: an interval command has no end mark, so a quiet period after
  // the last line ends it.
  owner.ModemSays("first\r\nsecond\r\n");
  ASSERT_TRUE(owner.WaitFor("start 5000 0"));
  // With lines collected, the timeout means success and not failure.
  owner.sm.Input_Timeout(0);
  ASSERT_TRUE(owner.WaitForCompletions(2));
  const Completion done = owner.Completions()[1];
  EXPECT_EQ(done.code, Exceptions::None);
  EXPECT_EQ(done.result, "first\n\nsecond");
  EXPECT_EQ(done.message, "");
}

TEST(HydrolinkCommandModeTest, IntervalCommandWithoutAnswerFailsAfterMaxTries) {
  HydrolinkTestOwner owner;
  ASSERT_TRUE(owner.PowerUpToCommandMode(1));
  owner.sm.Input_RequestCommandExecution("ATY", 2, false);
  for (int send = 1; send <= 3; ++send) {
    ASSERT_TRUE(Brinewright::Testing::WaitUntil(
        [&] { return owner.CountRecords("send ATY\r") == static_cast<std::size_t>(send); }));
    // Nothing has been collected, so the timeout leads to a resend, and after the third send to
    // the failure.
    owner.sm.Input_Timeout(0);
  }
  ASSERT_TRUE(owner.WaitForCompletions(2));
  EXPECT_EQ(owner.Completions()[1].code, Exceptions::CommFailureType);
  EXPECT_EQ(owner.Completions()[1].message, "No responses");
  EXPECT_TRUE(owner.WaitForState(State::BMCS_CommandMode));
}

TEST(HydrolinkCommandModeTest, BlockBecomesTheResultOnlyOfCommandsThatExpectOne) {
  const std::string good = "\r\nDATA(3):ABCSource:1 Destination:2 CRC:Pass\r\n<EOP>\r\n";
  const std::string bad = "\r\nDATA(3):ABCSource:1 Destination:2 CRC:Fail\r\n<EOP>\r\n";
  struct Case {
    std::string command;
    std::string block;
    std::string result;
    std::string warning;
  };
  // The first two commands expect a block and get its three bytes as the result. ATI does not
  // expect one, and the last command, matched in spite of its lower case, gets a block whose CRC
  // failed; both drop the block with a warning and end with OK.
  const std::vector<Case> cases = {
      {"AT$BS7,3", good, "ABC", ""},
      {"#R", good, "ABC", ""},
      {"ATI", good, "OK",
       "Ignoring 3 byte block from 1 to 2 because the command does not expect block data"},
      {"at$bs7", bad, "OK", "Ignoring 3 byte block from 1 to 2 because it contains a bad checksum"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.command);
    HydrolinkTestOwner owner;
    ASSERT_TRUE(owner.PowerUpToCommandMode(1));
    owner.sm.Input_RequestCommandExecution(c.command, 2, false);
    ASSERT_TRUE(owner.WaitFor("send " + c.command + "\r"));
    owner.ModemSays(c.block);
    owner.Answer("");
    ASSERT_TRUE(owner.WaitForCompletions(2));
    EXPECT_EQ(owner.Completions()[1].result, c.result);
    if (!c.warning.empty()) {
      EXPECT_TRUE(owner.logger.Contains(Logger::LT_WARNING, c.warning)) << owner.logger.Dump();
    }
  }
}

} // namespace
