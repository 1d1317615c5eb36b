// The program object on a scripted sensor, without the event manager: completions and
// published samples are recorded by a subclass. The sensor is a pseudo-terminal, and once an
// in-memory line.
#include "OpticsLib/EcoSensorProg.h"

#include "OpticsTesting.h"

#include "TarvoFramework/serial/SerialPortSettings.h"
#include "TarvoTesting/FramerFeeds.h"
#include "TarvoTesting/MemorySerialPort.h"
#include "TarvoTesting/NamedBroker.h"
#include "TarvoTesting/PtyInstrument.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/Scoped.h"
#include "TarvoTesting/SmallFileSystem.h"
#include "TarvoTesting/TempDir.h"
#include "TarvoTesting/Wait.h"
#include "Tidings/events/EventPropertyValue.h"
#include "Tidings/events/GPSSampleEvent.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

using namespace Brinewright;
using namespace Brinewright::EcoSensorLib;
using Brinewright::TarvoFramework::ISerialPort;
using Brinewright::TarvoFramework::SerialPortSettings;
using Brinewright::Testing::NamedBroker;
using Brinewright::Testing::PtyInstrument;
using Brinewright::Testing::ReadFile;
using Brinewright::Testing::RecordingLogger;
using Brinewright::Testing::TempDir;
using Brinewright::Testing::WaitUntil;
using Worker = EcoCommandWorker;

namespace {

const std::string &Menu = OpticsTesting::SensorMenu;
// The position stamp that ends a text while no GPS fix has arrived.
const std::string NoFix = ", -1000, -1000";

// Catches the two things the program sends out, command completions and sample events, in place of
// passing them on. Both lists share one mutex, because the worker's thread, the line source and
// the test can all reach them.
class RecordingProg : public EcoSensorProg {
public:
  using EcoSensorProg::EcoSensorProg;
  ~RecordingProg() override {
    // The worker reports into this object: it ends before this part goes.
    GetWorker().Shutdown();
    GetWorker().Join();
  }

  void SendCommand_Asynch(const std::string &, const std::string &, const std::string &text,
                          const std::string &acknowledgement) override {
    std::lock_guard<std::mutex> guard(mutex);
    // A completion without text is stored as the bare acknowledgement, so tests tell "ACK" from
    // "ACK,\t" followed by a text.
    completions.push_back(text.empty() ? acknowledgement : acknowledgement + ",\t" + text);
  }
  void ForwardEvent(SensorSampleEvent &event) override {
    std::lock_guard<std::mutex> guard(mutex);
    // Keeps the property names and not the event, which is only passed by reference and belongs to
    // the caller.
    published.push_back(event.GetPropertyNames());
  }

  std::vector<std::string> Completions() {
    std::lock_guard<std::mutex> guard(mutex);
    return completions;
  }
  std::size_t PublishedCount() {
    std::lock_guard<std::mutex> guard(mutex);
    return published.size();
  }
  // Needs at least one published sample, since back() on an empty list is undefined. The prefix
  // test leaves out properties that are not columns, such as the column count.
  std::vector<std::string> LastPublishedColumns() {
    std::lock_guard<std::mutex> guard(mutex);
    std::vector<std::string> columns;
    for (const std::string &name : *published.back())
      if (name.rfind("col", 0) == 0)
        columns.push_back(name);
    return columns;
  }

private:
  std::mutex mutex;
  std::vector<std::string> completions;
  std::vector<boost::shared_ptr<std::vector<std::string>>> published;
};

// Runs the whole program on a scripted sensor, with its files in a temporary directory. A test may
// change the settings or the sensor's answers, then calls Start(), then sends commands with Send()
// or Complete(). Settings that are read during start-up, such as the samples file's name, have to
// be changed before Start().
class EcoSensorProgTest : public ::testing::Test {
protected:
  // One broker serves all tests of the suite: it is made before the first and released after the
  // last.
  static void SetUpTestSuite() { broker = std::make_unique<NamedBroker>(); }
  static void TearDownTestSuite() { broker.reset(); }

  EcoSensorProgTest() {
    // Both the stop and the menu command bring the full menu, so either one can complete a command
    // with its last line.
    sensor.Answer("!!!!!", Menu);
    sensor.Answer("$mnu\r", Menu);
    settings.SetSensorCmdToken("ECO");
    settings.SetSampleStart("99/");
    settings.SetOutFileName(temp.File("samples.txt"));
    settings.SetRecordFileName(temp.File("record.txt"));
    settings.SetScriptFileName(temp.File("default.run")); // callers' scripts go beside it
    // The types fit samples such as "99/12/17 12:00:00 695 1.5": date and time are strings, 695 is
    // a 16-bit number and 1.5 a double. A word in the third place therefore fails to convert.
    settings.SetSampleEventTotalColumns(4);
    settings.SetSampleEventColumnType(1, "TypeString");
    settings.SetSampleEventColumnType(2, "TypeString");
    settings.SetSampleEventColumnType(3, "TypeUInt16");
    settings.SetSampleEventColumnType(4, "TypeDouble");
    settings.SetRXDelaySeconds(5);
    settings.SetTXRetries(2);
  }

