// The driver's verbs: how a line is parsed, and the commands against the
// simulated instrument.
#include "LaserdiffCommands.h"
#include "LaserdiffControllerFixture.h"

#include "TarvoFramework/cmdtext/CmdOutputFormatterCF.h"
#include "TarvoFramework/cmdtext/XmlCmdOutputFormatter.h"

#include "TarvoTesting/ThrownText.h"

#include <gtest/gtest.h>

#include <typeinfo>

using namespace Brinewright;
using namespace Brinewright::Laserdiff;
using Brinewright::LaserdiffSim::LaserdiffSimulator;
using Brinewright::Testing::ThrownText;

namespace {

// Turns command lines into results at three depths: Parse stops once the command object exists,
// Run sends the line through the controller and waits for the reply, and Executed runs the parsed
// command in the calling thread. Failed wraps Run and returns the text of the exception named as
// its template argument. These helpers dereference the controller, so it must have been built
// first. Tests adjust the inherited settings before they build the controller.
class LaserdiffCommandsTest : public LaserdiffTesting::LaserdiffControllerTest {
protected:
  LaserdiffCommandsTest() {
    settings.SetPowerDelaySeconds(1);
    // Longer than the listener's quiet interval, so that each answer is
    // handed over before the next break.
    timing.breakWait = std::chrono::milliseconds(150);
  }

  // The parsing context is local to this call, while the returned command outlives it. A line that
  // is refused leaves here as std::invalid_argument, so a caller that expects a refusal has to
  // catch it.
  LaserdiffCommandPtr Parse(const std::string &text) {
    LaserdiffControllerBase0::ParsingContext context(*controller, text, LaserdiffCommandID());
    return controller->ParseCommand(context, false);
  }

  // A blocking command's output.
  std::string Run(const std::string &text) {
    LaserdiffControllerBase0::ParsingContext context(*controller, text, LaserdiffCommandID());
    return controller->SendCommand(context);
  }

  // Run in this thread, as the controller's own operations run commands, with
  // the plain formatter: the command's output alone.
  std::string Executed(const std::string &text) {
    // The formatter is set before Execute() and fetched from the command again afterwards. That
    // second fetch matters: --setVal replaces the formatter while it runs, so a pointer kept from
    // before would not hold its answer.
    const LaserdiffCommandPtr command = Parse(text);
    command->SetOutputFormatter(TarvoFramework::CmdOutputFormatterCF().Create("basic"));
    command->Execute();
    return command->GetOutputFormatter()->GetOutput();
  }

  // Failure cannot be deduced from the argument, so a caller has to name it. The tests thereby pin
  // the exception type as well as the text, and the reply of Run is dropped.
  template <class Failure> std::string Failed(const std::string &text) {
    return ThrownText<Failure>([&] { Run(text); });
  }

  // The simulator follows the power messages, as the board would switch it.
  void SwitchTheInstrumentAsTheBoardWould() {
    // Needs an existing controller, so tests call this after Start(). The connection goes into a
    // member because a local one would end with this function, before the power commands are sent.
    power = controller->SubscribePowerSignal([this](LaserdiffControllerBase0 &, bool on) {
      if (on)
        simulator->PowerOn();
      else
        simulator->PowerOff();
    });
  }

