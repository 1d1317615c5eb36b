/*
 * Tests how command text becomes a command and how a command carries its result or failure, all on
 * the test's own thread. Initialize is not called in the tests here, so nothing runs by itself: a
 * test parses text and then drives the command by hand through Execute, SignalComplete and
 * ActionWait, in that order. Command files are read and checked while parsing, so their errors
 * come out of Parse. What really ran is read back from the controller's list of executed commands.
 */
#include "RecordingLogger.h"
#include "TSTController.h"

#include "Tidings/server/SensorControllerLoadFileParsingContext.h"
#include "Tidings/server/SensorControllerMultipleLinesCmd.h"

#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"
#include "TarvoFramework/cmdtext/XmlCmdOutputFormatter.h"

#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/Scoped.h"
#include "TarvoTesting/ThrownText.h"

#include <boost/make_shared.hpp>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Brinewright;
using namespace Brinewright::Tidings;
using namespace Brinewright::Tidings::Testing;
using Brinewright::Testing::ThrownText;
using X = SensorControllerExceptions;

namespace {

// Named here so that tests can call its Parse with a ready list of lines and can check that a
// parsed command is of this class.
typedef SensorControllerMultipleLinesCmd<TSTControllerBase0, CommandBase, CommandID,
                                         SensorControllerExceptions>
    MultipleLinesCmd;

// Declaration order matters: the working directory is switched first, and the broker and logger
// exist before the controller that is given them and outlive it.
class SensorCommandTest : public Brinewright::Testing::TempDirTest {
protected:
  TSTController::ParsingContext Context(const std::string &text) {
    return TSTController::ParsingContext(controller, text, CommandID());
  }

  // Parses, runs and completes a command as the worker does; its result or
  // recorded failure.
  std::string Run(const CommandPtr &command) {
    // ActionWait has to come last. With a single thread, nobody would be left to complete the
    // command once this thread waited for it.
    command->Execute();
    command->SignalComplete();
    std::string result;
    // Raises the failure that Execute recorded, so the return below is reached only by a command
    // that succeeded.
    command->ActionWait(result);
    return result;
  }

  // Command files are plain names in the working directory, here the test's own.
  std::string WriteFile(const std::string &name, const std::string &content) {
    // Binary mode keeps line ends exactly as the test wrote them. The stream is a temporary, so
    // the file is closed and complete when this statement ends.
    std::ofstream(tmp.File(name), std::ios::binary) << content;
    return name;
  }

  // Reads any --run file on the way, nested ones included, and raises on the first error, before
  // any command has run.
  CommandPtr Parse(const std::string &text) {
    auto context = Context(text);
    return controller.ParseCommandBuffer(context);
  }

