/*
 * Runs command texts through a whole controller with a simulated sensor behind it, and checks
 * three things: the ACK or NAK text, the requests the simulator received, and the state the
 * controller keeps. Run submits a text and waits for its answer, which comes either at once as a
 * refusal or later through the asynch-response signal. Further tests cover run files, which are
 * expanded into their lines before anything is executed, and the numbering of results.
 */
#include "NereonCommands.h"

#include "NereonControllerFixture.h"

#include "TarvoFramework/broker/BwtTarvoIdl.h"
#include "TarvoTesting/Wait.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

using namespace NereonTesting;
using Brinewright::Testing::ReadFile;
using Brinewright::Testing::WaitUntil;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Runs command texts through a started controller and collects the results
// that the asynch-response signal delivers.
class NereonCommandsTest : public NereonControllerTest {
protected:
  void SetUp() override {
    // Set before the controller is made; a short timeout keeps the tests with a silent sensor
    // quick.
    settings.responseTimeoutSeconds = 1;
    controller = Make();
    // Subscribing before Initialize makes sure that no response is sent while nobody listens.
    connection =
        controller->SubscribeAsynchResponse([this](NereonController &, const std::string &response,
                                                   const std::string &, const std::string &) {
          // The signal may arrive on another thread than the test's, so both sides take the mutex.
          std::lock_guard<std::mutex> guard(mutex);
          responses.push_back(response);
        });
    controller->Initialize();
  }
  // The callback uses mutex and responses, which are destroyed before the controller because they
  // are declared after it. Shutdown therefore has to come first, while they still exist.
  void TearDown() override { controller->Shutdown(); }

  // The response of one text, or the NAK the submitting call returned.
  std::string Run(const std::string &text) {
    // Counted before sending: a response that arrived before SendCommand returned would otherwise
    // be counted as old, and the wait would run out.
    std::size_t before = Count();
    const std::shared_ptr<std::string> refused = controller->SendCommand(text, "test", "1");
    if (refused)
      return *refused;
    // The mutex must not be held here, since Count locks it itself. Run allows one command at a
    // time; with two under way the last response could belong to the other.
    EXPECT_TRUE(WaitUntil([&] { return Count() > before; }));
    std::lock_guard<std::mutex> guard(mutex);
    return responses.back();
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> guard(mutex);
    return responses.size();
  }

  std::unique_ptr<NereonController> controller;
  NereonControllerInterface::Connection connection;
  std::mutex mutex;
  std::vector<std::string> responses;
};

} // namespace

TEST_F(NereonCommandsTest, TheVersionAnswerCompletesTheRequest) {
  const std::string response = Run("nereon --VERSION");
  EXPECT_THAT(response, StartsWith("ACK,\tnereon --VERSION,\t"));
  EXPECT_THAT(response, HasSubstr("$PDTWL,VER,NEREON-SIM,1.0*"));
  // A count of one shows that the request was not repeated after its answer.
  EXPECT_EQ(simulator.CountReceived("$PDTWL,VER*36\r\n"), 1u);
}

TEST_F(NereonCommandsTest, AnAnswerTheSensorPausesInIsOneAnswer) {
  // The simulator pauses inside its next version answer; the parts must be joined, and the pause
  // must not set off a second request.
  simulator.SplitNextAnswer("PDTWL,VER");
  const std::string response = Run("nereon --VERSION");
  EXPECT_THAT(response, StartsWith("ACK,\tnereon --VERSION,\t$PDTWL,VER,NEREON-SIM,1.0*"));
  EXPECT_EQ(simulator.CountReceived("$PDTWL,VER*36\r\n"), 1u);
}