  // Being a member of the derived fixture, this is destroyed before the inherited members that the
  // callback reaches through its captured this pointer.
  TarvoFramework::SignalConnection power;
};

// Nothing is executed here, so Make() is enough and no instrument is started or initialized. A
// refusal is compared as a whole string, not as a part of one, so a change of wording in the
// parser shows up here.
TEST_F(LaserdiffCommandsTest, LinesAreParsedByCountAndContent) {
  Make();
  struct Case {
    const char *line;
    const std::type_info *command; // null: refused with the text
    const char *refusal;
  };
  // Program name and verb match without regard to case. A missing argument is reported in two
  // ways, depending on the verb: --output says "Too few arguments", --deleteFile says
  // "Unrecognized command". The upper limits are tested at their edge: --getVal takes 18 names and
  // refuses a 19th, though "all" is valid alone; --setVal takes 14 pairs and refuses a 15th,
  // though OM=2 is well formed. A bare "--sleep TIMER" passes, because its missing value is found
  // out only on execution.
  const std::vector<Case> cases = {
      {"Laserdiff --sleep", &typeid(LaserdiffSleepCommand), ""},
      {"Laserdiff --sleep timer=40 ignored", &typeid(LaserdiffSleepCommand), ""},
      {"Laserdiff --sleep TIMER", &typeid(LaserdiffSleepCommand), ""},
      {"Laserdiff --sleep wait=40", nullptr, "invalid argument"},
      {"Laserdiff --wakeUp now", nullptr, "Too many arguments"},
      {"laserdiff --STATUS", &typeid(LaserdiffStatusCommand), ""},
      {"Laserdiff --status x", nullptr, "Too many arguments"},
      {"Laserdiff --start x", nullptr, "Too many arguments"},
      {"Laserdiff --stop", &typeid(LaserdiffStopCommand), ""},
      {"Laserdiff --break", &typeid(LaserdiffStopCommand), ""},
      {"Laserdiff --on", &typeid(LaserdiffPowerCommand), ""},
      {"Laserdiff --off x", nullptr, "Too many arguments"},
      {"Laserdiff --command", nullptr, "Too few arguments"},
      {"Laserdiff --command DS DD", nullptr, "Too many arguments"},
      {"Laserdiff --command xr", nullptr, "Invalid command specified"},
      {"Laserdiff --command si=5", &typeid(LaserdiffSensorCommand), ""},
      {"Laserdiff --resetDepthOffset", &typeid(LaserdiffResetDepthSensorCommand), ""},
      {"Laserdiff --resetDepthOffset 1", nullptr, "Too many arguments"},
      {"Laserdiff --output", nullptr, "Too few arguments"},
      {"Laserdiff --output a b", nullptr, "Unrecognized command 'Laserdiff --output a b'"},
      {"Laserdiff --output a", &typeid(LaserdiffOutputCommand), ""},
      {"Laserdiff --telemetry", nullptr, "Too few arguments"},
      {"Laserdiff --telemetry rate=300 x", nullptr, "Too many arguments"},
      {"Laserdiff --telemetry rate=300state=on", nullptr, "invalid parameter specified"},
      {"Laserdiff --telemetry state=on", &typeid(LaserdiffTelemetryCommand), ""},
      {"Laserdiff --setProcessing background=bg.asc", &typeid(LaserdiffProcessingFilesCommand), ""},
      {"Laserdiff --getProcessing", nullptr, "Too few arguments"},
      {"Laserdiff --deleteFile", nullptr, "Unrecognized command 'Laserdiff --deleteFile'"},
      {"Laserdiff --deleteFile a b", nullptr, "Too many arguments"},
      {"Laserdiff --deleteFile a", &typeid(LaserdiffDeleteFileCommand), ""},
      {"Laserdiff --getProcessing all x", nullptr, "Too many arguments"},
      {"Laserdiff --getVal", nullptr, "Unrecognized command 'Laserdiff --getVal'"},
      {"Laserdiff --GETVAL sn", &typeid(LaserdiffGetValCommand), ""},
      {"Laserdiff --getVal sn xx", nullptr, "invalid setting specified"},
      {"Laserdiff --getVal OM ST TD SP PD SI MA BI SB SN DB FM SW SC AS BB SM XR",
       &typeid(LaserdiffGetValCommand), ""},
      {"Laserdiff --getVal OM ST TD SP PD SI MA BI SB SN DB FM SW SC AS BB SM XR all", nullptr,
       "Too many arguments"},
      {"Laserdiff --setVal", nullptr, "Unrecognized command 'Laserdiff --setVal'"},
      {"Laserdiff --setVal sc=2024/03/05_14:07:09", &typeid(LaserdiffSetValCommand), ""},
      {"Laserdiff --setVal OM", nullptr, "improper formatting, use param=value"},
      {"Laserdiff --setVal OM=", nullptr, "no value specified after '='"},
      {"Laserdiff --setVal XR=1", nullptr, "Invalid parameter specified"},
      {"Laserdiff --setVal OM=1 ST=1 TD=1 SP=1 PD=1 SI=1 MA=1 BI=1 SB=1 BB=1 SM=1 SC=1 AS=1 SD=1",
       &typeid(LaserdiffSetValCommand), ""},
      {"Laserdiff --setVal OM=1 ST=1 TD=1 SP=1 PD=1 SI=1 MA=1 BI=1 SB=1 BB=1 SM=1 SC=1 AS=1 SD=1 "
       "OM=2",
       nullptr, "Too many arguments"},
      {"Laserdiff --settings", nullptr, "Too few arguments"},
      {"Laserdiff --settings save a b", nullptr, "Too many arguments"},
      {"Laserdiff --settings rename", nullptr, "unknown command argument: rename"},
      {"Laserdiff --settings DEFAULTS", &typeid(LaserdiffUserSettingsCommand), ""},
      {"Laserdiff --settings load a.xml", &typeid(LaserdiffUserSettingsCommand), ""},
      {"Laserdiff", nullptr, "Unrecognized command 'Laserdiff'"},
      {"", nullptr, "Unrecognized command ''"},
      {"Other --status", nullptr, "Unrecognized command 'Other --status'"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    if (c.command) {
      const LaserdiffCommandPtr command = Parse(c.line);
      // The command is dereferenced next, so a null one has to end the test here rather than be
      // noted and passed over.
      ASSERT_TRUE(command);
      // typeid needs the object, not the pointer: applied to the smart pointer it would name the
      // same type in every case. Through this reference it gives the dynamic type of the command
      // that the parser chose.
      const auto &commandObject = *command;
      EXPECT_EQ(typeid(commandObject), *c.command);
    } else {
      EXPECT_EQ(ThrownText<std::invalid_argument>([&] { Parse(c.line); }), c.refusal);
    }
  }
}

// Follows one status through ON, SAMPLING and back to ON. While sampling, --start and --sleep fail
// as UnavailableNotOn, but --on and --command fail as NotReady, so callers can tell the two kinds
// apart. The refused commands must leave sampling running, or the --stop after them would have
// nothing to stop.
TEST_F(LaserdiffCommandsTest, StartAndStopFollowTheInstrument) {
  Start(true);
  Initialize();
  EXPECT_NE(Run("Laserdiff --start").find("Sampling started; status=SAMPLING"), std::string::npos);
  EXPECT_EQ(LASERDIFF_SAMPLING, controller->GetInstrumentStatus());
  EXPECT_NE(Failed<Exceptions::UnavailableNotOn>("Laserdiff --start")
                .find("instrument is already sampling; status=SAMPLING"),
            std::string::npos);
  EXPECT_NE(Failed<Exceptions::NotReady>("Laserdiff --on").find("status=SAMPLING"),
            std::string::npos);
  EXPECT_NE(Failed<Exceptions::NotReady>("Laserdiff --command ds").find("status=SAMPLING"),
            std::string::npos);
  EXPECT_NE(Failed<Exceptions::UnavailableNotOn>("Laserdiff --sleep").find("status=SAMPLING"),
            std::string::npos);
  EXPECT_NE(Run("Laserdiff --stop").find("stop successful; status=ON"), std::string::npos);
  EXPECT_EQ(LASERDIFF_ON, controller->GetInstrumentStatus());
  EXPECT_NE(Run("Laserdiff --status").find("ON"), std::string::npos);
}

// The controller's own operations run the commands in the caller's thread,
// with the same effect on the instrument and the status as queued ones.
TEST_F(LaserdiffCommandsTest, TheControllerRunsCommandsDirectly) {
  Start(true);
  Initialize();
  // This is the controller's operation, which begins sampling; the Start(true) above is the
  // fixture's helper. Stop() has to follow before the settings below, since values cannot be set
  // during sampling.
  controller->Start();
  EXPECT_EQ(LASERDIFF_SAMPLING, controller->GetInstrumentStatus());
  controller->Stop();
  EXPECT_EQ(LASERDIFF_ON, controller->GetInstrumentStatus());

  // The names are given in lower case and reach the instrument in upper case, as two separate
  // commands. The count of one for each also rules out a repeated sending.
  controller->SetVal({"om=2", "si=60"});
  EXPECT_EQ(1u, simulator->CountCommands("OM=2"));
  EXPECT_EQ(1u, simulator->CountCommands("SI=60"));
  controller->SensorCommand("ds");
  // Takes a copy of the command list to search, so that begin and end belong to the same
  // container. Only the presence of DS is checked, not its place or how often it was sent.
  const auto commands = simulator->Commands();
  EXPECT_NE(std::find(commands.begin(), commands.end(), "DS"), commands.end());

  // Works because Stop() brought the status back to ON; sleeping is refused while sampling.
  controller->Sleep();
  EXPECT_EQ(LASERDIFF_SLEEPING, controller->GetInstrumentStatus());
}

TEST_F(LaserdiffCommandsTest, SleepTimerAndSleep) {
  Start(true);
  Initialize();
  // The seconds are split for the message: 31 gives 31 / 60 = 0 min and 31 sec, and 90 below gives
  // 1 min and 30 sec. 31 is also the smallest value accepted, as 30 itself is refused.
  EXPECT_NE(Run("Laserdiff --sleep timer=31").find("sleep timer set to 0min 31sec; status=ON"),
            std::string::npos);
  EXPECT_NE(Run("Laserdiff --sleep timer=90").find("sleep timer set to 1min 30sec; status=ON"),
            std::string::npos);
  EXPECT_NE(Failed<Exceptions::ParamError>("Laserdiff --sleep timer=30")
                .find("timeToSleep must be greater than 30; status=ON"),
            std::string::npos);
  // These values fail as Unknown, not as the ParamError of a number that is too small. Even -40
  // belongs here, although it is below the limit. The parser lets them through, since it looks at
  // the name "timer" and leaves the value to the command.
  for (const char *bad :
       {"Laserdiff --sleep timer=ten", "Laserdiff --sleep timer", "Laserdiff --sleep timer=-40"}) {
    SCOPED_TRACE(bad);
    EXPECT_NE(Failed<Exceptions::Unknown>(bad).find("unable to set sleep timer; status=ON"),
              std::string::npos);
  }
  EXPECT_NE(Run("Laserdiff --sleep").find("Laserdiff successfully put to sleep"),
            std::string::npos);
  EXPECT_EQ(LASERDIFF_SLEEPING, controller->GetInstrumentStatus());
  // A second --sleep is answered with a message and does not throw, unlike --sleep on an
  // instrument that is off or sampling.
  EXPECT_NE(Run("Laserdiff --sleep").find("instrument already asleep; status=SLEEPING"),
            std::string::npos);
  // Taken before --stop and --on so that the comparison below covers both. They are answered while
  // the instrument sleeps without a break being sent to it; --wakeUp is the verb that changes the
  // status back to ON.
  const std::size_t breaks = simulator->CountBreaks();
  EXPECT_NE(Run("Laserdiff --stop").find("instrument already halted; status=SLEEPING"),
            std::string::npos);
  EXPECT_NE(Run("Laserdiff --on").find("Laserdiff already powered on"), std::string::npos);
  EXPECT_EQ(breaks, simulator->CountBreaks());
  EXPECT_NE(Run("Laserdiff --wakeUp").find("Laserdiff successfully woke up; status=ON"),
            std::string::npos);
  EXPECT_NE(Run("Laserdiff --wakeUp").find("instrument is already on; status=ON"),
            std::string::npos);
}

TEST_F(LaserdiffCommandsTest, PowerOffAndOnThroughTheBoard) {
  Start(true);
  Initialize();
  // Comes after Start() because it subscribes to the controller. It must precede --off: it is this
  // callback that passes the controller's power messages on to the simulator.
  SwitchTheInstrumentAsTheBoardWould();
  EXPECT_NE(Run("Laserdiff --off").find("Laserdiff powered off"), std::string::npos);
  EXPECT_EQ(LASERDIFF_OFF, controller->GetInstrumentStatus());
  // Asking for a state that already holds is no failure: the answer just says so. A --sleep at OFF
  // does throw.
  EXPECT_NE(Run("Laserdiff --off").find("Laserdiff already powered off"), std::string::npos);
  EXPECT_NE(Failed<Exceptions::UnavailableNotOn>("Laserdiff --sleep").find("status=OFF"),
            std::string::npos);
  EXPECT_NE(Run("Laserdiff --on").find("Laserdiff powered on"), std::string::npos);
  EXPECT_EQ(LASERDIFF_ON, controller->GetInstrumentStatus());
}

TEST_F(LaserdiffCommandsTest, AnInstrumentCommandReturnsItsAnswer) {
  // Lowered before Start(), like the other settings, so that the wait for the silent instrument at
  // the end stays short.
  settings.SetResponseTimeoutSeconds(1); // for the silent part
  Start(true);
  Initialize();
  const std::string reply = Run("Laserdiff --command ds");
  // The listing's first line follows the prompt on the same line: never kept.
  EXPECT_NE(reply.find("SN = "), std::string::npos) << reply;
  EXPECT_EQ(reply.find("L100x:>"), std::string::npos) << reply;
  const auto commands = simulator->Commands();
  EXPECT_NE(std::find(commands.begin(), commands.end(), "DS"), commands.end());

  // Silenced only now, because the listing above needed a real answer. The timeout must both throw
  // NoResponse and leave one log entry, so this command is not logged as timing out repeatedly.
  simulator->SetSilent(true);
  EXPECT_NE(
      Failed<Exceptions::NoResponse>("Laserdiff --command sm").find("no response from instrument"),
      std::string::npos);
  EXPECT_EQ(1u, logger.Count("SensorCommand Timed out without any response."));
}

// A start against an instrument that stays silent after its power-on fails, naming it and its
// line, and the instrument is switched off again.
TEST_F(LaserdiffCommandsTest, AStartAgainstASilentInstrumentFailsNamingItAndSwitchesItOff) {
  settings.SetResponseTimeoutSeconds(1);
  Start(false);
  // Building and initializing are separate steps here so that the power subscription is in place
  // before the controller is initialized, and the first switching on is not missed.
  Make();
  std::vector<bool> switched;
  // The callback may run in another thread than the test's, so the list of switchings is guarded
  // both where it is filled and where it is read.
  std::mutex switchedMutex;
  // Declared after the vector and the mutex that the callback captures by reference. Locals are
  // destroyed in reverse order, so the connection goes before what it refers to.
  TarvoFramework::SignalConnection noted =
      controller->SubscribePowerSignal([&](LaserdiffControllerBase0 &, bool on) {
        std::lock_guard<std::mutex> guard(switchedMutex);
        switched.push_back(on);
      });
  controller->Initialize();
  // Has to come after Initialize() and before the start, so that it is the set-up following the
  // power-on that gets no answer.
  simulator->SetSilent(true);
  const std::string failure = Failed<Exceptions::ParamError>("Laserdiff --start");
  // A position of 0 means the message must begin with this text; something may still follow it.
  // The link path is taken from the simulator because it is not a fixed string.
  EXPECT_EQ(0u, failure.find("failed to power on: the particle-size instrument on " +
                             simulator->LinkPath() +
                             " did not answer its set-up (Power On to Sub Payload Failed); it is "
                             "switched off again; status=OFF"))
      << failure;
  std::lock_guard<std::mutex> guard(switchedMutex);
  // front() and back() on an empty vector are undefined, so an empty list has to end the test
  // here. What is checked is the first switching, on, and the last, off; others in between are
  // allowed.
  ASSERT_FALSE(switched.empty());
  EXPECT_TRUE(switched.front());
  EXPECT_FALSE(switched.back()) << "switched off again";
}

TEST_F(LaserdiffCommandsTest, TheDepthOffsetIsReset) {
  Start(true);
  Initialize();
  EXPECT_NE(Run("Laserdiff --resetDepthOffset")
                .find("Previous Depth Offset = 0.12 New Depth using corrected offset is 0.00 m"),
            std::string::npos);
  // The reset takes two lines on the instrument's side, ZD and then a separate "1". The search
  // shows that both were received but does not check their order.
  const auto commands = simulator->Commands();
  EXPECT_NE(std::find(commands.begin(), commands.end(), "ZD"), commands.end());
  EXPECT_NE(std::find(commands.begin(), commands.end(), "1"), commands.end());
}

TEST_F(LaserdiffCommandsTest, OutputNamesTheSampleFile) {
  Start(true);
  Initialize();
  struct Case {
    const char *name;
    const char *file; // or the refusal
  };
  // These names get past the parser, which counts only the arguments, and are refused on execution
  // as ParamError. The name is refused as typed, without its ending being replaced.
  EXPECT_NE(Failed<Exceptions::ParamError>("Laserdiff --output SAMPLE.TXT")
                .find("file name SAMPLE.TXTalready in use"),
            std::string::npos);
  EXPECT_NE(Failed<Exceptions::ParamError>("Laserdiff --output raw.log").find("already in use"),
            std::string::npos);
  // A name that a program could take for an option, or that leaves the data directory.
  for (const Case &c :
       {Case{"--index-file=idx", "must not start with \"-\": --index-file=idx"},
        Case{"-x.dat", "must not start with \"-\": -x.dat"},
        Case{"/tmp/elsewhere.dat", "must be a plain name, without a directory: /tmp/elsewhere.dat"},
        Case{"../up.dat", "must be a plain name, without a directory: ../up.dat"}}) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(
        Failed<Exceptions::ParamError>(std::string("Laserdiff --output ") + c.name).find(c.file),
        std::string::npos);
  }
  // The name is cut at its first dot and given the ending .log: "run.2024.dat" becomes run.log,
  // where a cut at the last dot would give run.2024.log. The second case leads to the same file
  // again, so the current output name is not refused as already in use.
  for (const Case &c : {Case{"run.2024.dat", "run.log"}, Case{"run", "run.log"}}) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(Run(std::string("Laserdiff --output ") + c.name)
                  .find(std::string("Laserdiff output fileName=") + c.file),
              std::string::npos);
    EXPECT_EQ(controller->GetSampleFilename(), c.file);
  }
}