  void Start() {
    SerialPortSettings portSettings;
    portSettings.SetPortName(sensor.DevicePath().c_str());
    port = portSettings.CreatePort(logger);
    program = std::make_unique<RecordingProg>(broker->Get(), settings, *port, logger);
    program->ConnectSensor();
    // The start entry's power cycle ends in the menu.
    ASSERT_TRUE(WaitUntil([&] { return program->GetDeviceState() == Worker::STOP; }))
        << logger.Dump();
    // Waits for start-up entries to leave the queue, so that a test's first command is not behind
    // them.
    ASSERT_TRUE(WaitUntil([&] { return program->GetWorker().CommandQueue().IsEmpty(); }));
  }

  // "async", "returned:<text>", "BadParameter:<parameter name>" or "NotReady:<message>".
  std::string Send(const CORBA::Any &command) {
    // The Any_var owns whatever SendCommand puts into it and frees it on each way out, including
    // the exceptions.
    CORBA::Any_var result;
    try {
      // An accepted command is announced by an exception, WillCompleteAsynchronously; a normal
      // return means that the answer is already in result.
      program->SendCommand(command, "req", "tx", result.out());
    } catch (Tarvo::WillCompleteAsynchronously &) {
      return "async";
    } catch (Tarvo::BadParameter &e) {
      return std::string("BadParameter:") + e.parameterName.in();
    } catch (Tarvo::NotReady &e) {
      return std::string("NotReady:") + e.message.in();
    }
    return "returned:" + Tidings::EventPropertyValue(result.in(), broker->Get()).GetString();
  }
  std::string Send(const std::string &text) {
    CORBA::Any command;
    // Inserting a const char * copies the text into the Any as a string, the type that SendCommand
    // accepts.
    command <<= text.c_str();
    return Send(command);
  }
  // Sends an accepted command and returns its completion.
  std::string Complete(const std::string &text) {
    // The count is taken before sending, because the completion can arrive before Send() returns.
    // The new completion is then the one at index "before"; after a timeout the text is empty.
    // This holds only while no earlier command is still waiting for its completion.
    const std::size_t before = program->Completions().size();
    EXPECT_EQ(Send(text), "async") << text;
    EXPECT_TRUE(WaitUntil([&] { return program->Completions().size() > before; })) << text;
    const auto completions = program->Completions();
    return completions.size() > before ? completions[before] : "";
  }

  static std::unique_ptr<NamedBroker> broker;
  TempDir temp;
  PtyInstrument sensor;
  RecordingLogger logger;
  EcoSensorSettings settings;
  boost::shared_ptr<ISerialPort> port;
  // Declared last so that it is destroyed first, while the port, settings, logger and sensor still
  // exist.
  std::unique_ptr<RecordingProg> program;
};

std::unique_ptr<NamedBroker> EcoSensorProgTest::broker;

bool StartsWith(const std::string &text, const std::string &prefix) {
  // Searching backwards from position 0 can match at the start only, so this is a prefix test, and
  // a text shorter than the prefix fails.
  return text.rfind(prefix, 0) == 0;
}

} // namespace

TEST_F(EcoSensorProgTest, SendCommandAcceptsOrRefusesEachLine) {
  Start();
  CORBA::Any number;
  number <<= CORBA::Long(5);
  EXPECT_EQ(Send(number), "returned:SendCommand invoked with unsupported non-string command type");
  // Three kinds of answer: an empty line or an unknown first word comes back as a returned text, a
  // known word with a wrong option or value raises BadParameter, and an accepted line gives
  // "async". The values 256 and 65536 lie one past the upper limits of 255 and 65535.
  const struct {
    const char *command;
    const char *expected; // the start of the answer
  } cases[] = {
      {"", "returned:Empty command, "},
      {"FOO --stop", "returned:FOO --stop is invalid, "},
      {"SELECT -t -5", "BadParameter:SELECT -t -5 has an invalid command option, "},
      {"SELECT", "BadParameter:SELECT has an invalid command option, "},
      {"SELECT -t 60 more", "BadParameter:SELECT -t 60 more has an invalid command option, "},
      {"ECO --setavg 256", "BadParameter:ECO --setavg 256 average value should be >=1 and <=255, "},
      {"ECO --setavg", "BadParameter:ECO --setavg is missing a command value, "},
      {"ECO --setpkt 65536", "BadParameter:ECO --setpkt 65536 packet value should be >=0 and <= "
                             "65535, "},
      {"ECO --bogus", "BadParameter:ECO --bogus is invalid, "},
      {"EXPORT --output", "BadParameter:EXPORT --output is missing a command value, "},
      {"EXPORT --column  ", "BadParameter:EXPORT --column is missing a command value, "},
      {"ECO --endscript", "BadParameter:ECO --endscript has an invalid command option, "},
      {"ECO --start x", "BadParameter:ECO --start x has an invalid command option, "},
      {"SELECT -r 5", "BadParameter:SELECT -r 5 has an invalid command option, "},
      {"SELECT -t 60", "async"},
      {"eco --STOPPED", "async"}, // a longer word is taken as its option
  };
  for (const auto &c : cases) {
    const std::string answer = Send(c.command);
    EXPECT_TRUE(StartsWith(answer, c.expected)) << c.command << " -> " << answer;
  }
  // Refusals carry the position stamp too, here the one for no fix.
  EXPECT_NE(Send("").find(NoFix), std::string::npos);
}

