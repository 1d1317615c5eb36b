// The command-logging service: the program beside omniNames, the event manager and a
// registry, told texts through its ICommandable interface; and the program object alone
// on a file set that cannot be written.
#include "LogtapProgram.h"
#include "LogtapProgramSettings.h"

#include "TarvoTesting/ProgramSystemTest.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/StoppedProcess.h"

#include <csignal>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

using namespace Brinewright;
using namespace Brinewright::Testing;
using Brinewright::Logtap::LogtapProgram;
using Brinewright::Logtap::LogtapProgramSettings;

namespace {

const char *const firstLine = "<Initializing Logtap>\n";

class LogtapProgramTest : public ProgramSystemTest {
protected:
  LogtapProgramTest() : ProgramSystemTest("Logtap") {}

  void SetUp() override {
    ProgramSystemTest::SetUp();
    StartEventManager();
    switch (WithRegistry()) {
    case Registry::StandIn:
      StartRegistry();
      break;
    case Registry::Registrar:
      StartRegistrar();
      break;
    case Registry::None:
      break;
    }
    StartBroker();

    LogtapProgramSettings settings;
    UseEventManager(settings.GetEventTransceiverSettings(), {"Shutdown"});
    settings.Save(dir + "/Logtap-config.xml");
    StartProgram(ProgramWords());
    ASSERT_TRUE(WaitUntil([&] { return Content() == firstLine; }, std::chrono::seconds(20)))
        << Log();
    CORBA::Object_var found = ResolveName(broker->ORB().in(), "Logtap", "");
    commandable = Tarvo::ICommandable::_narrow(found.in());
  }

  std::string Command(const CORBA::Any &command) {
    CORBA::Any_var result;
    commandable->SendCommand(command, "tester", "tester-1", result.out());
    const char *text = nullptr;
    EXPECT_TRUE(result.in() >>= text);
    return text ? text : "";
  }
  std::string Command(const std::string &text) { return Command(TextCommand(text)); }

  enum class Registry { None, StandIn, Registrar };
  virtual Registry WithRegistry() const { return Registry::StandIn; }
  // The program's command line, before the ORB options of the naming service.
  virtual std::vector<std::string> ProgramWords() const { return {}; }

  // Whether the naming service still holds the program's name.
  bool NameBound() {
    try {
      CORBA::Object_var found = ResolveName(broker->ORB().in(), "Logtap", "");
      return !CORBA::is_nil(found.in());
    } catch (const CORBA::Exception &) {
      return false;
    }
  }

  std::string Content() const {
    return std::filesystem::exists(dir + "/FLOAT_LOG.DAT") ? ReadFile(dir + "/FLOAT_LOG.DAT") : "";
  }