TEST_F(LaserdiffCommandsTest, TelemetryRateAndState) {
  Start(true);
  Initialize();
  struct Case {
    const char *argument;
    const char *output; // empty: fails with the refusal
    const char *refusal;
  };
  // The rate limit is inclusive: 120 is accepted and shown as 2min 0sec, 119 is refused. A missing
  // value and one that is not a number share a refusal. Keys and on/off values match without
  // regard to case.
  for (const Case &c :
       {Case{"RATE=300", "summary data telemetry rate: 5min 0sec; status=ON", ""},
        Case{"rate=120", "summary data telemetry rate: 2min 0sec; status=ON", ""},
        Case{"rate=119", "", "specified rate invalid (less than 120s); status=ON"},
        Case{"rate=ten", "", "invalid command, use rate=#; status=ON"},
        Case{"rate", "", "invalid command, use rate=#; status=ON"},
        Case{"state=ON", "telemetry reporting is now on; status=ON", ""},
        Case{"state=off", "telemetry reporting is now off; status=ON", ""},
        Case{"state=maybe", "", "invalid value, state=on or state=off; status=ON"}}) {
    SCOPED_TRACE(c.argument);
    const std::string line = std::string("Laserdiff --telemetry ") + c.argument;
    // An empty output string marks a case that must fail. It is never null, so its first character
    // can be tested.
    if (*c.output)
      EXPECT_NE(Run(line).find(c.output), std::string::npos);
    else
      EXPECT_NE(Failed<Exceptions::ParamError>(line).find(c.refusal), std::string::npos);
  }
  // The eight lines above leave two such log entries between them. The count is taken before the
  // next command, which therefore cannot add to it.
  EXPECT_EQ(2u, logger.Count(" LaserdiffTelemetryCommand::Execute() "));
  // Neither rate nor state: nothing happens.
  EXPECT_NO_THROW(Run("Laserdiff --telemetry other"));
}

