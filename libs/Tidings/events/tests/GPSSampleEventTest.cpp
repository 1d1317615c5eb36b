/*
 * Checks how GPS sample and string events store typed properties, report absent ones, describe
 * themselves and survive a trip through a CORBA structured event or a duplication. Bare builds an
 * event without its automatic generation time, so that description strings can be compared
 * exactly. Typed setters and direct SetProperty calls feed the same property store, which lets the
 * tests create incomplete groups and wrongly typed values. The order in which Describe writes the
 * parts matters, since number precision carries over from one part to the next.
 */
#include "Tidings/events/GPSSampleEvent.h"
#include "Tidings/events/StringEvent.h"

#include "TarvoTesting/TestBroker.h"
#include "TarvoTesting/TimeValue.h"

#include <gtest/gtest.h>
#include <sstream>

using namespace Brinewright::Tidings;
using Brinewright::TarvoFramework::IObjectBroker;
using Brinewright::Testing::Time;
using Brinewright::Tidings::Testing::TestBroker;
typedef EventPropertyValue EPV;

namespace {

const EventSettings gpsSettings("GPSSample", "GPSSample", "Brinewright-Pelm");

// An event whose own description is only the settings and the empty marks.
template <class Event> Event Bare(IObjectBroker &broker) {
  // The constructor stamps the current time, which would put a changing text between the angle
  // brackets; clearing it leaves "<>".
  Event event(gpsSettings, broker);
  event.ClearGenerationTime();
  return event;
}

class TidingsGPSSample : public ::testing::Test {
protected:
  IObjectBroker &broker = TestBroker();
};

} // namespace

TEST_F(TidingsGPSSample, ANewSampleHasNoGPSItems) {
  const GPSSampleEvent event(gpsSettings, broker);
  EXPECT_FALSE(event.HasTime());
  EXPECT_FALSE(event.HasGPS());
  EXPECT_FALSE(event.HasCourse());
  EXPECT_FALSE(event.HasSentences());
  EXPECT_FALSE(event.HasRMSAccuracy());
  EXPECT_FALSE(event.HasElevation());
  EXPECT_FALSE(event.HasMagneticDeclination());
  EXPECT_FALSE(event.GetSimulated());
  EXPECT_EQ(event.GetSourceName(), "");
  EXPECT_TRUE(event.HasGenerationTime());
  std::ostringstream telemetryOnly;
  // The qualified call bypasses the override, so this is the base class's text alone; the equality
  // below shows that a new sample adds nothing of its own.
  event.TelemetryEventBase::Describe(telemetryOnly);
  EXPECT_EQ(event.Describe(), telemetryOnly.str());
  // These getters with an output argument return false for an absent item and leave the argument
  // as it was, while the forms that return the value throw PropertyNotFound.
  timeval untouched = Time(1, 2);
  EXPECT_FALSE(event.GetTime(untouched));
  EXPECT_EQ(untouched.tv_sec, 1);
  double value = 3;
  EXPECT_FALSE(event.GetRMSAccuracy(value));
  EXPECT_FALSE(event.GetElevation(value));
  EXPECT_FALSE(event.GetMagneticDeclination(value));
  EXPECT_EQ(value, 3);
  EXPECT_THROW(event.GetLatitude(), EventBase::PropertyNotFound);
  EXPECT_THROW(event.GetTime(), EventBase::PropertyNotFound);
}

