// The driver against simulated modems joined by an acoustic medium.
#include "ModemSimulator.h"

#include "UmodemLib/Umodem.h"
#include "UmodemLib/UmodemDecoders.h"
#include "UmodemLib/UmodemSettings.h"

#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/TempDir.h"
#include "TarvoTesting/Wait.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <atomic>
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

// Holds what the tests share: one medium, the modems in it and a driver for one of them. A test
// adds its modems first and then calls Open, because the driver needs the modem's link path.
class UmodemSimulatorTest : public ::testing::Test {
protected:
  UmodemSimulatorTest() {
    // Short limits keep the failing cases quick. The 300 ms also matters to FaultsOnDemand, whose
    // late echo comes after 500 ms.
    settings.SetAckTimeoutMS(300);
    settings.SetTimeoutMS(2000);
    settings.SetMaxTries(1);
  }

  // A modem of the unit in the water, listening at the rate.
  ModemSimulator &AddModem(unsigned unitID, speed_t speed = B9600) {
    // The link is named after the unit, such as "modem4" for unit 4, so unit numbers must differ
    // within a test. The modems are held by pointer, so returned references stay valid when the
    // vector grows.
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
    // The fixture's own settings are changed here, so a test that wants settings for a second
    // driver copies them before or points the copy at its own modem.
    PointAt(settings, modem, configured);
    driver = std::make_unique<Umodem>(logger, settings);
    driver->Initialize();
  }

  // Members are destroyed in reverse order, so this order matters: the driver goes first, then the
  // modems, the medium, the settings and logger, and last the directory with the links.
  Testing::TempDir tmp;
  Testing::RecordingLogger logger;
  UmodemSettings settings; // the driver reads them for its whole life
  AcousticMedium medium{0.3};
  std::vector<std::unique_ptr<ModemSimulator>> modems;
  std::unique_ptr<Umodem> driver; // closed before the modems go
};

} // namespace

// The modem starts at 9600 while the settings ask for 115200, so Initialize has to find it at a
// rate other than the configured one and then switch it.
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
  // Ping returns the one-way time, 0.3 s, but the call lasts for the way there and back, at least
  // 600 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(600));

  // No unit 9 in the water, then every crossing lost: no answer comes.
  EXPECT_THROW(driver->Ping(1, 9), std::runtime_error);
  // Unit 2 answered above, so this failure comes from the loss and not from an absent unit.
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
  // One fault is set per record, so a case shows the effect of that fault alone. An echo in three
  // pieces must still be put together, while a bad checksum ends in the same timeout as an echo
  // that comes too late.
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
  // A case passes either by returning 0.3 with no failure text expected, or by throwing an error
  // that contains the expected text.
  for (const Case &c : cases) {
    modem.SetFaults(c.faults);
    try {
      EXPECT_DOUBLE_EQ(0.3, driver->Ping(1, 2)) << c.name;
      EXPECT_STREQ("", c.failure) << c.name;
    } catch (const std::runtime_error &e) {
      EXPECT_NE(std::string::npos, std::string(e.what()).find(c.failure))
          << c.name << ": " << e.what();
      // Searching for an empty text succeeds in any string, so without this check an unexpected
      // exception in the "pieces" case would pass.
      EXPECT_STRNE("", c.failure) << c.name;
    }
    // What a fault left on the way goes out before the next case.
    modem.SetFaults({});
    // A delayed echo or a late result could otherwise be taken for the answer to the next ping.
    ASSERT_TRUE(Testing::WaitUntil([&modem] { return modem.Quiet(); }, std::chrono::seconds(20)))
        << c.name;
    EXPECT_EQ(1u, driver->GetSourceID(false)) << c.name;
  }
}

TEST_F(UmodemSimulatorTest, AMiniPacketReachesTheAddressedUnit) {
  ModemSimulator &far = AddModem(2);
  // The copy gives the far driver its own port. It is declared before the listener because a
  // driver reads its settings for its whole life.
  UmodemSettings farSettings = settings;
  PointAt(farSettings, far);
  Umodem listener(logger, farSettings);
  listener.Initialize();
  // The callback may run on another thread than the test, so the list is guarded and the wait is
  // signalled.
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::string> heard;
  const auto connection =
      listener.SubscribeSentences([&](Umodem &, double, const NMEASentence &sentence) {
        std::lock_guard<std::mutex> lock(mutex);
        heard.push_back(sentence.GetPayloadText());
        arrived.notify_all();
      });

  // The near driver opens after the subscription is in place, so the sentence cannot arrive
  // unheard.
  Open(AddModem(1));
  driver->SendUserMiniPacket(1, 2, 0x123);
  std::unique_lock<std::mutex> lock(mutex);
  // The predicate also covers a sentence that came before the wait began. Stopping here on a
  // timeout keeps front() from being called on an empty list.
  ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(5), [&] { return !heard.empty(); }));
  EXPECT_EQ(0u, heard.front().find("CAMUA,1,2,")) << heard.front();
}