TEST_F(NereonCommandsTest, ASilentSensorIsAskedNoResponseTriesTimes) {
  settings.noResponseTries = 3;
  simulator.SetSilent(true);
  EXPECT_EQ(Run("Nereon --getconfig"),
            "NAK,\tNereon --getconfig timed out without a correct response");
  // The request without values, "CFG*", asks for the configuration; setting it sends "CFG," and
  // the values. Three requests end in a single NAK.
  EXPECT_EQ(simulator.CountReceived("$PDTWL,CFG*"), 3u);
}

TEST_F(NereonCommandsTest, LinesAreParsedByTheirVerbs) {
  struct Case {
    const char *text;
    const char *response; // exact, or its start when ending in "..."
  };
  // The cases share one controller, so their order counts. A star keeps a value: "* 3" leaves the
  // first at 1 and sets the second to 3. A missing or surplus argument gives "unknown command" for
  // some verbs and "wrong command parameter" for others.
  const Case cases[] = {
      {"Nereon --setconfig * 3", "ACK,\tNereon --setconfig * 3,\t$PDTWL,CFG,1,3,1,0*"},
      {"Nereon --setconfig 2 4", "NAK,\tNereon --setconfig 2 4 has wrong command parameter"},
      {"Nereon --setconfig", "NAK,\tNereon --setconfig unknown command"},
      {"Nereon --setconfig 0", "NAK,\tNereon --setconfig 0 has wrong command parameter"},
      {"Nereon --setconfig one", "NAK,\tNereon --setconfig one has wrong command parameter"},
      {"Nereon --version now", "NAK,\tNereon --version now has wrong command parameter"},
      {"Nereon --debug", "ACK,\tNereon --debug"},
      {"Nereon --debug 2", "NAK,\tNereon --debug 2 has wrong command parameter"},
      {"Nereon --on x", "NAK,\tNereon --on x unknown command"},
      {"Nereon --reportrate 10", "ACK,\tNereon --reportrate 10"},
      {"Nereon --reportrate", "NAK,\tNereon --reportrate has wrong command parameter"},
      {"Nereon --output", "NAK,\tNereon --output has wrong command parameter"},
      {"Nereon --start now", "NAK,\tNereon --start now has wrong command parameter"},
      {"Nereon --run", "NAK,\tNereon --run unknown command"},
      {"Other --version", "NAK,\tOther --version unknown command"},
  };
  for (const Case &c : cases) {
    const std::string response = Run(c.text);
    // Only as many characters as the expected text has are compared, so the checksum and whatever
    // else follows play no part.
    EXPECT_EQ(response.substr(0, std::string(c.response).size()), c.response) << c.text;
  }
  // The stored values of a failing line stay.
  EXPECT_EQ(controller->GetLFSP(), 2);
  EXPECT_EQ(controller->GetLFLP(), 3);
  EXPECT_EQ(controller->GetSeaStateInterval(), 10);
  // The debug request is acknowledged without an answer from the sensor, so its arrival may come
  // after the ACK and is waited for.
  EXPECT_TRUE(WaitUntil([&] { return simulator.CountReceived("$PDTWL,DBG,1*") == 1; }))
      << simulator.Received();
}

TEST_F(NereonCommandsTest, AnIntervalOutsideTheRangeIsRefused) {
  // The message follows the command text directly and ends with a line end, unlike the other
  // refusals.
  EXPECT_EQ(Run("Nereon --reportrate 0"),
            "NAK,\tNereon --reportrate 0Telemetry report at 0 interval which should be 1 - 60 "
            "minutes\n");
  EXPECT_EQ(controller->GetSeaStateInterval(), settings.seaStateInterval);
}

TEST_F(NereonCommandsTest, ANewOutputFileIsRecordedAndSwitchedOn) {
  const std::string file = temp.File("new-raw.txt");
  // The verb does two things: it stores the name and switches the output on. The record file then
  // holds the full path, not the plain name that was typed.
  EXPECT_EQ(Run("Nereon --output new-raw.txt"), "ACK,\tNereon --output new-raw.txt");
  EXPECT_TRUE(controller->GetOutputStatus());
  EXPECT_EQ(ReadFile(settings.recordFileName), file);
  EXPECT_EQ(Run("Nereon --stop"), "ACK,\tNereon --stop");
  EXPECT_FALSE(controller->GetOutputStatus());
}

