#include "Tidings/events/ChannelRequestEvent.h"
#include "Tidings/events/ChannelStateEvent.h"
#include "Tidings/events/FCCMessageEvent.h"

#include "TarvoTesting/TestBroker.h"
#include "TypedEventTesting.h"

#include <functional>
#include <gtest/gtest.h>

using namespace Brinewright::Tidings;
using namespace Brinewright::Tidings::Testing;
using Brinewright::TarvoFramework::IObjectBroker;
typedef EventPropertyValue EPV;

namespace {

const EventSettings incoming("FCCIncomingMessage", "FCCMessageEvent", "Brinewright-Pelm");
const EventSettings channelState("ChannelState", "ChannelStateEvent", "Brinewright-Pelm");
const EventSettings channelRequest("ChannelRequest", "ChannelRequestEvent", "Brinewright-Pelm");

class TidingsBoardMessage : public ::testing::Test {
protected:
  // The description after the base description.
  std::string Own(const IEventBase &event, const EventSettings &settings) {
    const std::string text = event.Describe();
    const std::string base = EventBase(settings, broker).Describe();
    EXPECT_EQ(text.rfind(base, 0), 0u) << text;
    return text.substr(base.size());
  }
  IObjectBroker &broker = TestBroker();
};

} // namespace

TEST_F(TidingsBoardMessage, FCCMessageEvent) {
  FCCMessageEvent event(incoming, broker);
  event.SetSource(0x102);
  event.SetDestination(0x10a);
  event.SetMessage({1, 2, 3, 4, 5});
  EXPECT_EQ(PropertyTypes(event), (PropertyTable{{"FCCMessage-Destination", EPV::UINT16},
                                                 {"FCCMessage-Message", EPV::UINT8_VECTOR},
                                                 {"FCCMessage-Source", EPV::UINT16}}));
  EXPECT_EQ(Own(event, incoming), " Source=0x102, Destination=0x10a, 5 bytes");

  const FCCMessageEvent received = Received(event, broker);
  EXPECT_EQ(received.GetSource(), 0x102);
  EXPECT_EQ(received.GetDestination(), 0x10a);
  EXPECT_EQ(*received.GetMessage(), (std::vector<unsigned char>{1, 2, 3, 4, 5}));

  FCCMessageEvent bare(incoming, broker);
  bare.SetMessage({1, 2, 3, 4, 5});
  EXPECT_FALSE(bare.HasSource());
  EXPECT_FALSE(bare.HasDestination());
  EXPECT_THROW(bare.GetDestination(), EventBase::PropertyNotFound);
  EXPECT_EQ(Own(bare, incoming), " Default Source, Default Destination, 5 bytes");

  event.SetMessage({});
  EXPECT_EQ(Own(event, incoming), " Source=0x102, Destination=0x10a, 0 bytes");
  EXPECT_THROW(FCCMessageEvent(incoming, broker).Describe(), EventBase::PropertyNotFound);
}

TEST_F(TidingsBoardMessage, ChannelStateEvent) {
  ChannelStateEvent event(channelState, broker);
  event.SetProtocolRevision(2);
  event.SetChannelState(true);
  event.SetSignalStrength(4);
  EXPECT_EQ(PropertyTypes(event),
            (PropertyTable{{"ChannelStateEvent-ChannelState", EPV::BOOLEAN},
                           {"ChannelStateEvent-ProtocolRevision", EPV::UINT8},
                           {"ChannelStateEvent-SignalStrength", EPV::UINT8}}));
  EXPECT_EQ(Own(event, channelState), " Channel 0x2 is ON (4)\n");

  ChannelStateEvent off(channelState, broker);
  off.SetProtocolRevision(0x1f);
  off.SetChannelState(false);
  EXPECT_FALSE(off.HasSignalStrength());
  EXPECT_EQ(Own(off, channelState), " Channel 0x1f is OFF");
  EXPECT_THROW(ChannelStateEvent(channelState, broker).Describe(), EventBase::PropertyNotFound);
}

