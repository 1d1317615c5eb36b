// The tag receiver controller handed an in-memory line instead of opening its port.
#include "TRX4Controller.h"
#include "TagSimulator.h"

#include "Tidings/events/GPSSampleEvent.h"

#include "TarvoTesting/MemorySerialPort.h"
#include "TarvoTesting/NamedBroker.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/Wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace Brinewright::Tagreceiver {
namespace {

using std::chrono::milliseconds;

// An upper limit for each wait, not a fixed delay: a wait ends once its condition holds.
const milliseconds patience(15000);

struct Report {
  std::string line;
  double latitude = 0, longitude = 0;
};

// The receiver answers each command word of the start dialogue; then a detection goes out
// with the last position.
TEST(TRX4ControllerMemoryLineTest, TheStartDialogueAndADetectionRunOverAHandedLine) {
  Testing::NamedBroker named; // events carry their values in CORBA Anys
  Testing::RecordingLogger logger;
  TRX4ControllerSettings settings;
  settings.TagPrefix = "A69";
  settings.ReportChokeMethod = 0;
  settings.TRX4responseDelay = 5000;
  TRX4Controller::DialoguePauses pauses;
  pauses.beforePowerOn = milliseconds(0);
  pauses.beforeStartStudy = milliseconds(0);
  // Can be zero because this line leaves the wake-up unanswered, so there is no late answer to
  // wait out.
  pauses.afterWakeup = milliseconds(0);
  const auto line = boost::make_shared<Brinewright::Testing::MemorySerialPort>("TRX4");
  // The wake-up goes unanswered, so no answer of it can be taken for the next word's.
  line->Respond([](const std::string &written) -> std::string {
    // The text before the carriage return: "STOP\r" gives "STOP" and the answer "OK STOP\r\n",
    // while the bare "\r" of the wake-up gives an empty word.
    const std::string word = written.substr(0, written.find('\r'));
    return word.empty() ? "" : "OK " + word + "\r\n";
  });
  std::vector<std::string> opened;
  // No subscribers are passed, so the test delivers the GPS sample itself; the last argument
  // replaces the opening of a real port and notes the name asked for.
  TRX4Controller controller(
      settings, named.Get(), logger, nullptr, nullptr, pauses,
      [&](const TarvoFramework::SerialPortSettings &port, TarvoFramework::Logger &) {
        opened.push_back(port.GetPortName());
        return line;
      });
  // Guards reports, which the controller's callback fills while the test polls it.
  std::mutex mutex;
  std::vector<Report> reports;
  const auto connection = controller.SubscribeReportedTag(
      [&](const std::string &text, const timeval &, double lat, double lon) {
        std::lock_guard<std::mutex> guard(mutex);
        reports.push_back({text, lat, lon});
      });
  controller.Initialize();
  // The port has been asked for exactly once, under the configured name, by the time Initialize
  // returns.
  EXPECT_EQ(opened, std::vector<std::string>{settings.GetSerialPortSettings().GetPortName()});

  // QUIT ends the start sequence, so once it is written the whole text can be compared.
  ASSERT_TRUE(line->WaitForWritten("QUIT\r", patience)) << logger.Dump();
  EXPECT_EQ(line->Written(), "\rSTOP\rSTART\rRTMPROFILE=0,SI=600\rRTMAUTOERASE=10\rRTM232\rQUIT\r");
  // Waits for the last answer to be logged before counting send errors, which could otherwise
  // still come later.
  ASSERT_TRUE(Testing::WaitUntil([&] { return logger.Count("TRX4rx,OK QUIT") == 1; }, patience));
  EXPECT_EQ(logger.Count("Error sending"), 0u) << logger.Dump();

  Tidings::GPSSampleEvent fix(named.Get());
  fix.SetGPS(-33.9, 18.4, 9);
  // Must come before the detection is fed, since a report carries the position known at that time.
  controller.OnGPSSampleEvent(fix);
  line->Feed(TagSim::TagSimulator::FormatDetection(7, "A69-1601-7") + "\r\n");
  ASSERT_TRUE(Testing::WaitUntil(
      [&] {
        std::lock_guard<std::mutex> guard(mutex);
        return !reports.empty();
      },
      patience));
  // Stopped before the count, so no further report can arrive, and before the mutex is taken,
  // since a callback still running would need it.
  controller.Shutdown();
  std::lock_guard<std::mutex> guard(mutex);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].line.find(",A69-1601-7,"), std::string::npos);
  EXPECT_DOUBLE_EQ(reports[0].latitude, -33.9);
  EXPECT_DOUBLE_EQ(reports[0].longitude, 18.4);
}

} // namespace
} // namespace Brinewright::Tagreceiver
