/*
 * Tests the event that carries a magnetometer record with its filtered field and telemetry. Events
 * are built as a program would build them, passed through their structured-event form, and
 * compared by property names and types, by getters and by description. The tests share one broker,
 * made before the first test and shut down after the last. Other tests cover items that are
 * absent, replaced or cleared, and the independence of a copy.
 */
#include "MagMessageEvent.h"
#include "MagnetometerData.h"

#include "MagnetometerTesting.h"

#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"

#include "TarvoTesting/NamingService.h"
#include "TarvoTesting/TempDir.h"

#include <gtest/gtest.h>

#include <memory>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace Brinewright;
using Brinewright::Magnetometer::Testing::MakeRecord;
using Tidings::EventPropertyValue;
using Tidings::MagMessageEvent;
typedef EventPropertyValue EPV;

namespace {

const Tidings::EventSettings rawDataSettings("MagnetometerRawData", "MagMessageEvent",
                                             "Brinewright-Pelm");

typedef std::vector<std::pair<std::string, EPV::StorageType>> PropertyTable;

// Lists the names with their storage types in the order the event gives them, so comparing two
// tables checks the order as well as the contents.
PropertyTable PropertyTypes(const Tidings::IEventBase &event) {
  PropertyTable table;
  const auto names = event.GetPropertyNames();
  for (const std::string &name : *names)
    table.emplace_back(name, event.GetProperty(name).GetStorageType());
  return table;
}

// An initialised broker with its own omniNames: string values travel in
// CORBA Anys, which need the ORB. The ORB starts once per process.
class Broker {
public:
  Broker() : naming(tmp.File("omniNames")), args(naming.OrbArgs()) {
    char **argv = args.argv();
    broker.Initialize(args.argc(), argv);
  }
  // The destructor body runs before the members are destroyed, so the naming service is still
  // there while the broker shuts down.
  ~Broker() { broker.Shutdown(true); }
  TarvoFramework::ObjectBroker &Get() { return broker; }

private:
  // The order of these members matters: the service keeps its files in the directory, the
  // arguments come from the service, and the broker is initialised with the arguments. Destruction
  // runs in reverse, so the directory goes last.
  Brinewright::Testing::TempDir tmp;
  Brinewright::Testing::NamingService naming;
  Brinewright::Testing::ArgV args;
  TarvoFramework::ObjectBroker broker{false};
};

class MagMessageEventTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { shared = std::make_unique<Broker>(); }
  // Releasing the broker here shuts it down at a known point, not during the destruction of static
  // objects at exit.
  static void TearDownTestSuite() { shared.reset(); }

  // The description after the telemetry description.
  std::string Own(const MagMessageEvent &event) {
    // The qualified call below runs the base class's description alone. The full text must begin
    // with it, and what remains is what MagMessageEvent adds, so the tests need not know the
    // changing generation time.
    const std::string text = event.Describe();
    std::ostringstream base;
    event.TelemetryEventBase::Describe(base);
    EXPECT_EQ(text.rfind(base.str(), 0), 0u) << text;
    return text.substr(base.str().size());
  }

  // The event as a subscriber gets it: through the structured-event form.
  MagMessageEvent Received(const MagMessageEvent &sent) {
    // A new event already has a generation time, so the properties are cleared before reading;
    // whatever the result holds afterwards came from the sent form.
    MagMessageEvent received(broker);
    received.ClearProperties();
    // The _var owns the structured event and frees it on return; in() only lends it to the reader.
    const CosNotification::StructuredEvent_var wire = sent.CreateStructuredEvent();
    received.InitFromStructuredEvent(wire.in());
    return received;
  }

  static std::unique_ptr<Broker> shared;
  // Set anew for each test's fixture object, which is valid because gtest runs SetUpTestSuite
  // before it constructs the first one.
  TarvoFramework::IObjectBroker &broker = shared->Get();
};

std::unique_ptr<Broker> MagMessageEventTest::shared;

} // namespace