// A plain name goes beside the configured file; a path, as the spectrum tool sends for its
// collection file, is taken as given. The program's own files are never a target.
TEST_F(NereonCommandsTest, OutputVerbsNameDataFilesButNeverTheProgramsOwn) {
  const std::string record = settings.recordFileName;
  for (const char *verb : {"--output", "--procout", "--specout", "--spec2out", "--gpsoutput"}) {
    // The names derived from the record file, with ".upgraded" or "~" at the end, are refused like
    // the file itself. The path through "sub/.." shows that paths are resolved before they are
    // compared, while the message quotes the name as it was given.
    const struct {
      std::string name;
      std::string fault;
    } cases[] = {
        {"-x", "file name must not start with \"-\": -x"},
        {"record.txt", "file name names one of the program's own files: record.txt"},
        {"record.txt.upgraded",
         "file name names one of the program's own files: record.txt.upgraded"},
        {record, "file name names one of the program's own files: " + record},
        {temp.File("sub/../record.txt~"),
         "file name names one of the program's own files: " + temp.File("sub/../record.txt~")},
        {temp.File("collection/"), "file name names a directory: " + temp.File("collection/")}};
    for (const auto &c : cases) {
      const std::string line = std::string("Nereon ") + verb + " " + c.name;
      EXPECT_EQ(Run(line), "NAK,\t" + line + " has wrong command parameter: " + c.fault);
    }
  }
  // No refused name has replaced the configured one.
  EXPECT_EQ(controller->GetOutputFileName(), settings.outFileName);
  EXPECT_EQ(Run("Nereon --gpsoutput gps-new.txt"), "ACK,\tNereon --gpsoutput gps-new.txt");
  EXPECT_EQ(controller->GetGPSFileName(), temp.File("gps-new.txt"));
  const std::string collected = temp.File("collection/spectrum.dat");
  EXPECT_EQ(Run("Nereon --specout " + collected), "ACK,\tNereon --specout " + collected);
  EXPECT_EQ(controller->GetSpectrumFileName(), collected);
}

TEST_F(NereonCommandsTest, SeveralLinesGiveNumberedResults) {
  // Numbers and line ends appear only with several lines; a single command is answered without
  // them.
  EXPECT_EQ(Run("Nereon --debug 0\nNereon --reportrate 10"),
            "(1) ACK,\tNereon --debug 0\n(2) ACK,\tNereon --reportrate 10\n");
}

TEST_F(NereonCommandsTest, AFailingLineEndsTheRun) {
  simulator.SetSilent(true);
  // Output is switched on so that the "--stop" in the third line would leave a trace if it ran.
  controller->SetOutputStatus(true);
  const std::string response = Run("Nereon --debug 0\nNereon --version\nNereon --stop");
  // One NAK covers the whole run, but it keeps the result of the first line, which was carried out
  // before the second timed out.
  EXPECT_THAT(response, StartsWith("NAK,\t(1) ACK,\tNereon --debug 0\n(2) Nereon --version: "
                                   "caught exception "));
  EXPECT_THAT(response, HasSubstr("TimedOut"));
  EXPECT_THAT(response, ::testing::EndsWith(" ' timed out without a correct response'\n"));
  EXPECT_TRUE(WaitUntil([&] { return simulator.CountReceived("$PDTWL,DBG,0*") == 1; }));
  EXPECT_TRUE(controller->GetOutputStatus()) << "the line after the failure ran";
}

