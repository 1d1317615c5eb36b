#include "HostlinkLib/controllers/LastPosition.h"

#include "Tidings/events/EventSettings.h"
#include "Tidings/events/GPSSampleEvent.h"

#include "TarvoFramework/concurrency/SystemClocks.h"

#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/TestBroker.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

using namespace Brinewright;
using Brinewright::Hostlink::LastPosition;
using Brinewright::TarvoFramework::Logger;
using Brinewright::Tidings::EventSettings;
using Brinewright::Tidings::EventType;
using Brinewright::Tidings::GPSSampleEvent;

namespace {

const EventSettings gps("GPSSample", EventType("GPSSample", "Brinewright-Pelm"));
const char *const context = "HostlinkController::GPSReceiveHandler";

struct LastPositionTest : ::testing::Test {
  std::vector<std::pair<double, double>> passed;
  LastPosition position{
      [this](double latitude, double longitude) { passed.emplace_back(latitude, longitude); }};
  Testing::RecordingLogger logger;

  std::string Settings() const {
    std::ostringstream text;
    text << gps;
    return text.str();
  }
};

TEST_F(LastPositionTest, ASampleWithAFixIsLoggedStoredWithItsUpTimeAndPassedOn) {
  GPSSampleEvent sample(gps, Tidings::Testing::TestBroker());
  sample.SetGPS(41.5, -70.25, 7);
  sample.SetSourceName("gpsd");
  const double before = TarvoFramework::GetSystemUpTimeSecondsDouble();
  position.NoteSampleEvent(sample, gps, context, logger);
  const double after = TarvoFramework::GetSystemUpTimeSecondsDouble();

  EXPECT_EQ(std::vector<std::string>{Settings() +
                                     ": [gpsd] latitude=41.5 longitude=-70.25 numSatellites=7"},
            logger.Lines(Logger::LT_INFO));
  const LastPosition::Fix fix = position.Last();
  EXPECT_TRUE(fix.positionValid);
  EXPECT_EQ(41.5, fix.latitude);
  EXPECT_EQ(-70.25, fix.longitude);
  EXPECT_LE(before, fix.lastGPSUpTime);
  EXPECT_GE(after, fix.lastGPSUpTime);
  EXPECT_EQ((std::vector<std::pair<double, double>>{{41.5, -70.25}}), passed);
}

TEST_F(LastPositionTest, ASampleWithoutAFixIsOnlyLogged) {
  const GPSSampleEvent sample(gps, Tidings::Testing::TestBroker());
  position.NoteSampleEvent(sample, gps, context, logger);

  EXPECT_EQ(std::vector<std::string>{Settings() + ": no gps data"}, logger.Lines(Logger::LT_INFO));
  const LastPosition::Fix fix = position.Last();
  EXPECT_FALSE(fix.positionValid);
  EXPECT_EQ(0, fix.lastGPSUpTime);
  EXPECT_TRUE(passed.empty());
}

// The board's own position is adopted only a while after the last sample of another program:
// adopting it must not count as such a sample.
TEST_F(LastPositionTest, AnAdoptedPositionKeepsTheUpTimeOfTheLastSample) {
  position.Adopt(10.5, 20.5);
  LastPosition::Fix fix = position.Last();
  EXPECT_TRUE(fix.positionValid);
  EXPECT_EQ(10.5, fix.latitude);
  EXPECT_EQ(0, fix.lastGPSUpTime);

  GPSSampleEvent sample(gps, Tidings::Testing::TestBroker());
  sample.SetGPS(1.5, 2.5, 3);
  position.NoteSampleEvent(sample, gps, context, logger);
  const double sampleUpTime = position.Last().lastGPSUpTime;
  EXPECT_LT(0, sampleUpTime);

  position.Adopt(-3.5, -4.5);
  fix = position.Last();
  EXPECT_EQ(-3.5, fix.latitude);
  EXPECT_EQ(-4.5, fix.longitude);
  EXPECT_EQ(sampleUpTime, fix.lastGPSUpTime);
  EXPECT_EQ((std::vector<std::pair<double, double>>{{10.5, 20.5}, {1.5, 2.5}, {-3.5, -4.5}}),
            passed);
}

TEST_F(LastPositionTest, AnEventOfAnotherTypeThrowsAndStoresNothing) {
  const EventSettings other("Other", EventType("Other", "Brinewright-Pelm"));
  GPSSampleEvent sample(other, Tidings::Testing::TestBroker());
  sample.SetGPS(1, 2, 3);
  try {
    position.NoteSampleEvent(sample, gps, context, logger);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error &e) {
    EXPECT_EQ(0u, std::string(e.what()).find(std::string(context) + ": received event name=Other"))
        << e.what();
  }
  EXPECT_FALSE(position.Last().positionValid);
  EXPECT_TRUE(passed.empty());
}

} // namespace
