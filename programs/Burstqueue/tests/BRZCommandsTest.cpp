/*
 * Checks how "BRZ" command lines are parsed and how a controller's failure comes back through a
 * command. The fixture's controller can parse without being initialized, and running a command on
 * it then fails in a known way. Most tests are tables of lines sent through the fixture's helpers,
 * which return either the parsed message or the text of the failure. ExecutionFailure then runs a
 * parsed command on the test's own thread.
 */
#include "BRZCommands.h"
#include "BRZController.h"

#include "Tidings/events/RunTimeTypeName.h"
#include "Tidings/server/SensorControllerExceptions.h"

#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"

#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/Scoped.h"
#include "TarvoTesting/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace Brinewright::Burstqueue {
namespace {

using Exceptions = Tidings::SensorControllerExceptions;
using Testing::RecordingLogger;

// The controller behind the commands, for their parsing; never initialized,
// so that nothing runs.
class BRZCommandsTest : public ::testing::Test {
protected:
  // Prints the recorded log only for a failed test. The logger is still there, since members are
  // destroyed after this body has run.
  ~BRZCommandsTest() override {
    if (::testing::Test::HasFailure())
      std::cerr << logger.Dump();
  }

  // The context lives only for this call, so the command returned must not depend on it.
  BRZCommandPtr Parse(const std::string &line) {
    BRZController::ParsingContext context(controller, line, BRZCommandID("", ""));
    return controller.ParseCommand(context, false);
  }

  // The failure text of parsing the line, with the kind of exception in front.
  std::string ParseFailure(const std::string &line) {
    // Only these two kinds are turned into text; an exception of another kind escapes and fails
    // the test.
    try {
      Parse(line);
    } catch (const std::invalid_argument &e) {
      return std::string("invalid_argument: ") + e.what();
    } catch (const std::runtime_error &e) {
      return std::string("runtime_error: ") + e.what();
    }
    return "(parsed)";
  }

  BRZEnqueueCmd::Message Queued(const std::string &line) {
    const auto command = boost::dynamic_pointer_cast<BRZEnqueueCmd>(Parse(line));
    // ADD_FAILURE records the failure and goes on, so the return is needed to keep the null
    // pointer from being used. An ASSERT macro cannot stand here, because the function returns a
    // value.
    if (!command) {
      ADD_FAILURE() << "not an enqueue command: " << line;
      return {};
    }
    // A mailbox check is a BRZEnqueueCmd too, so the cast alone does not prove that a message was
    // queued.
    EXPECT_FALSE(command->IsMailboxCheck());
    return command->GetMessage();
  }