TEST_F(MagMessageEventTest, AnEventAsTheProgramBuildsItCarriesEveryItem) {
  MagMessageEvent event(rawDataSettings, broker);
  event.SetGeneratorAddress(static_cast<unsigned short>(0x1203));
  event.SetGenerationLocation(0.0, 0.0);
  timeval minute{};
  minute.tv_sec = 1401625800; // 2014/06/01 12:30:00
  event.SetGenerationTime(minute);
  // Floats of this size lie 1/256 apart, so 52123.45678 is stored as 52123.45703125. The checks
  // below therefore compare with float literals; a double literal would not be equal.
  event.SetFilteredMagField(static_cast<float>(52123.45678));
  event.SetMagnetometerData(MagnetometerData(
      MakeRecord("14.152", "12:30:59.9", "52123.4567", "123", "012.34", "1", "0250", "99")));

  // The expected names are in alphabetical order, with the telemetry items among the event's own.
  // The types are part of the check: a measurement time of 250 would fit in eight bits but must be
  // UINT16.
  EXPECT_EQ(PropertyTypes(event), (PropertyTable{{"Date YY.JJJ", EPV::STRING},
                                                 {"Depth (m)", EPV::SINGLE_FLOAT},
                                                 {"Filtered Mag Field (nT)", EPV::SINGLE_FLOAT},
                                                 {"Leak", EPV::UINT8},
                                                 {"Mag Field (nT)", EPV::SINGLE_FLOAT},
                                                 {"Measurement Time (ms)", EPV::UINT16},
                                                 {"Signal Quality", EPV::UINT8},
                                                 {"Signal Strength", EPV::UINT8},
                                                 {"Telem-BoardID", EPV::UINT8},
                                                 {"Telem-Latitude", EPV::DOUBLE_FLOAT},
                                                 {"Telem-Longitude", EPV::DOUBLE_FLOAT},
                                                 {"Telem-TaskID", EPV::UINT8},
                                                 {"Telem-TimeSec", EPV::UINT32},
                                                 {"Telem-TimeUSec", EPV::UINT32},
                                                 {"Time HH:MM:SS.s", EPV::STRING}}));

  const MagMessageEvent received = Received(event);
  EXPECT_EQ(received.GetFilteredMagField(), 52123.45678f); // the nearest float, kept exactly
  EXPECT_EQ(received.GetDate(), "14.152");
  EXPECT_EQ(received.GetTime(), "12:30:59.9");
  EXPECT_EQ(received.GetMagField(), 52123.4567f);
  EXPECT_EQ(received.GetSignalStrength(), 123);
  EXPECT_EQ(received.GetDepth(), 12.34f);
  EXPECT_EQ(received.GetLeak(), 1);
  // The record has "0250", which is read as decimal; as octal it would be 168.
  EXPECT_EQ(received.GetMeasurementTime(), 250);
  // The record's "99" yields the single character '9'. Its code is 57, which is why the
  // description below ends in SignalQuality=57.
  EXPECT_EQ(received.GetSignalQuality(), '9');
  EXPECT_EQ(received.GetGeneratorAddress(), 0x1203);

  // The values follow the location's 15 digits.
  std::ostringstream expected;
  // Floats at 15 digits show their stored value, so 12.34f appears as 12.3400001525879. Building
  // the expected text with a stream of the same precision avoids spelling that out.
  expected.precision(15);
  expected << " FilteredMagField=" << 52123.45678f
           << " Date=14.152 Time=12:30:59.9 MagField=" << 52123.4567f
           << " SignalStrength=123 Depth=" << 12.34f
           << " Leak=1 MeasurementTime=250 SignalQuality=57";
  EXPECT_EQ(Own(received), expected.str());
}

TEST_F(MagMessageEventTest, TheRecordLeavesTheFilteredFieldAndTelemetryAlone) {
  MagMessageEvent event(rawDataSettings, broker);
  // A new event has a generation time, so it is removed first; otherwise the check below could not
  // tell whether the record had set one.
  event.ClearGenerationTime();
  event.SetFilteredMagField(1.5f);
  event.SetMagnetometerData(MagnetometerData(MakeRecord()));
  EXPECT_EQ(event.GetFilteredMagField(), 1.5f);
  EXPECT_FALSE(event.HasGenerationTime());
  EXPECT_FALSE(event.HasGeneratorAddress());
}

