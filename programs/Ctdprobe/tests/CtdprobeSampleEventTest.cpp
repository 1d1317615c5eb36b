/*
 * Checks the event that carries one CTD reading: the integer encodings derived from the four
 * values, the presence of a reading, the description text and the copy. SetReading stores each
 * value with its text form, and the tests then look at the result through the raw property tags,
 * GetReading, Describe and Duplicate. The events are built on one broker shared by the whole
 * suite.
 */
#include "CtdprobeSampleEvent.h"

#include "TarvoTesting/NamedBroker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>

using namespace Brinewright;
using Brinewright::Ctdprobe::CtdprobeSampleEvent;

namespace {

class CtdprobeSampleEventTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { shared = std::make_unique<Testing::NamedBroker>(); }
  static void TearDownTestSuite() { shared.reset(); }

  static std::unique_ptr<Testing::NamedBroker> shared;
  // Bound anew for each test object, which gtest creates after SetUpTestSuite has made the broker.
  TarvoFramework::IObjectBroker &broker = shared->Get();
};

std::unique_ptr<Testing::NamedBroker> CtdprobeSampleEventTest::shared;

TEST_F(CtdprobeSampleEventTest, RawEncodings) {
  const float nan = std::nanf("");
  struct Case {
    const char *name;
    float conductivity, temperature, pressure, oxygen;
    int rawConductivity, rawTemperature, rawPressure, rawOxygen;
  };
  // The expected integers follow from an offset, a scale and rounding down: conductivity (4.5 +
  // 0.05) * 100000 = 455000, temperature (12.3456 + 5) * 10000 = 173456, pressure (1.23 + 10) *
  // 100 = 1123, oxygen 3456.7 * 10 = 34567. A value just below its offset therefore gives -1, not
  // 0. NaN is encoded as if it were -99, for instance (-99 + 10) * 100 = -8900, and results beyond
  // 32 bits stop at the limits.
  const Case cases[] = {
      {"examples", 4.5f, 12.3456f, 1.23f, 3456.7f, 455000, 173456, 1123, 34567},
      {"offsets", -0.05f, -5.0f, -10.0f, 0.0f, 0, 0, 0, 0},
      {"just below", 0.0f, -5.00001f, -10.001f, -0.01f, 5000, -1, -1, -1},
      {"missing readings", nan, nan, nan, nan, -9895000, -940000, -8900, -990},
      {"out of range", 1e30f, -1e30f, 3e9f, 1e12f, 2147483647, -2147483647 - 1, 2147483647,
       2147483647},
  };
  for (const Case &c : cases) {
    CtdprobeSampleEvent event("CtdprobeSample", Tidings::EventType("CtdprobeSampleEvent", "x"),
                              broker);
    event.SetReading("c", c.conductivity, "t", c.temperature, "p", c.pressure, "o", c.oxygen);
    EXPECT_EQ(c.rawConductivity,
              event.GetProperty(CtdprobeSampleEvent::ConductivityRawTag).GetInt32())
        << c.name;
    EXPECT_EQ(c.rawTemperature,
              event.GetProperty(CtdprobeSampleEvent::TemperatureRawTag).GetInt32())
        << c.name;
    EXPECT_EQ(c.rawPressure, event.GetProperty(CtdprobeSampleEvent::PressureRawTag).GetInt32())
        << c.name;
    EXPECT_EQ(c.rawOxygen, event.GetProperty(CtdprobeSampleEvent::DissolvedOxygenRawTag).GetInt32())
        << c.name;
    EXPECT_TRUE(event.HasReading()) << "complete even when every value is NaN";
  }
}

TEST_F(CtdprobeSampleEventTest, ReadingAndDescription) {
  CtdprobeSampleEvent event("CtdprobeSampleWithDO",
                            Tidings::EventType("CtdprobeSampleEvent", "Brinewright-Pelm"), broker);
  EXPECT_FALSE(event.HasReading());
  EXPECT_FALSE(event.GetO2Installed()) << "absent flag";
  std::ostringstream bare;
  event.Describe(bare);
  EXPECT_NE(std::string::npos, bare.str().find(" o2Installed=false"));
  EXPECT_EQ(std::string::npos, bare.str().find("conductivity"));

  // The empty pressure text with NaN has to survive as it is, without hiding the other three
  // values.
  event.SetReading("4.5", 4.5f, "12.25", 12.25f, "", std::nanf(""), "3456.7", 3456.7f);
  event.SetO2Installed(true);
  std::string ct, tt, pt, ot;
  float c, t, p, o;
  event.GetReading(ct, c, tt, t, pt, p, ot, o);
  EXPECT_EQ("4.5", ct);
  EXPECT_FLOAT_EQ(12.25f, t);
  EXPECT_EQ("", pt);
  EXPECT_TRUE(std::isnan(p));
  std::ostringstream full;
  event.Describe(full);
  EXPECT_NE(std::string::npos,
            full.str().find(" conductivityStr=4.5 conductivity=4.5 temperatureStr=12.25 "
                            "temperature=12.25 pressureStr= pressure=nan dissolvedOxygenStr=3456.7 "
                            "dissolvedOxygen=3456.7 o2Installed=true"))
      << full.str();

  const auto copy = event.Duplicate();
  // Duplicate hands back a more general pointer, so the cast shows that the copy kept its own
  // type.
  const auto *sample = dynamic_cast<const CtdprobeSampleEvent *>(copy.get());
  ASSERT_NE(nullptr, sample);
  EXPECT_TRUE(sample->GetO2Installed());
  EXPECT_EQ("CtdprobeSampleWithDO", sample->GetEventName());
}

} // namespace