  // The order matters: the controller is built last from the members above it and destroyed before
  // them. Its two subscribers are null.
  RecordingLogger logger;
  TarvoFramework::ObjectBroker broker{false};
  BRZControllerSettings settings;
  BRZController controller{settings, broker, logger, nullptr, nullptr};
};

TEST_F(BRZCommandsTest, EnqueueTakesTheMessageAndOptionsInAnyOrder) {
  struct Case {
    const char *line;
    std::string bytes;
    std::uint16_t priority;
    std::uint16_t senderID;
    std::uint32_t transaction;
    unsigned queuePos;
    std::uint32_t ttl;
  };
  // Without options a message gets priority 3, queue position 0, a time to live of 0 and the
  // all-ones sender and transaction. Negative numbers wrap to the field's width: -1 gives sender
  // 0xFFFF and -2 gives transaction 0xFFFFFFFE. Sender 2565 is 10 * 256 + 5, or 0x0A05. An unknown
  // option such as --colour is ignored, and a quoted empty message is valid.
  const std::vector<Case> cases = {
      {"brz --ENQUEUE 0102 --PRIORITY=7", "\x01\x02", 7, 0xFFFF, 0xFFFFFFFF, 0, 0},
      {"BRZ --enqueue --priority=2 0a0b --queue=latest --ttl=60000", "\x0a\x0b", 2, 0xFFFF,
       0xFFFFFFFF, 2, 60000},
      {"BRZ --enqueue 41 --queue=5", "A", 3, 0xFFFF, 0xFFFFFFFF, 5, 0},
      {"BRZ --enqueue 41 --queue=FRONT --senderid=2565 --sendertransaction=17", "A", 3, 0x0A05, 17,
       1, 0},
      {"BRZ --enqueue 41 --queue=End --priority=+4", "A", 4, 0xFFFF, 0xFFFFFFFF, 0, 0},
      {"BRZ --enqueue 41 --senderid=-1 --sendertransaction=-2", "A", 3, 0xFFFF, 0xFFFFFFFE, 0, 0},
      {"BRZ --enqueue --colour=blue 41", "A", 3, 0xFFFF, 0xFFFFFFFF, 0, 0},
      {"BRZ --enqueue \"\"", "", 3, 0xFFFF, 0xFFFFFFFF, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    const BRZEnqueueCmd::Message message = Queued(c.line);
    EXPECT_EQ(std::string(message.bytes.begin(), message.bytes.end()), c.bytes);
    EXPECT_EQ(message.priority, c.priority);
    EXPECT_EQ(message.senderID, c.senderID);
    EXPECT_EQ(message.senderTransaction, c.transaction);
    // Compared as a number, because --queue takes the words end (0), front (1) and latest (2) as
    // well as a plain position such as 5.
    EXPECT_EQ(static_cast<unsigned>(message.queuePos), c.queuePos);
    EXPECT_EQ(message.timeToLive, c.ttl);
  }
}

TEST_F(BRZCommandsTest, BadLinesFailWithTheirTexts) {
  struct Case {
    const char *line;
    const char *failure;
  };
  // "0a0" fails for its odd number of digits, "0g" for a character that is not hex. 65536 is one
  // more than a 16-bit sender can hold, and 4294967296 one more than a 32-bit transaction. A
  // missing message is a runtime_error, unlike the other failures here, which are
  // invalid_argument.
  const std::vector<Case> cases = {
      {"BRZ --enqueue 0a0b 0c", "invalid_argument: Message was specified twice"},
      {"BRZ --enqueue 0a0", "invalid_argument: Message is not a valid hex string"},
      {"BRZ --enqueue 0g", "invalid_argument: Invalid character in hex string"},
      {"BRZ --enqueue", "runtime_error: Message was not specified"},
      {"BRZ --enqueue --priority=1", "runtime_error: Message was not specified"},
      {"BRZ --enqueue 01 --priority=70000",
       "invalid_argument: Failed to convert argument to --priority"},
      {"BRZ --enqueue 01 --priority=two",
       "invalid_argument: Failed to convert argument to --priority"},
      {"BRZ --enqueue 01 --senderid=65536",
       "invalid_argument: Failed to convert argument to --senderid"},
      {"BRZ --enqueue 01 --sendertransaction=4294967296",
       "invalid_argument: Failed to convert argument to --sendertransaction"},
      {"BRZ --enqueue 01 --queue=middle",
       "invalid_argument: Failed to convert argument to --queue"},
      {"BRZ --enqueue 01 --ttl=", "invalid_argument: Failed to convert argument to --ttl"},
      {"BRZ --mbcheck now", "invalid_argument: Too many arguments"},
      {"BRZ --start now", "invalid_argument: Too many arguments"},
      {"BRZ --stop now", "invalid_argument: Too many arguments"},
      {"BRZ --status", "invalid_argument: Unrecognized command 'BRZ --status'"},
      {"MAG --start", "invalid_argument: Unrecognized command 'MAG --start'"},
      {"BRZ", "invalid_argument: Unrecognized command 'BRZ'"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ParseFailure(c.line), c.failure) << c.line;
}

TEST_F(BRZCommandsTest, EachVerbGivesItsCommand) {
  EXPECT_TRUE(boost::dynamic_pointer_cast<BRZStartCmd>(Parse("Brz --Start")));
  EXPECT_TRUE(boost::dynamic_pointer_cast<BRZStopCmd>(Parse("BRZ --STOP")));
  const auto check = boost::dynamic_pointer_cast<BRZEnqueueCmd>(Parse("BRZ --mbcheck"));
  // ASSERT ends the test here, so that a failed cast is not dereferenced below.
  ASSERT_TRUE(check);
  EXPECT_TRUE(check->IsMailboxCheck());
  EXPECT_EQ(check->GetCommandLine(), "BRZ --mbcheck");
}

// Runs one parsed command by itself, as the worker does, and gives its failure.
std::string ExecutionFailure(const BRZCommandPtr &command) {
  // Execute does not throw the controller's failure; ActionWait hands it on as NotReady. As
  // everything runs on one thread, completion has to be signalled before the wait.
  command->Execute();
  command->SignalComplete();
  try {
    std::string result;
    command->ActionWait(result);
  } catch (const Exceptions::NotReady &e) {
    return e.what();
  }
  return "(succeeded)";
}

// Each verb puts its own words before the same cause. The exception's name is taken from
// RunTimeTypeName, so the expected text follows the way the commands name types.
TEST_F(BRZCommandsTest, AControllerFailureBecomesNotReadyNamingTheException) {
  // The controller is not initialized: every operation throws "Not initialized".
  const std::string failure =
      Tidings::RunTimeTypeName(typeid(std::runtime_error)) + " 'Not initialized'";
  struct Case {
    const char *line;
    std::string failure;
  };
  const std::vector<Case> cases = {
      {"BRZ --stop", "Caught exception while stopping: " + failure},
      {"BRZ --start", "Caught exception while starting: " + failure},
      {"BRZ --enqueue 01", "Caught exception while enqueuing: " + failure},
      {"BRZ --mbcheck", "Caught exception while checking the mailbox: " + failure},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ExecutionFailure(Parse(c.line)), c.failure) << c.line;
}

TEST_F(BRZCommandsTest, RunReadsTheLinesOfAFile) {
  // Declared before the change of working directory, so that the old directory is restored before
  // this one is removed.
  Testing::TempDir dir;
  const Testing::ScopedWorkingDirectory inDir(dir.Path()); // command files are read from there
  // The unnamed stream is closed at the end of the statement, so the file is complete before it is
  // parsed.
  std::ofstream(dir.File("lines")) << "BRZ --enqueue 01\nBRZ --mbcheck\n";
  EXPECT_TRUE(Parse("BRZ --run lines"));
  // A line that does not parse is named by its number, never quoted.
  std::ofstream(dir.File("bad")) << "BRZ --mbcheck\nBRZ --enqueue 0a0\n";
  // Lines count from 1: the first line is good and the second has an odd number of hex digits. One
  // bad line fails the whole --run while it is parsed, before a command has run.
  EXPECT_EQ(ParseFailure("BRZ --run bad"),
            "invalid_argument: Command file \"bad\" line 2 could not be parsed");
}

} // namespace
} // namespace Brinewright::Burstqueue
