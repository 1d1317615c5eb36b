// The Shorecomm program as the vehicle runs it: beside omniNames and the
// event manager stand-in, commanded through its servant.
#include "SLProgramSettings.h"

#include "Tidings/events/SendCommandCompleteEvent.h"

#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"
#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"
#include "TarvoFramework/stop/IStoppableServer.h"

#include "TarvoTesting/ProgramSystemTest.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace Brinewright;
using namespace Brinewright::Testing;
using Brinewright::Shorecomm::SLProgramSettings;

namespace {

class SLProgramTest : public ProgramSystemTest {
protected:
  SLProgramTest() : ProgramSystemTest("Shorecomm") {}

  void TearDown() override {
    // The reference is released before the base class takes down the rest of the fixture, so the
    // test holds no proxy by then.
    sensor = Tarvo::ISensorWithEvents::_nil();
    ProgramSystemTest::TearDown();
  }

  // Starts from the default settings and changes only the event connection. The tests call it
  // after StartPeers and before StartProgram, since the program reads the file as it starts.
  // "Shutdown" has to be in the list for the test that ends the program with that event.
  void WriteSettings() {
    SLProgramSettings settings;
    Tidings::SensorProgramSettings &server = settings.GetSensorProgramSettings();
    UseEventManager(server.GetEventTransceiverSettings(), {"GPSSample", "Shutdown"});
    settings.Save(dir + "/Shorecomm-config.xml", false);
  }

  // With no requester and transaction ID the command finishes within the call. A refused command
  // comes back as an exception, so a plain return means it was accepted.
  std::string Call(const std::string &text, const std::string &requester = "",
                   const std::string &transactionID = "") {
    return CallOn(sensor, text, requester, transactionID);
  }

