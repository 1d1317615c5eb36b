// The dial-up call-in program: the program object in this process, its handlers given
// events directly; the executable without its settings file, and beside the event manager
// stand-in and the registry stand-in.
#include "DialhostProgram.h"
#include "DialhostProgramSettings.h"

#include "Tidings/events/DataSetEvent.h"
#include "Tidings/events/GPSSampleEvent.h"

#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"

#include "TarvoTesting/ChildProcess.h"
#include "TarvoTesting/EventManagerFixture.h"
#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/ProgramSystemTest.h"
#include "TarvoTesting/RecordingLogger.h"

#include <boost/make_shared.hpp>

#include <filesystem>
#include <gtest/gtest.h>

using namespace Brinewright;
using namespace Brinewright::Testing;
using TarvoFramework::Logger;

namespace {

class DialhostProgramTest : public NamingServiceTest {
protected:
  void SetUp() override {
    NamingServiceTest::SetUp();
    args = std::make_unique<ArgV>(naming->OrbArgs());
    int argc = args->argc();
    char **argv = args->argv();
    broker.Initialize(argc, argv);
    settings.NewFileAvailableEventSettings(
        Tidings::EventSettings("NewDataSet", "DataSetEvent", "Brinewright-Pelm"));
    settings.NewFileStorageRoot(tmp.File("outgoing"));
    std::filesystem::create_directories(settings.NewFileStorageRoot());
  }
  void TearDown() override {
    program.reset();
    broker.Shutdown(true);
    DestroyProcessOrb();
    if (HasFailure())
      std::cerr << logger->Dump();
    NamingServiceTest::TearDown();
  }

  DialhostProgram &Program() {
    if (!program)
      program = std::make_unique<DialhostProgram>(broker, settings, logger);
    return *program;
  }

  std::string Command(const CORBA::Any &command) {
    CORBA::Any_var result;
    Program().SendCommand(command, "tester", "tester-1", result.out());
    const char *text = nullptr;
    EXPECT_TRUE(result.in() >>= text);
    return text ? text : "";
  }
  std::string Command(const char *text) {
    CORBA::Any command;
    command <<= text;
    return Command(command);
  }

  void Sample(bool withTime, bool withPosition) {
    Tidings::GPSSampleEvent sample("GPSSample", Tidings::EventType("GPSSample", "Brinewright-Pelm"),
                                   broker);
    if (withTime)
      sample.SetTime(timeval{1893456000, 0});
    if (withPosition)
      sample.SetGPS(47.6, -122.3, 8);
    Program().GPSSampleHandler(Program(), sample);
  }

  Tidings::DataSetEvent DataSet() {
    Tidings::DataSetEvent dataSet("NewDataSet",
                                  Tidings::EventType("DataSetEvent", "Brinewright-Pelm"), broker);
    dataSet.SetGeneratorAddress(10, 5);
    dataSet.SetDataSetName("spectrum");
    return dataSet;
  }

  bool ExecutorStarted() const {
    return logger->Contains(Logger::LT_INFO, "SCPExecutor initializing");
  }

