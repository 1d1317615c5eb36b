// The pieces of the bench modes in this process: the bench settings, the random data, the
// packet supplier and the tests of one transfer between two simulated units.
#include "Program.h"
#include "SimulatedUnits.h"
#include "UxProgramSettings.h"

#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/Scoped.h"
#include "TarvoTesting/TempDir.h"
#include "TarvoTesting/ThrownText.h"

#include <gtest/gtest.h>

#include <string>

using namespace Brinewright;
using namespace Brinewright::Testing;
using UmodemLib::SimulatedUnits;
using UmodemLib::Umodem;
using UmodemLib::UmodemPacket;

namespace {

const auto info = TarvoFramework::Logger::LT_INFO;

TEST(ProgramSettingsTest, OneInstanceLeavesTheOtherUnloaded) {
  TempDir dir;
  UmodemProg::UxProgramSettings file;
  UmodemProg::UxControllerSettings controller = file.GetControllerSettings();
  controller.GetUmodemSettings().SetMaxTries(7);
  file.SetControllerSettings(controller);
  file.Save(dir.File(Program::configFile2), false);
  ScopedWorkingDirectory here(dir.Path());

  const Program::Settings settings(false, 1);
  EXPECT_EQ(7u, settings.Get(1).GetMaxTries());
  EXPECT_EQ(7u, settings.umodemSettings[1]->GetMaxTries());
  EXPECT_FALSE(settings.programSettings[0]);
  EXPECT_FALSE(settings.umodemSettings[0]);
  EXPECT_EQ("Program::Settings::Get: index is not instantiated",
            ThrownText<std::invalid_argument>([&] { settings.Get(0); }));
  EXPECT_EQ("Program::Settings::Get: index is out of range",
            ThrownText<std::invalid_argument>([&] { settings.Get(2); }));
  EXPECT_EQ("Program::Settings::Settings: instance number is out of range",
            ThrownText<std::invalid_argument>([] { Program::Settings(false, 2); }));
}

TEST(ProgramBenchTest, RandomDataHasTheSizeAsked) {
  for (unsigned size : {0u, 1u, 2048u})
    EXPECT_EQ(size, Program::GetRandomData(size)->size());
  EXPECT_NE(*Program::GetRandomData(64), *Program::GetRandomData(64));
}

TEST(ProgramBenchTest, APacketIsSuppliedOnlyToTheRequestForIt) {
  RecordingLogger log;
  const UmodemLib::UmodemSettings settings;
  Umodem driver(log, settings); // never opened: the callback is called by hand
  TarvoFramework::ByteArray data;
  data.resize(300, 'd');
  const auto packet = boost::make_shared<UmodemPacket>(1, 2, 1, true, 3, data, 256);
  Program::PacketQueued queued(driver, packet);

  const auto other = boost::make_shared<UmodemPacket>(1, 2, 1, 3, true);
  struct Case {
    const char *name;
    unsigned cmdID, srcID, destID, rateID;
    boost::shared_ptr<UmodemPacket> held;
    boost::shared_ptr<UmodemPacket> expected;
  };
  const Case cases[] = {{"matching", 1, 2, 1, 3, nullptr, packet},
                        {"already supplied", 1, 2, 1, 3, other, other},
                        {"other command", 2, 2, 1, 3, nullptr, nullptr},
                        {"other source", 1, 3, 1, 3, nullptr, nullptr},
                        {"other destination", 1, 2, 0, 3, nullptr, nullptr},
                        {"other rate", 1, 2, 1, 5, nullptr, nullptr}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Umodem::PacketRequestData request{0,    c.cmdID, c.srcID, c.destID, c.rateID,
                                      true, 2,       true,    c.held};
    queued.Callback(driver, request);
    EXPECT_EQ(c.expected, request.packet);
  }
}

class TwoUnitsTest : public ::testing::Test {
protected:
  void SetUp() override {
    units.nearSettings.SetMaxPacketTries(1);
    units.Open();
  }
  Umodem &Near() { return *units.nearDriver; }
  Umodem &Far() { return *units.farDriver; }

  RecordingLogger log;
  SimulatedUnits units{log, 0.05};
};

TEST_F(TwoUnitsTest, ADownlinkReceivedWholeIsTrue) {
  const Program::DownlinkTwoPortsTest test(log, log, Near(), Far(), 1, 2, 3, 300, 0);
  EXPECT_TRUE(test.result);
  EXPECT_TRUE(log.Contains(info, "** Downlinking 300 random bytes"));
  EXPECT_TRUE(log.Contains(info, "Packet received matched data sent"));
}

TEST_F(TwoUnitsTest, AnUplinkSuppliedHereIsTrue) {
  const Program::UplinkTwoPortsTest test(log, Near(), Far(), 1, 2, 2, 100, 0, true);
  EXPECT_TRUE(test.result);
  ASSERT_TRUE(test.packet);
  EXPECT_EQ(2u, test.packet->srcID);
  EXPECT_EQ(1u, test.packet->destID);
  EXPECT_TRUE(log.Contains(info, "** Pinging from 1 to 2"));
  EXPECT_TRUE(log.Contains(info, "Packet received matched data set"));
}

TEST_F(TwoUnitsTest, AnUplinkThatTheFarModemSendsByItselfIsTrue) {
  Far().ConfigureNVRAMParameter("ASD", "1");
  const Program::UplinkTwoPortsTest2 test(log, Near(), 1, 2, 3, 256, 0, false);
  EXPECT_TRUE(test.result);
  EXPECT_TRUE(log.Contains(info, "** Uplinking for 512 bytes"));
}

TEST_F(TwoUnitsTest, AnUplinkThatNobodyAnswersLeavesTheTest) {
  // The far modem asks its host, which has nothing to send.
  EXPECT_THROW(Program::UplinkTwoPortsTest2(log, Near(), 1, 2, 0, 32, 0, false),
               std::runtime_error);
}

TEST_F(TwoUnitsTest, APingThatFailsIsReportedAndSwallowed) {
  ::testing::internal::CaptureStdout();
  Program::DoPing(Near(), 1, 9, log); // no unit 9 in the water
  const std::string output = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(0u, output.rfind("Caught ", 0)) << output;
  EXPECT_TRUE(log.Contains(info, "** Pinging from 1 to 9"));
}

} // namespace
