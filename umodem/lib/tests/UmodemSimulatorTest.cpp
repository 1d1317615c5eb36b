// The driver against simulated modems joined by an acoustic medium.
#include "ModemSimulator.h"

#include "UmodemLib/Umodem.h"
#include "UmodemLib/UmodemSettings.h"

#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/TempDir.h"
#include "TarvoTesting/Wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace Brinewright;
using namespace Brinewright::UmodemLib;
using Brinewright::UmodemSim::AcousticMedium;
using Brinewright::UmodemSim::ModemSimulator;

namespace {

class UmodemSimulatorTest : public ::testing::Test {
protected:
  UmodemSimulatorTest() {
    settings.SetAckTimeoutMS(300);
    settings.SetTimeoutMS(2000);
    settings.SetMaxTries(1);
  }

  // A modem of the unit in the water, listening at the rate.
  ModemSimulator &AddModem(unsigned unitID, speed_t speed = B9600) {
    modems.push_back(std::make_unique<ModemSimulator>(
        medium, tmp.File("modem" + std::to_string(unitID)), unitID, speed));
    return *modems.back();
  }

  // Points the settings at the modem, configured for that rate.
  static void
  PointAt(UmodemSettings &opening, const ModemSimulator &modem,
          TarvoFramework::ISerialPort::BaudRate configured = TarvoFramework::ISerialPort::BR_9600) {
    TarvoFramework::SerialPortSettings port = opening.GetSerialPortSettings();
    port.SetPortName(modem.LinkPath().c_str());
    port.SetBaudRate(configured);
    opening.SetSerialPortSettings(port);
  }

  void
  Open(const ModemSimulator &modem,
       TarvoFramework::ISerialPort::BaudRate configured = TarvoFramework::ISerialPort::BR_9600) {
    PointAt(settings, modem, configured);
    driver = std::make_unique<Umodem>(logger, settings);
    driver->Initialize();
  }

  Testing::TempDir tmp;
  Testing::RecordingLogger logger;
  UmodemSettings settings; // the driver reads them for its whole life
  AcousticMedium medium{0.3};
  std::vector<std::unique_ptr<ModemSimulator>> modems;
  std::unique_ptr<Umodem> driver; // closed before the modems go
};

} // namespace

TEST_F(UmodemSimulatorTest, AModemAtAnotherRateIsMovedToTheConfiguredOne) {
  ModemSimulator &modem = AddModem(4, B9600);
  Open(modem, TarvoFramework::ISerialPort::BR_115200);
  EXPECT_TRUE(driver->IsInitialized());
  EXPECT_EQ(static_cast<speed_t>(B115200), modem.Speed());
  EXPECT_EQ("6", modem.Parameter("BR1"));
  EXPECT_EQ("1", modem.Parameter("XST"));
  EXPECT_EQ(4u, driver->GetSourceID(false));
}

TEST_F(UmodemSimulatorTest, APingCrossesTheWaterAndBack) {
  AddModem(2);
  Open(AddModem(1));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_DOUBLE_EQ(0.3, driver->Ping(1, 2));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(600));

  // No unit 9 in the water, then every crossing lost: no answer comes.
  EXPECT_THROW(driver->Ping(1, 9), std::runtime_error);
  medium.SetLossChance(1.0);
  EXPECT_THROW(driver->Ping(1, 2), std::runtime_error);
}

TEST_F(UmodemSimulatorTest, FaultsOnDemand) {
  ModemSimulator &modem = AddModem(1);
  AddModem(2);
  Open(modem);
  struct Case {
    const char *name;
    ModemSimulator::Faults faults;
    const char *failure; // part of the failure text, empty when the ping succeeds
  };
  ModemSimulator::Faults pieces, late, changed, checksum, error, withheld;
  pieces.pieces = 3;
  late.echoDelay = std::chrono::milliseconds(500);
  changed.changedEcho = true;
  checksum.badChecksum = true;
  error.interjection = "CAERR,000000,CCL,4,busy";
  withheld.withholdResults = true;
  const Case cases[] = {
      {"pieces", pieces, ""},
      {"late echo", late, "timeout while waiting for echo term (CAMPC)"},
      {"changed echo", changed, "echo of CCMPC received, but parameters did not match"},
      {"bad checksum", checksum, "timeout while waiting for echo term (CAMPC)"},
      {"error during the wait", error, "timeout while waiting for result term (CAMPR)"},
      {"withheld result", withheld, "timeout while waiting for result term (CAMPR)"},
  };
  for (const Case &c : cases) {
    modem.SetFaults(c.faults);
    try {
      EXPECT_DOUBLE_EQ(0.3, driver->Ping(1, 2)) << c.name;
      EXPECT_STREQ("", c.failure) << c.name;
    } catch (const std::runtime_error &e) {
      EXPECT_NE(std::string::npos, std::string(e.what()).find(c.failure))
          << c.name << ": " << e.what();
      EXPECT_STRNE("", c.failure) << c.name;
    }
    // What a fault left on the way goes out before the next case.
    modem.SetFaults({});
    ASSERT_TRUE(Testing::WaitUntil([&modem] { return modem.Quiet(); }, std::chrono::seconds(5)))
        << c.name;
    EXPECT_EQ(1u, driver->GetSourceID(false)) << c.name;
  }
}

TEST_F(UmodemSimulatorTest, AMiniPacketReachesTheAddressedUnit) {
  ModemSimulator &far = AddModem(2);
  UmodemSettings farSettings = settings;
  PointAt(farSettings, far);
  Umodem listener(logger, farSettings);
  listener.Initialize();
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::string> heard;
  const auto connection =
      listener.SubscribeSentences([&](Umodem &, double, const NMEASentence &sentence) {
        std::lock_guard<std::mutex> lock(mutex);
        heard.push_back(sentence.GetPayloadText());
        arrived.notify_all();
      });

  Open(AddModem(1));
  driver->SendUserMiniPacket(1, 2, 0x123);
  std::unique_lock<std::mutex> lock(mutex);
  ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(5), [&] { return !heard.empty(); }));
  EXPECT_EQ(0u, heard.front().find("CAMUA,1,2,")) << heard.front();
}