TEST_F(EcoSensorProgTest, ResultTextsTravelOnlyWhenVerbose) {
  Start();
  EXPECT_EQ(Complete("ECO --stop"), "ACK");
  // The new level already applies to the reply of the command that sets it, so this completion has
  // a text.
  const std::string verbose = Complete("EXPORT -v 2");
  EXPECT_TRUE(StartsWith(verbose, "ACK,\tEXPORT -v 2, ")) << verbose;
  EXPECT_EQ(settings.GetVerboseLevel(), 2);
  const std::string stop = Complete("ECO --stop");
  EXPECT_TRUE(StartsWith(stop, "ACK,\tECO --stop already at STOP, ")) << stop;
  EXPECT_EQ(stop.substr(stop.size() - NoFix.size()), NoFix);
  // A level that is not a number counts as 0, so this reply is bare again.
  EXPECT_EQ(Complete("EXPORT -v x"), "ACK");
  EXPECT_EQ(settings.GetVerboseLevel(), 0);
}

TEST_F(EcoSensorProgTest, TheMenuLinesCompleteAStop) {
  sensor.Answer("$run\r", "99/12/17\t12:00:00\t695\t1.5\r\n");
  Start();
  // Without a verbose level the completions below would be a plain "ACK" and show nothing of the
  // sensor's lines.
  settings.SetVerboseLevel(1);
  const std::string start = Complete("ECO --start");
  EXPECT_TRUE(StartsWith(start, "ACK,\tECO --start\t99/12/17\t12:00:00\t695\t1.5, ")) << start;
  EXPECT_EQ(program->GetDeviceState(), Worker::RUN);

  const std::string stop = Complete("ECO --stop");
  // The four menu lines are joined with tabs into one text, with a single position stamp at its
  // end.
  EXPECT_TRUE(StartsWith(stop, "ACK,\tECO --stop\tSer ECO-123\tVer 4.2\tAve 1\tPkt 0, ")) << stop;
  EXPECT_EQ(stop.substr(stop.size() - NoFix.size()), NoFix);
  EXPECT_EQ(program->GetDeviceState(), Worker::STOP);
  const std::string samples = ReadFile(temp.File("samples.txt"));
  // In the samples file each line has its own stamp, unlike in the joined completion text.
  EXPECT_NE(samples.find("Ver 4.2, "), std::string::npos);
  EXPECT_NE(samples.find("99/12/17\t12:00:00\t695\t1.5, "), std::string::npos);
}

// A sensor that pauses after each line of its menu, or whose menu comes through a USB adapter
// 15 bytes at a time, the line quiet between the pieces for longer than the listener's gap: the
// menu's last line ends the answer, and the stop gets the whole menu.
TEST_F(EcoSensorProgTest, AMenuInPiecesIsOneAnswer) {
  sensor.Answer("$run\r", "99/12/17\t12:00:00\t695\t1.5\r\n");
  Start();
  settings.SetVerboseLevel(1);
  for (const Testing::FramerFeed &feed :
       {Testing::RecordPerTransferFeed({Menu}, "\n"), Testing::AdapterTransferFeed({Menu})}) {
    SCOPED_TRACE(feed.name);
    // The sensor has to be running before each round, because a stop at STOP is answered without
    // asking the sensor.
    Complete("ECO --start");
    std::vector<std::string> pieces; // each followed by the quiet
    // An empty read in a feed stands for a pause. Those are dropped here, since Answer() gets the
    // pause as its own argument and makes it after each piece.
    for (const std::string &read : feed.reads)
      if (!read.empty())
        pieces.push_back(read);
    sensor.Answer("!!!!!", pieces, std::chrono::milliseconds(250));
    const std::string stop = Complete("ECO --stop");
    EXPECT_TRUE(StartsWith(stop, "ACK,\tECO --stop\tSer ECO-123\tVer 4.2\tAve 1\tPkt 0, ")) << stop;
    EXPECT_EQ(program->GetDeviceState(), Worker::STOP);
  }
}

// A sensor that floods reply lines without a "Ser" to start a block: the block keeps its
// newest 64 lines, what it dropped is told once and then with its count.
TEST_F(EcoSensorProgTest, TheReplyBlockKeepsItsBound) {
  sensor.Answer("$run\r", "99/12/17\t12:00:00\t695\t1.5\r\n");
  Start();
  settings.SetVerboseLevel(1);
  // Puts the sensor in the RUN state, so that the stop below is really sent and sets off the
  // flood.
  Complete("ECO --start");
  std::string flood;
  const int sent = 3000;
  for (int i = 0; i < sent; ++i)
    flood += "Ver " + std::to_string(i) + "\r\n";
  sensor.Answer("!!!!!", flood + "Pkt 0\r\n");
  const std::string stop = Complete("ECO --stop");
  // The flood has 3000 "Ver" lines, numbered 0 to 2999, and one "Pkt 0". The newest 64 are that
  // "Pkt 0" and 63 "Ver" lines, so the first one kept is 2999 - 62 = 2937.
  EXPECT_TRUE(StartsWith(stop, "ACK,\tECO --stop\tVer 2937\tVer 2938\t")) << stop.substr(0, 60);
  EXPECT_NE(stop.find("\tVer 2999\tPkt 0, "), std::string::npos);
  EXPECT_EQ(logger.Count("The sensor's reply block is full (64 lines): dropping its oldest lines"),
            1u);
  // The menu of the start-up, still in the block, went first.
  EXPECT_EQ(logger.Count("The sensor's reply block dropped 2941 lines"), 1u);
  // Counts the message by its beginning, so a second one with a different number would show up as
  // well.
  EXPECT_EQ(logger.Count("The sensor's reply block dropped "), 1u);
}