TEST_F(NereonCommandsTest, RunFilesAreExpandedOnce) {
  temp.Write("comments.txt", "# one\n# two\n");
  // Called directly, ProcessCommand throws; the fields of the exception are checked, which
  // EXPECT_THROW could not do.
  try {
    controller->ProcessCommand("Nereon --run comments.txt", "test", "1");
    ADD_FAILURE() << "no error for a file of comments";
  } catch (const Brinewright::Tarvo::BadParameter &e) {
    EXPECT_STREQ(e.parameterName.in(), "command");
    EXPECT_STREQ(e.message.in(), "No commands were given");
  }

  // A file that runs itself through another; the inner file's line is named by number.
  temp.Write("a.txt", "Nereon --debug 0\nNereon --run b.txt\n");
  temp.Write("b.txt", "Nereon --stop\nNereon -r a.txt\n");
  EXPECT_EQ(Run("Nereon --run a.txt"),
            "NAK,\tRun file " + temp.File("b.txt") + " line 2 could not be parsed");
  // The file kept as current is the one the command named, not the inner one.
  EXPECT_EQ(controller->GetCurrentScriptFile(), temp.File("a.txt"));

  // A last line without its line end is not used.
  temp.Write("c.txt", "Nereon --debug 0\nNereon --reportrate 10\nNereon --reportrate 20");
  EXPECT_EQ(Run("Nereon --run c.txt"),
            "(1) ACK,\tNereon --debug 0\n(2) ACK,\tNereon --reportrate 10\n");
  // The 20 of the unfinished last line was never applied.
  EXPECT_EQ(controller->GetSeaStateInterval(), 10);
}

TEST_F(NereonCommandsTest, ARunFileWithoutCommandsIsAnsweredWithNAK) {
  temp.Write("comments.txt", "# one\n# two\n");
  // The same error as above, but sent through the queue, has to become an answer and must not stop
  // the controller; the next command shows that it goes on.
  EXPECT_EQ(Run("Nereon --run comments.txt"), "NAK,\tNo commands were given");
  EXPECT_EQ(Run("Nereon --debug"), "ACK,\tNereon --debug") << "the controller goes on";
}

TEST_F(NereonCommandsTest, RunFilesAreReadFromTheScriptDirectoryOnly) {
  // Absolute paths, steps to the parent directory and names starting with a dash are refused as
  // parameters, before a file is looked at.
  const struct {
    std::string name;
    std::string response;
  } cases[] = {
      {"/etc/passwd", "NAK,\tNereon --run /etc/passwd has wrong command parameter"},
      {"../passwd", "NAK,\tNereon --run ../passwd has wrong command parameter"},
      {"-x", "NAK,\tNereon --run -x has wrong command parameter"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Run("Nereon --run " + c.name), c.response) << c.name;
  // A file of the script directory that is not a command file: its lines are never echoed.
  temp.Write("passwd", "root:x:0:0:root:/root:/bin/bash\n");
  EXPECT_EQ(Run("Nereon --run passwd"),
            "NAK,\tRun file " + temp.File("passwd") + " line 1 could not be parsed");
  // Here the first line is a good command, yet the answer has no ACK for it, and the faulty line
  // appears only by its number.
  temp.Write("two", "Nereon --debug 0\nroot:x:0:0:root:/root:/bin/bash\n");
  EXPECT_EQ(Run("Nereon --run two"),
            "NAK,\tRun file " + temp.File("two") + " line 2 could not be parsed");
  // The text of the line must not reach the log either.
  EXPECT_EQ(logger.Count("root:x"), 0u) << logger.Dump();
}

TEST(MultipleLinesCommand, ResultsAreNumberedLineByLine) {
  std::ostringstream out;
  // The number belongs to the command, so both lines of its result carry 3. The carriage return
  // and the empty line are dropped, the last line gets its line end, and an empty result adds
  // nothing.
  Brinewright::Nereon::MultipleLinesCommand::AppendResults(out, "a\r\n\nb", 3);
  Brinewright::Nereon::MultipleLinesCommand::AppendResults(out, "", 4);
  EXPECT_EQ(out.str(), "(3) a\n(3) b\n");
}
