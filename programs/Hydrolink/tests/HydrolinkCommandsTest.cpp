// The "BAM" commands, parsed and run against a test controller whose state machine talks to
// the AT modem simulator.
#include "HydrolinkCommands.h"
#include "HydrolinkPrivilege.h"
#include "HydrolinkSimulatorRig.h"

#include "TarvoFramework/broker/BwtTarvoIdl.h"

#include <gtest/gtest.h>

using namespace Brinewright::Hydrolink;
using Brinewright::TarvoFramework::Logger;
using Brinewright::Testing::WaitUntil;
using State = HydrolinkCommSM;

namespace {

// Stands in for the real controller without its queue and worker thread: commands reach the state
// machine, privilege and ranging state directly through it. Ranging is just a flag here, so no
// telemetry is produced.
class TestController : public HydrolinkControllerInternal {
public:
  TestController(HydrolinkCommSM &sm, Logger &logger) : sm(sm), logger(logger) {}

  void CheckPriv(unsigned level) const override { privilege.Check(level); }
  void EveryMinute() override {}
  unsigned GetPriv() const override { return privilege.Get(); }
  bool IsConnected() const override { return sm.GetState() == HydrolinkCommSM::BMCS_DataMode; }
  bool IsPowered() const override { return sm.IsPowered(); }
  std::string ModemLineName() const override { return "the test line"; }
  HydrolinkCommSM &GetSM() override { return sm; }
  // Text without further arguments counts as coming from outside and has privilege level 0, the
  // strictest case.
  HydrolinkCommandPtr ParseCommand(const std::string &text) override {
    return ParseCommand(text, false, 0);
  }
  HydrolinkCommandPtr ParseCommand(const std::string &text, bool internal) override {
    return ParseCommand(text, internal, 0);
  }
  HydrolinkCommandPtr ParseCommand(const std::string &text, bool internal,
                                   unsigned level) override {
    // The ranging flag goes to the parser, which is where a command is turned away during
    // telemetry, before it can execute.
    return ParseHydrolinkCommand(*this, text, internal, level, ranging, logger);
  }
  void SetPriv(unsigned level) override { privilege.Set(level); }
  void StartRangeTelemetry(unsigned address, unsigned minutes) override {
    ranging = true;
    rangingAddress = address;
    rangingMinutes = minutes;
  }
  void StopRangeTelemetry() override { ranging = false; }

  // As the controller's worker runs a command: the caller gets its result or its failure.
  std::string Run(const std::string &text) {
    // All steps run on the calling thread, so completion must be signalled before ActionWait asks
    // for the outcome. A parse error leaves from the first step and an execution failure from the
    // last.
    HydrolinkCommandPtr command = ParseCommand(text);
    command->Execute();
    command->SignalComplete();
    std::string result;
    command->ActionWait(result);
    return result;
  }

