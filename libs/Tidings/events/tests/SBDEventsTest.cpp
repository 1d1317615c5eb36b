/*
 * Checks the stored types, the descriptions and the handling of absent or unexpected items for SBD
 * packet and statistics events. Typed setters or Init fill an event, PropertyTypes yields its
 * property names with their storage types, and Own yields the part of the text that the event's
 * class adds. SetUInt16 writes a property past the typed setters, which is how the tests plant
 * unknown codes and wrong types. The two classes differ on missing items: the packet description
 * leaves them out except for the direction, while the statistics description shows question marks.
 */
#include "Tidings/events/SBDPacketEvent.h"
#include "Tidings/events/SBDStatisticsEvent.h"

#include "TarvoTesting/TelemetryEventTest.h"
#include "TarvoTesting/TestBroker.h"
#include "TypedEventTesting.h"

#include <gtest/gtest.h>
#include <sstream>

using namespace Brinewright::Tidings;
using namespace Brinewright::Tidings::Testing;
using Brinewright::TarvoFramework::ByteArray;
using Brinewright::TarvoFramework::IObjectBroker;
typedef EventPropertyValue EPV;

namespace {

const EventSettings packetSettings("SBDPacket", "SBDPacketEvent", "Brinewright-Pelm");
const EventSettings statisticsSettings("SBDStatistics", "SBDStatisticsEvent", "Brinewright-Pelm");

ByteArray Bytes(std::initializer_list<unsigned char> bytes) {
  return ByteArray(bytes.begin(), bytes.end());
}

class TidingsSBD : public ::testing::Test {
protected:
  // The expected texts begin after the settings and the base class's marks, so tests that compare
  // only this part need not clear the generation time first.
  std::string Own(const TelemetryEventBase &event) {
    return Brinewright::Testing::OwnDescription(event);
  }
  void SetUInt16(EventBase &event, const std::string &tag, unsigned short item) {
    EPV value(broker);
    value.SetUInt16(item);
    event.SetProperty(tag, value);
  }
  IObjectBroker &broker = TestBroker();
};

} // namespace

TEST_F(TidingsSBD, PacketPropertiesAndDescription) {
  SBDPacketEvent event(packetSettings, broker);
  // The constructor sets a generation time, which would add two Telem entries to the property
  // table below.
  event.ClearGenerationTime();
  event.SetPacketData(Bytes({0x01, 0xAB}));
  event.SetPriority(3);
  event.SetPacketDirection(SBDPacketEvent::SEND);
  event.SetPacketSerialNumber(7);
  // The value lies above 2147483647, so a signed 32-bit step on the way would spoil it.
  event.SetTransactionID(4000000000u);
  event.SetTimeToLive(600);
  event.SetQueueStrategy(SBDPacketEvent::LATEST_FRONT);
  event.SetDisposition(SBDPacketEvent::TOO_LONG);
  // Described as four hexadecimal digits: 26 is 0x1A and appears as 0x001A.
  event.SetReferenceID(26);
  // The table is in name order, whereas the description has an order of its own, in which the
  // serial number comes before the priority.
  EXPECT_EQ(PropertyTypes(event), (PropertyTable{{"SBDPacketEvent_Data", EPV::UINT8_VECTOR},
                                                 {"SBDPacketEvent_Direction", EPV::UINT16},
                                                 {"SBDPacketEvent_Disposition", EPV::UINT16},
                                                 {"SBDPacketEvent_PacketSerialNum", EPV::UINT32},
                                                 {"SBDPacketEvent_Priority", EPV::UINT16},
                                                 {"SBDPacketEvent_QueueStrategy", EPV::UINT16},
                                                 {"SBDPacketEvent_ReferenceID", EPV::UINT16},
                                                 {"SBDPacketEvent_TimeToLive", EPV::UINT32},
                                                 {"SBDPacketEvent_TransactionID", EPV::UINT32}}));
  EXPECT_EQ(Own(event), " data=01AB direction=SEND packetSerialNumber=7 priority=3 "
                        "referenceID=0x001A transactionID=4000000000 timeToLive=600 sec "
                        "queueStrategy=LATEST_FRONT disposition=TOO_LONG");

  const SBDPacketEvent received = Received(event, broker);
  ByteArray data;
  received.GetPacketData(data);
  EXPECT_EQ(data, Bytes({0x01, 0xAB}));
  EXPECT_EQ(received.GetPacketDirection(), SBDPacketEvent::SEND);
  EXPECT_EQ(received.GetTransactionID(), 4000000000u);
  EXPECT_EQ(received.GetQueueStrategy(), SBDPacketEvent::LATEST_FRONT);
  EXPECT_EQ(received.GetDisposition(), SBDPacketEvent::TOO_LONG);
  EXPECT_EQ(received.GetReferenceID(), 26);
}

TEST_F(TidingsSBD, ReceivedPacketDescription) {
  SBDPacketEvent event(packetSettings, broker);
  event.SetPacketData(Bytes({0x01, 0xAB}));
  event.SetPacketDirection(SBDPacketEvent::RECEIVE);
  event.SetPacketSerialNumber(7);
  EXPECT_EQ(Own(event), " data=01AB direction=RECEIVE packetSerialNumber=7");
}

