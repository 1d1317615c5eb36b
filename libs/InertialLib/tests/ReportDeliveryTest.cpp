/*
 * Sends framed packets down a pseudo-terminal and checks the reports that come out of the message
 * layer. The engine finds the packets, the message layer decodes their fields, and the subscribed
 * slots write a text for each report into a list shared with the test under a mutex. An exception
 * from decoding or from a slot ends the work on that packet and is logged, and the next packet is
 * handled as usual. The message layer is shut down before the engine it listens to.
 */
#include "InertialLib/Inertial3DMGXXCustomMessages.h"

#include "InertialSimFields.h"
#include "TarvoFramework/serial/SerialPortSettings.h"
#include "TarvoTesting/PtyInstrument.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/Wait.h"

#include "InertialTestText.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Brinewright::Inertial3DXGXXLib {
namespace {

using namespace InertialSim;
using Messages = Inertial3DMGXXCustomMessages;
using TarvoFramework::ByteArray;
using TarvoFramework::Logger;

const float PiRadians = 3.14159265f;

// Only the roll varies, which is enough to tell the packets apart in the report texts.
std::string AHRSPacket(float roll) {
  return Raw(Framed(0x80, VectorField(AHRS_EULER_ANGLES, roll, 0, 0).GetAllData()));
}

// The message layer's decoder on packets that the test sends down a pseudo-terminal.
class InertialReportDelivery : public ::testing::Test {
protected:
  // The slots are connected before anything is started. Slots run in the order of subscription, so
  // "first" is recorded ahead of "second" for the same packet.
  void SetUp() override {
    TarvoFramework::SerialPortSettings settings;
    settings.SetPortName(sensor.DevicePath().c_str());
    port = settings.CreatePort(logger);
    protocol = std::make_unique<Inertial3DMGXXProtocol>(logger, *port, 1000);
    messages = std::make_unique<Messages>(*protocol, logger);
    first = messages->SubscribeAHRSReport([this](Messages &, const Messages::AHRSReport &report) {
      Record("first " + report.ToString(false));
    });
    second = messages->SubscribeAHRSReport(
        [this](Messages &, const Messages::AHRSReport &) { Record("second"); });
    gps = messages->SubscribeGPSReport([this](Messages &, const Messages::GPSReport &report) {
      Record("gps " + report.ToString(true));
    });
    protocol->Initialize();
    messages->Initialize();
  }
  void TearDown() override {
    messages->Shutdown();
    protocol->Shutdown();
  }

  // Called from the slots while the test thread may be reading the list.
  void Record(const std::string &what) {
    std::lock_guard<std::mutex> guard(mutex);
    seen.push_back(what);
  }
  std::vector<std::string> Seen() {
    std::lock_guard<std::mutex> guard(mutex);
    return seen;
  }
  bool WaitForSeen(std::size_t count) {
    return Testing::WaitUntil([&] { return Seen().size() >= count; });
  }