  bool ranging = false;
  unsigned rangingAddress = 0;
  unsigned rangingMinutes = 0;

private:
  HydrolinkCommSM &sm;
  Logger &logger;
  HydrolinkPrivilege privilege{0};
};

// The rig is a base class and therefore complete before the controller member, which is built from
// the rig's state machine and logger.
class HydrolinkCommandsTest : public ::testing::Test, public Testing::SimulatorRig {
protected:
  TestController controller{owner.sm, owner.logger};
};

// The parameter and message of the BadParameter that parsing raises, or what else it raised.
std::string ParseFailure(TestController &controller, const std::string &text) {
  // Other exception types are not caught and fail the calling test. The prefix tells the types
  // apart, so a case also checks which exception was raised.
  try {
    controller.ParseCommand(text);
  } catch (const Brinewright::Tarvo::BadParameter &e) {
    return std::string(e.parameterName.in()) + ": " + e.message.in();
  } catch (const std::invalid_argument &e) {
    return std::string("invalid_argument: ") + e.what();
  } catch (const Exceptions::NotReady &e) {
    return std::string("NotReady: ") + e.what();
  }
  // Reached when parsing succeeded; the command is dropped without being executed.
  return "(parsed)";
}

TEST_F(HydrolinkCommandsTest, ParseErrorsNameTheCommand) {
  // Some messages repeat the command as it was typed ("Bam Cmd", "bam connect") and others use a
  // fixed upper-case name ("BAM BREAK" for "bam break x"), so the texts must match to the letter.
  // The limits are tried just outside: address 250 where 249 is the highest, and 0 and 1441
  // minutes where 1 to 1440, a full day, are allowed.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"BAM BREAK", "Not enough arguments for BAM BREAK"},
      {"BAM BREAK 1 2", "Too many arguments for BAM BREAK"},
      {"bam break x", "BAM BREAK: failed to convert number of milliseconds (x)"},
      {"BAM BREAK 0", "BAM BREAK: number of milliseconds cannot be zero"},
      {"BAM ON 1", "Too many arguments for BAM ON"},
      {"BAM OFF 1", "Too many arguments for BAM OFF"},
      {"BAM CONNECTSTATUS 1", "Too many arguments for BAM CONNECTSTATUS"},
      {"BAM DISCONNECT 1", "Too many arguments for BAM DISCONNECT"},
      {"BAM DISCONNECTOFF 1", "Too many arguments for BAM DISCONNECTOFF"},
      {"Bam Cmd --no-response-continue", "Not enough arguments for Bam Cmd"},
      {"BAM CMD", "Not enough arguments for BAM CMD"},
      {"BENTHOS CMD AT ATI", "Too many arguments for BENTHOS CMD"},
      {"BAM CONNECT 1 2", "Too many arguments for BAM CONNECT"},
      {"BAM CONNECTON --no-response-continue 1 2", "Too many arguments for BAM CONNECTON"},
      {"bam connect x", "bam connect: Address 'x' could not be converted to an unsigned number"},
      {"BAM READDATALOGGER 7", "Not enough arguments for BAM READDATALOGGER"},
      {"BAM READDATALOGGER 7 1 2", "Too many arguments for BAM READDATALOGGER"},
      {"BAM READDATALOGGER x 1", "Failed to convert parameter 3 to unsigned target address"},
      {"BAM READDATALOGGER 7 a-2", "Failed to convert parameter 3 low block number (a)"},
      {"BAM READDATALOGGER 7 1-b", "Failed to convert parameter 3 high block number (b)"},
      {"BAM READRANGE", "Not enough arguments for BAM READRANGE"},
      {"BAM READRANGE 7 8", "Too many arguments for BAM READRANGE"},
      {"BAM READRANGE x", "Address 'x' could not be converted to an unsigned number"},
      {"BAM SETPRIV x", "Cound not convert 'x' to new privilege level"},
      {"BAM SETPRIV 1 2", "Too many arguments for BAM SETPRIV"},
      {"BAM START-RANGING 3", "Incorrect number of arguments for BAM START-RANGING"},
      {"BAM START-RANGING x 5", "Failed to convert target address for BAM START-RANGING"},
      {"BAM START-RANGING 250 5", "BAM START-RANGING  target address must be 0..249"},
      {"BAM START-RANGING 3 x",
       "Failed to convert number of minutes between samples for BAM START-RANGING"},
      {"BAM START-RANGING 3 0", "Number of minutes between samples must be 1..1440"},
      {"BAM START-RANGING 3 1441", "Number of minutes between samples must be 1..1440"},
      {"BAM STOP-RANGING 1", "Incorrect number of arguments for BAM STOP-RANGING"},
      {"BAM --priv=x SETPRIV", "Invalid parameter 'x' for --priv="},
  };
  // The first half is the parameter name of the exception, which is "command" in all these cases.
  for (const auto &c : cases)
    EXPECT_EQ(ParseFailure(controller, c.first), "command: " + c.second) << c.first;
  EXPECT_EQ(ParseFailure(controller, "XYZ"), "invalid_argument: Unrecognized command: XYZ");
  // Not accepted as text from outside, and reported like a word that does not exist.
  EXPECT_EQ(ParseFailure(controller, "BAM EVERYMINUTE"),
            "invalid_argument: Unrecognized command: BAM EVERYMINUTE");
  EXPECT_EQ(ParseFailure(controller, ""), "invalid_argument: Unrecognized command: ");
  // Forms close to the errors above that must pass: the other first word, a level given before the
  // command, a block range without an upper end, and an option without an address.
  for (const char *good : {"BENTHOS CMD AT", "BAM --priv=5 SETPRIV 7", "BAM READDATALOGGER 7 2-",
                           "BAM CONNECT --no-response-continue", "BAM STOP-RANGING"})
    EXPECT_EQ(ParseFailure(controller, good), "(parsed)") << good;
}