// The same dialogue on an in-memory line, which answers each command once its text is whole:
// the program needs no more of its port than the line gives.
TEST_F(EcoSensorProgTest, TheDialogueRunsOverAnInMemoryLine) {
  const auto line = boost::make_shared<Brinewright::Testing::MemorySerialPort>("eco-in-memory");
  port = line; // outlives the program
  std::string pending;
  line->Respond([&pending](const std::string &written) -> std::string {
    // A command may arrive in several writes, so the text is collected until its end matches a
    // known command.
    pending += written;
    const std::pair<const char *, std::string> answers[] = {
        {"!!!!!", Menu}, {"$mnu\r", Menu}, {"$run\r", "99/12/17\t12:00:00\t695\t1.5\r\n"}};
    // The length is compared first; without that the subtraction would wrap around for a text
    // shorter than the command.
    for (const auto &answer : answers)
      if (pending.size() >= std::strlen(answer.first) &&
          pending.compare(pending.size() - std::strlen(answer.first), std::string::npos,
                          answer.first) == 0) {
        // The next command starts from an empty text, so an old one cannot be matched again.
        pending.clear();
        return answer.second;
      }
    // Nothing is sent for an incomplete or unknown command.
    return "";
  });
  // Built by hand in place of Start(), which would open the pseudo-terminal.
  program = std::make_unique<RecordingProg>(broker->Get(), settings, *line, logger);
  program->ConnectSensor();
  ASSERT_TRUE(WaitUntil([&] { return program->GetDeviceState() == Worker::STOP; }))
      << logger.Dump();
  settings.SetVerboseLevel(1);
  const std::string start = Complete("ECO --start");
  EXPECT_TRUE(StartsWith(start, "ACK,\tECO --start\t99/12/17\t12:00:00\t695\t1.5, ")) << start;
  const std::string stop = Complete("ECO --stop");
  EXPECT_TRUE(StartsWith(stop, "ACK,\tECO --stop\tSer ECO-123\tVer 4.2\tAve 1\tPkt 0, ")) << stop;
  EXPECT_NE(line->Written().find("$run\r"), std::string::npos);
  EXPECT_NE(ReadFile(temp.File("samples.txt")).find("99/12/17\t12:00:00\t695\t1.5, "),
            std::string::npos);
}

// A streaming sensor sends a sample line before it answers the stop: that
// line is no answer, and the stop gets exactly one completion, from the menu.
TEST_F(EcoSensorProgTest, ASampleLineWhileStoppingIsNoAnswer) {
  sensor.Answer("$run\r", "99/12/17\t12:00:00\t695\t1.5\r\n");
  Start();
  settings.SetVerboseLevel(1);
  Complete("ECO --start");
  // The sample and the menu come in one answer, the sample first, as from a sensor caught in the
  // middle of streaming.
  sensor.Answer("!!!!!", "99/12/17\t12:00:01\t696\t1.6\r\n" + Menu);
  const std::size_t before = program->Completions().size();
  const std::string stop = Complete("ECO --stop");
  EXPECT_TRUE(StartsWith(stop, "ACK,\tECO --stop\tSer ECO-123")) << stop;
  // If the sample line had completed the stop as well, there would be two new completions.
  EXPECT_EQ(program->Completions().size(), before + 1);
  EXPECT_EQ(program->GetDeviceState(), Worker::STOP);
}

// Without a samples file the reply lines cannot be written: one completion
// that says so, with the whole reply, not one per line.
TEST_F(EcoSensorProgTest, AReplyThatCannotBeWrittenGetsOneCompletion) {
  settings.SetOutFileName("");
  // An existing record file can name the samples file in place of the setting, so a name that does
  // not exist is used to leave the program without one.
  settings.SetRecordFileName(temp.File("no-record.txt"));
  Start();
  settings.SetVerboseLevel(1);
  const std::size_t before = program->Completions().size();
  const std::string reply = Complete("ECO --getconfig");
  // The sensor did answer; the NACK is for the lines that could not be written, and the reply
  // travels with it.
  EXPECT_TRUE(StartsWith(reply, "NACK,\tECO --getconfig")) << reply;
  EXPECT_NE(reply.find("Pkt 0"), std::string::npos) << reply;
  EXPECT_EQ(program->Completions().size(), before + 1);
}

TEST_F(EcoSensorProgTest, ScriptsSkipCommentsAndRunTheirLastLine) {
  Start();
  // Four lines hold two commands. The text after a semicolon, the empty line and the comment line
  // give no report of their own, and the last command has neither a line break after it nor a
  // clean start before it.
  const std::string script = temp.Write("eco.run", "ECO --stop ; stop first\n\n"
                                                   "; a comment line\n"
                                                   "   EXPORT --count 5");
  const std::string report = Complete("ECO --run eco.run");
  // One "ACK" line for each command that ran. The script's report travels although the verbose
  // level was not raised.
  EXPECT_EQ(report, "ACK,\tACK\nACK\n");
  EXPECT_EQ(program->GetExport().GetCount(), 5);
  EXPECT_EQ(program->GetScriptFileName(), script);
  // Without a file name the last one runs again.
  EXPECT_EQ(Complete("ECO -r"), "ACK,\tACK\nACK\n");
}