TEST_F(MagMessageEventTest, ANewEventHasOnlyItsGenerationTime) {
  // The telemetry time is the only content, so Own finds nothing after the base description.
  const MagMessageEvent event(rawDataSettings, broker);
  EXPECT_EQ(PropertyTypes(event),
            (PropertyTable{{"Telem-TimeSec", EPV::UINT32}, {"Telem-TimeUSec", EPV::UINT32}}));
  EXPECT_EQ(Own(event), "");
  EXPECT_EQ(event.GetEventSettings().GetName(), "MagnetometerRawData");
  EXPECT_EQ(event.GetEventType().GetTypeName(), "MagMessageEvent");
}

TEST_F(MagMessageEventTest, AbsentItems) {
  MagMessageEvent event(rawDataSettings, broker);
  // There are two forms of getter: the one that returns the value throws for an absent item, and
  // the one that takes a reference returns false and leaves the caller's variable alone.
  EXPECT_THROW(event.GetSignalQuality(), Tidings::EventBase::PropertyNotFound);
  EXPECT_THROW(event.GetDate(), Tidings::EventBase::PropertyNotFound);
  // A recognisable start value, so that a getter writing 0 on failure would be noticed.
  std::uint8_t quality = 42;
  EXPECT_FALSE(event.GetSignalQuality(quality));
  EXPECT_EQ(quality, 42);
  std::string date = "untouched";
  EXPECT_FALSE(event.GetDate(date));
  EXPECT_EQ(date, "untouched");
  event.ClearSignalQuality(); // absent: nothing to do

  event.SetSignalQuality(7);
  EXPECT_TRUE(event.GetSignalQuality(quality));
  EXPECT_EQ(quality, 7);
  event.SetSignalQuality(8); // replaces
  EXPECT_EQ(event.GetSignalQuality(), 8);
  event.ClearSignalQuality();
  EXPECT_FALSE(event.HasSignalQuality());
}

TEST_F(MagMessageEventTest, DescribeShowsSmallIntegersAsNumbers) {
  MagMessageEvent event(rawDataSettings, broker);
  // The item is an eight-bit integer, which a stream would print as a character; 7 would come out
  // as an unprintable control code.
  event.SetLeak(7);
  EXPECT_EQ(Own(event), " Leak=7");
  event.ClearLeak();
  // Zero is a value like any other: the item is present and must be shown.
  event.SetSignalStrength(0);
  event.SetMeasurementTime(65535);
  EXPECT_EQ(Own(event), " SignalStrength=0 MeasurementTime=65535");
}

TEST_F(MagMessageEventTest, DescribeUsesTheStreamsFloatFormat) {
  MagMessageEvent event(rawDataSettings, broker);
  event.ClearGenerationTime();
  event.SetDepth(12.34f);
  std::ostringstream text;
  // Fixed format with one decimal turns 12.34 into 12.3.
  text << std::fixed;
  text.precision(1);
  event.Describe(text);
  EXPECT_NE(text.str().find(" Depth=12.3"), std::string::npos) << text.str();
}

TEST_F(MagMessageEventTest, DuplicateIsAnIndependentCopy) {
  MagMessageEvent event(rawDataSettings, broker);
  event.SetSenderIOR("IOR:0001");
  event.SetMagnetometerData(MagnetometerData(MakeRecord()));
  event.SetFilteredMagField(3.25f);
  const MagMessageEvent received = Received(event);
  ASSERT_EQ(received.GetSenderIOR(), "IOR:0001");

  const boost::shared_ptr<Tidings::IEventBase> copy = received.Duplicate();
  // The cast succeeds only if the copy is a whole MagMessageEvent and not just its base part.
  auto *typed = dynamic_cast<MagMessageEvent *>(copy.get());
  ASSERT_NE(typed, nullptr);
  EXPECT_EQ(typed->GetSenderIOR(), "IOR:0001");
  EXPECT_EQ(PropertyTypes(*typed), PropertyTypes(received));
  EXPECT_EQ(typed->Describe(), received.Describe());

  // Changing one item and removing another in the copy must leave the source as it was: leak 0
  // from the default record and the filtered field 3.25, which a float holds exactly.
  typed->SetLeak(9);
  typed->ClearFilteredMagField();
  EXPECT_EQ(received.GetLeak(), 0);
  EXPECT_EQ(received.GetFilteredMagField(), 3.25f);
}
