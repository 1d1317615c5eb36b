/*
 * Checks how telemetry events describe, copy and name the values set in them. The tests build
 * events on the fixture's broker, fill them through their setters and compare the text from
 * DescribeOwnPart, or the getters, with literal expectations. The summary, spectrum and raw data
 * events share one settings object, which fixes their names and source.
 */
#include "NereonEvents.h"

#include "TarvoTesting/TelemetryEventTest.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace Brinewright::Tidings;

namespace {

class NereonEventsTest : public Brinewright::Testing::TelemetryEventTest {
protected:
  const EventSettings settings{"NereonTelem", "NereonCompleteEvent", "Brinewright-Pelm"};
};

} // namespace

TEST_F(NereonEventsTest, AFreshSummaryDescribesItsValuesAsMissing) {
  NereonCompleteEvent event(settings, Broker());
  EXPECT_EQ(DescribeOwnPart(event), " Hs=missing Tav=missing Tp=missing Dirp=missing");
  event.SetNereonCompleteName("NereonCompleteEvent");
  // Twelve significant digits go in and 1.23456789 comes out, so the description keeps nine.
  event.SetHs(1.23456789012);
  event.SetNumSpectra(-3);
  event.SetSamplesPerSpectrum(512);
  event.SetSampleGaps(-1);
  EXPECT_EQ(DescribeOwnPart(event), " NereonCompleteName='NereonCompleteEvent' Hs=1.23456789 "
                                    "Tav=missing Tp=missing Dirp=missing");
  // The described text leaves these three counts out, so only the getters can show that they were
  // stored. The negative values come back unchanged, neither clamped nor refused.
  EXPECT_EQ(event.GetNumSpectra(), -3);
  EXPECT_EQ(event.GetSamplesPerSpectrum(), 512);
  EXPECT_EQ(event.GetSampleGaps(), -1);
}

TEST_F(NereonEventsTest, SpectraDescribeTheirVectorsInBraces) {
  NereonDatawellSpectrumEvent event(settings, Broker());
  event.SetPSD({0.5, 1, 2.25});
  event.SetDIR({});
  EXPECT_EQ(DescribeOwnPart(event), " PSD={0.5,1,2.25} DIR=} SPREAD=missing ELL=missing "
                                    "MOM2R=missing MOM2I=missing");
  EXPECT_EQ(*event.GetPSD(), (std::vector<double>{0.5, 1, 2.25}));

  // The copy is compared through the full Describe text, not only the event's own part, so
  // everything the event describes must survive Duplicate.
  const auto copy = event.Duplicate();
  std::ostringstream original, duplicated;
  event.Describe(original);
  copy->Describe(duplicated);
  EXPECT_EQ(duplicated.str(), original.str());
}

TEST_F(NereonEventsTest, RawDataCarriesTheBlockUnderItsNames) {
  NereonRawDataEvent event(settings, Broker());
  event.ClearNereonRawDataName();
  EXPECT_FALSE(event.HasNereonRawDataName());
  event.SetNereonRawDataName("NereonRawDataEvent");
  event.SetRaw("$PDTWL,VER,1.0*00\r\n");
  EXPECT_EQ(DescribeOwnPart(event),
            " NereonRawDataName='NereonRawDataEvent' Rawdata =$PDTWL,VER,1.0*00\r\n");
  const auto names = event.GetPropertyNames();
  EXPECT_NE(std::find(names->begin(), names->end(), "NereonRawDataEvent_Raw"), names->end());
  // R1 was never set on this event, and reading it throws instead of giving an empty value.
  EXPECT_THROW(NereonNDBCSpectrumEvent(Broker()).GetR1(), std::exception);
}