  Tarvo::ISensorWithEvents_var sensor;
};

TEST_F(SLProgramTest, MissingConfigExitsWithOne) {
  StartProgram();
  EXPECT_EQ(program->WaitExitCode(20000), 1);
  EXPECT_NE(Log().find("Caught "), std::string::npos) << Log();
}

TEST_F(SLProgramTest, EmptyConfigIsFilledWithTheDefaults) {
  // Creates the file with no content, which the program treats differently from a missing one: it
  // writes the defaults into it before it exits.
  std::ofstream(dir + "/Shorecomm-config.xml").close();
  StartProgram();
  // The default event service is a placeholder, so the program goes no further.
  EXPECT_EQ(program->WaitExitCode(20000), 1);
  const std::string xml =
      TarvoFramework::ReadEntireFileToString(dir + "/Shorecomm-config.xml", true);
  // Comparing against freshly rendered settings keeps the test valid when a default changes.
  EXPECT_EQ(xml, TarvoFramework::BoostXmlDetail::Render(SLProgramSettings()));
}

TEST_F(SLProgramTest, ServesCommandsAndEndsOnShutdown) {
  StartPeers();
  WriteSettings();
  StartProgram();
  sensor = Resolve<Tarvo::ISensorWithEvents>("Shorecomm");
  ASSERT_FALSE(CORBA::is_nil(sensor.in())) << Log();

  EXPECT_TRUE(RefusesNonText(sensor));
  const struct {
    const char *line;
    const char *error;
  } refused[] = {{"Shorecomm --synch", "Unrecognized command 'Shorecomm --synch'"},
                 {"Shorecomm --activate a b", "Too many arguments"},
                 {"Shorecomm --connect abc",
                  "Shorecomm --connect takes a whole number of seconds (more than "
                  "maxStayConnectedSeconds, or a negative one, stays connected for "
                  "maxStayConnectedSeconds), not 'abc'"}};
  // The servant must name the parameter and give the exact text. A call that returns normally is
  // recorded as a failure, and the loop goes on to the remaining lines.
  for (const auto &c : refused) {
    try {
      Call(c.line);
      ADD_FAILURE() << c.line;
    } catch (const Tarvo::BadParameter &e) {
      EXPECT_STREQ(e.parameterName.in(), "command");
      EXPECT_STREQ(e.message.in(), c.error);
    }
  }

  // Synchronously, then asynchronously with a completion event.
  Call("shorecomm --ACTIVATE");
  // Here the exception means the command was taken on, and its outcome follows in an event. The
  // line before shows that letter case does not matter in commands.
  EXPECT_THROW(Call("Shorecomm --deactivate", "shore", "tx-7"), Tarvo::WillCompleteAsynchronously);
  ASSERT_TRUE(WaitForEvent("CommandComplete"));
  // Every completion seen so far is checked, so one published for the synchronous activation under
  // another ID would fail the test too.
  for (const auto &completion : Decoded<Tidings::SendCommandCompleteEvent>("CommandComplete")) {
    EXPECT_EQ(completion.TransactionID(), "tx-7");
    EXPECT_TRUE(completion.Successful());
  }

  // 21600 is both the default and the upper limit: 99999 is cut down to it and -1 becomes it,
  // while 0 stays 0 and is not taken as a missing value.
  const struct {
    const char *line;
    const char *duration;
  } connects[] = {{"Shorecomm --connect", "21600"},
                  {"Shorecomm --connect 600", "600"},
                  {"Shorecomm --connect 99999", "21600"},
                  {"Shorecomm --connect 0", "0"},
                  {"Shorecomm --connect -1", "21600"}};
  std::size_t seen = 0; // the log may hold a duration twice: each is looked for after the last
  for (const auto &c : connects) {
    Call(c.line);
    // The closing newline makes the number match in full, so that 600 could not be found at the
    // start of a longer one.
    const std::string line = std::string("StayConnected with duration = ") + c.duration + "\n";
    EXPECT_TRUE(WaitUntil([&] {
      const std::size_t at = Log().find(line, seen);
      if (at == std::string::npos)
        return false;
      seen = at + line.size();
      return true;
    })) << c.line;
  }

  Publish(MakeEvent("Shutdown", "EventBase"));
  EXPECT_EQ(program->WaitExitCode(20000), 0) << Log();
}

// Idle before its clients are activated, the session loop waits for its owner's wake, which
// the program's stop must not swallow: the stop ends it long before the stop's deadline.
TEST_F(SLProgramTest, AStopWhileIdleNeverWaitsForItsDeadline) {
  StartPeers();
  WriteSettings();
  StartProgram();
  sensor = Resolve<Tarvo::ISensorWithEvents>("Shorecomm");
  // A resolved servant shows that startup is complete, so the time measured next is that of a stop
  // from idle and not of an interrupted start.
  ASSERT_FALSE(CORBA::is_nil(sensor.in())) << Log();
  const StopOutcome outcome = StopProgram();
  EXPECT_EQ(outcome.status, 0) << Log();
  EXPECT_LT(outcome.took, TarvoFramework::IStoppableServer::stopBound) << Log();
}

// Whichever peer stands still, the stop ends within the process monitor's kill time with
// status 0.
class SLStopTest : public SLProgramTest,
                   public ::testing::WithParamInterface<ProgramSystemTest::StalledPeer> {};

TEST_P(SLStopTest, AStopEndsWithinItsBoundWhateverThePeersDo) {
  StartPeers();
  WriteSettings();
  StartProgram();
  sensor = Resolve<Tarvo::ISensorWithEvents>("Shorecomm");
  ASSERT_FALSE(CORBA::is_nil(sensor.in())) << Log();
  // The peers run normally until the servant is up. Only then is the chosen one stalled, so the
  // stop is what has to cope with it.
  const StopOutcome outcome = StopWithPeerStalled(GetParam());
  EXPECT_EQ(outcome.status, 0) << Log();
  EXPECT_LT(outcome.took, stopBound) << Log();
}

// Runs the test once for each peer the base fixture lists, with the peer's name in the test name.
// A peer added to that list is covered here without further change.
INSTANTIATE_TEST_SUITE_P(Peers, SLStopTest, ::testing::ValuesIn(ProgramSystemTest::StalledPeers()),
                         ProgramSystemTest::StalledPeerName);

} // namespace