TEST_F(HydrolinkCommandsTest, RangingAcceptsOnlyRangingCommandsFromOutside) {
  // Sets the flag directly, which spares the test a powered modem.
  controller.ranging = true;
  EXPECT_EQ(ParseFailure(controller, "BAM CMD AT"),
            "NotReady: Cannot accept new commands while producing telemetry");
  EXPECT_EQ(ParseFailure(controller, "BAM STOP-RANGING"), "(parsed)");
  // The same text that was just refused passes as an internal command.
  EXPECT_NO_THROW(controller.ParseCommand("BAM CMD AT", true));
  // The lines of a multi-line text are internal ones; a bad line names itself.
  EXPECT_NO_THROW(controller.ParseCommand("BAM READRANGE 7", true));
  // Ranging is still on, so the first line would raise NotReady if it were taken as coming from
  // outside. The lines are parsed before one of them runs, so a bad second line keeps the first
  // from being executed.
  EXPECT_THROW(MultipleLinesCommand::Parse(controller, {"BAM CMD AT", "XYZ"}, owner.logger, 0),
               std::invalid_argument);
  try {
    // Blank lines are skipped, and a text with nothing else in it is an error instead of an empty
    // success.
    MultipleLinesCommand::Parse(controller, {" ", ""}, owner.logger, 0);
    FAIL() << "blank lines parsed";
  } catch (const Brinewright::Tarvo::BadParameter &e) {
    EXPECT_STREQ(e.message.in(), "No commands were given");
  }
}

TEST_F(HydrolinkCommandsTest, ReadDataLoggerReadsTheBlocksInOrderUntilBlockEmpty) {
  // Blocks 2 to 5 exist; block 6 is left out on purpose as the end of the open range below.
  for (uint32_t block : {2u, 3u, 4u, 5u})
    modem.SetDataLoggerBlock(7, block, "<" + std::to_string(block) + ">");
  ASSERT_TRUE(PowerUp());
  // A range given backwards is read upwards all the same, so the parts join in block order.
  EXPECT_EQ(controller.Run("BAM READDATALOGGER 7 5-3"), "<3><4><5>");
  // Without an upper end, reading goes on until a block comes back empty. The empty one adds
  // nothing to the result.
  EXPECT_EQ(controller.Run("BAM READDATALOGGER 7 2-"), "<2><3><4><5>");
  // Three commands for 5-3 and five for 2-, the last of them being the request for block 6 that
  // finds the end.
  EXPECT_EQ(modem.Commands(),
            (std::vector<std::string>{"AT$BS7,3", "AT$BS7,4", "AT$BS7,5", "AT$BS7,2", "AT$BS7,3",
                                      "AT$BS7,4", "AT$BS7,5", "AT$BS7,6"}));
}

TEST_F(HydrolinkCommandsTest, MultipleLinesNumberTheirRepliesUpToTheFailure) {
  ASSERT_TRUE(PowerUp());
  // The local modem still answers AT, while a command that needs the remote one gets no response.
  modem.SetRemoteSilent(true);
  HydrolinkCommandPtr both = MultipleLinesCommand::Parse(
      controller, {"BAM CMD AT", " BAM CMD AT$BS7,1 "}, owner.logger, 0);
  // Execute does not let the failure of the second line out; it is kept until GetResult raises it.
  both->Execute();
  both->SignalComplete();
  try {
    both->GetResult();
    FAIL() << "the second line's failure was lost";
  } catch (const Exceptions::CommFailure &e) {
    // The replies gathered before the failure travel in the exception text, numbered by line, so
    // the caller can see how far the text got.
    EXPECT_STREQ(e.what(), "(1) OK\n(2) No response\n");
  }
  EXPECT_EQ(modem.Commands().size(), 4u) << "AT, then AT$BS7,1 three times";
}

