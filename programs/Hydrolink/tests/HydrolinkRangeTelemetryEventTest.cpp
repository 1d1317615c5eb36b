#include "HydrolinkRangeTelemetryEvent.h"

#include "TarvoTesting/NamedBroker.h"

#include <gtest/gtest.h>
#include <sstream>

using namespace Brinewright::Hydrolink;
using Event = HydrolinkRangeTelemetryEvent;

namespace {

class HydrolinkRangeTelemetryEventTest : public ::testing::Test {
protected:
  Brinewright::Testing::NamedBroker named; // the values travel in CORBA Anys
  Event event{named.Get()};
};

std::string LinkTest(int baud, const std::string &end) {
  return "(3) $" + std::to_string(baud) + " bits/sec\r\n" +
         "(3) Acquisition stats SNR:10.5 MPD:1.25 SPD:-0.5\r\n" +
         "(3) Header stats CRC:pass SNR:9.9 CCERR:3\r\n" + end + "\r\n";
}

TEST_F(HydrolinkRangeTelemetryEventTest, RangeLine) {
  const struct {
    std::string output;
    int32_t tenths;
    bool present;
  } cases[] = {
      {"(4) Range: 123.45 m", 1234, true},
      {"(4) Range: abc m", -1, false},
      {"(4) Range:  7 m\r\n(4) Range: 8.25 m", 82, true},
      {"Range: 5 m", -1, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.output);
    event.SetFromCommandOutput(c.output);
    EXPECT_EQ(event.GetRangeX10(), c.tenths);
    EXPECT_EQ(event.HaveRange(), c.present);
    EXPECT_EQ(event.GetATXSampleCount(), 0u);
  }
}

TEST_F(HydrolinkRangeTelemetryEventTest, RangeRounding) {
  event.SetRangeF(0.05);
  EXPECT_EQ(event.GetRangeX10(), 0);
  event.SetRangeF(-0.05);
  EXPECT_EQ(event.GetRangeX10(), 0);
  EXPECT_THROW(event.SetRangeF(-0.15), std::invalid_argument);
  EXPECT_THROW(event.SetFromCommandOutput("(4) Range: 3 m\n(4) Range: -0.15 m"),
               std::invalid_argument);
  EXPECT_EQ(event.GetRangeX10(), 30) << "the walk stops at the negative range";
}

TEST_F(HydrolinkRangeTelemetryEventTest, SamplesAreStoredFromTheHighestBaudDown) {
  const std::string end = "(3) MOD:1 ERR:0 SNR:+12.35 AGC:40 SPD:-1.25";
  event.SetFromCommandOutput(LinkTest(80, end) + LinkTest(2400, end) + LinkTest(800, end) +
                             "(3) $1200 bits/sec\r\n" + LinkTest(0, end) + "(4) Range: 1 m");
  ASSERT_EQ(event.GetATXSampleCount(), 3u);
  // The record is packed: unary + reads a field by value, where EXPECT_EQ would bind a
  // reference to a misaligned member.
  const int expected[] = {2400, 800, 80};
  for (unsigned i = 0; i < 3; ++i) {
    ATX_DATA sample;
    event.GetATXSample(i, sample);
    EXPECT_EQ(+sample.baud, expected[i]);
  }
  ATX_DATA sample;
  event.GetATXSample(0, sample);
  EXPECT_EQ(+sample.acqSNR, 105);
  EXPECT_EQ(+sample.acqMPD, 13);
  EXPECT_EQ(+sample.acqSPD, -5);
  EXPECT_EQ(+sample.hdrCRC, 1);
  EXPECT_EQ(+sample.hdrSNR, 99);
  EXPECT_EQ(+sample.hdrCCERR, 3);
  EXPECT_EQ(+sample.dataMOD, 1);
  EXPECT_EQ(+sample.dataERR, 0);
  EXPECT_EQ(+sample.dataSNR, 124);
  EXPECT_EQ(+sample.dataAGC, 40);
  EXPECT_EQ(+sample.dataSPD, -13);
  EXPECT_EQ(+sample.dataCCERR, -1);
  EXPECT_EQ(event.GetRangeX10(), 10);
  EXPECT_THROW(event.GetATXSample(3, sample), std::invalid_argument);
  Brinewright::TarvoFramework::ByteArray buffer;
  EXPECT_THROW(event.GetATXSampleBuffer(buffer), std::invalid_argument);
}

TEST_F(HydrolinkRangeTelemetryEventTest, SameBaudReplacesAndTenAreTheMost) {
  std::string output;
  for (int baud = 1; baud <= 10; ++baud)
    output += LinkTest(baud, "(3) MOD:1 ERR:0 SNR:1 AGC:1 SPD:1 CCERR:" + std::to_string(baud));
  output += LinkTest(11, "(3) MOD:1 ERR:0 SNR:1 AGC:1 SPD:1 CCERR:11");
  output += LinkTest(5, "(3) MOD:1 ERR:0 SNR:1 AGC:1 SPD:1 CCERR:99");
  event.SetFromCommandOutput(output);
  EXPECT_EQ(event.GetATXSampleCount(), 10u);
  ATX_DATA sample;
  event.GetATXSample(0, sample);
  EXPECT_EQ(+sample.baud, 10);
  event.GetATXSample(5, sample);
  EXPECT_EQ(+sample.baud, 5);
  EXPECT_EQ(+sample.dataCCERR, 5) << "a full table takes no more samples";
  event.SetFromCommandOutput(LinkTest(7, "(3) MOD:1 ERR:0 SNR:1 AGC:1 SPD:1 CCERR:1") +
                             LinkTest(7, "(3) MOD:1 ERR:0 SNR:1 AGC:1 SPD:1 CCERR:2"));
  EXPECT_EQ(event.GetATXSampleCount(), 1u);
  event.GetATXSample(0, sample);
  EXPECT_EQ(+sample.dataCCERR, 2);
  Brinewright::TarvoFramework::ByteArray buffer;
  EXPECT_THROW(event.GetATXSampleBuffer(buffer), std::invalid_argument);
}

TEST_F(HydrolinkRangeTelemetryEventTest, SampleBookkeeping) {
  ATX_DATA sample{};
  sample.baud = 300;
  event.SetATXSample(2, sample);
  event.SetATXSample(2, sample);
  EXPECT_EQ(event.GetATXSampleCount(), 1u);
  EXPECT_THROW(event.SetATXSample(10, sample), std::out_of_range);
  EXPECT_THROW(event.HaveATXSample(10), std::out_of_range);
  event.ClearATXSample(2);
  event.ClearATXSample(2);
  EXPECT_EQ(event.GetATXSampleCount(), 0u);
  std::string value;
  EXPECT_FALSE(Event::Extract("(3) SNR: 12", 4, "SNR:", value) && !value.empty());
  int16_t number = 0;
  EXPECT_FALSE(Event::Extract("(3) SNR: 12", 4, "SNR:", number, 10));
}

TEST_F(HydrolinkRangeTelemetryEventTest, FreshEventDescribesNoRange) {
  std::ostringstream text;
  event.Describe(text);
  const std::string tail = " range=n/a sampleCount=0";
  ASSERT_GE(text.str().size(), tail.size());
  EXPECT_EQ(text.str().substr(text.str().size() - tail.size()), tail);
  auto copy = event.Duplicate();
  std::ostringstream copied;
  copy->Describe(copied);
  EXPECT_EQ(copied.str(), text.str());
}

} // namespace