TEST_F(LaserdiffCommandsTest, ProcessingFilesStayInTheirDirectory) {
  // The trailing slash is part of the value: the full paths expected below are formed by plain
  // concatenation with the file name.
  const std::string files = tmp.File("instrument") + "/";
  std::filesystem::create_directories(files);
  settings.SetInstrumentFilePath(files);
  for (const char *name : {"bg.asc", "factory.asc", "data.dat", "rings.txt"})
    tmp.Write(std::string("instrument/") + name, "1\n");
  // This file exists, so that ../outside.asc is refused for its directory part and not merely for
  // being missing.
  tmp.Write("outside.asc", "1\n");
  Start(true);
  Initialize();
  struct Case {
    const char *argument;
    const char *output; // empty: fails with the refusal
    const char *refusal;
  };
  // The accepted cases come first on purpose: the later failures must leave the four files in
  // place, as the --getProcessing lines below check. After background=missing.asc the background
  // is still bg.asc.
  for (const Case &c : {
           Case{"background=bg.asc", "New Background File Specified: bg.asc", ""},
           Case{"FACTORY=factory.asc", "New Factory File Specified: factory.asc", ""},
           Case{"instrumentData=data.dat", "New Instrument Data File Specified: data.dat", ""},
           Case{"ringarea=rings.txt", "New Ring Area File Specified: rings.txt", ""},
           Case{"background=missing.asc", "", "file does not exist: missing.asc"},
           Case{"background", "", "no background processing file name specified"},
           Case{"background=", "", "no background processing file name specified"},
           Case{"background=../outside.asc", "",
                "must be a plain name, without a directory: ../outside.asc"},
           Case{"background=..", "", "must be a plain name, without a directory: .."},
       }) {
    SCOPED_TRACE(c.argument);
    const std::string line = std::string("Laserdiff --setProcessing ") + c.argument;
    if (*c.output)
      EXPECT_NE(Run(line).find(c.output), std::string::npos);
    else
      EXPECT_NE(Failed<Exceptions::FileError>(line).find(c.refusal), std::string::npos);
  }
  // The same existing file by its absolute path: a full name is refused just as one with ".." is.
  const std::string outside = tmp.File("outside.asc");
  EXPECT_NE(Failed<Exceptions::FileError>("Laserdiff --setProcessing background=" + outside)
                .find("must be a plain name, without a directory"),
            std::string::npos);
  // An unknown kind of file fails as Unknown, while a bad name for a known kind fails as
  // FileError. The kind is repeated in the message as typed.
  EXPECT_NE(Failed<Exceptions::Unknown>("Laserdiff --setProcessing colour=bg.asc")
                .find("unknown processing file specified: colour"),
            std::string::npos);
  EXPECT_NE(Failed<Exceptions::Unknown>("Laserdiff --getProcessing Colour")
                .find("unknown processing file specified: Colour"),
            std::string::npos);
  // Setting echoes the bare name, but getting answers with the full path. "all" joins the paths
  // with commas in a fixed order: background, factory, instrument data, ring area.
  EXPECT_NE(Run("Laserdiff --getProcessing background").find(files + "bg.asc"), std::string::npos);
  EXPECT_NE(Run("Laserdiff --getProcessing all")
                .find(files + "bg.asc," + files + "factory.asc," + files + "data.dat," + files +
                      "rings.txt"),
            std::string::npos);
  // The status is set by hand, without a real start, because the command decides by it. The file
  // named is a valid one, so the status is the only ground for the refusal. Nothing sets it back,
  // hence its place at the end.
  controller->SetInstrumentStatus(LASERDIFF_SAMPLING);
  EXPECT_NE(Failed<Exceptions::FileError>("Laserdiff --setProcessing background=bg.asc")
                .find("cannot set processing files while sampling"),
            std::string::npos);
}