TEST_F(EcoSensorProgTest, AFailingScriptLineFailsTheRest) {
  Start();
  // The second line is refused when it runs, not when the script is read, so the first has already
  // taken effect by then.
  const std::string script =
      temp.Write("eco.run", "EXPORT --count 2\nEXPORT --column 7\nEXPORT --count 9\n");
  const std::string report = Complete("ECO --run eco.run");
  EXPECT_TRUE(StartsWith(report, "NACK,\tACK\nNACK, EXPORT --column 7 has an invalid command "
                                 "option, "))
      << report;
  EXPECT_NE(report.find("NACK, 9, "), std::string::npos) << report;
  // Still the 2 from the first line: the third was reported as failed and not run.
  EXPECT_EQ(program->GetExport().GetCount(), 2);
  // One completion for the whole script.
  EXPECT_FALSE(
      WaitUntil([&] { return program->Completions().size() > 1; }, std::chrono::milliseconds(300)));
}

TEST_F(EcoSensorProgTest, ScriptsAreReadFromTheScriptDirectoryOnly) {
  Start();
  // An absolute path, a path that leaves the directory and a name that looks like an option are
  // refused alike.
  for (const char *name : {"/etc/passwd", "../default.run", "-r"}) {
    const std::string answer = Send(std::string("ECO --run ") + name);
    EXPECT_TRUE(StartsWith(answer, std::string("BadParameter:NACK, ECO --run ") + name +
                                       " has an invalid command option"))
        << answer;
    // A line of the password file in the answer would show up as "root:".
    EXPECT_EQ(answer.find("root:"), std::string::npos) << answer;
  }
  // A file of the directory that is no script: its line is named, never quoted.
  temp.Write("passwd", "EXPORT --count 2\nroot:x:0:0:root:/root:/bin/bash\n");
  const std::string answer = Send("ECO --run passwd");
  EXPECT_NE(answer.find("script " + temp.File("passwd") + " line 2 could not be parsed"),
            std::string::npos)
      << answer;
  EXPECT_EQ(answer.find("root:"), std::string::npos) << answer;
  // The log must not quote the line either, only the answer's script name and line number identify
  // it.
  EXPECT_EQ(logger.Count("root:"), 0u) << logger.Dump();
}

TEST_F(EcoSensorProgTest, DataFilesArePlainNamesAndNeverTheProgramsOwn) {
  Start();
  // The settings file lies in the working directory, here beside the samples file.
  const Brinewright::Testing::ScopedWorkingDirectory inTemp(temp.Path());
  // Each answer has to begin with the refused command and name the reason. The checksum file
  // beside the settings file counts as one of the program's own files too.
  const struct {
    std::string command;
    std::string refusal;
  } cases[] = {
      {"EXPORT -o /etc/passwd", "file name must be a plain name, without a directory: /etc/passwd"},
      {"EXPORT -o record.txt", "names one of the program's own files: record.txt"},
      {"ECO --output " + std::string(ecoSettingsFileName),
       std::string("names one of the program's own files: ") + ecoSettingsFileName},
      {"ECO --output ../x.txt", "file name must be a plain name, without a directory: ../x.txt"},
      {"ECO --output " + std::string(ecoSettingsFileName) + ".md5",
       std::string("names one of the program's own files: ") + ecoSettingsFileName + ".md5"},
  };
  for (const auto &c : cases) {
    const std::string answer = Send(c.command);
    EXPECT_TRUE(StartsWith(answer, "BadParameter:" + c.command)) << answer;
    EXPECT_NE(answer.find(c.refusal), std::string::npos) << answer;
  }
  ASSERT_EQ(Complete("ECO --output other.txt"), "ACK");
  // The accepted plain name has become a full path in the temporary directory.
  EXPECT_EQ(program->GetSamplesFileName(), temp.File("other.txt"));
}

TEST_F(EcoSensorProgTest, ScriptRefusalsComeBackAtOnce) {
  Start();
  // The second line starts the script that is being read, which would never end if it were
  // followed.
  temp.Write("self.run", "EXPORT --stop\nECO --run self.run\n");
  std::string answer = Send("ECO --run self.run");
  EXPECT_TRUE(StartsWith(answer, "BadParameter:ECO --run self.run")) << answer;
  EXPECT_NE(answer.find("runs a script that is already running"), std::string::npos) << answer;

  answer = Send("ECO --run absent.run");
  EXPECT_NE(answer.find("\nFailed to open " + temp.File("absent.run")), std::string::npos)
      << answer;
  // A line of a command of several lines that is refused ends the parse.
  answer = Send("ECO --stop\nECO --setavg 0");
  EXPECT_NE(answer.find("NACK,\tECO --setavg 0 average value should be"), std::string::npos)
      << answer;
  // Refusals are told by Send() alone. The "ECO --stop" in front of the refused line leaves no
  // completion either, so nothing of such a command is run.
  EXPECT_TRUE(program->Completions().empty());
}