TEST_F(TidingsSBD, AbsentAndEmptyItems) {
  SBDPacketEvent event(packetSettings, broker);
  // An absent direction is answered with UNSPECIFIED, and the description writes it too; an absent
  // priority throws instead.
  EXPECT_EQ(event.GetPacketDirection(), SBDPacketEvent::UNSPECIFIED);
  EXPECT_EQ(Own(event), " direction=UNSPECIFIED");
  EXPECT_THROW(event.GetPriority(), EventBase::PropertyNotFound);

  // An empty packet is no packet; unspecified is no direction.
  event.SetPacketData(Bytes({5}));
  event.SetPacketDirection(SBDPacketEvent::RECEIVE);
  // Setting an empty array removes the byte stored before, so HasPacketData turns false.
  event.SetPacketData(ByteArray());
  event.SetPacketDirection(SBDPacketEvent::UNSPECIFIED);
  EXPECT_FALSE(event.HasPacketData());
  // Filled in advance, because reading absent data is expected to empty the array and not to
  // throw.
  ByteArray data = Bytes({1, 2});
  event.GetPacketData(data);
  EXPECT_TRUE(data.empty());
  EXPECT_EQ(event.GetPacketDirection(), SBDPacketEvent::UNSPECIFIED);
  EXPECT_EQ(Own(event), " direction=UNSPECIFIED");

  // Values from outside the tables.
  SetUInt16(event, SBDPacketEvent::directionTag, 9);
  SetUInt16(event, SBDPacketEvent::queueStrategyTag, 5);
  SetUInt16(event, SBDPacketEvent::dispositionTag, 4);
  EXPECT_EQ(Own(event), " direction=UNSPECIFIED queueStrategy=5? disposition=4?");
}

TEST_F(TidingsSBD, Statistics) {
  SBDStatisticsEvent event(statisticsSettings, broker);
  // The arguments follow the order of the description. The counts 1 to 4 differ from one another,
  // so two swapped ones would show; they are stored as given, even with more successful sessions
  // than sessions.
  event.Init(true, false, true, "9602", "3000", "8988", 1, 2, 3, 4, false);
  EXPECT_EQ(PropertyTypes(event), (PropertyTable{{"SBDStatisticsEvent_AccessOK", EPV::BOOLEAN},
                                                 {"SBDStatisticsEvent_Communicating", EPV::BOOLEAN},
                                                 {"SBDStatisticsEvent_Model", EPV::STRING},
                                                 {"SBDStatisticsEvent_NetworkOK", EPV::BOOLEAN},
                                                 {"SBDStatisticsEvent_NumReceived", EPV::UINT32},
                                                 {"SBDStatisticsEvent_NumSent", EPV::UINT32},
                                                 {"SBDStatisticsEvent_NumSessions", EPV::UINT32},
                                                 {"SBDStatisticsEvent_NumSessionsOK", EPV::UINT32},
                                                 {"SBDStatisticsEvent_Reliable", EPV::BOOLEAN},
                                                 {"SBDStatisticsEvent_SerialNum", EPV::STRING},
                                                 {"SBDStatisticsEvent_SimNum", EPV::STRING},
                                                 {"Telem-TimeSec", EPV::UINT32},
                                                 {"Telem-TimeUSec", EPV::UINT32}}));
  EXPECT_EQ(Own(event), " communicating=true networkOK=false accessOK=true model='9602' "
                        "serialNum='3000' simNum='8988' numSent=1 numReceived=2 numSessions=3 "
                        "numSessionsOK=4 reliable=false");
  EXPECT_EQ(event.GetNumSessionsSuccessful(), 4u);
  EXPECT_EQ(event.GetSimNum(), "8988");

  // Missing or odd items are marked, never fatal.
  event.ClearProperty(SBDStatisticsEvent::numSessionsOKTag);
  SetUInt16(event, SBDStatisticsEvent::reliableTag, 1);
  EXPECT_EQ(Own(event), " communicating=true networkOK=false accessOK=true model='9602' "
                        "serialNum='3000' simNum='8988' numSent=1 numReceived=2 numSessions=3 "
                        "numSessionsOK=??? reliable=???");
  EXPECT_THROW(event.GetNumSessionsSuccessful(), EventBase::PropertyNotFound);
  // With nothing set but the constructor's time, the eleven labels still appear in order, so the
  // layout of the text does not depend on which items exist.
  const SBDStatisticsEvent bare(statisticsSettings, broker);
  EXPECT_EQ(Own(bare), " communicating=??? networkOK=??? accessOK=??? model=??? serialNum=??? "
                       "simNum=??? numSent=??? numReceived=??? numSessions=??? "
                       "numSessionsOK=??? reliable=???");
}

TEST_F(TidingsSBD, DuplicatesKeepClassAndGenerationTime) {
  SBDPacketEvent packet(packetSettings, broker);
  timeval time{};
  time.tv_sec = 1000;
  packet.SetGenerationTime(time);
  packet.SetPriority(1);
  SBDStatisticsEvent statistics(statisticsSettings, broker);
  statistics.SetGenerationTime(time);
  // Duplicate is called through the base pointer, so the copies have the right class only if the
  // call reaches the derived class's own version.
  for (TelemetryEventBase *original : std::vector<TelemetryEventBase *>{&packet, &statistics}) {
    const boost::shared_ptr<IEventBase> copy = original->Duplicate();
    // Applied to a reference to a polymorphic type, typeid gives the class of the object itself;
    // applied to a pointer it would give only the pointer's type.
    const IEventBase &made = *copy;
    EXPECT_EQ(typeid(made), typeid(*original));
    EXPECT_EQ(copy->DescribeGeneric(), original->DescribeGeneric());
  }
}