  Tarvo::ICommandable_var commandable;
};

TEST_F(LogtapProgramTest, TextsAreStoredAsReceivedAndAnsweredWithTheTime) {
  const std::string first = Command("A");
  EXPECT_EQ(first.rfind("Time=", 0), 0u) << first;
  EXPECT_EQ(first.find('\n'), std::string::npos) << first;
  // asctime's form: "Thu Dec 17 23:02:15 2026"
  EXPECT_EQ(first.size(), std::string("Time=Thu Dec 17 23:02:15 2026").size()) << first;
  Command("B");
  EXPECT_EQ(Content(), std::string(firstLine) + "AB");
  EXPECT_NE(Log().find("Logtap Command:B' requester='tester' transactionID='tester-1'"),
            std::string::npos)
      << Log();
}

TEST_F(LogtapProgramTest, ANumberIsABadParameterAndNothingIsStored) {
  CORBA::Any number;
  number <<= CORBA::Long(7);
  EXPECT_THROW(Command(number), Tarvo::BadParameter);
  EXPECT_EQ(Content(), firstLine);
}

TEST_F(LogtapProgramTest, TheShutdownEventEndsTheProgramWithStatusZero) {
  Publish(MakeEvent("Shutdown", "EventBase"));
  EXPECT_EQ(program->WaitExitCode(20000), 0) << Log();
}

// The process monitor and operators stop programs with SIGTERM or Ctrl-C: the same orderly
// stop as the shutdown event.
TEST_F(LogtapProgramTest, AStopSignalEndsTheProgramWithStatusZeroAndUnbindsItsName) {
  for (int number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(number);
    if (number != SIGTERM)
      StartProgram();
    ASSERT_TRUE(WaitUntil([&] { return NameBound(); }, patience)) << Log();
    ASSERT_TRUE(program->Signal(number));
    EXPECT_EQ(program->WaitExitCode(20000), 0) << Log();
    EXPECT_FALSE(NameBound());
    EXPECT_EQ(LogCount(std::string("Received SIG") + sigabbrev_np(number) + ", shutting down"), 1u)
        << Log();
  }
}

// A server started by mistake (in another directory, with a word it does not know or to
// see its usage) ends before it serves, and never takes the live server's name.
TEST_F(LogtapProgramTest, ASecondInstanceWithHelpOrAnUnknownArgumentNeverServes) {
  std::filesystem::create_directories(tmp.File("elsewhere"));
  const struct {
    const char *word;
    int status;
    const char *says;
  } cases[] = {{"--help", 0, "Usage: Logtap [ORB options]\nLogtap: the command-logging service"},
               {"--bogus", 2, "Logtap: unknown argument \"--bogus\"\nUsage: Logtap"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.word);
    const std::string output = tmp.File("elsewhere/output.txt");
    std::filesystem::remove(output);
    ChildProcess second(ServerCommand({BuiltProgram("Logtap"), c.word}, *naming), output,
                        tmp.File("elsewhere"));
    EXPECT_EQ(second.WaitExitCode(20000), c.status);
    const std::string said = ReadFile(output);
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    EXPECT_NE(said.find("Logtap-config.xml"), std::string::npos) << said;
    EXPECT_NE(said.find("-ORBInitRef NameService="), std::string::npos) << said;
    // Nothing written where it was started, and the live server keeps its name.
    EXPECT_EQ(std::vector<std::string>{"output.txt"}, [&] {
      std::vector<std::string> names;
      for (const auto &entry : std::filesystem::directory_iterator(tmp.File("elsewhere")))
        names.push_back(entry.path().filename().string());
      return names;
    }());
    CORBA::Object_var bound = ResolveName(broker->ORB().in(), "Logtap", "");
    EXPECT_TRUE(bound->_is_equivalent(commandable.in()));
    EXPECT_EQ(Command(std::string("after ") + c.word).rfind("Time=", 0), 0u);
  }
  EXPECT_TRUE(program->Running());
}

// Two servers under one name: the one that took it last keeps it when the other stops.
TEST_F(LogtapProgramTest, AStoppingServerLeavesANameThatAnotherServerTookSince) {
  std::filesystem::create_directories(tmp.File("second"));
  std::filesystem::copy_file(dir + "/Logtap-config.xml", tmp.File("second/Logtap-config.xml"));
  // The name is lost while the first serves (a live holder keeps its name from any copy):
  // the second binds it afresh.
  CosNaming::Name name;
  name.length(1);
  name[0].id = "Logtap";
  name[0].kind = "";
  broker->GetRootInstance<CosNaming::NamingContext_var, CosNaming::NamingContext>("NameService")
      ->unbind(name);
  ChildProcess second(ServerCommand({BuiltProgram("Logtap")}, *naming),
                      tmp.File("second/Logtap.log"), tmp.File("second"));
  Tarvo::ICommandable_var taken;
  ASSERT_TRUE(WaitUntil(
      [&] {
        try {
          CORBA::Object_var found = ResolveName(broker->ORB().in(), "Logtap", "");
          taken = Tarvo::ICommandable::_narrow(found.in());
          return !CORBA::is_nil(taken.in()) && !taken->_is_equivalent(commandable.in());
        } catch (const CORBA::Exception &) {
          return false;
        }
      },
      patience))
      << ReadFile(tmp.File("second/Logtap.log"));

  ASSERT_TRUE(program->Signal(SIGTERM));
  EXPECT_EQ(program->WaitExitCode(20000), 0) << Log();
  CORBA::Object_var bound = ResolveName(broker->ORB().in(), "Logtap", "");
  EXPECT_TRUE(bound->_is_equivalent(taken.in()));
  CORBA::Any_var result;
  taken->SendCommand(TextCommand("to the second"), "tester", "tester-2", result.out());
  EXPECT_TRUE(second.Running());

  // The last one to stop unbinds the name it still holds.
  ASSERT_TRUE(second.Signal(SIGTERM));
  EXPECT_EQ(second.WaitExitCode(20000), 0);
  EXPECT_FALSE(NameBound());
}

class LogtapWithoutRegistryTest : public LogtapProgramTest {
protected:
  Registry WithRegistry() const override { return Registry::None; }
};

class LogtapWithRegistrarTest : public LogtapProgramTest {
protected:
  Registry WithRegistry() const override { return Registry::Registrar; }
};

// A second copy started beside a live one (the same settings, another directory) refuses to
// serve before it registers, and leaves the first's name and registry entry as they were; a
// copy started beside the entry of a copy that died takes it.
TEST_F(LogtapWithRegistrarTest, ASecondCopyBesideALiveOneRefusesAndOneBesideADeadOneServes) {
  const std::string ior = broker->GetStringizedReference(commandable.in());
  ASSERT_TRUE(
      WaitUntil([&] { return Dump().find("IOR='" + ior + "'") != std::string::npos; }, patience))
      << Dump();
  const std::string before = Dump();
  std::filesystem::create_directories(tmp.File("second"));
  std::filesystem::copy_file(dir + "/Logtap-config.xml", tmp.File("second/Logtap-config.xml"));
  const std::string secondLog = tmp.File("second/Logtap.log");
  {
    ChildProcess second(ServerCommand({BuiltProgram("Logtap")}, *naming), secondLog,
                        tmp.File("second"));
    EXPECT_EQ(second.WaitExitCode(20000), 1) << ReadFile(secondLog);
  }
  const std::string refused = ReadFile(secondLog);
  EXPECT_NE(refused.find("\"Logtap\" is held in the naming service at " + naming->Corbaname() +
                         " by a live server, at "),
            std::string::npos)
      << refused;
  EXPECT_EQ(refused.find("Registration"), std::string::npos) << refused;
  EXPECT_FALSE(std::filesystem::exists(tmp.File("second/FLOAT_LOG.DAT")));
  CORBA::Object_var bound = ResolveName(broker->ORB().in(), "Logtap", "");
  EXPECT_TRUE(bound->_is_equivalent(commandable.in()));
  EXPECT_EQ(Dump(), before);
  EXPECT_EQ(Command("still here").rfind("Time=", 0), 0u);

  // The first dies without a word: its name and entry stay behind, and the next copy takes
  // both.
  ASSERT_TRUE(program->Signal(SIGKILL));
  ASSERT_NE(program->Wait(20000), -1);
  std::filesystem::remove(secondLog);
  ChildProcess third(ServerCommand({BuiltProgram("Logtap")}, *naming), secondLog,
                     tmp.File("second"));
  Tarvo::ICommandable_var taken;
  ASSERT_TRUE(WaitUntil(
      [&] {
        try {
          CORBA::Object_var found = ResolveName(broker->ORB().in(), "Logtap", "");
          taken = Tarvo::ICommandable::_narrow(found.in());
          return !CORBA::is_nil(taken.in()) && !taken->_is_equivalent(commandable.in()) &&
                 Dump().find("IOR='" + broker->GetStringizedReference(taken.in()) + "'") !=
                     std::string::npos;
        } catch (const CORBA::Exception &) {
          return false;
        }
      },
      patience))
      << ReadFile(secondLog) << Dump();
  EXPECT_TRUE(third.Running());
  ASSERT_TRUE(third.Signal(SIGTERM));
  EXPECT_EQ(third.WaitExitCode(20000), 0) << ReadFile(secondLog);
}

// Beside the real Registrar, with the event manager then killed (its name still bound to a
// dead reference) or stopped (every call to it waits for the call time limit), before the
// stop or while the program waits inside a call to it. The program's calls may take twenty
// seconds: longer than the process monitor waits for a stopping program.
struct EventManagerState {
  const char *name;
  int signal;
  bool inACall;
};

class LogtapEventManagerGoneTest : public LogtapProgramTest,
                                   public ::testing::WithParamInterface<EventManagerState> {
protected:
  Registry WithRegistry() const override { return Registry::Registrar; }
  std::vector<std::string> ProgramWords() const override {
    return {"-ORBclientCallTimeOutPeriod", "20000"};
  }
};

// An orderly stop leaves the registry whatever the event manager's state, before the program
// waits on the event manager: stopped as the process monitor stops it (SIGTERM, and SIGKILL
// after its kill time of ten seconds), the program leaves no stale entry in the registry.
TEST_P(LogtapEventManagerGoneTest, AStopSignalUnregistersTheProgram) {
  const std::string ior = broker->GetStringizedReference(commandable.in());
  ASSERT_TRUE(
      WaitUntil([&] { return Dump().find("IOR='" + ior + "'") != std::string::npos; }, patience))
      << Dump();
  ChildProcess &events = eventManager->Process();
  ASSERT_TRUE(events.Signal(GetParam().signal));
  if (GetParam().signal == SIGKILL) {
    ASSERT_NE(events.Wait(20000), -1);
  } else {
    ASSERT_TRUE(WaitUntil([&] { return AllThreadsStopped(events.Pid()); }));
  }
  if (GetParam().inACall) {
    ASSERT_TRUE(WaitUntil([&] { return AwaitsReply(program->Pid(), events.Pid()); }, patience));
  }

  ASSERT_TRUE(program->Signal(SIGTERM));
  const int status =
      program->WaitExitCode(static_cast<int>(std::chrono::milliseconds(stopBound).count()));
  if (status == -1)
    program->Signal(SIGKILL);
  EXPECT_EQ(status, 0) << Log();
  EXPECT_TRUE(WaitUntil([&] { return Dump() == "0 items { }"; }, patience)) << Dump();
  EXPECT_FALSE(NameBound());
  if (GetParam().signal == SIGSTOP)
    events.Signal(SIGCONT);
}

INSTANTIATE_TEST_SUITE_P(EventManagerStates, LogtapEventManagerGoneTest,
                         ::testing::Values(EventManagerState{"Killed", SIGKILL, false},
                                           EventManagerState{"Stopped", SIGSTOP, false},
                                           EventManagerState{"StoppedDuringACall", SIGSTOP, true}),
                         [](const ::testing::TestParamInfo<EventManagerState> &info) {
                           return std::string(info.param.name);
                         });

// Whichever peers stand still, the stop ends within the process monitor's kill time with
// status 0 and the name unbound (unless the naming service stands still); a registry that
// never answers is told in one line. A second signal leaves the stop at once, and its last
// resort unbinds the name unless the naming service stands still.
class LogtapStopTest : public LogtapWithRegistrarTest,
                       public ::testing::WithParamInterface<ProgramSystemTest::StalledPeer> {
protected:
  // Whether the case holds that one peer still (the Everything cases hold each of them).
  bool Stalls(StalledPeer peer) const {
    return GetParam() == peer || GetParam() == StalledPeer::Everything ||
           GetParam() == StalledPeer::EverythingSignalledTwice;
  }
};

TEST_P(LogtapStopTest, AStopEndsWithinItsBoundWhateverThePeersDo) {
  const std::string ior = broker->GetStringizedReference(commandable.in());
  ASSERT_TRUE(
      WaitUntil([&] { return Dump().find("IOR='" + ior + "'") != std::string::npos; }, patience))
      << Dump();
  const StopOutcome outcome = StopWithPeerStalled(GetParam());
  EXPECT_EQ(outcome.status, 0) << Log();
  EXPECT_LT(outcome.took, stopBound) << Log();
  if (GetParam() == StalledPeer::EverythingSignalledTwice) {
    EXPECT_TRUE(NameBound());
    return;
  }
  EXPECT_EQ(NameBound(), Stalls(StalledPeer::NamingService));
  const std::size_t mayRemain = LogCount("; the entry may remain");
  EXPECT_EQ(mayRemain, Stalls(StalledPeer::Registry) ? 1u : 0u) << Log();
}

// The event manager holds the stop up; the second signal ends it, and the naming service,
// which answers, no longer names the program.
TEST_F(LogtapWithRegistrarTest, ASecondSignalStillUnbindsTheName) {
  const std::string ior = broker->GetStringizedReference(commandable.in());
  ASSERT_TRUE(
      WaitUntil([&] { return Dump().find("IOR='" + ior + "'") != std::string::npos; }, patience))
      << Dump();
  const StopOutcome outcome = StopWithPeerStalled(StalledPeer::EventManager, true);
  EXPECT_EQ(outcome.status, 0) << Log();
  EXPECT_LT(outcome.took, stopBound) << Log();
  EXPECT_NE(Log().find("Second stop signal: keeping what the program holds"), std::string::npos)
      << Log();
  EXPECT_FALSE(NameBound()) << Log();
}

INSTANTIATE_TEST_SUITE_P(Peers, LogtapStopTest,
                         ::testing::ValuesIn(ProgramSystemTest::StalledPeers()),
                         ProgramSystemTest::StalledPeerName);

// Two copies, each in its own directory: exactly one serves under the name, registered once,
// and every text sent by name reaches its file; the other ends with status 1.
class LogtapSecondCopyTest : public ProgramSystemTest,
                             public ::testing::WithParamInterface<ProgramSystemTest::SecondCopy> {
protected:
  LogtapSecondCopyTest() : ProgramSystemTest("Logtap") {}
};

TEST_P(LogtapSecondCopyTest, ExactlyOneServes) {
  StartEventManager();
  StartRegistrar();
  StartBroker();
  LogtapProgramSettings settings;
  UseEventManager(settings.GetEventTransceiverSettings(), {"Shutdown"});
  settings.Save(dir + "/Logtap-config.xml");
  settings.Save(CopyDir() + "/Logtap-config.xml");
  const std::string serving = RunSecondCopy(GetParam(), "Logtap");

  CORBA::Object_var found = ResolveName(broker->ORB().in(), "Logtap", "");
  Tarvo::ICommandable_var commandable = Tarvo::ICommandable::_narrow(found.in());
  const std::string ior = broker->GetStringizedReference(commandable.in());
  EXPECT_TRUE(WaitUntil([&] { return Dump().rfind("1 items", 0) == 0; }, patience)) << Dump();
  EXPECT_NE(Dump().find("IOR='" + ior + "'"), std::string::npos) << Dump();
  for (const char *text : {"A", "B", "C"}) {
    CORBA::Any_var result;
    commandable->SendCommand(TextCommand(text), "tester", "", result.out());
  }
  EXPECT_EQ(ReadFile(serving + "/FLOAT_LOG.DAT"), std::string(firstLine) + "ABC");
  const std::string other = serving == dir ? CopyDir() : dir;
  const std::string ended =
      std::filesystem::exists(other + "/FLOAT_LOG.DAT") ? ReadFile(other + "/FLOAT_LOG.DAT") : "";
  EXPECT_EQ(ended.find('A'), std::string::npos) << ended;
}

INSTANTIATE_TEST_SUITE_P(Timings, LogtapSecondCopyTest,
                         ::testing::ValuesIn(ProgramSystemTest::SecondCopies()),
                         ProgramSystemTest::SecondCopyName);

// With no registry bound the program says what it looked up and serves unregistered.
TEST_F(LogtapWithoutRegistryTest, RunsUnregisteredServesAndSaysWhatItLookedUp) {
  EXPECT_EQ(Command("A").rfind("Time=", 0), 0u);
  EXPECT_EQ(Content(), std::string(firstLine) + "A");
  EXPECT_TRUE(LogShows("Registration with the payload registry (naming-service name "
                       "\"Registrar\", kind \"\") failed: "))
      << Log();
  EXPECT_TRUE(LogShows("Payload registry \"Registrar\" (kind \"\") is not bound in the naming "
                       "service at " +
                       naming->Corbaname() +
                       ": start it if it is not running, or correct its name in "
                       "Logtap-config.xml: "
                       "rootlevel/registrarClientSettings/serviceName"))
      << Log();
  EXPECT_TRUE(LogShows("; running unregistered")) << Log();
  EXPECT_TRUE(program->Running());
}

// A text the file set cannot keep is not answered as stored.
TEST(LogtapStoreTest, ATextThatCannotBeWrittenIsLoggedAndAnsweredNotReady) {
  TempDir tmp;
  tmp.Write("blocked", ""); // a directory below a regular file cannot be made, not even by root
  TarvoFramework::FileSetSettings fileSettings = LogtapProgram::DefaultFileSetSettings();
  fileSettings.SetWorkingDirectory(tmp.File("blocked/logs"));
  TarvoFramework::FileSet fileSet(fileSettings);
  RecordingLogger logger;
  fileSet.SetLogger(logger);
  fileSet.Init();
  TarvoFramework::ObjectBroker broker(false);
  LogtapProgramSettings settings;
  LogtapProgram program(broker, settings, logger, &fileSet);

  CORBA::Any command;
  command <<= "lost words";
  CORBA::Any_var result;
  EXPECT_THROW(program.SendCommand(command, "tester", "tester-1", result.out()), Tarvo::NotReady);
  EXPECT_EQ(logger.Lines(TarvoFramework::Logger::LT_ERROR).back(),
            "Exception writing console message: lost words");
}

} // namespace