TEST_F(EcoSensorProgTest, ConcurrentSendersEachGetTheirCompletion) {
  Start();
  const int senders = 4, commands = 5;
  std::vector<std::thread> threads;
  std::atomic<int> refused{0};
  for (int sender = 0; sender < senders; ++sender)
    threads.emplace_back([&] {
      // Even rounds send a command of two lines and odd rounds one of a single line, so both kinds
      // overlap between threads.
      for (int i = 0; i < commands; ++i)
        if (Send(i % 2 ? "EXPORT --count 3" : "EXPORT --count 1\nEXPORT --stop") != "async")
          ++refused;
    });
  for (std::thread &thread : threads)
    thread.join();
  EXPECT_EQ(refused, 0);
  // 4 senders with 5 commands each make 20 completions; a command of two lines counts once.
  ASSERT_TRUE(WaitUntil([&] { return program->Completions().size() >= senders * commands; }));
  for (const std::string &completion : program->Completions())
    EXPECT_TRUE(StartsWith(completion, "ACK")) << completion;
  // Waits a little for a completion too many, which would mean that the lines of one command were
  // completed separately.
  EXPECT_FALSE(WaitUntil([&] { return program->Completions().size() > senders * commands; },
                         std::chrono::milliseconds(300)));
}

TEST_F(EcoSensorProgTest, SamplesAreExportedBySelection) {
  Start();
  // A file name with "-r" in it is no script to run.
  ASSERT_EQ(Complete("EXPORT -o eco-run.txt"), "ACK");
  ASSERT_EQ(Complete("EXPORT -o export.txt"), "ACK");
  // Hands samples straight to the program on the test's own thread, so the counts can be checked
  // without waiting. The number fills one digit of the time, so a call may feed at most ten lines.
  const auto feed = [&](int lines) {
    for (int i = 0; i < lines; ++i)
      program->ProcessSample("99/12/17 12:00:0" + std::to_string(i) + " 695 1.5");
  };
  // Nothing is exported before a count allows it.
  ASSERT_EQ(Complete("SELECT -s 3"), "ACK");
  feed(3);
  EXPECT_EQ(program->PublishedCount(), 0u);

  ASSERT_EQ(Complete("EXPORT --count 10"), "ACK");
  feed(9);
  // Every third sample is selected, so nine samples publish three.
  EXPECT_EQ(program->PublishedCount(), 3u);
  EXPECT_EQ(program->LastPublishedColumns(),
            (std::vector<std::string>{"col1", "col2", "col3", "col4"}));

  ASSERT_EQ(Complete("SELECT -t 60"), "ACK");
  feed(2);
  EXPECT_EQ(program->PublishedCount(), 4u); // the first after the selection only

  ASSERT_EQ(Complete("EXPORT -c 3 1"), "ACK");
  ASSERT_EQ(Complete("SELECT -s 1"), "ACK");
  program->ProcessSample("99/12/17 12:00:09 700 2.5");
  // The published event names its columns as "col1", "col3", whereas the export file keeps the
  // order that was asked for.
  EXPECT_EQ(program->LastPublishedColumns(), (std::vector<std::string>{"col1", "col3"}));
  const std::string exported = ReadFile(temp.File("export.txt"));
  // Column 3 comes before column 1, as in "-c 3 1", and the leading line break shows that the line
  // starts there.
  EXPECT_NE(exported.find("\n700\t99/12/17, "), std::string::npos) << exported;
  // Two columns fill slots 0 and 1, and the slot after them is marked with -1.
  EXPECT_EQ(program->GetExport().GetExportColumn(2), -1);

  // A token that does not convert is logged and not published.
  program->ProcessSample("99/12/17 12:00:10 x 2.5");
  // 3 from the steps, 1 from the time and 1 from the reordered columns make 5; the bad sample adds
  // none.
  EXPECT_EQ(program->PublishedCount(), 5u);
  EXPECT_TRUE(logger.Contains(TarvoFramework::Logger::LT_ERROR, "is invalid data sample"));

  ASSERT_EQ(Complete("EXPORT --stop"), "ACK");
  program->ProcessSample("99/12/17 12:00:11 700 2.5");
  // The stop ends publishing too, so the count stays at 5 although the sample is a good one.
  EXPECT_EQ(program->PublishedCount(), 5u);
}

TEST_F(EcoSensorProgTest, DistanceTravelledTriggersAnExport) {
  Start();
  ASSERT_EQ(Complete("EXPORT -o export.txt"), "ACK");
  ASSERT_EQ(Complete("EXPORT --count 10"), "ACK");
  ASSERT_EQ(Complete("SELECT -d 100"), "ACK");
  const std::string sample = "99/12/17 12:00:00 695 1.5";
  // The first fix only sets the reference.
  program->ProcessGPS(1000, 48.0, -123.0);
  program->ProcessSample(sample);
  EXPECT_EQ(program->PublishedCount(), 0u);
  // A degree of latitude is about 111 km, so 0.00045 degrees is about 50 m, less than the 100 m
  // selected.
  program->ProcessGPS(1001, 48.00045, -123.0); // 50 m
  program->ProcessSample(sample);
  EXPECT_EQ(program->PublishedCount(), 0u);
  // A fix that is too near leaves the reference where it was, so short moves add up towards the
  // distance.
  EXPECT_EQ(program->GetReferenceFix().GetUTC(), 1000);
  program->ProcessGPS(1002, 48.00135, -123.0); // 150 m
  // 150 m from the first fix is enough, and the fix that got there becomes the new reference.
  EXPECT_EQ(program->GetReferenceFix().GetUTC(), 1002);
  program->ProcessSample(sample);
  program->ProcessSample(sample);
}

