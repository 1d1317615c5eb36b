// The wave-sensor controller on two in-memory lines, the sensor's and the GPS receiver's: the
// sensor's side is played by the test.
#include "NereonCodec.h"
#include "NereonController.h"

#include "TarvoTesting/MemorySerialPort.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/TempDir.h"
#include "TarvoTesting/Wait.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace Brinewright::Nereon {
namespace {

using ::testing::HasSubstr;

TEST(NereonControllerMemoryLineTest, TheSensorsAnnouncementAndAnswersArriveOnItsLine) {
  Brinewright::Testing::TempDir temp;
  Brinewright::Testing::RecordingLogger logger;
  NereonControllerSettings settings;
  settings.powerOnDelaySeconds = 0;
  // Up to ten seconds for the announcement, which here is already on the line. The fixture of the
  // other controller tests sets this to 0.
  settings.poweronConfigSeconds = 10;
  settings.responseTimeoutSeconds = 5;
  settings.outFileName = temp.File("raw.txt");
  settings.processedDataFileName = temp.File("processed.txt");
  settings.spectrumFileName = temp.File("spectrum.txt");
  settings.spectrum2FileName = temp.File("spectrum2.txt");
  settings.recordFileName = temp.File("record.txt");
  settings.gpsFileName = temp.File("gps.txt");
  settings.defaultScriptFile = temp.File("script.txt");
  settings.comment = "#";

  Brinewright::Testing::MemorySerialPort sensor("nereon-sensor");
  Brinewright::Testing::MemorySerialPort gps("nereon-gps");
  // Announced once after power-on: waiting on the line before the listener starts.
  sensor.Feed(FrameSentence("$PDTWL,CFG,2,3,1,0*"));
  // Stands in for the sensor's firmware. Only the exact framed version query is answered, so a
  // query framed in another way gets an empty answer and the wait for a response below runs out.
  sensor.Respond([](const std::string &written) -> std::string {
    return written == FrameSentence("$PDTWL,VER*") ? FrameSentence("$PDTWL,VER,MEMORY,2.0*") : "";
  });
  NereonController controller(sensor, gps, settings, logger);
  // The test polls the vector while the controller may be adding to it, so both sides take the
  // mutex.
  std::mutex mutex;
  std::vector<std::string> responses;
  const auto connection =
      controller.SubscribeAsynchResponse([&](NereonController &, const std::string &response,
                                             const std::string &, const std::string &) {
        std::lock_guard<std::mutex> guard(mutex);
        responses.push_back(response);
      });
  controller.Initialize();
  // The values are taken by position: of 2,3,1,0 the first is LFSP, then LFLP, HFLP and SAResist.
  EXPECT_EQ(controller.GetLFSP(), 2);
  EXPECT_EQ(controller.GetLFLP(), 3);
  EXPECT_EQ(controller.GetHFLP(), 1);
  EXPECT_EQ(controller.GetSAResist(), 0);

  // The result is false although the query is sent: the answer comes later, through the subscribed
  // event. The command text is translated on the way, "nereon --VERSION" going out as the framed
  // "$PDTWL,VER*".
  EXPECT_FALSE(controller.SendCommand("nereon --VERSION", "test", "1"));
  ASSERT_TRUE(Brinewright::Testing::WaitUntil([&] {
    std::lock_guard<std::mutex> guard(mutex);
    return !responses.empty();
  }));
  {
    std::lock_guard<std::mutex> guard(mutex);
    EXPECT_THAT(responses[0], HasSubstr("$PDTWL,VER,MEMORY,2.0*"));
  }

  // Recording is on before the sentence is fed, so the sentence cannot slip by unrecorded. Its
  // ending XX is no hexadecimal checksum, yet the record is expected to hold it unchanged.
  controller.SetGPSOutputStatus(true);
  gps.Feed("$GPZDA,052020.00,05,05,2013*XX\r\n");
  // The file is made with the first record.
  const auto recorded = [&] {
    std::ifstream in(settings.gpsFileName);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    return text.find("$GPZDA,052020.00,05,05,2013*XX\r\n") != std::string::npos;
  };
  ASSERT_TRUE(Brinewright::Testing::WaitUntil(recorded)) << logger.Dump();
  controller.Shutdown();
  EXPECT_NE(sensor.Written().find(FrameSentence("$PDTWL,VER*")), std::string::npos);
}

} // namespace
} // namespace Brinewright::Nereon