TEST_F(LaserdiffCommandsTest, DeleteFileOnTheInstrument) {
  settings.SetResponseTimeoutSeconds(1); // for the silent part
  Start(true);
  Initialize();
  EXPECT_NE(Run("Laserdiff --deleteFile L1234001.DAT").find("1 file(s) erased"), std::string::npos);
  const auto commands = simulator->Commands();
  EXPECT_NE(std::find(commands.begin(), commands.end(), "DL L1234001.DAT"), commands.end());
  // From here on the simulator answers but does not delete. That is reported as ordinary output
  // and does not throw; only the silent instrument below makes the command fail.
  simulator->SetKeepFiles(true);
  EXPECT_EQ(Executed("Laserdiff --deleteFile L1234001.DAT"), "file(s) L1234001.DAT not deleted");
  simulator->SetSilent(true);
  EXPECT_NE(Failed<Exceptions::NoResponse>("Laserdiff --deleteFile L1234001.DAT")
                .find("no response from instrument"),
            std::string::npos);
  EXPECT_EQ(1u, logger.Count("LaserdiffDeleteFileCommand no response from instrument"));
}

TEST_F(LaserdiffCommandsTest, GetValAsksTheInstrumentUnlessItSleeps) {
  settings.SetResponseTimeoutSeconds(1); // for the silent part
  Start(true);
  Initialize();
  // Changed in the simulator directly, past the controller, so the values below can appear only if
  // the instrument is really asked.
  simulator->SetSetting("SI", "60");
  simulator->SetSetting("MA", "10");
  // The answer keeps the order of the request and repeats a name given twice: "SI ma si" gives
  // three entries, with the names in upper case.
  EXPECT_EQ(Executed("Laserdiff --getVal SI ma si"), "SI=60,MA=10,SI=60");
  // "all" has its own fixed order, which is not that of the request. The text is compared twice,
  // once awake and once asleep, so both ways of answering must give the same format.
  const std::string all = "OM=NOT_SET,ST=NOT_SET,TD=0,SP=NOT_SET,PD=0,SI=60,MA=10,BI=0,SB=0,AS=0,"
                          "SN=1234,DB=12,FM=120,SM=1,SW=0,BB=0,SC=2024/03/05 14:07:09,XR=1";
  EXPECT_EQ(Executed("Laserdiff --getVal all"), all);
  // Checks the expected text itself: 17 commas separate 18 settings, as many as --getVal accepts
  // by name.
  EXPECT_EQ(17, std::count(all.begin(), all.end(), ','));

  simulator->SetSilent(true);
  EXPECT_NE(Failed<Exceptions::CommFailure>("Laserdiff --getVal SN")
                .find("unable to get instrument settings; status=ON"),
            std::string::npos);
  simulator->SetSilent(false);

  // Asleep: the stored settings answer, and the instrument sleeps on.
  EXPECT_NE(Run("Laserdiff --sleep").find("successfully put to sleep"), std::string::npos);
  // Now the instrument holds 90 and the controller still has 60 from the last full query. An
  // answer of 60 thus proves that the stored value was used.
  simulator->SetSetting("SI", "90");
  const std::size_t breaks = simulator->CountBreaks();
  // Asleep, an answer for named settings carries the status at its end, as a hint that the values
  // are stored ones. The answer for "all" does not, and a name after "all" adds nothing to it.
  EXPECT_EQ(Executed("Laserdiff --getVal sn SI"), "SN=1234,SI=60; status=SLEEPING");
  EXPECT_EQ(Executed("Laserdiff --getVal all SN"), all);
  EXPECT_EQ(breaks, simulator->CountBreaks());
  EXPECT_EQ(LaserdiffSimulator::State::Sleeping, simulator->GetState());
}