TEST(TidingsGPSSampleFull, PropertyNamesTypesAndDescription) {
  IObjectBroker &broker = TestBroker();
  GPSSampleEvent event = Bare<GPSSampleEvent>(broker);
  event.SetTime(Time(1404217805, 250400));
  event.SetGPS(21.30694444, -157.8583333, 9);
  event.SetCourse(90.25, 80.126, 5.5, 10.186);
  event.SetSentences({"$GPRMC,1", "$GPGGA,2"});
  event.SetRMSAccuracy(2.5);
  event.SetElevation(12.75);
  event.SetMagneticDeclination(9.8766);
  event.SetSimulated(true);
  event.SetSourceName("gps0");

  // Kept in alphabetical order, because the names collected from this table are compared with
  // GetPropertyNames element by element. SetTime fills two of the entries, SetGPS three and
  // SetCourse four.
  const std::vector<std::pair<std::string, EPV::StorageType>> expected = {
      {"GPS-DegreesMagnetic", EPV::DOUBLE_FLOAT},
      {"GPS-DegreesTrue", EPV::DOUBLE_FLOAT},
      {"GPS-Elevation", EPV::DOUBLE_FLOAT},
      {"GPS-Latitude", EPV::DOUBLE_FLOAT},
      {"GPS-Longitude", EPV::DOUBLE_FLOAT},
      {"GPS-MagneticDeclination", EPV::DOUBLE_FLOAT},
      {"GPS-NMEASentences", EPV::STRING_VECTOR},
      {"GPS-NumSatellites", EPV::UINT32},
      {"GPS-RMSAccuracy", EPV::DOUBLE_FLOAT},
      {"GPS-Simulated", EPV::BOOLEAN},
      {"GPS-SourceName", EPV::STRING},
      {"GPS-SpeedKmh", EPV::DOUBLE_FLOAT},
      {"GPS-SpeedKnots", EPV::DOUBLE_FLOAT},
      {"GPS-TimeSec", EPV::UINT32},
      {"GPS-TimeUSec", EPV::UINT32},
  };
  std::vector<std::string> names;
  for (const auto &e : expected) {
    names.push_back(e.first);
    EXPECT_EQ(event.GetProperty(e.first).GetStorageType(), e.second) << e.first;
  }
  EXPECT_EQ(*event.GetPropertyNames(), names);
  EXPECT_EQ(GPSSampleEvent::sentencesTag, "GPS-NMEASentences");
  EXPECT_EQ(GPSSampleEvent::timeTagMicroseconds, "GPS-TimeUSec");

  // Numbers are shortened for the text only: at four significant digits 80.126 becomes 80.13,
  // 10.186 becomes 10.19 and 9.8766 becomes 9.877. The 250400 microseconds appear as 250
  // milliseconds. The source name is stored but does not appear in the text.
  EXPECT_EQ(event.Describe(),
            "GPSSample:GPSSample/Brinewright-Pelm <> time=1404217805 (2014/07/01 12:30:05.250 UTC)"
            " latitude=21.3069444 longitude=-157.8583333 satellites=9 elevation=12.75"
            " rmsAccuracy=2.5 degreesTrue=90.25 degreesMagnetic=80.13 speedKnots=5.5"
            " speedKmh=10.19 magneticDeclination=9.877 sentences (2) = { '$GPRMC,1' '$GPGGA,2' }"
            " SIMULATED");

  timeval time{};
  ASSERT_TRUE(event.GetTime(time));
  EXPECT_EQ(time.tv_usec, 250400);
  double latitude = 0, longitude = 0;
  event.GetGPS(latitude, longitude);
  EXPECT_EQ(latitude, 21.30694444);
  EXPECT_EQ(event.GetNumSatellites(), 9u);
  double t = 0, m = 0, knots = 0, kmh = 0;
  event.GetCourse(t, m, knots, kmh);
  EXPECT_EQ(kmh, 10.186);
  std::vector<std::string> sentences{"stale"};
  event.GetSentences(sentences);
  EXPECT_EQ(sentences, (std::vector<std::string>{"$GPRMC,1", "$GPGGA,2"}));
  EXPECT_EQ(event.GetSourceName(), "gps0");
  EXPECT_TRUE(event.GetSimulated());

  // Through the wire and duplicated: the sender's times and every item stay.
  event.SetGenerationTime(Time(77, 0));
  CosNotification::StructuredEvent_var structured = event.CreateStructuredEvent();
  GPSSampleEvent received(broker);
  received.InitFromStructuredEvent(structured.in());
  boost::shared_ptr<IEventBase> duplicate = received.Duplicate();
  // A fatal assertion, because the reference cast below would throw bad_cast if the duplicate had
  // another class.
  ASSERT_NE(dynamic_cast<GPSSampleEvent *>(duplicate.get()), nullptr);
  EXPECT_EQ(duplicate->Describe(), event.Describe());
  EXPECT_EQ(dynamic_cast<GPSSampleEvent &>(*duplicate).GetGenerationTime().tv_sec, 77);
}

