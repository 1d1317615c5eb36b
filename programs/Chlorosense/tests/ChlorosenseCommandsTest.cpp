// The command language and the commands against the simulated fluorometer:
// parsing, the instrument dialogues, calibration, export selection and the
// loop test.
#include "ChlorosenseTesting.h"

#include "ChlorosenseCalibrationCommands.h"
#include "ChlorosenseInstrumentCommands.h"
#include "ChlorosenseLoopTest.h"
#include "ChlorosenseSelectCommands.h"
#include "ChlorosenseSimulator.h"

#include "Tidings/server/SensorControllerExceptions.h"

#include "TarvoTesting/Scoped.h"
#include "TarvoTesting/ThrownText.h"

#include <boost/algorithm/string/case_conv.hpp>

#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <thread>
#include <typeinfo>

using namespace Brinewright;
using namespace Brinewright::Chlorosense;
using namespace Brinewright::Chlorosense::Testing;
using Brinewright::ChloroSim::ChlorosenseSimulator;
using Brinewright::Testing::ReadFile;
using Brinewright::Testing::ThrownText;
using Brinewright::Testing::WaitUntil;
using TarvoFramework::Logger;

namespace {

// The "number" attributes of the reply's elements of that name, in order; the reply must be
// well-formed XML.
std::vector<std::string> Numbers(const std::string &reply, const char *element) {
  // The function returns a value, so it cannot use ASSERT. A reply that does not parse marks the
  // test as failed and the code runs on, with whatever elements the document still holds.
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_string(reply.c_str());
  EXPECT_TRUE(parsed) << parsed.description() << "\n" << reply;
  std::vector<std::string> numbers;
  // A reply without a root element yields an empty list, as pugixml gives a null node with no
  // children. An element that lacks the attribute still adds an empty string, so the list counts
  // elements and not just numbers: one serial element without a number gives {""}.
  for (pugi::xml_node node : document.child("root").children(element))
    numbers.push_back(node.attribute("number").value());
  return numbers;
}

// Parses lines on a controller that is made but not initialized. Its port name belongs to no
// device, so these tests see what the parser decides before anything is run or sent.
class ChlorosenseParseTest : public ControllerFixture {
protected:
  // The working directory member is initialized before this body runs, so the controller is
  // already made inside the temporary directory.
  ChlorosenseParseTest() {
    Configure(tmp.File("no-port"));
    Make();
  }
  // Command files are read from the working directory.
  Brinewright::Testing::ScopedWorkingDirectory inTemp{tmp.Path()};
  // The command ID is empty because nothing is sent. The context ends with this call, and the
  // tests use the returned command for its class alone.
  ChlorosenseCommandPtr Parse(const std::string &line) {
    ChlorosenseController::ParsingContext context(*controller, line, ChlorosenseCommandID());
    return controller->ParseCommand(context, false);
  }
  // A line that parses after all gives the text "(nothing thrown)", which matches none of the
  // expected refusals, so the comparison fails and shows the line.
  std::string Refusal(const std::string &line) {
    return ThrownText<std::invalid_argument>([&] { Parse(line); });
  }
};

// Program names and options match in either case, as "CHLOROSENSE --StArT" and "select -S" show.
// The rows with surplus words mark what the parser lets pass: one extra word after a SELECT value,
// two after "EXPORT --stop", and free text after the two loop values.
TEST_F(ChlorosenseParseTest, EveryVerbFindsItsClass) {
  tmp.Write("commands", "Chlorosense --stop\n");
  // A type_info object cannot be copied, so each row holds a reference. The object that typeid
  // names lives until the program ends, so the reference stays valid.
  struct Case {
    std::string line;
    const std::type_info &type;
  } cases[] = {
      {"Chlorosense --run commands",
       typeid(Tidings::SensorControllerMultipleLinesCmd<
              ChlorosenseControllerBase0, ChlorosenseCommandBase, ChlorosenseCommandID,
              Tidings::SensorControllerExceptions>)},
      {"Chlorosense --version", typeid(ChlorosenseVersionCommand)},
      {"CHLOROSENSE --StArT", typeid(ChlorosenseStartCommand)},
      {"Chlorosense --stop", typeid(ChlorosenseStopCommand)},
      {"Chlorosense --pause", typeid(ChlorosensePauseCommand)},
      {"Chlorosense --resume", typeid(ChlorosenseResumeCommand)},
      {"Chlorosense --getconfig", typeid(ChlorosenseGetconfigCommand)},
      {"Chlorosense --verbose", typeid(ChlorosenseVerboseCommand)},
      {"Chlorosense --noverbose", typeid(ChlorosenseNonVerboseCommand)},
      {"Chlorosense -o raw.csv", typeid(ChlorosenseOutputCommand)},
      {"Chlorosense --OFF", typeid(ChlorosensePowerCommand)},
      {"Chlorosense --temperature", typeid(ChlorosenseTemperatureCommand)},
      {"Chlorosense --concentration", typeid(ChlorosenseConcentrationCommand)},
      {"Chlorosense --header", typeid(ChlorosenseHeaderCommand)},
      {"Chlorosense --calibtemp 1 2 3", typeid(ChlorosenseSetCalibTempCommand)},
      {"Chlorosense --calibref 1 2.5e-3 -7", typeid(ChlorosenseSetCalibRefCommand)},
      {"Chlorosense --calibsig 1 2 3", typeid(ChlorosenseSetCalibSigCommand)},
      {"Chlorosense --calibserial 155-0042", typeid(ChlorosenseSetCalibSerialCommand)},
      {"select -S 2 ignored", typeid(SelectCommand)},
      {"Chlorosense --loop 2 0 and more words", typeid(LoopTest)},
      {"EXPORT --stop x y", typeid(ExportCommand)},
      {"EXPORT --count", typeid(ExportCommand)}, // the missing value fails when it runs
  };
  for (const Case &c : cases) {
    // The pointer is tested before it is followed. typeid then looks through the reference to the
    // object itself and gives its actual class; applied to the pointer, it would give the same
    // pointer type in each row.
    ChlorosenseCommandPtr command = Parse(c.line);
    ASSERT_TRUE(command) << c.line;
    const auto &commandObject = *command;
    EXPECT_EQ(typeid(commandObject), c.type) << c.line;
  }
}

// A wrong number of values is reported in two ways. "--calibtemp 1 2" has found its command and
// lacks a value, so it says "Missing arguments". "--output" or "--loop" with no value at all
// matches no command, and the text quotes the whole line with its case kept.
TEST_F(ChlorosenseParseTest, RefusalTexts) {
  struct Case {
    const char *line;
    std::string text;
  } cases[] = {
      {"Chlorosense --version now", "Too many arguments"},
      {"Chlorosense --calibtemp 1 2", "Missing arguments"},
      {"Chlorosense --calibtemp 1 2 3 4", "Too many arguments"},
      {"Chlorosense --calibsig 1 2", "Missing arguments"},
      {"Chlorosense --calibserial a b", "Too many arguments"},
      {"Chlorosense --output", "Unrecognized command 'Chlorosense --output'"},
      {"Chlorosense -o a b", "Too many arguments"},
      {"SELECT --time", "Unrecognized command 'SELECT --time'"},
      {"SELECT --samples 2 x y", "Too many arguments"},
      {"EXPORT --count 1 2 3", "Too many arguments"},
      {"Chlorosense --loop", "Unrecognized command 'Chlorosense --loop'"},
      {"Chlorosense --run", "Missing file name parameter in 'Chlorosense --run'"},
      {"Chlorosense --run a b", "Too many parameters specified in 'Chlorosense --run a b'"},
      {"Chlorosense", "Unrecognized command 'Chlorosense'"},
      {"SELECT --hours 2", "Unrecognized command 'SELECT --hours 2'"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Refusal(c.line), c.text) << c.line;
}

// The controller on the simulated fluorometer, streaming every 100 ms once started.
class ChlorosenseCommandsTest : public ControllerFixture {
protected:
  // The simulator is built in the initializer list because Configure needs its link path. The
  // tests can still change the settings after this, as long as they do so before Initialize.
  ChlorosenseCommandsTest() : simulator(tmp.File("ttyFLUORO"), std::chrono::milliseconds(100)) {
    Configure(simulator.LinkPath());
  }

  // A failure as the caller sees it.
  std::string Failure(const std::string &command) {
    // The reply of a command that succeeds is dropped and the result is "(nothing thrown)". One
    // test below compares with that text to show that a command was accepted.
    return ThrownText<std::runtime_error>([&] { Send(command); });
  }

  // The number of tries is read from the settings at the time of the call, so a test sets it
  // first. With three tries the text says "did not answer 3 carriage returns with its prompt".
  std::string WakeUpFailure() const {
    return "failed to wake up: the fluorometer on " + simulator.LinkPath() + " did not answer " +
           std::to_string(settings.GetNoResponseTries()) + " carriage returns with its prompt";
  }

  // Received() grows with every byte the controller writes, including those of the start-up. Tests
  // therefore note its size after Initialize and judge only what follows that position.
  ChlorosenseSimulator simulator;
};

// What the instrument puts before "Mk" must be gone from the reply, and the header kept by the
// controller must hold the same shortened text.
TEST_F(ChlorosenseCommandsTest, VersionIsTrimmedToMk) {
  Initialize();
  const std::string result = Send("Chlorosense --version");
  EXPECT_NE(result.find("Mk III v2.1"), std::string::npos) << result;
  EXPECT_EQ(result.find("Chelsea"), std::string::npos) << result;
  EXPECT_EQ(controller->GetHeader().version, "Mk III v2.1");
}

// Eleven lines are needed to show the base: the numbers start at 0, so the eleventh is ten and
// must read "A" where decimal counting would give "10".
TEST_F(ChlorosenseCommandsTest, GetconfigNumbersItsLinesInHexadecimal) {
  Initialize();
  const std::string result = Send("Chlorosense --getconfig");
  EXPECT_THAT(Numbers(result, "line"),
              ::testing::ElementsAre("0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "A"));
  EXPECT_NE(result.find("Checksum: on"), std::string::npos) << result;
}

// Stopping a stopped sensor counts as success and is answered in the reply. The unchanged size
// shows that not even the carriage return of the wake-up was sent.
TEST_F(ChlorosenseCommandsTest, StopWhenStoppedOnlySaysSo) {
  Initialize();
  const std::size_t before = simulator.Received().size();
  EXPECT_NE(Send("Chlorosense --stop").find("Sensor already stopped"), std::string::npos);
  EXPECT_EQ(simulator.Received().size(), before);
}

TEST_F(ChlorosenseCommandsTest, StartSetsDateAndTimeThenStopAnswersTheQuestion) {
  // 5 March 2014, 12:34:56 UTC.
  clockOffset = 1394022896.0 - std::time(nullptr);
  Initialize();
  Send("Chlorosense --start");
  // The date goes out as two digits each for day, month and year. Of the time, just hours and
  // minutes are compared, because the seconds run on; the start has four seconds until 12:35.
  EXPECT_EQ(simulator.DateSet(), "050314");
  EXPECT_EQ(simulator.TimeSet().substr(0, 4), "1234");
  EXPECT_NE(simulator.Received().find("d050314\r"), std::string::npos) << simulator.Received();
  EXPECT_TRUE(logger.Contains(Logger::LT_INFO, "vietyear = 14"));
  // Two samples prove that the stream really runs before the states are tried. The states seen
  // here are 0 stopped, 1 running and 2 paused.
  ASSERT_TRUE(WaitUntil([&] { return Samples().size() >= 2; }));
  EXPECT_EQ(controller->GetSensorState(), 1);

  // Pause is accepted in state 1 alone, so the second one is refused. Resume needs state 2: it
  // works here and is refused at the end of the test, when the stop has set the state to 0.
  Send("Chlorosense --pause");
  EXPECT_EQ(controller->GetSensorState(), 2);
  EXPECT_EQ(Failure("Chlorosense --pause"), "Sensor is not running");
  Send("Chlorosense --resume");
  // The state shows what the controller believes, so the simulator is asked as well whether it has
  // ceased logging.
  const std::string stopped = Send("Chlorosense --stop");
  EXPECT_NE(stopped.find("Data acquisition aborted"), std::string::npos) << stopped;
  EXPECT_EQ(controller->GetSensorState(), 0);
  EXPECT_FALSE(simulator.IsLogging());
  EXPECT_EQ(Failure("Chlorosense --resume"), "Sensor has not been paused");
}

TEST_F(ChlorosenseCommandsTest, StartRefusedWithoutCalibration) {
  // Default settings are written over the calibration file before Initialize loads it. The file is
  // there, so initialization succeeds, but it holds no constants, and the start is refused before
  // a byte is sent.
  ChlorosenseCalibrationSettings().Save(tmp.File("calibration.xml"), false);
  Initialize();
  const std::size_t before = simulator.Received().size();
  EXPECT_EQ(Failure("Chlorosense --start"), "Calibration constants haven't been set");
  EXPECT_EQ(simulator.Received().size(), before);
}

TEST_F(ChlorosenseCommandsTest, SilentInstrumentFailsToWakeUp) {
  settings.SetNoResponseTries(3);
  settings.SetResponseTimeoutSeconds(1);
  Initialize();
  // The instrument falls silent after Initialize, which needs its answers. Each of the three tries
  // then waits one second.
  simulator.SetSilent(true);
  const std::size_t before = simulator.Received().size();
  EXPECT_EQ(Failure("Chlorosense --verbose"), WakeUpFailure());
  // One carriage return per try and nothing after them: the command proper must not go out to an
  // instrument that has not shown its prompt.
  EXPECT_EQ(simulator.Received().substr(before), "\r\r\r");
}

// The start against a silent instrument fails naming it and what it did not answer; it sends
// nothing but the wake-up, and leaves the power as the program's start-up set it.
TEST_F(ChlorosenseCommandsTest, AStartAgainstASilentInstrumentFailsNamingIt) {
  settings.SetNoResponseTries(2);
  settings.SetResponseTimeoutSeconds(1);
  ChlorosenseControllerSettingsAccess::SetInternalMemory(settings, true);
  Initialize();
  simulator.SetSilent(true);
  // Two tries leave exactly two carriage returns. A date, a time or a start command sent
  // regardless would show up behind them.
  const std::size_t before = simulator.Received().size();
  EXPECT_EQ(Failure("Chlorosense --start"), WakeUpFailure());
  EXPECT_EQ(simulator.Received().substr(before), "\r\r");
}

// With internal memory set, the coefficients and the serial number come from the instrument's
// answers and not from the calibration file.
TEST_F(ChlorosenseCommandsTest, HeaderFromTheInstrument) {
  ChlorosenseControllerSettingsAccess::SetInternalMemory(settings, true);
  Initialize();
  const std::string result = Send("Chlorosense --header");
  EXPECT_THAT(Numbers(result, "set"), ::testing::ElementsAre("1", "3", "4"));
  // There is one serial element but it carries no number, hence a list of one empty string and not
  // an empty list.
  EXPECT_THAT(Numbers(result, "serial"), ::testing::ElementsAre(""));
  EXPECT_EQ(controller->GetSerial(), "155-0042 Aquatracka");
  // The temperature values run from the square term to the constant: 1e-6 * t * t + 2.5e-3 * t -
  // 5. In the signal list, 12 is the factor and -0.1 the constant of the concentration.
  EXPECT_EQ(controller->GetTemperatureParams(), (std::vector<double>{1e-6, 2.5e-3, -5}));
  EXPECT_EQ(controller->GetReferenceParams(), (std::vector<double>{1, 0, 0}));
  EXPECT_EQ(controller->GetSignalParams(), (std::vector<double>{0, 12, -0.1}));
  // One header comes from the initialization and one from the command.
  EXPECT_GE(HeaderCount(), 2u);
}

TEST_F(ChlorosenseCommandsTest, CalibrationCommands) {
  Initialize();
  Send("Chlorosense --calibserial 155-0099");
  // This object reads the file afresh at each Load, so it shows what is on disk and not what the
  // controller holds in memory.
  ChlorosenseCalibrationSettings stored;
  stored.Load(tmp.File("calibration.xml"), false);
  EXPECT_EQ(stored.GetSerial(), "155-0042"); // in memory only

  // Setting one group of coefficients saves the whole calibration. The serial number changed
  // earlier reaches the file with it, although this command does not name it.
  Send("Chlorosense --calibref 1 2.5e-3 -7");
  stored.Load(tmp.File("calibration.xml"), false);
  EXPECT_EQ(stored.GetFluoroRef1(), 1);
  EXPECT_EQ(stored.GetFluoroRef2(), 0.0025);
  EXPECT_EQ(stored.GetFluoroRef3(), -7);
  EXPECT_EQ(stored.GetSerial(), "155-0099"); // saved with the set

  // The second value is the bad one, so the second coefficient is read back to show that the file
  // is unchanged. The caller and the log receive the same prefix, and the log must hold it once.
  const std::string failure = Failure("Chlorosense --calibtemp 1 warm 3");
  EXPECT_EQ(failure.rfind("ChlorosenseSetCalibTempCommand caught ", 0), 0u) << failure;
  EXPECT_EQ(logger.Matching(Logger::LT_ERROR, "ChlorosenseSetCalibTempCommand caught ").size(), 1u);
  stored.Load(tmp.File("calibration.xml"), false);
  EXPECT_EQ(stored.GetTemperature2(), 2.5e-3);
}

// A command can fail after its caller has gone on. The outcome then comes through the completion
// signal, with the transaction ID to tell which command it belongs to.
TEST_F(ChlorosenseCommandsTest, AsynchronousFailureCompletesWithSuccessFalse) {
  Initialize();
  std::mutex completedMutex;
  std::vector<std::pair<std::string, bool>> completed;
  // The slot is called on another thread, hence the mutex. The connection is declared after the
  // mutex and the vector it fills, so it is destroyed before them.
  TarvoFramework::SignalConnection connection = controller->SubscribeCommandComplete2(
      [&](const ChlorosenseCommandID &id, const std::string &, bool success) {
        std::lock_guard<std::mutex> guard(completedMutex);
        completed.emplace_back(id.GetTransactionID(), success);
      });
  ChlorosenseController::ParsingContext context(*controller, "Chlorosense --calibsig 1 x 3",
                                                ChlorosenseCommandID("shore", "tx-1"));
  // This exception is no failure: it tells the caller that the command was accepted and will be
  // answered later. The "x" is found when the command runs.
  EXPECT_THROW(controller->SendCommand(context),
               Tidings::SensorControllerExceptions::ReturnsAsynchronously);
  // The lock is taken inside the condition, so it is free between two polls and the slot can
  // enter. Holding it around the wait would block the very call that is awaited.
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> guard(completedMutex);
    return !completed.empty();
  }));
  std::lock_guard<std::mutex> guard(completedMutex);
  EXPECT_EQ(completed[0], std::make_pair(std::string("tx-1"), false));
}

// A bare name is placed in the raw file's directory; the working directory is not changed here.
// "RAW.CSV" arrives in lower case, and quotes let a name contain a blank.
TEST_F(ChlorosenseCommandsTest, OutputAndValues) {
  Initialize();
  Send("Chlorosense -o RAW.CSV");
  EXPECT_EQ(controller->GetRawFileName(), tmp.File("raw.csv"));
  Send("Chlorosense --output 'new raw.csv'");
  EXPECT_EQ(controller->GetRawFileName(), tmp.File("new raw.csv"));
  // A directory that already has the name makes the creation fail. The expected text begins with a
  // blank, which belongs to the message.
  std::filesystem::create_directory(tmp.File("taken"));
  EXPECT_EQ(Failure("Chlorosense -o taken"), " failed to create " + tmp.File("taken"));
  // No data line has arrived yet. The temperature then reads 1000, the value that a sample also
  // carries when its temperature cannot be computed.
  EXPECT_NE(Send("Chlorosense --temperature").find("1000"), std::string::npos);
}

TEST_F(ChlorosenseCommandsTest, OutputNamesOnlyPlainDataFiles) {
  // The settings file lies in the working directory, here beside the raw file.
  const Brinewright::Testing::ScopedWorkingDirectory inTemp(tmp.Path());
  // The content serves as a mark: a command that opened this file for writing before checking the
  // name would have destroyed it.
  tmp.Write("Chlorosense-config.xml", "<settings/>");
  Initialize();
  // The rows cover the program's own files, their ".md5" and "~" companions, absolute and relative
  // directories, and a name that looks like an option.
  const struct {
    std::string command;
    std::string failure;
  } cases[] = {
      {"Chlorosense --output Chlorosense-config.xml",
       "file name names one of the program's own files: Chlorosense-config.xml"},
      {"Chlorosense -o calibration.xml",
       "file name names one of the program's own files: calibration.xml"},
      {"Chlorosense -o Chlorosense-config.xml.md5",
       "file name names one of the program's own files: Chlorosense-config.xml.md5"},
      {"Chlorosense -o calibration.xml~",
       "file name names one of the program's own files: calibration.xml~"},
      {"Chlorosense -o /etc/passwd",
       "file name must be a plain name, without a directory: /etc/passwd"},
      {"Chlorosense -o ../raw.csv",
       "file name must be a plain name, without a directory: ../raw.csv"},
      {"Chlorosense -o -x", "file name must not start with \"-\": -x"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Failure(c.command), c.failure) << c.command;
  // EXPORT wraps the reason in a text of its own, so just the shared part is searched for.
  EXPECT_NE(Failure("EXPORT --output Chlorosense-config.xml")
                .find("names one of the program's own files: Chlorosense-config.xml"),
            std::string::npos);
  EXPECT_EQ(ReadFile(tmp.File("Chlorosense-config.xml")), "<settings/>");
  EXPECT_EQ(controller->GetRawFileName(), tmp.File("raw.csv"));
}

TEST_F(ChlorosenseCommandsTest, SelectAndExport) {
  Initialize();
  // Values are read in their range, and a missing one is refused by name.
  const struct {
    // A word that reads as a number is shown bare even when out of range, as -5 and nan are; other
    // words are quoted. For a whole number, 1.5 counts as no number and is quoted too.
    std::string command, failure;
  } refused[] = {
      {"SELECT --distance -5", "SELECT --distance must be a number from 0 to 1e+07, not -5"},
      {"SELECT -d nan", "SELECT -d must be a number from 0 to 1e+07, not nan"},
      {"SELECT --samples many",
       "SELECT --samples must be a number from 0 to 2147483647, not 'many'"},
      {"SELECT -t -1", "SELECT -t must be a number from 0 to 2147483647, not -1"},
      {"EXPORT --count",
       "EXPORT --count takes a whole number of samples to export (a negative one sets no limit), "
       "not nothing"},
      {"EXPORT --count 1.5",
       "EXPORT --count takes a whole number of samples to export (a negative one sets no limit), "
       "not '1.5'"},
      {"EXPORT --output", "EXPORT --output needs a file name"},
  };
  for (const auto &c : refused) {
    // Both program names have six letters, so the first six characters tell which class must have
    // caught the failure. The reason itself stands between single quotes inside that text.
    const std::string failure = Failure(c.command);
    EXPECT_NE(failure.find(c.command.substr(0, 6) == "SELECT" ? "SelectCommand caught "
                                                              : "ExportCommand caught "),
              std::string::npos)
        << failure;
    EXPECT_NE(failure.find("'" + c.failure + "'"), std::string::npos) << failure;
  }
  std::filesystem::create_directory(tmp.File("taken"));
  // A file that cannot be created is reported without the "caught" prefix that bad values get, and
  // it is logged as an error.
  EXPECT_EQ(Failure("EXPORT -o taken"), "Failed to create " + tmp.File("taken"));
  EXPECT_TRUE(logger.Contains(Logger::LT_ERROR, "Failed to create " + tmp.File("taken")));

  // A negative budget is taken: it exports without limit.
  EXPECT_EQ(Failure("EXPORT --count -1"), "(nothing thrown)");

  // Every second sample, three of them.
  Send("SELECT -s 2");
  // The new count replaces the unlimited one set before.
  Send("EXPORT --count 3");
  Send("Chlorosense --start");
  // Eight samples at every second one would make four exports, one more than the count allows. The
  // wait thus gives a fourth row the chance to appear.
  ASSERT_TRUE(WaitUntil([&] { return Samples().size() >= 8; }));
  Send("Chlorosense --stop");
  EXPECT_EQ(controller->GetExportCounter(), 3);
  const std::string exported = ReadFile(tmp.File("export.csv"));
  // Three line ends for three samples: the export file has no header line. In a row the signal
  // comes first, then the reference and the raw temperature.
  EXPECT_EQ(std::count(exported.begin(), exported.end(), '\n'), 3) << exported;
  EXPECT_NE(exported.find(",567,2345,1234,"), std::string::npos) << exported;
}

class ChlorosenseLoopTestTest : public ChlorosenseCommandsTest {
protected:
  // The power verbs are shell lines that append a word to a file, which thus records the order of
  // switching. The quotes keep the path one word for the shell. All this is set before Initialize,
  // which already switches the power.
  ChlorosenseLoopTestTest() {
    ChlorosenseControllerSettingsAccess::SetPelmTarget(settings, true);
    settings.SetPowerOnVerb("echo on >> '" + tmp.File("power") + "'");
    settings.SetPowerOffVerb("echo off >> '" + tmp.File("power") + "'");
  }
};

TEST_F(ChlorosenseLoopTestTest, RunsWholeCycles) {
  // The start-up writes "off" and "on". The first cycle adds "off", the second "on" and "off",
  // which makes the five words expected below.
  Initialize();
  const std::size_t before = simulator.Received().size();
  // The count 2.9 is cut to two whole cycles, while the log keeps the number as given.
  const std::string result = Send("Chlorosense --loop 2.9 0");
  // The last cycle's "A" is written as the command ends: the instrument may not have read it.
  const auto sentSoFar = [&] { return simulator.Received().substr(before); };
  // The result of the wait is not tested, as the count of "A" below fails by itself and shows the
  // text.
  WaitUntil([&] {
    const std::string sent = sentSoFar();
    return std::count(sent.begin(), sent.end(), 'A') >= 2;
  });
  const std::string sent = sentSoFar();
  // Believed on after the start-up: the first cycle switches nothing on.
  EXPECT_EQ(ReadFile(tmp.File("power")), "off\non\noff\non\noff\n");
  EXPECT_EQ(std::count(sent.begin(), sent.end(), 'd'), 2) << sent;
  EXPECT_EQ(std::count(sent.begin(), sent.end(), 'A'), 2) << sent;
  // Two data requests per cycle, each answered by the streaming instrument.
  std::size_t oks = 0;
  for (std::size_t at = result.find("ok"); at != std::string::npos; at = result.find("ok", at + 2))
    ++oks;
  EXPECT_EQ(oks, 4u) << result;
  EXPECT_TRUE(logger.Contains(Logger::LT_INFO, "loop = 2.9 delay = 0"));
}

// With internal memory a cycle must not set the instrument's date or time. The last check wants
// "E" to have gone out, so that a loop which sent nothing cannot pass.
TEST_F(ChlorosenseLoopTestTest, InternalMemorySkipsTheClock) {
  ChlorosenseControllerSettingsAccess::SetInternalMemory(settings, true);
  Initialize();
  const std::size_t before = simulator.Received().size();
  Send("Chlorosense --loop 1 0");
  const std::string sent = simulator.Received().substr(before);
  EXPECT_EQ(sent.find('d'), std::string::npos) << sent;
  EXPECT_EQ(sent.find('t'), std::string::npos) << sent;
  EXPECT_NE(sent.find("E\r"), std::string::npos) << sent;
}

TEST_F(ChlorosenseLoopTestTest, ShutdownCutsThePauseShortAndEndsTheLoop) {
  Initialize();
  const std::size_t before = simulator.Received().size();
  // The command blocks until the loop ends, so it needs a thread of its own. An exception that
  // left the thread function would end the whole program, hence the catch.
  std::thread caller([this] {
    try {
      Send("Chlorosense --loop 2 100000");
    } catch (const std::exception &) {
      // Shutdown may release the caller with NotReady; only the return counts here.
    }
  });
  // The cycle's last request goes out just before its pause.
  EXPECT_TRUE(WaitUntil([&] { return simulator.Received().find('A', before) != std::string::npos; },
                        std::chrono::seconds(30)));
  // Shutdown must come before the join, which would otherwise wait for the whole pause.
  controller->Shutdown();
  caller.join();
  const std::string sent = simulator.Received().substr(before);
  // A single request shows that the second cycle was not begun after the pause was cut.
  EXPECT_EQ(std::count(sent.begin(), sent.end(), 'A'), 1) << sent;
}

TEST_F(ChlorosenseLoopTestTest, BadArgumentsFail) {
  Initialize();
  // The parser lets these three through and the command refuses them when it runs: no delay, a
  // count that is no number, a negative delay. Nothing is sent, so the values are checked before
  // the first cycle.
  const std::size_t before = simulator.Received().size();
  for (const char *command :
       {"Chlorosense --loop 3", "Chlorosense --loop two 0", "Chlorosense --loop 2 -1"})
    EXPECT_EQ(Failure(command).rfind("ChlorosenseLoopTest caught ", 0), 0u) << command;
  EXPECT_EQ(simulator.Received().size(), before);
}

} // namespace