namespace {

// Two units in the water, each with its own driver: unit 1 here, unit 2 far away.
class UmodemTransferTest : public UmodemSimulatorTest {
protected:
  // Unit 2 is added first, so modems[0] is the far modem and modems[1] the near one, which the
  // tests rely on. The settings are copied before Open points the fixture's own at unit 1.
  UmodemTransferTest() {
    medium.SetTravelTime(0.1);
    farModem = &AddModem(2);
    farSettings = settings;
    PointAt(farSettings, *farModem);
    far = std::make_unique<Umodem>(logger, farSettings);
    far->Initialize();
    Open(AddModem(1));
  }
  // This class's members are destroyed before those of the base, so without this body the far
  // driver would close while the near one was still open.
  ~UmodemTransferTest() override {
    driver.reset();
    far.reset();
  }

  // The values step by 7 modulo 256 (1, 8, 15 and so on) and do not repeat within 256 bytes, so
  // swapped or shifted frames show up. The second 64-byte frame, for example, starts with 193 and
  // not 1.
  static TarvoFramework::ByteArray Bytes(std::size_t count) {
    TarvoFramework::ByteArray bytes;
    for (std::size_t i = 0; i < count; ++i)
      bytes.push_back(static_cast<std::uint8_t>(i * 7 + 1));
    return bytes;
  }

  ModemSimulator *farModem = nullptr;
  UmodemSettings farSettings;
  std::unique_ptr<Umodem> far;
};

// A line shorter than the start compares as different, so it is simply not counted.
std::size_t CountStarting(const std::vector<std::string> &lines, const std::string &start) {
  return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const auto &l) {
    return l.compare(0, start.size(), start) == 0;
  }));
}

} // namespace

TEST_F(UmodemTransferTest, APacketGoesFrameByFrameAndIsAcknowledged) {
  std::mutex mutex;
  std::vector<TarvoFramework::ByteArray> arrived;
  // The data is copied out under the lock, because the test reads the list from its own thread.
  const auto packets = far->SubscribePackets([&](Umodem &, double, UmodemPacket &packet) {
    std::lock_guard<std::mutex> lock(mutex);
    arrived.push_back(*packet.GetData());
  });
  // One byte more than a frame holds forces a second frame: 64 bytes and then 1.
  const TarvoFramework::ByteArray data = Bytes(65); // rate 2 carries 64 bytes a frame
  driver->SendPacket(5, 1, 2, 2, true, data, 0);

  const auto sent = modems[1]->Received();
  // The last 2 is the number of frames worked out from the 65 bytes. The match stops at the
  // asterisk, so the checksum is left out.
  EXPECT_EQ(1u, CountStarting(sent, "$CCCYC,5,1,2,2,1,2*"));
  EXPECT_EQ(2u, CountStarting(sent, "$CCTX"));
  // SendPacket may return before the far driver has called its subscriber, so the arrival is
  // waited for.
  ASSERT_TRUE(Testing::WaitUntil([&] {
    std::lock_guard<std::mutex> lock(mutex);
    return !arrived.empty();
  }));
  EXPECT_EQ(data, arrived.front());
  const Umodem::Odometers here = driver->GetOdometers(false);
  EXPECT_EQ(1, here.downlinksSent);
  EXPECT_EQ(0, here.downlinksRetries);
  EXPECT_EQ(1, here.downlinksSuccessful);
  EXPECT_EQ(1, far->GetOdometers(false).packetsReceived);
}

// Three frames of 64 bytes make the limit of 192, so 193 is the smallest size that fails. The
// exception of the last try reaches the caller.
TEST_F(UmodemTransferTest, APacketTooLargeForItsRateFailsEveryTry) {
  try {
    driver->SendPacket(5, 1, 2, 2, true, Bytes(193), 3);
    FAIL() << "no exception";
  } catch (const std::invalid_argument &e) {
    EXPECT_STREQ("Umodem::SendPacketOnce: packet size (193) exceeds max of  192", e.what());
  }
  const Umodem::Odometers here = driver->GetOdometers(false);
  // The first try counts as sent and the other two as retries, although no cycle sentence reached
  // the modem. The log holds one entry for each of the three.
  EXPECT_EQ(1, here.downlinksSent);
  EXPECT_EQ(2, here.downlinksRetries);
  EXPECT_EQ(0, here.downlinksSuccessful);
  EXPECT_EQ(3u, logger.Count("Umodem::SendPacket: caught exception"));
  EXPECT_EQ(0u, CountStarting(modems[1]->Received(), "$CCCYC"));
  EXPECT_THROW(driver->SendPacket(5, 1, 2, 2, true, TarvoFramework::ByteArray(), 3),
               std::invalid_argument);
  // A request for zero frames is refused before it is counted, so uplinksSent stays 0.
  EXPECT_THROW(driver->RequestPacket(5, 2, 1, 2, 0), std::invalid_argument);
  EXPECT_EQ(0, driver->GetOdometers(false).uplinksSent);
}