TEST_F(EcoSensorProgTest, AnExportThatCannotBeWrittenIsReported) {
  Start();
  ASSERT_EQ(Complete("EXPORT -o export.txt"), "ACK");
  ASSERT_EQ(Complete("EXPORT --count 10"), "ACK");
  ASSERT_EQ(Complete("SELECT -s 1"), "ACK");
  // A directory in the file's place: nothing can be appended to it.
  std::filesystem::remove(temp.File("export.txt"));
  std::filesystem::create_directory(temp.File("export.txt"));
  const std::size_t before = program->Completions().size();
  program->ProcessSample("99/12/17 12:00:00 695 1.5");
  // The report is in place when ProcessSample() returns, so no wait is needed.
  ASSERT_EQ(program->Completions().size(), before + 1);
  const std::string report = program->Completions().back();
  // The report names the selection command, then the sample with its fields joined by tabs.
  EXPECT_TRUE(
      StartsWith(report, "NACK,\tSELECT -s 1Failed to write 99/12/17\t12:00:00\t695\t1.5\t, "))
      << report;
}

TEST_F(EcoSensorProgTest, SamplesArePublishedWhenTheSamplesFileCannotBeWritten) {
  settings.SetOutFileName(""); // the default: no samples file can be written
  settings.SetRecordFileName(temp.File("no-record.txt"));
  Start();
  ASSERT_EQ(Complete("EXPORT --count 10"), "ACK");
  ASSERT_EQ(Complete("SELECT -s 1"), "ACK");
  for (int i = 0; i < 3; ++i)
    program->ProcessSample("99/12/17 12:00:0" + std::to_string(i) + " 695 1.5");
  // With "-s 1" each sample is selected, and the missing file does not hold back the events.
  EXPECT_EQ(program->PublishedCount(), 3u);
  // Said once for the episode, not once a sample.
  EXPECT_EQ(logger.Count("The samples file '' cannot be written"), 1u) << logger.Dump();
}

// The files on a small disk that fills and is freed again: every line of the samples and export
// files is one whole line, and each file tells its loss once, with its count.
TEST_F(EcoSensorProgTest, AFullDiskLeavesOnlyWholeLinesAndTellsTheLossOnceWithItsCount) {
  Brinewright::Testing::SmallFileSystem disk(temp.File("disk"), 64 * 1024);
  // The small disk cannot be mounted on every machine; the test is then skipped with the reason.
  if (!disk.Mounted())
    GTEST_SKIP() << disk.Why();
  const std::string samplesFile = disk.File("samples.txt");
  const std::string exportFile = disk.File("export.txt");
  settings.SetOutFileName(samplesFile);
  settings.SetScriptFileName(disk.File("default.run")); // callers' files go beside it
  Start();
  ASSERT_EQ(Complete("EXPORT -o export.txt"), "ACK") << logger.Dump();
  // Far above the number of samples fed below, so the export does not end by its count.
  ASSERT_EQ(Complete("EXPORT --count 100000"), "ACK");
  ASSERT_EQ(Complete("SELECT -s 1"), "ACK");
  // Lines of changing lengths, so that the full disk tears them at changing places.
  const auto sample = [](int n) {
    // The last field has 1 to 13 digits: n = 14 gives "99/12/17 12:00:00 14 55".
    return "99/12/17 12:00:00 " + std::to_string(n) + " " + std::string(n % 13 + 1, '5');
  };
  // Runs on through all calls of feed(), so each sample has a number of its own and a mixed-up
  // line can be recognised.
  int n = 0;
  const auto feed = [&](int lines) {
    for (int end = n + lines; n < end; ++n)
      program->ProcessSample(sample(n));
  };
  feed(20);
  disk.Fill();
  feed(300);
  disk.Free();
  feed(20);

  // One sample per line, whole: its number, its own digits and nothing of another sample.
  const auto check = [&](const std::string &path) {
    const std::string text = ReadFile(path);
    EXPECT_TRUE(!text.empty() && text.back() == '\n') << path;
    std::istringstream lines(text);
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
      // The start-up menu has four lines, and they went to the samples file before the first
      // sample.
      if (count < 4 && path == samplesFile) // the menu's reply at the start
        continue;
      // A torn line would lack the date at its start, or hold a second one where the next sample
      // was joined to it.
      const std::size_t first = line.find("99/12/17");
      EXPECT_TRUE(first == 0 && line.find("99/", 1) == std::string::npos) << path << ": " << line;
      // The date, the time and their two spaces take 18 characters, so the sample's number starts
      // at index 18; the expected line is rebuilt from it.
      const std::string expected = sample(std::stoi(line.substr(18)));
      std::string got = line.substr(0, expected.size());
      // The files separate the fields with tabs, while the samples were fed with spaces.
      std::replace(got.begin(), got.end(), '\t', ' ');
      EXPECT_EQ(got, expected) << path << ": " << line;
      // Something other than a digit has to follow the last field, otherwise digits of another
      // sample could have been joined to it unnoticed.
      EXPECT_TRUE(line.size() > expected.size() && !std::isdigit(line[expected.size()]))
          << path << ": " << line;
    }
    // Takes the four menu lines off again, so the result counts samples only.
    return path == samplesFile ? count - 4 : count;
  };
  const std::size_t kept = check(samplesFile);
  const std::size_t exported = check(exportFile);
  // 20 + 300 + 20 = 340 samples were fed; fewer in a file proves that the disk really filled.
  EXPECT_LT(kept, 340u);
  EXPECT_LT(exported, 340u);
  for (const auto &[path, lines] :
       {std::pair{samplesFile, kept}, std::pair{exportFile, exported}}) {
    SCOPED_TRACE(path);
    // One message when the loss begins and one when writing works again, the second with the
    // number lost: 300 lines kept would mean 40 lost.
    EXPECT_EQ(logger.Count("file '" + path + "' cannot be written"), 1u) << logger.Dump();
    EXPECT_EQ(logger.Count("file '" + path + "' is written again after " +
                           std::to_string(340 - lines) + " lost line(s)"),
              1u)
        << logger.Dump();
  }
}

