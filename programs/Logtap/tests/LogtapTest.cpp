// The command-logging service: the program beside omniNames, the event manager and a
// registry, told texts through its ICommandable interface; and the program object alone
// on a file set that cannot be written.
#include "LogtapProgram.h"
#include "LogtapProgramSettings.h"

#include "TarvoFramework/BwtTarvoObjectBroker.h"

#include "TarvoTesting/EventManagerFixture.h"
#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/RegistryFixture.h"
#include "TarvoTesting/Wait.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace Brinewright;
using namespace Brinewright::Testing;
using Brinewright::Logtap::LogtapProgram;
using Brinewright::Logtap::LogtapProgramSettings;

namespace {

const char *const firstLine = "<Initializing Logtap>\n";

class LogtapProgramTest : public NamingServiceTest {
protected:
  void SetUp() override {
    NamingServiceTest::SetUp();
    dir = tmp.File("logtap");
    std::filesystem::create_directories(dir);
    eventManager = std::make_unique<EventManagerProcess>(*naming, tmp.File("eventmanager"));
    registry = std::make_unique<RegistryProcess>(*naming, tmp.File("registry"));
    args = std::make_unique<ArgV>(naming->OrbArgs());
    broker = std::make_unique<TarvoFramework::ObjectBroker>(false);
    int argc = args->argc();
    char **argv = args->argv();
    broker->Initialize(argc, argv);

    LogtapProgramSettings settings;
    Tidings::EventTransceiverSettings &events = settings.GetEventTransceiverSettings();
    events.eventServiceName = EventManagerProcess::Name();
    events.eventServiceKind = EventManagerProcess::Kind();
    events.SetEventNameFilter({"Shutdown"});
    settings.Save(dir + "/Logtap-config.xml");
    logtap = std::make_unique<ChildProcess>(
        ServerCommand({BuiltProgram("Logtap")}, *naming), dir + "/Logtap.log", dir);
    ASSERT_TRUE(WaitUntil([&] { return Content() == firstLine; }, std::chrono::seconds(20)))
        << Log();
    CORBA::Object_var found = ResolveName(broker->ORB().in(), "Logtap", "");
    commandable = Tarvo::ICommandable::_narrow(found.in());
  }

  void TearDown() override {
    logtap.reset();
    registry.reset();
    eventManager.reset();
    broker.reset();
    NamingServiceTest::TearDown();
  }

  std::string Command(const CORBA::Any &command) {
    CORBA::Any_var result;
    commandable->SendCommand(command, "tester", "tester-1", result.out());
    const char *text = nullptr;
    EXPECT_TRUE(result.in() >>= text);
    return text ? text : "";
  }
  std::string Command(const std::string &text) {
    CORBA::Any command;
    command <<= text.c_str();
    return Command(command);
  }

  std::string Content() const {
    return std::filesystem::exists(dir + "/FLOAT_LOG.DAT") ? ReadFile(dir + "/FLOAT_LOG.DAT") : "";
  }
  std::string Log() const { return ReadFile(dir + "/Logtap.log"); }

  std::string dir;
  std::unique_ptr<EventManagerProcess> eventManager;
  std::unique_ptr<RegistryProcess> registry;
  std::unique_ptr<ArgV> args;
  std::unique_ptr<TarvoFramework::ObjectBroker> broker;
  std::unique_ptr<ChildProcess> logtap;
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
  CORBA::Object_var found = ResolveName(broker->ORB().in(), "EventManager", "");
  Tarvo::IEventReceiver_var events = Tarvo::IEventReceiver::_narrow(found.in());
  events->push_structured_event(MakeEvent("Shutdown", "EventBase"));
  EXPECT_EQ(logtap->WaitExitCode(20000), 0) << Log();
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