  Testing::PtyInstrument sensor;
  Testing::RecordingLogger logger;
  boost::shared_ptr<TarvoFramework::ISerialPort> port;
  std::unique_ptr<Inertial3DMGXXProtocol> protocol;
  std::unique_ptr<Messages> messages;
  TarvoFramework::SignalConnection first, second, gps;
  // These two are declared last and so destroyed first. The shutdowns in TearDown keep slots from
  // running by then.
  std::mutex mutex;
  std::vector<std::string> seen;
};

TEST_F(InertialReportDelivery, EachDataPacketGivesOneReportToEverySlotInOrder) {
  // Two reports for each of the two angle packets and one for the GPS packet make five. The packet
  // of set 0x0C is an acknowledgement and gives no report.
  sensor.SendJoined({AHRSPacket(PiRadians / 2), AHRSPacket(PiRadians),
                     Raw(Framed(0x81, UTCTimeField(2013, 6, 5, 7, 8, 9, 12, 3).GetAllData())),
                     Raw(Framed(0x0C, Hex("04 F1 08 00")))});
  ASSERT_TRUE(WaitForSeen(5));
  // The GPS row has 17 columns: three for the time, six for the position and eight for the
  // velocity. The packet carries the time alone, so 14 commas for blank columns follow.
  EXPECT_EQ(Seen(),
            (std::vector<std::string>{"first eulerAngles={ roll=90 pitch=0 yaw=0 }", "second",
                                      "first eulerAngles={ roll=180 pitch=0 yaw=0 }", "second",
                                      "gps 2013/06/05,07:08:09,012" + std::string(14, ',')}));
}

TEST_F(InertialReportDelivery, AShortFieldCostsItsPacketOnly) {
  // Three bytes are too few for even one float. Both packets go out together, so the good one is
  // already waiting when the short one fails.
  sensor.SendJoined(
      {Raw(Framed(0x80, IMPayloadField(AHRS_EULER_ANGLES, Hex("00 00 00")).GetAllData())),
       AHRSPacket(PiRadians)});
  ASSERT_TRUE(WaitForSeen(2));
  EXPECT_EQ(Seen()[0], "first eulerAngles={ roll=180 pitch=0 yaw=0 }");
  const auto errors = logger.Matching(
      Logger::LT_ERROR, "(Inertial3DMGXXCustomMessages::ReceivedMessageCallback) caught ");
  ASSERT_EQ(errors.size(), 1u) << logger.Dump();
  EXPECT_NE(errors[0].find("'No more bytes available in stream for Get'"), std::string::npos);
}

TEST_F(InertialReportDelivery, AThrowingSlotStopsTheSlotsAfterIt) {
  // Drops the fixture's two slots, so that the throwing one comes ahead of the one to be skipped.
  // The GPS slot stays connected.
  first.reset();
  second.reset();
  first = messages->SubscribeAHRSReport(
      [](Messages &, const Messages::AHRSReport &) { throw std::runtime_error("slot failed"); });
  second = messages->SubscribeAHRSReport(
      [this](Messages &, const Messages::AHRSReport &) { Record("after"); });
  sensor.Send(AHRSPacket(PiRadians));
  ASSERT_TRUE(
      Testing::WaitUntil([&] { return logger.Contains(Logger::LT_ERROR, "'slot failed'"); }));
  // The next packet is decoded as usual.
  sensor.Send(Raw(Framed(0x81, UTCTimeField(2013, 6, 5, 7, 8, 9, 12, 3).GetAllData())));
  ASSERT_TRUE(WaitForSeen(1));
  // Packets are handled in order, so an "after" from the angle packet would be in the list by now.
  EXPECT_EQ(Seen().size(), 1u);
  EXPECT_EQ(Seen()[0].substr(0, 4), "gps ");
}

TEST_F(InertialReportDelivery, NoReportsAfterShutdown) {
  messages->Shutdown();
  sensor.Send(AHRSPacket(PiRadians));
  sensor.Send(Raw(Framed(0x81, UTCTimeField(2013, 6, 5, 7, 8, 9, 12, 3).GetAllData())));
  // The packets still reach the engine's subscribers; the decoder is not among them.
  std::atomic<bool> received{false};
  const auto watch = protocol->SubscribeReceivedMessage([&](Inertial3DMGXXProtocol &,
                                                            Inertial3DMGXXProtocol::Iterator first,
                                                            Inertial3DMGXXProtocol::Iterator) {
    // Byte 2 of a packet is its set. The 0x0C packet is sent last and serves as a marker: once it
    // arrives, the two data packets have already passed through the engine, and an empty list is a
    // real result, not an early look.
    if (first[2] == 0x0C)
      received = true;
  });
  sensor.Send(Raw(Framed(0x0C, Hex("04 F1 08 00"))));
  ASSERT_TRUE(Testing::WaitUntil([&] { return received.load(); }));
  EXPECT_TRUE(Seen().empty());
  // Unlike the engine, the message layer can be started again, and its slots are still connected:
  // one packet gives "first" and "second".
  messages->Initialize();
  sensor.Send(AHRSPacket(PiRadians));
  EXPECT_TRUE(WaitForSeen(2));
}

} // namespace
} // namespace Brinewright::Inertial3DXGXXLib