TEST_F(EcoSensorProgTest, AfterShutdownCommandsAreNotReady) {
  Start();
  program->Shutdown();
  EXPECT_NO_THROW(program->Shutdown());
  // Switched off, then the worker ends with the sensor's state at STOP.
  program->GetWorker().Join();
  // Read after Join(), because the worker sets the state on its own thread.
  EXPECT_EQ(program->GetDeviceState(), Worker::STOP);
  EXPECT_TRUE(StartsWith(Send("ECO --stop"), "NotReady:"));
}

TEST_F(EcoSensorProgTest, TheRecordFileNamesTheSamplesFile) {
  const std::string named = temp.File("named.txt");
  // The record file holds the name of a samples file, and it wins over the name in the settings.
  temp.Write("record.txt", named);
  Start();
  EXPECT_EQ(program->GetSamplesFileName(), named);
  EXPECT_TRUE(std::filesystem::exists(named));
  // Without a name the command goes back to the samples file of the settings and writes that name
  // to the record file, so the next start finds it.
  ASSERT_EQ(Complete("ECO --output"), "ACK");
  EXPECT_EQ(program->GetSamplesFileName(), temp.File("samples.txt"));
  EXPECT_EQ(ReadFile(temp.File("record.txt")), temp.File("samples.txt"));
}

TEST_F(EcoSensorProgTest, ARecordedSamplesFileThatCannotBeMadeLeavesOutFileName) {
  // The directory "gone" does not exist, so the file named in the record cannot be created.
  const std::string unreachable = temp.File("gone/named.txt");
  temp.Write("record.txt", unreachable);
  Start();
  EXPECT_EQ(program->GetSamplesFileName(), temp.File("samples.txt"));
  EXPECT_TRUE(logger.Contains(TarvoFramework::Logger::LT_ERROR,
                              "CreateSamplesFile(): failed to create " + unreachable));
  EXPECT_FALSE(logger.Contains(TarvoFramework::Logger::LT_ERROR, "Failed to open"));
}

TEST_F(EcoSensorProgTest, UploadLinesGoToBothFiles) {
  sensor.Answer("$ugl\r", "01n 4 695 1234\r\n02x end\r\n");
  Start();
  ASSERT_EQ(Complete("EXPORT -o export.txt"), "ACK");
  EXPECT_EQ(Complete("ECO --getugl"), "ACK");
  // The command's completion may come before the last uploaded line is in the export file, so the
  // test waits for that line.
  ASSERT_TRUE(WaitUntil(
      [&] { return ReadFile(temp.File("export.txt")).find("02x end, ") != std::string::npos; }));
  const std::string exported = ReadFile(temp.File("export.txt"));
  // The upload's first line stands at the very beginning of the file, unchanged and followed by
  // the position stamp.
  EXPECT_EQ(exported.find("01n 4 695 1234, "), 0u) << exported;
  EXPECT_NE(ReadFile(temp.File("samples.txt")).find("02x end, "), std::string::npos);
  // Outside an upload such a line is no sample.
  ASSERT_EQ(Complete("EXPORT --stop"), "ACK");
  // The same line that was accepted during the upload is now checked as a sample, and fails.
  program->ProcessSample("02x end");
  EXPECT_TRUE(logger.Contains(TarvoFramework::Logger::LT_ERROR, "02x end is invalid data sample"));
}

TEST_F(EcoSensorProgTest, GPSFixesStampTheLines) {
  Start();
  Tidings::GPSSampleEvent fix(settings.GetGPSEventSettings(), broker->Get());
  fix.SetTime(timeval{1700000000, 0});
  fix.SetGPS(48.5, -123.25, 7);
  // Called directly in place of an event delivery, so its effect can be checked at once.
  program->GPSSampleHandler(*program, fix);
  const std::string valid = program->AddGPSInfo("x");
  // The stamp ", 48.5, -123.25" is 15 characters long.
  EXPECT_EQ(valid.substr(valid.size() - 15), ", 48.5, -123.25");
  // The first valid fix also sets the reference for distances, with the time taken from the event.
  EXPECT_EQ(program->GetReferenceFix().GetUTC(), 1700000000);

  // No position was set, so the program takes this event as invalid.
  Tidings::GPSSampleEvent noFix(settings.GetGPSEventSettings(), broker->Get());
  program->GPSSampleHandler(*program, noFix);
  program->GPSSampleHandler(*program, noFix);
  // Two invalid events in a row give one message: a change is logged, not each event.
  EXPECT_EQ(logger.Count("(GPSSampleHandler) Received : Invalid data"), 1u);
  EXPECT_EQ(logger.Count("(GPSSampleHandler) Received : Valid"), 1u);
  const std::string stamped = program->AddGPSInfo("x");
  // Invalid events do not erase the last good position, which goes on stamping the lines.
  EXPECT_EQ(stamped.substr(stamped.size() - 15), ", 48.5, -123.25");
}