// The far unit's host supplies the packet it is asked for.
class UmodemRequestTest : public UmodemTransferTest {
protected:
  // The far driver asks this subscriber for a packet when a cycle names unit 2 as the source; for
  // other sources the request is left as it is. The near driver's transmit statistics are kept as
  // "source>destination" texts.
  UmodemRequestTest() {
    supplier = far->SubscribePacketRequests([this](Umodem &, Umodem::PacketRequestData &request) {
      if (request.srcID == 2)
        request.packet = boost::make_shared<UmodemPacket>(
            request.cmdID, 2, request.destID, request.ackFlag, request.rateID, data, 64);
    });
    statistics = driver->SubscribeCommunicationCycleTransmitStatistics(
        [this](Umodem &, double, const DecodeCAXST &sent) {
          std::lock_guard<std::mutex> lock(mutex);
          transmitted.push_back(std::to_string(sent.srcID) + ">" + std::to_string(sent.destID));
        });
  }
  std::vector<std::string> Transmitted() {
    std::lock_guard<std::mutex> lock(mutex);
    return transmitted;
  }

  // At 64 bytes a frame, 100 bytes make two frames, of 64 and 36 bytes. That is why the tests
  // request 2 frames and expect 2 acknowledgements.
  const TarvoFramework::ByteArray data = Bytes(100);
  std::mutex mutex;
  std::vector<std::string> transmitted;
  Umodem::Connection supplier, statistics;
};

TEST_F(UmodemRequestTest, TheRemoteSendsItsPacketAndIsAcknowledged) {
  // Counted in a callback while the test polls it, hence atomic.
  std::atomic<int> acks{0};
  const auto acknowledged = far->SubscribeDataAcks(
      [&acks](Umodem &, double, unsigned, unsigned, bool, unsigned) { ++acks; });
  const auto packet = driver->RequestPacket(8, 2, 1, 2, 2);
  ASSERT_TRUE(packet);
  EXPECT_EQ(data, *packet->GetData());
  EXPECT_EQ(8u, packet->cmdID);
  // The try ended only once this unit had sent its acknowledgements back.
  EXPECT_EQ(std::vector<std::string>{"1>2"}, Transmitted());
  // The acknowledgements still have to cross the water after RequestPacket has returned, so the
  // far side's count is waited for, unlike the near side's transmissions above.
  EXPECT_TRUE(Testing::WaitUntil([&acks] { return acks == 2; }));
  const Umodem::Odometers here = driver->GetOdometers(false);
  EXPECT_EQ(1, here.uplinksSent);
  EXPECT_EQ(0, here.uplinksRetries);
  EXPECT_EQ(1, here.uplinksSuccessful);
  EXPECT_EQ(1, here.packetsReceived);
}

TEST_F(UmodemRequestTest, ATransactionMessageFailsTheTryAndTheNextFollows) {
  ModemSimulator::Faults message;
  // The near modem puts this sentence in during the transaction, which makes the first try fail.
  // The subscriber below clears the fault as soon as the message is heard; if it stayed, the later
  // tries would meet it too.
  message.interjection = "CAMSG,BAD_CRC,5";
  modems[1]->SetFaults(message);
  // Only the first try hears the message.
  const auto once = driver->SubscribeMessages(
      [this](Umodem &, double, const std::string &, unsigned) { modems[1]->SetFaults({}); });
  const auto packet = driver->RequestPacket(8, 2, 1, 2, 2);
  ASSERT_TRUE(packet);
  EXPECT_EQ(data, *packet->GetData());
  EXPECT_TRUE(logger.Contains(Testing::RecordingLogger::LT_ERROR,
                              "RequestPacketScenario::HandleTransfer: received transaction "
                              "message #5 'BAD_CRC'"));
  EXPECT_TRUE(logger.Contains(Testing::RecordingLogger::LT_INFO, "Requesting packet try#2/3"));
  // The failed try counts as sent, the second as a retry, and the request as a whole as one
  // success.
  const Umodem::Odometers here = driver->GetOdometers(false);
  EXPECT_EQ(1, here.uplinksSent);
  EXPECT_EQ(1, here.uplinksRetries);
  EXPECT_EQ(1, here.uplinksSuccessful);
}