TEST_F(TidingsBoardMessage, ChannelRequestEvent) {
  ChannelRequestEvent event(channelRequest, broker);
  event.SetProtocolRevision(3);
  event.SetActiveRequest();
  EXPECT_EQ(PropertyTypes(event),
            (PropertyTable{{"ChannelRequestEvent-ProtocolRevision", EPV::UINT8},
                           {"ChannelRequestEvent-RequestType", EPV::UINT8}}));
  EXPECT_TRUE(event.IsActiveRequest());
  EXPECT_FALSE(event.IsCancelRequest());
  EXPECT_EQ(Own(event, channelRequest), " Channel 0x3 Active Request");
  event.SetCancelRequest();
  EXPECT_TRUE(event.IsCancelRequest());
  EXPECT_EQ(Own(event, channelRequest), " Channel 0x3 Cancel Request");

  // A request type from outside the two known ones is neither.
  EPV two(broker);
  two.SetUInt8(2);
  event.SetProperty(ChannelRequestEvent::requestTypeTag, two);
  EXPECT_FALSE(event.IsActiveRequest());
  EXPECT_FALSE(event.IsCancelRequest());
  EXPECT_EQ(Own(event, channelRequest), " Channel 0x3");
  EXPECT_THROW(ChannelRequestEvent(channelRequest, broker).IsActiveRequest(),
               EventBase::PropertyNotFound);
}

// A request read back as a plain event (no class factory for its type) is judged by what it
// holds: only a request type of the cancel value is a cancel.
TEST_F(TidingsBoardMessage, AnyEventHoldingTheCancelRequestTypeIsACancel) {
  const auto holding = [&](const std::function<void(EPV &)> &set) {
    EventBase event(channelRequest, broker);
    if (set) {
      EPV type(broker);
      set(type);
      event.SetProperty(ChannelRequestEvent::requestTypeTag, type);
    }
    return ChannelRequestEvent::HoldsCancelRequest(event);
  };
  EXPECT_TRUE(holding([](EPV &type) { type.SetUInt8(0); }));
  EXPECT_FALSE(holding([](EPV &type) { type.SetUInt8(1); }));
  EXPECT_FALSE(holding([](EPV &type) { type.SetUInt8(2); }));
  EXPECT_FALSE(holding([](EPV &type) { type.SetUInt16(0); }));
  EXPECT_FALSE(holding({}));

  ChannelRequestEvent cancel(channelRequest, broker);
  cancel.SetProtocolRevision(2);
  cancel.SetCancelRequest();
  EventBase read(broker);
  read.InitFromStructuredEvent(cancel.CreateStructuredEvent().in());
  EXPECT_TRUE(ChannelRequestEvent::HoldsCancelRequest(read));
  cancel.SetActiveRequest();
  read.InitFromStructuredEvent(cancel.CreateStructuredEvent().in());
  EXPECT_FALSE(ChannelRequestEvent::HoldsCancelRequest(read));
}

TEST_F(TidingsBoardMessage, DuplicatesAreIndependentCopiesOfTheSameClass) {
  FCCMessageEvent message(incoming, broker);
  message.SetSource(1);
  message.SetMessage({9});
  ChannelStateEvent state(channelState, broker);
  state.SetProtocolRevision(1);
  state.SetChannelState(true);
  ChannelRequestEvent request(channelRequest, broker);
  request.SetProtocolRevision(1);
  request.SetActiveRequest();

  for (EventBase *original : std::vector<EventBase *>{&message, &state, &request}) {
    const boost::shared_ptr<IEventBase> copy = original->Duplicate();
    const IEventBase &made = *copy;
    EXPECT_EQ(typeid(made), typeid(*original));
    EXPECT_EQ(copy->DescribeGeneric(), original->DescribeGeneric());
    copy->ClearProperties();
    EXPECT_FALSE(original->GetPropertyNames()->empty());
  }
}