  std::unique_ptr<ArgV> args;
  TarvoFramework::ObjectBroker broker{false};
  boost::shared_ptr<RecordingLogger> logger = boost::make_shared<RecordingLogger>();
  DialhostProgramSettings settings;
  std::unique_ptr<DialhostProgram> program;
};

TEST_F(DialhostProgramTest, ACallBeforeGPSIsPostponedAndTheFirstFixStartsTheExecutor) {
  EXPECT_EQ(Command("CALLNOW"), "OK");
  EXPECT_TRUE(logger->Contains(Logger::LT_INFO, "Call postponed until GPS is available"));

  // Samples without a time or without a position do not count.
  Sample(false, true);
  Sample(true, false);
  EXPECT_TRUE(Program().IsWaitingForGPS());
  EXPECT_FALSE(ExecutorStarted());

  Sample(true, true);
  EXPECT_FALSE(Program().IsWaitingForGPS());
  EXPECT_TRUE(ExecutorStarted());
  EXPECT_TRUE(logger->Contains(Logger::LT_INFO, "GPSSampleHandler received valid GPS location and "
                                                "time, starting SCP Executor"));
  // The command word in any case schedules the call-in.
  EXPECT_EQ(Command("callNow"), "OK");
  EXPECT_TRUE(logger->Contains(Logger::LT_INFO, "Call-in has been scheduled"));
  // Only one executor is ever made.
  Sample(true, true);
  EXPECT_EQ(logger->Matching(Logger::LT_INFO, "SCPExecutor initializing").size(), 1u);
}

TEST_F(DialhostProgramTest, CommandsOtherThanTheCallAreBadParameters) {
  try {
    Command("DIAL");
    FAIL() << "no exception";
  } catch (const Tarvo::BadParameter &e) {
    EXPECT_STREQ(e.parameterName.in(), "command");
    EXPECT_STREQ(e.message.in(), "Unknown command 'DIAL'");
  }
  CORBA::Any number;
  number <<= CORBA::Long(3);
  try {
    Command(number);
    FAIL() << "no exception";
  } catch (const Tarvo::BadParameter &e) {
    EXPECT_EQ(std::string(e.message.in()).rfind("Unsupported property type ", 0), 0u)
        << e.message.in();
  }
}

TEST_F(DialhostProgramTest, ACallWithoutWaitingAndWithoutExecutorIsNotReady) {
  settings.SetWaitForValidGPS(false);
  EXPECT_THROW(Command("CALLNOW"), Tarvo::NotReady);
  EXPECT_TRUE(logger->Contains(Logger::LT_ERROR,
                               "Cannot schedule call-in since SCP executor is missing (NotReady)"));
}

TEST_F(DialhostProgramTest, ADataSetGoesUnderItsBoardAddressAndAnOwnedFileIsTakenOver) {
  Tidings::DataSetEvent bytes = DataSet();
  bytes.SetContent(TarvoFramework::ByteArray("abc", 3));
  Program().NewFileAvailableHandler(Program(), bytes);
  const std::string directory = settings.NewFileStorageRoot() + "/0A05";
  ASSERT_TRUE(std::filesystem::is_directory(directory));
  std::vector<std::string> stored;
  for (const auto &entry : std::filesystem::directory_iterator(directory))
    stored.push_back(entry.path().string());
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(ReadFile(stored[0]), "abc");

  // The sender's file is removed only when the event hands it over.
  for (const bool owned : {false, true}) {
    SCOPED_TRACE(owned);
    const std::string source = tmp.Write(owned ? "owned.txt" : "kept.txt", "xyz");
    Tidings::DataSetEvent file = DataSet();
    file.SetContent(source, owned);
    settings.UseOriginalFilename(true);
    Program().NewFileAvailableHandler(Program(), file);
    EXPECT_EQ(ReadFile(directory + "/" + std::filesystem::path(source).filename().string()), "xyz");
    EXPECT_EQ(std::filesystem::exists(source), !owned);
  }
}

TEST_F(DialhostProgramTest, WithoutTheStorageRootADataSetIsNotStored) {
  settings.NewFileStorageRoot(tmp.File("missing"));
  Tidings::DataSetEvent bytes = DataSet();
  bytes.SetContent(TarvoFramework::ByteArray("a", 1));
  Program().NewFileAvailableHandler(Program(), bytes);
  EXPECT_TRUE(logger->Contains(Logger::LT_WARNING, "Storage root directory '" +
                                                       tmp.File("missing") +
                                                       "' does not exist, new file available "
                                                       "event not handled"));
  EXPECT_FALSE(std::filesystem::exists(tmp.File("missing")));
}

TEST(DialhostSettingsTest, AnEmptyFileIsFilledWithTheDefaultsAndLoaded) {
  TempDir tmp;
  const std::string file = tmp.Write("Dialhost-config.xml", "");
  DialhostProgramSettings settings;
  settings.SetServerName("changed");
  settings.Load(file);
  EXPECT_EQ(settings.GetServerName(), "Dialhost");
  EXPECT_NE(ReadFile(file).find("<serverName>Dialhost</serverName>"), std::string::npos);
}

TEST(DialhostExecutableTest, AMissingSettingsFileEndsWithStatusOneAndTheWholeReason) {
  TempDir tmp;
  ChildProcess dialhost({BuiltProgram("Dialhost")}, tmp.File("Dialhost.log"), tmp.Path());
  EXPECT_EQ(dialhost.WaitExitCode(20000), 1);
  EXPECT_EQ(ReadFile(tmp.File("Dialhost.log")),
            "Caught std::invalid_argument: Loading DialhostProgramSettings: could not stat "
            "'Dialhost-config.xml' (errno=2 'No such file or directory')\n");
}

// The executable as the vehicle runs it, waiting for its first fix: whichever peer stands
// still, the stop ends within the process monitor's kill time with status 0.
class DialhostStopTest : public ProgramSystemTest,
                         public ::testing::WithParamInterface<ProgramSystemTest::StalledPeer> {
protected:
  DialhostStopTest() : ProgramSystemTest("Dialhost") {}
};

TEST_P(DialhostStopTest, AStopEndsWithinItsBoundWhateverThePeersDo) {
  StartPeers();
  DialhostProgramSettings settings;
  UseEventManager(settings.GetEventTransceiverSettings(), {"GPSSample"});
  settings.Save(dir + "/Dialhost-config.xml");
  StartProgram();
  Tarvo::IPingableCommandableWithEvents_var dialhost =
      Resolve<Tarvo::IPingableCommandableWithEvents>("Dialhost");
  ASSERT_FALSE(CORBA::is_nil(dialhost.in())) << Log();
  const StopOutcome outcome = StopWithPeerStalled(GetParam());
  EXPECT_EQ(outcome.status, 0) << Log();
  EXPECT_LT(outcome.took, stopBound) << Log();
}

INSTANTIATE_TEST_SUITE_P(Peers, DialhostStopTest,
                         ::testing::ValuesIn(ProgramSystemTest::StalledPeers()),
                         ProgramSystemTest::StalledPeerName);

} // namespace