  // A relative file name resolves inside the temporary directory for as long as the fixture lives.
  Brinewright::Testing::ScopedWorkingDirectory inTemp{tmp.Path()};
  TarvoFramework::ObjectBroker broker{false};
  RecordingLogger logger;
  TSTController controller{broker, logger, {}, {}};
};

// Execute itself must not raise, as it is called outside the try block. The failure is recorded
// and comes out only when somebody waits for the command.
TEST_F(SensorCommandTest, CommandWithoutExecuteCompletesWithNotReady) {
  TSTNoopCommand command(controller);
  command.Execute();
  command.SignalComplete();
  // A marker rather than an empty string, so that a result that was cleared can be told from one
  // left alone.
  std::string result = "untouched";
  try {
    command.ActionWait(result);
    FAIL() << "no failure raised";
  } catch (const X::NotReady &e) {
    EXPECT_STREQ(e.what(),
                 "The execution class is invalidly constructed with a no-op Execute method");
  }
  EXPECT_EQ(result, "untouched"); // without a formatter the result stays as it was
}

// One SignalComplete serves any later wait. If a wait used the signal up, the second ActionWait or
// the ActionStart would hang this only thread.
TEST_F(SensorCommandTest, CompletionIsALatch) {
  TSTEchoCommand command(controller, "hello");
  command.SetOutputFormatter(boost::make_shared<TarvoFramework::XmlCmdOutputFormatter>());
  command.Execute();
  command.SignalComplete();
  std::string first, second;
  command.ActionWait(first);
  command.ActionWait(second); // returns at once again
  command.ActionStart();
  EXPECT_NE(first.find("hello"), std::string::npos) << first;
  EXPECT_EQ(first, second);
  EXPECT_EQ(command.GetResult(), first);
  EXPECT_TRUE(command.GetSuccessFlag());
}

// One recorded failure comes out of ActionStart, ActionWait and GetResult with its class kept.
TEST_F(SensorCommandTest, RecordedFailureReachesWaitersAndTheFormattedOutput) {
  TSTFailCommand command(controller, "instrument silent");
  command.SetOutputFormatter(boost::make_shared<TarvoFramework::XmlCmdOutputFormatter>());
  command.Execute();
  // Already true before SignalComplete: Execute marks the formatter finished, and releasing the
  // waiters is a separate step.
  EXPECT_TRUE(command.GetOutputFormatter()->FlaggedCompleted());
  command.SignalComplete();
  EXPECT_THROW(command.ActionStart(), X::CommFailure);
  std::string result;
  // The result is filled in before the exception leaves, so a caller that catches the failure
  // still has the formatted text.
  EXPECT_THROW(command.ActionWait(result), X::CommFailure);
  EXPECT_NE(result.find("instrument silent"), std::string::npos) << result;
  // GetResult raises with the formatter's text as its message.
  try {
    command.GetResult();
    FAIL() << "no failure raised";
  } catch (const X::CommFailure &e) {
    EXPECT_EQ(std::string(e.what()), result);
  }
}

// The command is neither executed nor completed, so only GetResult is asked, which does not wait.
// Without a formatter the exception's message is the abort text itself.
TEST_F(SensorCommandTest, AbortRecordsWithoutCompleting) {
  TSTEchoCommand command(controller, "x");
  command.Abort("operator abort");
  EXPECT_EQ(ThrownText([&] { command.GetResult(); }), "operator abort");
  EXPECT_THROW(command.GetResult(), X::Aborted);
}

// Hands over the lines directly, without the splitting of text. Four entries give two commands:
// the empty one and the blank-and-tab one are dropped, and the trailing CR of the last is trimmed
// away.
TEST_F(SensorCommandTest, MultipleLinesSkipBlankLinesAndParseTrimmedText) {
  auto context = Context("ignored");
  CommandPtr command = MultipleLinesCmd::Parse(
      controller, {"  TST --echo a ", "", " \t", "TST --echo b\r"}, context, logger);
  auto *lines = dynamic_cast<MultipleLinesCmd *>(command.get());
  // Ends the test on a command of another class, before the pointer is used.
  ASSERT_NE(lines, nullptr);
  ASSERT_EQ(lines->GetLines()->size(), 2u);
  EXPECT_EQ(lines->GetLines()->at(0).first, "TST --echo a");
  EXPECT_EQ(lines->GetLines()->at(1).first, "TST --echo b");

  // A list with nothing but blank lines is an error, not a command that does nothing.
  EXPECT_EQ(ThrownText([&] {
              MultipleLinesCmd::Parse(controller, {"", "  "}, context, logger);
            }),
            "Command line list did not result in any parsed commands");
  // One bad line refuses the whole list, although the line before it parses.
  EXPECT_THROW(MultipleLinesCmd::Parse(controller, {"TST --echo a", "nonsense"}, context, logger),
               std::invalid_argument);
}

// The commands of one text run in order up to the first failure, whose exception class becomes
// that of the whole command.
TEST_F(SensorCommandTest, FailedLineStopsTheRest) {
  CommandPtr command = Parse("TST --echo one\nTST --fail two\nTST --echo three");
  command->SetOutputFormatter(boost::make_shared<TarvoFramework::XmlCmdOutputFormatter>());
  try {
    Run(command);
    FAIL() << "no failure raised";
  } catch (const X::CommFailure &e) {
    // The second line's number, with the text naming its exception; the line's
    // message is its formatted output.
    const std::string text = e.what();
    // Searching backwards from position 0 can match only at the start, so this checks a prefix.
    EXPECT_EQ(text.rfind("caught exception ", 0), 0u) << text;
    EXPECT_NE(text.find("CommFailure"), std::string::npos) << text;
    EXPECT_NE(text.find("errormsg=\"two\""), std::string::npos) << text;
  }
  // The failing command is listed because it was started; the third never was.
  EXPECT_EQ(controller.Executed(), (std::vector<std::string>{"echo one", "fail two"}));
}

// The output names each line's command and keeps the order of the lines. CR LF between them yields
// no extra command.
TEST_F(SensorCommandTest, LinesReportIntoChildrenOfTheFormatter) {
  CommandPtr command = Parse("TST --echo first\r\nTST --echo second");
  command->SetOutputFormatter(boost::make_shared<TarvoFramework::XmlCmdOutputFormatter>());
  const std::string result = Run(command);
  EXPECT_NE(result.find("TST --echo first"), std::string::npos) << result;
  EXPECT_LT(result.find("first"), result.find("second")) << result;
}

// The verb and the option are matched without regard to case. The empty line and the line of
// spaces are passed over.
TEST_F(SensorCommandTest, RunFileRunsEveryLineIncludingOneWithoutLineEnd) {
  const std::string file = WriteFile("cmds", "TST --echo a\n\n  \nTST --echo b\nTST --echo c");
  Run(Parse("tst --RUN " + file));
  EXPECT_EQ(controller.Executed(), (std::vector<std::string>{"echo a", "echo b", "echo c"}));
}

// The longest content accepted is 9999 characters, line ends not counted; 10000 is refused.
TEST_F(SensorCommandTest, RunFileLengthLimit) {
  const std::string prefix = "TST --echo ";
  // The prefix has 11 characters, so 9988 more make a line of 9999.
  const std::string under = prefix + std::string(9999 - prefix.size(), 'x');
  const std::string ok = WriteFile("ok", under + "\n");
  Run(Parse("TST --run " + ok));
  EXPECT_EQ(controller.Executed().size(), 1u);

  // One more character makes 10000, which is refused while parsing.
  const std::string limit = WriteFile("limit", under + "x\n");
  EXPECT_EQ(ThrownText([&] { Parse("TST --run " + limit); }),
            "Command file \"" + limit + "\" exceeds maximum length of 10000");
  // Spread over lines, the line ends not counted.
  const std::string spread =
      WriteFile("spread", prefix + std::string(5000, 'y') + "\n" + prefix +
                              std::string(5000 - 2 * prefix.size(), 'z') + "\n");
  // The first line has 11 + 5000 = 5011 characters and the second 11 + 4978 = 4989, together
  // exactly 10000. The limit is thus on the whole file, not on a line.
  EXPECT_EQ(ThrownText([&] { Parse("TST --run " + spread); }),
            "Command file \"" + spread + "\" exceeds maximum length of 10000");
}

// Each of these is raised by Parse. A file that opens but holds only blank lines gets its own
// message, apart from one that cannot be opened.
TEST_F(SensorCommandTest, RunFileErrors) {
  const std::string blank = WriteFile("blank", "\n   \n\t\n");
  // Never written, so opening it fails in the test's own directory.
  const std::string missing = "missing";
  struct Case {
    std::string request;
    std::string error;
  };
  const Case cases[] = {
      {"TST --run " + missing, "Failed to open command file \"" + missing + "\""},
      {"TST --run " + blank, "No commands resulted from reading command file \"" + blank + "\""},
      {"TST --run", "Missing file name parameter in 'TST --run'"},
      {"TST --run a b", "Too many parameters specified in 'TST --run a b'"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ThrownText([&] { Parse(c.request); }), c.error) << c.request;
}

// Nested files are expanded while parsing, so a cycle has to be caught there, or the expansion
// would not end.
TEST_F(SensorCommandTest, FileThatRunsItselfIsRefused) {
  // The content names the file itself and must stay equal to the name it is written under.
  const std::string self = WriteFile("self", "TST --echo before\nTST --run self\n");
  const std::string absolute = std::filesystem::absolute(self).string();
  EXPECT_EQ(ThrownText([&] { Parse("TST --run " + self); }),
            "Multiple references to file at '" + absolute + "'");
  // Through another file as well.
  WriteFile("a", "TST --run b\n");
  WriteFile("b", "TST --run a\n");
  // The error names the file met for the second time: a opens b, and b asks for a again.
  EXPECT_EQ(ThrownText([&] { Parse("TST --run a"); }),
            "Multiple references to file at '" + std::filesystem::absolute("a").string() + "'");
  // A file may be run twice one after the other.
  const std::string leaf = WriteFile("leaf", "TST --echo leaf");
  // Only files still being read count as references. The first run of the leaf is finished when
  // the second begins, so this is no cycle.
  const std::string twice = WriteFile("twice", "TST --run " + leaf + "\nTST --run " + leaf + "\n");
  Run(Parse("TST --run " + twice));
  EXPECT_EQ(controller.Executed(), (std::vector<std::string>{"echo leaf", "echo leaf"}));
}

// The file behind the first request was written just before, so its refusal is about the form of
// the name and not a failed open. The name ".." holds no slash and is refused too.
TEST_F(SensorCommandTest, RunFileIsAPlainNameInTheWorkingDirectory) {
  const std::string secret = tmp.Write("secret", "root:x:0:0:root:/root:/bin/bash\n");
  const struct {
    std::string request;
    std::string error;
  } cases[] = {
      {"TST --run " + secret,
       "Command file refused: file name must be a plain name, without a directory: " + secret},
      {"TST --run ../secret",
       "Command file refused: file name must be a plain name, without a directory: ../secret"},
      {"TST --run -x", "Command file refused: file name must not start with \"-\": -x"},
      {"TST --run ..",
       "Command file refused: file name must be a plain name, without a directory: .."},
  };
  for (const auto &c : cases)
    EXPECT_EQ(ThrownText([&] { Parse(c.request); }), c.error) << c.request;
}

TEST_F(SensorCommandTest, LineThatDoesNotParseIsNamedByNumberNeverQuoted) {
  WriteFile("passwd", "TST --echo a\n\nroot:x:0:0:root:/root:/bin/bash\n");
  const std::string thrown = ThrownText([&] { Parse("TST --run passwd"); });
  EXPECT_EQ(thrown, "Command file \"passwd\" line 3 could not be parsed");
  // Inside a nested file the inner file's line is named.
  WriteFile("outer", "TST --echo x\nTST --run passwd\n");
  EXPECT_EQ(ThrownText([&] { Parse("TST --run outer"); }),
            "Command file \"passwd\" line 3 could not be parsed");
  // The text of the line must not reach the log either.
  EXPECT_EQ(logger.Count("root:x"), 0u) << logger.Dump();
}

// Uses the real working directory, as no fixture changes it here.
TEST(SensorControllerLoadFileParsingContext, PathsAreComparedInAbsoluteForm) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  SensorControllerLoadFileParsingContext context;
  context.PushFileName("cmds.txt");
  EXPECT_TRUE(context.ContainsFileName(std::string(cwd) + "/cmds.txt"));
  // The directory x need not exist: the path is shortened as text, so "./x/../cmds.txt" equals
  // "cmds.txt".
  EXPECT_TRUE(context.ContainsFileName("./x/../cmds.txt"));
  try {
    context.PushFileName("./cmds.txt");
    FAIL() << "second reference accepted";
  } catch (const std::invalid_argument &e) {
    EXPECT_EQ(std::string(e.what()),
              "Multiple references to file at '" + std::string(cwd) + "/cmds.txt'");
  }
  // A copy holds its own list of names, so the pops below on the original do not touch it.
  SensorControllerLoadFileParsingContext copy(context);
  EXPECT_TRUE(copy.ContainsFileName("cmds.txt"));
  context.PopFileName("cmds.txt");
  // Popping a name that is not there does nothing.
  context.PopFileName("never-pushed");
  // One pop was enough, so the refused second push above left no entry behind.
  EXPECT_FALSE(context.ContainsFileName("cmds.txt"));
  EXPECT_TRUE(copy.ContainsFileName("cmds.txt"));
}

} // namespace
