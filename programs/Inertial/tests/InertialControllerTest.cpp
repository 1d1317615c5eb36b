// The controller against the simulated sensor on a pseudo-terminal: the "AHRU" verbs, the
// run-time state file, the recording of packets and the life cycle.
#include "InertialController.h"
#include "InertialModes.h"
#include "InertialSimulator.h"
#include "InertialTesting.h"

#include "Tidings/server/SensorControllerExceptions.h"

#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"
#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/PowerFile.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/Scoped.h"
#include "TarvoTesting/SmallFileSystem.h"
#include "TarvoTesting/ThrownText.h"
#include "TarvoTesting/Wait.h"

#include <boost/algorithm/string/predicate.hpp>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <thread>

using namespace Brinewright;
using namespace Brinewright::Inertial::Testing;
using namespace Brinewright::Inertial;
using Brinewright::InertialSim::InertialSimulator;
using Brinewright::Testing::ReadFile;
using Brinewright::Testing::RecordingLogger;
using Brinewright::Testing::WaitUntil;

namespace {

// The longest a wait may take, 20 seconds. The tests wait for conditions with this limit and do
// not rely on fixed delays.
const std::chrono::milliseconds patience(20000);
// AHRS packets every 20 ms are about fifty a second, so the tests that wait for three packets or
// for twenty lost lines finish soon.
const char *const quickSpecification = "AHRS:20ms,beaconedTimestamp,eulerAngles|GPS:4hz,utcTime";

class InertialControllerTest : public Brinewright::Testing::TempDirTest {
protected:
  // The simulator takes the place of the device: the path of its link becomes the port name.
  // Members with initialisers, such as the power file, are already built when this body runs,
  // although they are declared further down.
  InertialControllerTest() : simulator(tmp.File("ttyAHRS")) {
    TarvoFramework::SerialPortSettings port;
    port.SetPortName(simulator.LinkPath().c_str());
    settings.SetSerialPortSettings(port);
    settings.powerOnVerb = power.OnVerb();
    settings.powerOffVerb = power.OffVerb();
  }

  // Callers' output files are plain names in the working directory, here the test's own.
  Brinewright::Testing::ScopedWorkingDirectory inTemp{tmp.Path()};

  ~InertialControllerTest() override {
    // Runs while the simulator can still answer, because members are destroyed after this body.
    // Some tests have already shut the controller down, so a second Shutdown must be harmless.
    if (controller)
      controller->Shutdown();
    if (::testing::Test::HasFailure())
      std::cerr << logger.Dump();
  }

  // Kept apart from Initialize so that a test can create the controller first and then catch what
  // its initialisation throws.
  void Make() {
    controller = std::make_unique<InertialController>(settings, stateFile, broker, logger,
                                                      quickSpecification, nullptr, nullptr);
  }

  void Initialize() {
    Make();
    controller->Initialize();
  }

  // Parses and runs one command line in the calling thread. An exception from either step goes on
  // to the caller, which is what Failure relies on.
  std::string Send(const std::string &text) {
    InertialController::ParsingContext context(*controller, text, InertialCommandID("", ""));
    return controller->SendCommand(context);
  }

  // The failure text of a command that should fail.
  template <class Exception> std::string Failure(const std::string &text) {
    return Brinewright::Testing::ThrownText<Exception>([&] { Send(text); });
  }

  // The power verbs used so far, in order, each followed by a blank: a start and a stop give "on
  // off ", and an empty text means that the power was not touched.
  std::string Power() const { return power.Switched(); }

  // Saves a valid state and then replaces the text of its autoStart element in the file. The
  // checksum file still belongs to the text before the edit, so a load treats the state as damaged
  // unless the caller writes a new checksum.
  void WritePersistFile(const std::string &autoStart, const std::string &fileName) {
    InertialControllerPersistSettings state;
    state.SetOutputFilename(fileName);
    state.Save(stateFile);
    std::string text = ReadFile(stateFile);
    // 11 is the length of "<autoStart>", so the position is that of the first character of the
    // value. With "maybe", the element becomes "<autoStart>maybe</autoStart>".
    const std::string::size_type at = text.find("<autoStart>") + 11;
    text.replace(at, text.find("</autoStart>") - at, autoStart);
    Brinewright::Testing::WriteFile(stateFile, text);
  }

  // Counts all packet lines in the file, including those of an earlier start. A test that wants
  // new packets must add the number already there to the count.
  bool HasPackets(const std::string &file, std::size_t count = 3) {
    return WaitUntil([&] { return CountStartingWith(Lines(file), "PACKET,") >= count; }, patience);
  }