TEST_F(HydrolinkCommandsTest, ConnectSetsTheAddressThenDials) {
  ASSERT_TRUE(PowerUp());
  // Powered but not in data mode, which is reported differently from a modem that is off.
  EXPECT_EQ(controller.Run("BAM CONNECTSTATUS"), "DISCONNECTED");
  EXPECT_EQ(controller.Run("BAM CONNECT --no-response-continue 12"), "OK");
  // The address goes into register S14 first and then into the dial command; the order matters
  // because dialling leaves command mode.
  EXPECT_EQ(modem.Commands(), (std::vector<std::string>{"ATS14=12", "ATD12"}));
  // The completion comes just before the machine enters data mode.
  ASSERT_TRUE(WaitUntil([&] { return controller.IsConnected(); }));
  EXPECT_EQ(controller.Run("BAM CONNECTSTATUS"), "CONNECTED 12");
  EXPECT_EQ(controller.Run("BAM DISCONNECT"), "OK");
  // An answer to ATI shows that the disconnect brought the modem back to where it takes commands.
  EXPECT_EQ(controller.Run("BENTHOS CMD ATI"), "AT modem simulator 1.0\nOK");
}

TEST_F(HydrolinkCommandsTest, PowerCommands) {
  owner.sm.Initialize();
  // The machine begins by powering the modem down, whatever its earlier state, and reports OFF
  // already during that phase.
  ASSERT_TRUE(WaitUntil([&] { return owner.sm.GetState() == State::BMCS_PoweringDown; }));
  EXPECT_EQ(controller.Run("BAM CONNECTSTATUS"), "OFF");
  // Off, or still on its way up: switched off all the same, and "OK".
  EXPECT_EQ(controller.Run("BAM DISCONNECTOFF"), "OK");
  // No wait is needed: the command returns after the machine has reached its off state.
  EXPECT_EQ(owner.sm.GetState(), State::BMCS_PowerOff);
  // With the power off these fail at once instead of switching the modem on behind the caller's
  // back.
  EXPECT_THROW(controller.Run("BAM DISCONNECT"), Exceptions::UnavailableInPowerOffState);
  EXPECT_THROW(controller.Run("BAM START-RANGING 3 1"), Exceptions::UnavailableInPowerOffState);
  EXPECT_EQ(controller.Run("BAM ON"), "OK");
  // Switching on sends this one set-up command, and none was sent while the modem was off.
  EXPECT_EQ(modem.Commands(), std::vector<std::string>{"ATS13=3"});
  EXPECT_THROW(controller.Run("BAM BREAK 250"), Exceptions::NotReady) << "only in data mode";
}

TEST_F(HydrolinkCommandsTest, DisconnectOffWhilePoweringUpSwitchesTheModemOff) {
  owner.sm.Initialize();
  owner.sm.Input_RequestModemOn(owner.sm.GetNextCookie());
  // Ends the power-down wait by hand, so that the pending request for power can go ahead.
  owner.sm.Input_Timeout(0);
  // Power is on, but nothing has waited for command mode, so the next command meets a machine
  // still on its way up.
  ASSERT_TRUE(WaitUntil([&] { return owner.sm.IsPowered(); }));
  EXPECT_EQ(controller.Run("BAM DISCONNECTOFF"), "OK");
  EXPECT_EQ(owner.sm.GetState(), State::BMCS_PowerOff);
  // The simulator's own view, checked as well because the state alone would not show that the
  // power was really cut.
  EXPECT_FALSE(modem.IsPowered());
}

TEST_F(HydrolinkCommandsTest, ThresholdRefusesLowerLevelsAfterAPause) {
  EXPECT_EQ(controller.Run("BAM SETPRIV"), "0");
  // Level 0 may raise the threshold because it is not below the current one, also 0. From here on
  // commands without --priv are refused.
  EXPECT_EQ(controller.Run("BAM SETPRIV 5"), "OK");
  const auto start = std::chrono::steady_clock::now();
  try {
    controller.Run("BAM STOP-RANGING");
    FAIL() << "not refused";
  } catch (const Exceptions::NotReady &e) {
    EXPECT_STREQ(e.what(), "Privilege level (0) is lower than current threshold (5)");
  }
  // The refusal is held back for about a quarter of a second, which slows down a caller that keeps
  // trying.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(240));
  // A level equal to the threshold is enough. This lowers it to 0 again, so the next command
  // passes without --priv.
  EXPECT_EQ(controller.Run("BAM --priv=5 SETPRIV 0"), "OK");
  EXPECT_EQ(controller.Run("BAM STOP-RANGING"), "OK");
}

} // namespace