TEST_F(TidingsGPSSample, PartialGroups) {
  GPSSampleEvent event = Bare<GPSSampleEvent>(broker);
  EPV value(broker);
  value.SetDoubleFloat(1.5);
  // Setting the tags directly leaves out the satellite count. HasGPS then reports false and the
  // description omits the position, yet GetGPS with two arguments still reads both coordinates,
  // and ClearGPS removes the incomplete group.
  event.SetProperty(GPSSampleEvent::latitudeTag, value);
  value.SetDoubleFloat(-2.5);
  event.SetProperty(GPSSampleEvent::longitudeTag, value);
  EXPECT_FALSE(event.HasGPS());
  double latitude = 0, longitude = 0;
  event.GetGPS(latitude, longitude);
  EXPECT_EQ(latitude, 1.5);
  EXPECT_EQ(longitude, -2.5);
  EXPECT_EQ(event.Describe(), "GPSSample:GPSSample/Brinewright-Pelm <>");
  event.ClearGPS();
  EXPECT_TRUE(event.GetPropertyNames()->empty());

  value.SetDoubleFloat(4);
  // One of the four course items is not enough for HasCourse, but ClearCourse removes it without
  // needing the other three.
  event.SetProperty(GPSSampleEvent::speedKnotsTag, value);
  EXPECT_FALSE(event.HasCourse());
  event.ClearCourse();
  EXPECT_TRUE(event.GetPropertyNames()->empty());

  // A foreign publisher's satellite count as UINT16.
  value.SetUInt16(7);
  event.SetProperty(GPSSampleEvent::numSatellitesTag, value);
  // The getter does not widen: a UINT16 under a tag that should hold a UINT32 raises
  // ExtractionFailed, not PropertyNotFound.
  EXPECT_THROW(event.GetNumSatellites(), EPV::ExtractionFailed);
  event.SetElevation(3);
  EXPECT_EQ(event.GetElevation(), 3);
  event.ClearElevation();
  EXPECT_FALSE(event.HasElevation());
  event.SetTime(Time(1, 2));
  event.ClearTime();
  EXPECT_FALSE(event.HasTime());
}

TEST_F(TidingsGPSSample, MagneticDeclinationTakesThePrecisionLeftByEarlierParts) {
  GPSSampleEvent event = Bare<GPSSampleEvent>(broker);
  // A fresh stream writes six significant digits, 9.87654. Once an accuracy is present, it is
  // written first and leaves the stream at five, so the same declination becomes 9.8765. Adding or
  // reordering parts of the description can therefore change this number.
  event.SetMagneticDeclination(9.87654321);
  std::ostringstream plain;
  event.Describe(plain);
  EXPECT_EQ(plain.str(), "GPSSample:GPSSample/Brinewright-Pelm <> magneticDeclination=9.87654");
  event.SetRMSAccuracy(1);
  EXPECT_EQ(event.Describe(), "GPSSample:GPSSample/Brinewright-Pelm <> rmsAccuracy=1"
                              " magneticDeclination=9.8765");
}

TEST(TidingsGPSSampleSentences, AbsentAndEmptyLists) {
  IObjectBroker &broker = TestBroker();
  GPSSampleEvent event = Bare<GPSSampleEvent>(broker);
  std::vector<std::string> sentences{"stale"};
  // An absent list throws, but the output vector has been emptied by then. An empty list that was
  // set counts as present and is described with a zero count.
  EXPECT_THROW(event.GetSentences(sentences), EventBase::PropertyNotFound);
  EXPECT_TRUE(sentences.empty());
  event.SetSentences({});
  EXPECT_TRUE(event.HasSentences());
  EXPECT_EQ(event.Describe(), "GPSSample:GPSSample/Brinewright-Pelm <> sentences (0) = { }");
  event.ClearSentences();
  EXPECT_FALSE(event.HasSentences());
}

TEST_F(TidingsGPSSample, StringEvent) {
  StringEvent event = Bare<StringEvent>(broker);
  EXPECT_FALSE(event.HasString());
  EXPECT_THROW(event.GetString(), EventBase::PropertyNotFound);
  EXPECT_EQ(event.Describe(), "GPSSample:GPSSample/Brinewright-Pelm <>");
  event.SetString("");
  EXPECT_EQ(event.Describe(), "GPSSample:GPSSample/Brinewright-Pelm <> string=\"\"");
  event.SetString("line of text");
  EXPECT_EQ(event.GetProperty("StringEvent-String").GetString(), "line of text");
  // Second zero is a real time and not a mark for "unset", so the epoch appears in the
  // description.
  event.SetGenerationTime(Time(0, 0));
  boost::shared_ptr<IEventBase> duplicate = event.Duplicate();
  ASSERT_NE(dynamic_cast<StringEvent *>(duplicate.get()), nullptr);
  EXPECT_EQ(duplicate->Describe(), "GPSSample:GPSSample/Brinewright-Pelm"
                                   " <1970/01/01 00:00:00.000 UTC> string=\"line of text\"");
  event.ClearString();
  event.ClearString();
  EXPECT_FALSE(event.HasString());
}