  InertialSimulator simulator;
  const Brinewright::Testing::PowerFile power{tmp.File("power")};
  InertialControllerSettings settings;
  const std::string stateFile = tmp.File("Inertial-persist-config.xml");
  RecordingLogger logger;
  TarvoFramework::ObjectBroker broker{false};
  // Declared last and so destroyed first, before the simulator, the broker and the logger that it
  // works with.
  std::unique_ptr<InertialController> controller;
};

TEST_F(InertialControllerTest, AutoStartAnswersAndPersistsWithoutStarting) {
  Initialize();
  EXPECT_EQ(Send("AHRU --autostart"), "false");
  // Asking for the value must not write the state file; only setting it does.
  EXPECT_FALSE(std::filesystem::exists(stateFile));

  // Shows that the command and its verb are matched in any letter case, and that "yes" is accepted
  // but answered in the form "true".
  EXPECT_EQ(Send("ahru --AutoStart yes"), "true");
  EXPECT_TRUE(std::filesystem::exists(stateFile));
  EXPECT_TRUE(std::filesystem::exists(stateFile + ".md5"));
  EXPECT_EQ(Power(), "");
  EXPECT_FALSE(simulator.AHRSStreaming());
  InertialControllerPersistSettings reread;
  // The second argument makes a wrong checksum throw, so this also proves that the checksum file
  // fits the state just saved.
  ASSERT_TRUE(reread.Load(stateFile, true));
  EXPECT_TRUE(reread.GetAutoStart());
}

TEST_F(InertialControllerTest, BadCommandLinesFailToParse) {
  Initialize();
  struct Case {
    const char *line;
    const char *text; // the start of the failure text
  } cases[] = {
      {"AHRU --autostart maybe", "boolean must be on of: "},
      {"AHRU --autostart yes no", "Too many arguments"},
      {"AHRU --output a b", "Too many arguments"},
      {"AHRU --start x", "Too many arguments"},
      {"AHRU --stop x", "Too many arguments"},
      {"FOO --start", "Unrecognized command 'FOO --start'"},
      {"AHRU", "Unrecognized command 'AHRU'"},
      {"AHRU --fly", "Unrecognized command 'AHRU --fly'"},
  };
  // Only the start is compared, because some of the messages go on after the text given in the
  // table.
  for (const Case &c : cases)
    EXPECT_TRUE(boost::algorithm::starts_with(Failure<std::invalid_argument>(c.line), c.text))
        << c.line;
  // None of the refused lines may have changed the run-time state, not even those that name
  // --autostart or --output.
  EXPECT_FALSE(std::filesystem::exists(stateFile));
}

TEST_F(InertialControllerTest, RecordsPacketsThatTheDecoderReads) {
  Initialize();
  EXPECT_EQ(Send("AHRU --output"), " ");     // the basic formatter renders no text as a blank
  const std::string output = "inertial.txt"; // in the working directory
  EXPECT_EQ(Send("AHRU --output " + output), output);
  EXPECT_EQ(Send("AHRU --start"), " ");
  ASSERT_TRUE(HasPackets(output));
  EXPECT_TRUE(simulator.AHRSStreaming());

  // Every recorded line is whole; its packets decode as reports.
  const std::vector<std::string> lines = Lines(output);
  std::size_t decoded = 0;
  for (const std::string &line : lines) {
    if (line.rfind("PACKET,", 0) != 0)
      continue;
    // A packet that cannot be decoded gives a line starting "ERROR,", which neither of the two
    // accepted prefixes matches.
    const std::string text = Decoder::ProcessLine(line, true);
    EXPECT_TRUE(text.rfind("AHRS,", 0) == 0 || text.rfind("GPS,", 0) == 0) << text;
    ++decoded;
  }
  // At least three, because HasPackets waited for that many before the lines were read.
  EXPECT_GE(decoded, 3u);

  EXPECT_EQ(Send("AHRU --stop"), " ");
  EXPECT_FALSE(simulator.AHRSStreaming());
  EXPECT_EQ(Power(), "on off ");
  // Read after the stop, when the file no longer grows, so that the comparison after the second
  // start is meaningful.
  const std::size_t recorded = Lines(output).size();
  // Appended, never truncated, at the next start.
  EXPECT_EQ(Send("AHRU --start"), " ");
  // Waits for three packets more than the file already holds. If the start truncated the file, the
  // old lines would be missing from the count and from the size compared below.
  ASSERT_TRUE(HasPackets(output, CountStartingWith(Lines(output), "PACKET,") + 3));
  EXPECT_GT(Lines(output).size(), recorded);
  EXPECT_EQ(controller->UnwrittenLines(), 0u);
}

TEST_F(InertialControllerTest, StopWritesEveryQueuedLineBeforeClosingTheFile) {
  Initialize();
  const std::string output = "inertial.txt"; // in the working directory
  Send("AHRU --output " + output);
  Send("AHRU --start");
  ASSERT_TRUE(HasPackets(output, 1));
  // No packets from now on: the test is the only writer of the queue.
  simulator.SetSilent(true);
  // Silence does not take back packets that are already on their way. The count is read twice, 100
  // ms apart, a time in which a running stream would add about five packets; equal counts show
  // that the queue has settled.
  ASSERT_TRUE(WaitUntil(
      [&] {
        const std::size_t now = CountStartingWith(Lines(output), "PACKET,");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return CountStartingWith(Lines(output), "PACKET,") == now;
      },
      patience));
  // Queues as many lines as the queue can hold, numbered from 0, and stops at once, so that most
  // of the writing may still be pending when Stop is called.
  for (int i = 0; i < InertialController::outputQueueCapacity; ++i)
    controller->WriteToQueue("TEST", std::to_string(i));
  controller->Stop();
  const std::vector<std::string> lines = Lines(output);
  // The literal 200 also pins the queue's capacity: another capacity would need this number and
  // the ",199" below changed with it.
  ASSERT_EQ(CountStartingWith(lines, "TEST,"), 200u);
  EXPECT_EQ(CountStartingWith(lines, "ERROR,"), 0u);
  // The highest number on the last line shows that the order was kept and that nothing was written
  // after the queued lines.
  EXPECT_TRUE(boost::algorithm::ends_with(lines.back(), ",199"));
}

TEST_F(InertialControllerTest, StartWithoutAFileNameFailsAndSwitchesThePowerOff) {
  Initialize();
  const std::string text = Failure<Tidings::SensorControllerExceptions::NotReady>("AHRU --start");
  // The original exception's type and text are carried inside the NotReady failure, so the
  // operator learns which command to give first.
  EXPECT_EQ(text, "Caught exception while starting: std::invalid_argument 'Filename cannot be "
                  "empty: name the output file first with \"AHRU --output <name>\"'");
  // The power is switched on before the empty name is noticed, so the failed start has to switch
  // it off again.
  EXPECT_EQ(Power(), "on off ");
  EXPECT_FALSE(simulator.AHRSStreaming());
}

TEST_F(InertialControllerTest, OutputNamesOnlyPlainFilesThatAreNotTheProgramsOwn) {
  Initialize();
  const struct {
    std::string name;
    std::string refusal;
  } cases[] = {
      {"/etc/passwd", "file name must be a plain name, without a directory: /etc/passwd"},
      {"../inertial.txt", "file name must be a plain name, without a directory: ../inertial.txt"},
      {"-x", "file name must not start with \"-\": -x"},
      {"Inertial-config.xml",
       "file name names one of the program's own files: Inertial-config.xml"},
      {"Inertial-persist-config.xml",
       "file name names one of the program's own files: Inertial-persist-config.xml"},
      {"Inertial-persist-config.xml.md5",
       "file name names one of the program's own files: Inertial-persist-config.xml.md5"},
      {"Inertial-config.xml.upgraded",
       "file name names one of the program's own files: Inertial-config.xml.upgraded"},
  };
  // Besides the settings and state files themselves, the names derived from them with ".md5" and
  // ".upgraded" are refused, since a recording there would overwrite or spoil files that the
  // program uses.
  for (const auto &c : cases)
    EXPECT_EQ(Failure<std::invalid_argument>("AHRU --output " + c.name), c.refusal) << c.name;
}

TEST_F(InertialControllerTest, AnUnwritableOutputFileFailsAndKeepsTheOldOne) {
  Initialize();
  const std::string output = "inertial.txt"; // in the working directory
  Send("AHRU --output " + output);
  // A directory in the file's place: it cannot be opened for writing.
  const std::string bad = "taken";
  std::filesystem::create_directory(tmp.File(bad));
  const std::string text =
      Failure<Tidings::SensorControllerExceptions::NotReady>("AHRU --output " + bad);
  EXPECT_NE(text.find("While opening output file (" + bad + ")"), std::string::npos) << text;
  EXPECT_NE(text.find("Output file stream could not be opened"), std::string::npos) << text;
  // The name is replaced only once the new file has been opened, so after the failure the old one
  // is still answered.
  EXPECT_EQ(Send("AHRU --output"), output);

  // Started, the old file still records.
  Send("AHRU --start");
  EXPECT_TRUE(HasPackets(output));
}

// A full disk filled and freed under the recording: every line in the file is one whole
// record that the decoder reads, and each loss episode is told once when it starts and once
// when writing works again, with the lines it lost.
TEST_F(InertialControllerTest, AFullDiskLeavesOnlyWholeLinesAndIsToldOncePerEpisode) {
  // A file system of 64 KiB, small enough to fill quickly. Where it cannot be mounted, the test is
  // skipped and does not fail.
  Brinewright::Testing::SmallFileSystem disk(tmp.File("disk"), 64 * 1024);
  if (!disk.Mounted())
    GTEST_SKIP() << disk.Why();
  const std::string output = disk.File("inertial.txt");
  InertialControllerPersistSettings state;
  // The path has a directory, which "--output" refuses, so it is put into the state file. Save
  // also writes the checksum that Initialize needs to accept it.
  state.SetOutputFilename(output);
  state.Save(stateFile);
  Initialize();
  Send("AHRU --start");
  ASSERT_TRUE(HasPackets(output));
  const auto losses = [&] {
    return logger.Matching(TarvoFramework::Logger::LT_ERROR, "lines are being lost");
  };
  const auto returns = [&] {
    return logger.Matching(TarvoFramework::Logger::LT_NOTICE, "is written again");
  };
  disk.Fill();
  // Waits for at least twenty lost lines, so that a message for each line would be told apart from
  // a message for each episode.
  ASSERT_TRUE(WaitUntil([&] { return controller->UnwrittenLines() >= 20; }, patience));
  disk.Free();
  // Each loss message needs its matching return message before the test goes on, which means that
  // no episode is still open.
  ASSERT_TRUE(WaitUntil([&] { return returns().size() == losses().size(); }, patience));
  const std::size_t before = CountStartingWith(Lines(output), "PACKET,");
  ASSERT_TRUE(HasPackets(output, before + 3));
  controller->Stop();

  const std::vector<std::string> lines = Lines(output);
  for (const std::string &line : lines) {
    if (line.rfind("PACKET,", 0) == 0) {
      // The search starts at index 1 to skip the line's own prefix. A second "PACKET," would mean
      // that a record cut off by the full disk had the next one joined to it.
      EXPECT_EQ(line.find("PACKET,", 1), std::string::npos) << line;
      const std::string text = Decoder::ProcessLine(line, true);
      EXPECT_TRUE(text.rfind("AHRS,", 0) == 0 || text.rfind("GPS,", 0) == 0) << text;
    } else {
      EXPECT_TRUE(line.rfind("ERROR,", 0) == 0 || line.rfind("DISCARD,", 0) == 0) << line;
    }
  }
  // An episode may end early when a shorter line fits the room that a cut freed; each is told
  // at its start and its end, and the ends count every line lost.
  ASSERT_GE(losses().size(), 1u);
  // Far fewer messages than the twenty or more lines lost: the limit allows for several episodes
  // but not for one message per line.
  EXPECT_LE(losses().size(), 10u) << logger.Dump();
  unsigned long told = 0;
  for (const std::string &line : returns()) {
    // 20 is the length of "written again after ", so the text from there begins with the number;
    // std::stoul stops at the first character that is not a digit.
    const std::size_t after = line.find("written again after ") + 20;
    told += std::stoul(line.substr(after));
  }
  // The episodes' counts must add up to the controller's total, so no lost line is left out or
  // told twice.
  EXPECT_EQ(told, controller->UnwrittenLines());
  EXPECT_NE(losses().front().find("No space left on device"), std::string::npos);
}

TEST_F(InertialControllerTest, AStartThatCannotOpenItsFileUndoesItself) {
  InertialControllerPersistSettings state;
  // The state file can name a path that the command would refuse. Its directory does not exist, so
  // opening fails at the start and not when the name is set.
  state.SetOutputFilename(tmp.File("missing-directory/inertial.txt"));
  state.Save(stateFile);
  Initialize();
  const std::string text = Failure<Tidings::SensorControllerExceptions::NotReady>("AHRU --start");
  EXPECT_NE(text.find("Output file stream could not be opened"), std::string::npos) << text;
  EXPECT_EQ(Power(), "on off ");
  // Nothing was left half started: a later start with a good file works.
  const std::string output = "inertial.txt"; // in the working directory
  Send("AHRU --output " + output);
  Send("AHRU --start");
  EXPECT_TRUE(HasPackets(output));
}

TEST_F(InertialControllerTest, StartTwiceKeepsOneRecordingAndStopWhileStoppedOnlyPowersOff) {
  Initialize();
  const std::string output = "inertial.txt"; // in the working directory
  Send("AHRU --output " + output);
  Send("AHRU --start");
  Send("AHRU --start");
  // The second start must not create another writer for the same file, although it does send the
  // power verb again, as the next check shows.
  EXPECT_EQ(logger.Count("Output worker successfully spawned"), 1u);
  EXPECT_EQ(Power(), "on on ");
  Send("AHRU --stop");
  Send("AHRU --stop");
  // The second stop finds nothing running but still switches the power off, so each command leaves
  // one word in the power file.
  EXPECT_EQ(Power(), "on on off off ");
}

TEST_F(InertialControllerTest, AnEditedStateFileFallsBackToTheDefaults) {
  // The file says true but its checksum belongs to the saved text with false. The answers below
  // must therefore come from the defaults, and the sensor must not start.
  WritePersistFile("true", tmp.File("inertial.txt"));
  Initialize();
  EXPECT_TRUE(logger.Contains(Brinewright::TarvoFramework::Logger::LT_WARNING,
                              "Failed to load persistent settings from '" + stateFile +
                                  "', defaults will be used"));
  EXPECT_EQ(Send("AHRU --autostart"), "false");
  EXPECT_EQ(Send("AHRU --output"), " ");
  EXPECT_EQ(Power(), "");
}

TEST_F(InertialControllerTest, AStateFileThatSaysMaybeStopsStartUp) {
  WritePersistFile("maybe", "");
  // Renews the checksum for the edited text. Without it the file would be dropped for its checksum
  // and the defaults used, and the bad value would never be reached.
  Brinewright::TarvoFramework::CreateBoostXmlMD5(stateFile, true);
  Make();
  // Refused as every other bad settings value: with the file and the element.
  try {
    controller->Initialize();
    ADD_FAILURE() << "started";
  } catch (const std::runtime_error &e) {
    EXPECT_NE(std::string(e.what()).find("could not read '" + stateFile +
                                         "': element rootlevel/autoStart: the value \"maybe\" "
                                         "is not one of true, false"),
              std::string::npos)
        << e.what();
  }
}

TEST_F(InertialControllerTest, AutoStartStartsTheNextRun) {
  const std::string output = "inertial.txt"; // in the working directory
  {
    Initialize();
    Send("AHRU --output " + output);
    Send("AHRU --autostart on");
    controller->Shutdown();
    // Destroys the first controller, so that the second one can know the output name and the
    // autostart flag only from the state file.
    controller.reset();
  }
  Initialize();
  EXPECT_TRUE(logger.Contains(Brinewright::TarvoFramework::Logger::LT_INFO,
                              "Automatically starting sensor due to configuration"));
  // The first run never started the sensor, so all the packets in the file come from the automatic
  // start.
  EXPECT_TRUE(HasPackets(output));
}

TEST_F(InertialControllerTest, ShutdownClosesTheFileIdlesTheSensorAndPowersOff) {
  Initialize();
  const std::string output = "inertial.txt"; // in the working directory
  Send("AHRU --output " + output);
  Send("AHRU --start");
  ASSERT_TRUE(HasPackets(output));
  // Calls the shutdown event's handler directly; it must do the whole work of a stop before it
  // returns, because the checks follow at once.
  controller->OnShutdownEvent();
  EXPECT_FALSE(simulator.AHRSStreaming());
  EXPECT_EQ(Power(), "on off ");
  EXPECT_TRUE(logger.Contains(Brinewright::TarvoFramework::Logger::LT_INFO, "Stop()"));
  // A start after the shutdown is refused.
  EXPECT_THROW(controller->Start(), Tidings::SensorControllerExceptions::NotReady);
}

TEST_F(InertialControllerTest, ShutdownWhileACommandStartsTheSensor) {
  Initialize();
  const std::string output = "inertial.txt"; // in the working directory
  Send("AHRU --output " + output);
  // The start and the shutdown race on purpose and either may win. The checks below accept both
  // orders, provided that the sensor ends idle and without power.
  std::thread starter([&] {
    // An exception that left the thread's function would end the whole test program through
    // std::terminate, so a refused start is caught here.
    try {
      controller->Start();
    } catch (const std::exception &) {
      // refused when the shutdown came first
    }
  });
  controller->Shutdown();
  // The outcome is settled only when both calls have returned, so the checks must wait for the
  // thread.
  starter.join();
  EXPECT_FALSE(simulator.AHRSStreaming());
  // Only the last word is fixed: how many verbs come before it depends on which call won.
  EXPECT_TRUE(boost::algorithm::ends_with(Power(), "off "));
}

} // namespace
