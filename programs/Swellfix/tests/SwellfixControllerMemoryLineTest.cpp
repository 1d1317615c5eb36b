// The controller handed an in-memory line instead of opening the sensor's port: the test
// plays the sensor, acknowledging every command and sending data packets, which are recorded
// and cut the sample periods as the simulated sensor's do.
#include "SwellfixController.h"

#include "InertialSimFields.h"

#include "InertialLib/EDesc.h"

#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"

#include "TarvoTesting/MemorySerialPort.h"
#include "TarvoTesting/PowerFile.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/TempDir.h"
#include "TarvoTesting/Wait.h"

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

namespace Brinewright::Swellfix {
namespace {

using namespace Inertial3DXGXXLib;
using TarvoFramework::ByteArray;

const std::chrono::milliseconds patience(20000);

std::string Text(const ByteArray &bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// A GPS data packet with a valid time and position at that UTC minute and second.
ByteArray GPSPacket(unsigned char minute, unsigned char second) {
  // The payload is two fields placed one after the other, and Framed wraps them as a single
  // packet. Time and position must travel together, because a period is cut from a report that has
  // both.
  ByteArray payload =
      InertialSim::UTCTimeField(2013, 6, 5, 12, minute, second, 0, 0x03).GetAllData();
  const ByteArray position =
      InertialSim::LLHPositionField(59.5, 10.25, 12.5, 30.1, 2.5f, 4.0f, 0x1F).GetAllData();
  payload.insert(payload.end(), position.begin(), position.end());
  return InertialSim::Framed(GPS_DATA_SET, payload);
}

TEST(SwellfixControllerMemoryLineTest, TheSensorsPacketsOnAHandedLineAreRecordedAndCutPeriods) {
  Brinewright::Testing::TempDir tmp;
  const Brinewright::Testing::PowerFile power{tmp.File("power")};
  SwellfixControllerSettings settings;
  settings.outputFileName = tmp.File("raw.txt");
  settings.processedDataFileName = tmp.File("processed.txt");
  settings.spectrumFileName = tmp.File("spectrum.txt");
  settings.powerOnVerb = power.OnVerb();
  settings.powerOffVerb = power.OffVerb();
  settings.enableRawDataEvent = true;
  // The settings and the memory line use the same port name, so the name collected in opened shows
  // that the controller passed on its configured port.
  TarvoFramework::SerialPortSettings port;
  port.SetPortName("ttyAHRS-in-memory");
  settings.SetSerialPortSettings(port);
  const auto line = boost::make_shared<Brinewright::Testing::MemorySerialPort>("ttyAHRS-in-memory");
  // The replies are set up before the start command, which sends the sensor its configuration over
  // this line.
  line->Respond(InertialSim::Acknowledge);
  std::vector<std::string> opened;

  Brinewright::Testing::RecordingLogger logger;
  TarvoFramework::ObjectBroker broker{false};
  // The opening function captures opened and line by reference. Both are declared before the
  // controller, so they outlive it.
  SwellfixController controller(
      settings, tmp.File("state.xml"), broker, logger,
      "AHRS:20ms,beaconedTimestamp,eulerAngles|GPS:4hz,utcTime,llhPosition", nullptr, nullptr,
      [&](const TarvoFramework::SerialPortSettings &portSettings, TarvoFramework::Logger &) {
        opened.push_back(portSettings.GetPortName());
        return line;
      });
  // Raw records can arrive on a thread other than the test's, so every access to rawRecords below
  // takes this mutex.
  std::mutex mutex;
  std::vector<std::string> rawRecords;
  // The subscription is made before Initialize and the start, so no early record is missed.
  const auto connection =
      controller.SubscribeSwellfixRawData([&](SwellfixController &, const std::string &record) {
        std::lock_guard<std::mutex> guard(mutex);
        rawRecords.push_back(record);
      });
  controller.Initialize();
  SwellfixController::ParsingContext start(controller, "SWFIX --start 2",
                                           SwellfixCommandID("", ""));
  controller.SendCommand(start);
  // A failed start ends the test here. Otherwise the waits below could each run for their full 20
  // seconds.
  ASSERT_TRUE(controller.IsStarted()) << logger.Dump();
  EXPECT_EQ(opened, std::vector<std::string>{"ttyAHRS-in-memory"});
  EXPECT_FALSE(line->Written().empty()); // the sensor's configuration went out on it

  line->Feed(Text(GPSPacket(29, 59))); // before the half hour: no period
  // 12:30:00 lies on the half hour, so this packet starts the period that the one stamped 12:29:59
  // did not.
  line->Feed(Text(GPSPacket(30, 0)));
  ASSERT_TRUE(Brinewright::Testing::WaitUntil(
      [&] {
        std::lock_guard<std::mutex> guard(mutex);
        return rawRecords.size() >= 2;
      },
      patience));
  ASSERT_TRUE(Brinewright::Testing::WaitUntil(
      [&] { return logger.Count("Started SWELLFIX data collection period.") == 1; }, patience));
  // The controller is shut down before the raw file is read, because the stream is only sure to be
  // written out once it closes.
  controller.Shutdown();

  const std::string raw = Brinewright::Testing::ReadFile(settings.outputFileName);
  std::lock_guard<std::mutex> guard(mutex);
  for (const std::string &record : rawRecords) {
    // A backward search that starts at position 0 can only match there, so a result of 0 means
    // that the record begins with the tag.
    EXPECT_EQ(record.rfind("PACKET,", 0), 0u) << record;
    EXPECT_NE(raw.find(record), std::string::npos) << record; // the file has it too
  }
  if (::testing::Test::HasFailure())
    std::cerr << logger.Dump();
}

} // namespace
} // namespace Brinewright::Swellfix