TEST_F(LaserdiffCommandsTest, SetValWritesConfirmsAndSavesTheUserSettings) {
  Start(true);
  Initialize();
  // Arguments are split at spaces, so the date and time are joined by an underscore, which becomes
  // a space before the value is sent.
  EXPECT_EQ(Executed("Laserdiff --setVal sc=2024/03/05_14:07:09"),
            "Current Date/Time: 2024/03/05 14:07:09");
  EXPECT_EQ(1u, simulator->CountCommands("SC=2024/03/05 14:07:09"));
  // Only the first underscore turns into a space, and the text is put in upper case: a_b_c becomes
  // "A B_C".
  EXPECT_EQ(Executed("Laserdiff --setVal td=a_b_c"), "New Start Condition data: A B_C");

  EXPECT_EQ(Executed("Laserdiff --setVal om=2 SI=60"),
            "New Operating Mode: 2,New Start Condition Setting: 60");
  // Read into a fresh object from the file, so the values must have been saved by --setVal and not
  // just kept in the controller's memory.
  LaserdiffControllerSettings saved;
  saved.Load(tmp.File("Laserdiff-user.xml"), false);
  EXPECT_EQ(2u, saved.GetInstrumentSettings().GetOperatingMode());
  EXPECT_EQ(60, saved.GetInstrumentSettings().GetSampleInterval());
}

