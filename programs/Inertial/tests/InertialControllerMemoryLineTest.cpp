// The controller handed an in-memory line instead of opening its port: the sensor's side is
// played by the test, which acknowledges every command and sends the data packets.
#include "InertialController.h"
#include "InertialSimFields.h"
#include "InertialTesting.h"

#include "InertialLib/EDesc.h"
#include "InertialLib/InertialBenchModes.h"

#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"

#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/MemorySerialPort.h"
#include "TarvoTesting/PowerFile.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/Scoped.h"
#include "TarvoTesting/Wait.h"

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

namespace Brinewright::Inertial {
namespace {

using namespace Inertial3DXGXXLib;
using TarvoFramework::ByteArray;

// The longest that a wait for recorded lines may take, 20 seconds; it matters only when the
// expected lines fail to appear.
const std::chrono::milliseconds patience(20000);

std::string Text(const ByteArray &bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Joins a timestamp field and an Euler angle field into one payload and frames it as a single
// packet. Only the roll varies, so calls with 0.25 and -0.25 give packets with different bytes.
ByteArray AHRSPacket(float roll) {
  ByteArray payload = InertialSim::BeaconedTimestampField(1, 1700000000, 250000000).GetAllData();
  const ByteArray angles =
      InertialSim::VectorField(AHRS_EULER_ANGLES, roll, 0.0f, 0.5f).GetAllData();
  payload.insert(payload.end(), angles.begin(), angles.end());
  return InertialSim::Framed(AHRS_DATA_SET, payload);
}

class InertialControllerMemoryLineTest : public Brinewright::Testing::TempDirTest {
protected:
  InertialControllerMemoryLineTest() {
    TarvoFramework::SerialPortSettings port;
    port.SetPortName("ttyAHRS-in-memory");
    settings.SetSerialPortSettings(port);
    settings.powerOnVerb = power.OnVerb();
    settings.powerOffVerb = power.OffVerb();
    // The responder has to be in place before a start, because the controller sends its commands
    // then and the test expects each to be acknowledged.
    line->Respond(InertialSim::Acknowledge);
  }

  ~InertialControllerMemoryLineTest() override {
    // A test that fails before it creates the controller leaves the pointer null. Shutting down in
    // the destructor's body means that the line, the logger and the power file still exist, since
    // members are destroyed only afterwards.
    if (controller)
      controller->Shutdown();
    if (::testing::Test::HasFailure())
      std::cerr << logger.Dump();
  }

  std::string Send(const std::string &text) {
    InertialController::ParsingContext context(*controller, text, InertialCommandID("", ""));
    return controller->SendCommand(context);
  }

  Brinewright::Testing::ScopedWorkingDirectory inTemp{tmp.Path()};
  const Brinewright::Testing::PowerFile power{tmp.File("power")};
  InertialControllerSettings settings;
  Brinewright::Testing::RecordingLogger logger;
  TarvoFramework::ObjectBroker broker{false};
  const boost::shared_ptr<Brinewright::Testing::MemorySerialPort> line =
      boost::make_shared<Brinewright::Testing::MemorySerialPort>("ttyAHRS-in-memory");
  std::vector<std::string> opened;
  // Declared last and so destroyed first: the controller is handed the broker, the logger and a
  // factory that uses the members above.
  std::unique_ptr<InertialController> controller;
};

// Each start opens the line through the factory; the packets fed on it are recorded whole
// and decode again, the bytes that frame no packet are recorded as discarded.
TEST_F(InertialControllerMemoryLineTest, EachStartOpensTheHandedLineAndRecordsWhatItCarries) {
  controller = std::make_unique<InertialController>(
      settings, tmp.File("state.xml"), broker, logger,
      "AHRS:20ms,beaconedTimestamp,eulerAngles|GPS:4hz,utcTime", nullptr, nullptr,
      [&](const TarvoFramework::SerialPortSettings &port, TarvoFramework::Logger &) {
        opened.push_back(port.GetPortName());
        return line;
      });
  controller->Initialize();
  const std::string output = "inertial.txt";
  EXPECT_EQ(Send("AHRU --output " + output), output);
  EXPECT_EQ(Send("AHRU --start"), " ");
  EXPECT_EQ(opened, std::vector<std::string>{"ttyAHRS-in-memory"});
  EXPECT_EQ(logger.Count("ProcessQueueEntry result = 0"), 0u); // every command acknowledged

  line->Feed(Text(AHRSPacket(0.25f)));
  // Three stray bytes between two whole packets: the second packet must still be found after them.
  line->Feed(std::string("\x01\x02\x03", 3));
  line->Feed(Text(AHRSPacket(-0.25f)));
  ASSERT_TRUE(Brinewright::Testing::WaitUntil(
      [&] { return Testing::CountStartingWith(Testing::Lines(output), "PACKET,") >= 2; },
      patience));
  // Exactly one line is expected, so the three stray bytes have to be recorded together and not
  // one by one.
  ASSERT_TRUE(Brinewright::Testing::WaitUntil(
      [&] { return Testing::CountStartingWith(Testing::Lines(output), "DISCARD,") == 1; },
      patience));
  for (const std::string &recorded : Testing::Lines(output)) {
    if (recorded.rfind("PACKET,", 0) == 0) {
      // With the CSV flag a packet that cannot be decoded comes back as a line starting "ERROR,",
      // so the prefix "AHRS," shows that the recorded bytes are intact.
      EXPECT_EQ(Decoder::ProcessLine(recorded, true).rfind("AHRS,", 0), 0u) << recorded;
    }
  }

  // Taken just before the stop, so that the bytes of the earlier start do not count as the stop's
  // own.
  const std::size_t writtenBeforeStop = line->Written().size();
  EXPECT_EQ(Send("AHRU --stop"), " ");
  EXPECT_GT(line->Written().size(), writtenBeforeStop); // the sensor was set idle
  EXPECT_EQ(power.Switched(), "on off ");
  EXPECT_EQ(Send("AHRU --start"), " ");
  // The second start must ask the factory again and not reuse the line from the first, which makes
  // two entries in the list.
  EXPECT_EQ(opened.size(), 2u);
}

} // namespace
} // namespace Brinewright::Inertial