TEST_F(LaserdiffCommandsTest, SetValAnswersInXmlWhateverTheFormatter) {
  Start(true);
  Initialize();
  const LaserdiffCommandPtr command = Parse("Laserdiff --setVal as=1");
  command->SetOutputFormatter(TarvoFramework::CmdOutputFormatterCF().Create("basic"));
  command->Execute();
  // Must be fetched after Execute(): the "basic" formatter set above has been replaced by then,
  // which the cast to the XML type confirms.
  const auto formatter = command->GetOutputFormatter();
  ASSERT_TRUE(dynamic_cast<TarvoFramework::XmlCmdOutputFormatter *>(formatter.get()));
  EXPECT_EQ(formatter->GetCommandName(), "Laserdiff --setVal");
  EXPECT_EQ(formatter->GetOutput(), "AutoStart will occur upon power up!!!");
  EXPECT_TRUE(formatter->FlaggedCompleted());

  // Given the XML form, as every request through the controller is, the
  // answer stays in the reply, also of a request of several lines.
  const std::string reply = Run("Laserdiff --setVal om=2\nLaserdiff --status");
  EXPECT_NE(reply.find("New Operating Mode: 2"), std::string::npos) << reply;
  EXPECT_NE(reply.find("Laserdiff --setVal"), std::string::npos) << reply;
}

TEST_F(LaserdiffCommandsTest, SetValRefusedWhileSamplingAndWithoutAnswer) {
  settings.SetResponseTimeoutSeconds(1);
  Start(true);
  Initialize();
  // Set by hand so that the instrument itself is not sampling: the refusal has to come from the
  // controller's status. The count of received lines, equal before and after, shows that it comes
  // before anything is sent.
  controller->SetInstrumentStatus(LASERDIFF_SAMPLING);
  const std::size_t received = simulator->Received().size();
  EXPECT_NE(Failed<Exceptions::NotReady>("Laserdiff --setVal om=1")
                .find("cannot set values during sampling; status=SAMPLING"),
            std::string::npos);
  EXPECT_EQ(received, simulator->Received().size());

  // Back to ON first, or the command would be refused again and never reach the silent instrument.
  controller->SetInstrumentStatus(LASERDIFF_ON);
  simulator->SetSilent(true);
  EXPECT_NE(
      Failed<Exceptions::NoResponse>("Laserdiff --setVal om=1").find("no response from instrument"),
      std::string::npos);
  // One setting that gets no answer is logged as timed out three times, then the command as a
  // whole gives up with a single entry and NoResponse.
  EXPECT_EQ(3u, logger.Count("Command OM=1 Timed out without any response."));
  EXPECT_EQ(1u, logger.Count("SetValCommand Timed out without any response."));
}

// Adds a directory for settings files below the temporary one. The constructor sets its path
// before a test body runs, so a test can place files there before it starts the controller.
class LaserdiffUserSettingsTest : public LaserdiffCommandsTest {
protected:
  LaserdiffUserSettingsTest() {
    files = tmp.File("instrument") + "/";
    std::filesystem::create_directories(files);
    settings.SetInstrumentFilePath(files);
  }

  // Ends in a slash, so a file name can be appended directly.
  std::string files;
};

TEST_F(LaserdiffUserSettingsTest, SaveAndList) {
  tmp.Write("instrument/Laserdiff-config.xml", "<x/>\n");
  Start(true);
  Initialize();
  SwitchTheInstrumentAsTheBoardWould();
  // Leaves Laserdiff-config.xml as the only file written by the test, and the empty list then
  // shows that this name is not offered as user settings. remove() does not fail if the file is
  // absent.
  std::filesystem::remove(files + "Laserdiff-user.xml");
  EXPECT_EQ(Executed("Laserdiff --settings list"), "no settings files found");

  // Changed on the instrument alone; finding it in the saved file below shows that saving queries
  // the instrument first.
  simulator->SetSetting("OM", "2");
  struct Case {
    const char *name;
    const char *refusal;
  };
  // The ending is replaced by .xml before the name is judged, so the refusals show the new name:
  // "laserdiff-CONFIG.v2" becomes laserdiff-CONFIG.xml and is then refused as the configuration
  // file, whatever its case.
  for (const Case &c :
       {Case{"laserdiff-CONFIG.v2", "invalid filename: laserdiff-CONFIG.xml"},
        Case{"sub/deploy", "must be a plain name, without a directory: sub/deploy.xml"},
        Case{"-deploy", "must not start with \"-\": -deploy.xml"}}) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(Failed<Exceptions::ParamError>(std::string("Laserdiff --settings save ") + c.name)
                  .find(c.refusal),
              std::string::npos);
  }
  EXPECT_EQ(Executed("Laserdiff --settings save deploy.v2"), "user settings saved to: deploy.xml");
  LaserdiffControllerSettings saved;
  saved.Load(files + "deploy.xml", false);
  EXPECT_EQ(2u, saved.GetInstrumentSettings().GetOperatingMode());
  // "deploy" and the earlier "deploy.v2" both lead to deploy.xml, so the second save would
  // overwrite the first and is refused.
  EXPECT_NE(Failed<Exceptions::ParamError>("Laserdiff --settings save deploy")
                .find("filename: deploy.xml already exists"),
            std::string::npos);
  // The configured file is written over without asking.
  EXPECT_EQ(Executed("Laserdiff --settings save"), "user settings saved to: Laserdiff-user.xml");
  EXPECT_EQ(Executed("Laserdiff --settings save"), "user settings saved to: Laserdiff-user.xml");

  // Neither may be listed: notes.txt has another ending, and old.xml has the right ending but is a
  // directory.
  tmp.Write("instrument/notes.txt", "x\n");
  std::filesystem::create_directories(files + "old.xml");
  // Powered off, the list still powers the instrument on first.
  EXPECT_NE(Run("Laserdiff --off").find("Laserdiff powered off"), std::string::npos);
  EXPECT_EQ(Executed("Laserdiff --settings LIST"), "Laserdiff-user.xml,deploy.xml");
  EXPECT_EQ(LASERDIFF_ON, controller->GetInstrumentStatus());

  controller->SetInstrumentStatus(LASERDIFF_SAMPLING);
  EXPECT_NE(Failed<Exceptions::NotReady>("Laserdiff --settings list").find("status=SAMPLING"),
            std::string::npos);
}

TEST_F(LaserdiffUserSettingsTest, LoadAndDefaultsProgramTheInstrument) {
  LaserdiffSettings deployed;
  deployed.SetOperatingMode(2);
  deployed.SetSampleInterval(60);
  // A copy, so that only the instrument's part differs in the file and the fixture's own settings
  // stay as they are for the controller.
  LaserdiffControllerSettings file = settings;
  file.SetInstrumentSettings(deployed);
  file.Save(files + "deploy.xml", false);
  tmp.Write("instrument/broken.xml", "not xml\n");
  tmp.Write("outside.xml", "<x/>\n");
  Start(true);
  Initialize();

  struct Case {
    // A string rather than a plain pointer, since one case is built at run time from the temporary
    // path. The argument brings its own leading space, so that the empty one leaves the line
    // ending in "load".
    std::string argument;
    const char *refusal;
  };
  for (const Case &c : {
           Case{"", "no fileName specified"},
           Case{" missing.xml", "fileName does not exist: missing.xml"},
           Case{" ../outside.xml", "must be a plain name, without a directory: ../outside.xml"},
           Case{" " + tmp.File("outside.xml"), "must be a plain name, without a directory: /"},
           Case{" ..", "must be a plain name, without a directory: .."},
       }) {
    const std::string line = "Laserdiff --settings load" + c.argument;
    SCOPED_TRACE(line);
    EXPECT_NE(Failed<Exceptions::ParamError>(line).find(c.refusal), std::string::npos);
  }
  // A file that exists but cannot be read as settings fails as FileError, unlike the refused names
  // above.
  EXPECT_NE(Failed<Exceptions::FileError>("Laserdiff --settings load broken.xml")
                .find("couldn't load user settings"),
            std::string::npos);
  // None of the failed loads may change which file is the configured one. The successful load
  // below does, so a later save without a name would go to deploy.xml.
  EXPECT_EQ("Laserdiff-user.xml", controller->GetUserSettingsFileName());

  EXPECT_EQ(Executed("Laserdiff --settings load deploy.xml"),
            "user settings loaded from: deploy.xml");
  EXPECT_EQ("deploy.xml", controller->GetUserSettingsFileName());
  // Loading also programs the instrument: the simulator itself must hold the values from the file.
  // The defaults below then put both back to 0, which shows a real change from 2 and 60.
  EXPECT_EQ("2", simulator->GetSetting("OM"));
  EXPECT_EQ("60", simulator->GetSetting("SI"));

  EXPECT_EQ(Executed("Laserdiff --settings default"), "default instrument settings loaded");
  EXPECT_EQ("0", simulator->GetSetting("OM"));
  EXPECT_EQ("0", simulator->GetSetting("SI"));
}

// Works on plain text through static functions, so it needs neither the fixture nor an instrument.
TEST(LaserdiffCommandsPartsTest, DirectoryListingsGiveTheDataFileNames) {
  struct Case {
    const char *buffer;
    const char *result;
  };
  // The names are picked out of the listing and joined with a comma and a space, and the sizes
  // 1024 and 2048 are dropped. A listing without names, even one cut short after its title, gives
  // the fixed text instead of an empty string.
  for (const Case &c :
       {Case{"Laserdiff-100X Disk Directory Directory of C:\\ L1234001.DAT 1024 L1234002.DAT 2048",
             "L1234001.DAT, L1234002.DAT"},
        Case{"Laserdiff-100X Disk Directory Directory of C:\\ L1234001.DAT", "L1234001.DAT"},
        Case{"Laserdiff-100X Disk Directory Directory of C:\\ 0 files",
             "no files saved on instrument"},
        Case{"Laserdiff-100X Disk Directory", "no files saved on instrument"}}) {
    SCOPED_TRACE(c.buffer);
    EXPECT_EQ(LaserdiffSensorCommand::ProcessCommandPutput(c.buffer, "dd"), c.result);
  }
  // Output of commands other than the directory listing passes through unchanged.
  EXPECT_EQ(LaserdiffSensorCommand::ProcessCommandPutput("a b", "DS"), "a b");
  EXPECT_TRUE(LaserdiffSensorCommand::CheckLaserdiffCommands("gx"));
  // XR can be read through --getVal but is not accepted as a direct command.
  EXPECT_FALSE(LaserdiffSensorCommand::CheckLaserdiffCommands("XR"));
}

} // namespace
