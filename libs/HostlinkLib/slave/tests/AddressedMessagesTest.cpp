#include "HostlinkLib/slave/AddressedMessageWrapper.h"
#include "HostlinkLib/slave/AddressedPacketEvent.h"
#include "HostlinkLib/slave/PayloadAddressableMessageService.h"
#include "HostlinkLib/slave/PayloadAddressableMessageServiceSettings.h"

#include "SlaveTestSupport.h"
#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"
#include "TarvoTesting/EventManagerFixture.h"
#include "TarvoTesting/NamingService.h"
#include "TarvoTesting/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

namespace Brinewright::Hostlink {
namespace {

using namespace TestSupport;
using TarvoFramework::ByteArray;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// One server-role ORB for the whole process (byte-array properties need it, the event
// recorder receives through it), with its own omniNames and event manager, stopped after
// the last test while the ORB's statics are still alive.
class World {
public:
  World() : naming(tmp.File("omniNames")), args(naming.ServerOrbArgs()), broker(true) {
    int &argc = args.argc();
    char **argv = args.argv();
    broker.Initialize(argc, argv);
  }
  ~World() {
    events.reset();
    broker.Shutdown(true);
  }

  Testing::EventManagerProcess &Events() {
    if (!events)
      events = std::make_unique<Testing::EventManagerProcess>(naming, tmp.File("events"));
    return *events;
  }

  Testing::TempDir tmp;
  Testing::NamingService naming;
  Testing::ArgV args;
  TarvoFramework::ObjectBroker broker;
  std::unique_ptr<Testing::EventManagerProcess> events;
};

std::unique_ptr<World> world;

class WorldEnvironment : public ::testing::Environment {
public:
  void TearDown() override { world.reset(); }
};
const ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new WorldEnvironment);

World &TheWorld() {
  if (!world)
    world = std::make_unique<World>();
  return *world;
}

TarvoFramework::IObjectBroker &TestBroker() {
  return TheWorld().broker;
}

// A transceiver that keeps what it is asked to publish instead of publishing it.
class RecordingTransceiver : public Tidings::EventTransceiver {
public:
  RecordingTransceiver() : EventTransceiver(settings, TestBroker(), logger) {}
  using EventTransceiver::TransmitEvent;
  void TransmitEvent(const Tidings::IEventBase &event) override {
    if (fail)
      throw std::runtime_error("event manager unreachable");
    events.push_back(boost::dynamic_pointer_cast<AddressedPacketEvent>(event.Duplicate()));
  }
  bool fail = false;
  std::vector<boost::shared_ptr<AddressedPacketEvent>> events;

private:
  Tidings::EventTransceiverSettings settings;
  RecordingLogger logger;
};

using Settings = PayloadAddressableMessageServiceSettings;

TEST(AddressedPacketEventTest, PropertiesAndDescription) {
  AddressedPacketEvent event(TestBroker(), AddressedPacketEvent::Primary);
  EXPECT_FALSE(event.HasSourceAddress());
  EXPECT_THROW(event.GetSourceAddress(), Tidings::EventBase::PropertyNotFound);

  event.SetSourceAddress(0x12, 0x34);
  EXPECT_EQ(event.GetSourceAddress(), 0x1234);
  event.SetDestAddress(0x0201);
  uint8_t board = 0, task = 0;
  event.GetDestAddress(board, task);
  EXPECT_EQ(board, 2);
  EXPECT_EQ(task, 1);
  event.SetTransactionID(7);
  event.SetMessage(Array({0x0A, 0x01}));
  EXPECT_EQ(Vector(*event.GetMessage()), (Bytes{0x0A, 0x01}));
  EXPECT_EQ(event.GetProperty(AddressedPacketEvent::sourceAddressTag).GetStorageType(),
            Tidings::EventPropertyValue::UINT16);
  EXPECT_EQ(event.GetProperty(AddressedPacketEvent::notifyTag).GetStorageType(),
            Tidings::EventPropertyValue::INT16);

  std::ostringstream text;
  event.Describe(text);
  EXPECT_THAT(text.str(), HasSubstr(" source=0x1234 dest=0x0201 notify=primary transID=0x0007 "
                                    "message=2 bytes { 0A 01 }"));

  const auto copy = boost::dynamic_pointer_cast<AddressedPacketEvent>(event.Duplicate());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->GetTransactionID(), 7);
  EXPECT_EQ(copy->GetNotify(), AddressedPacketEvent::Primary);

  event.ClearSourceAddress();
  event.ClearSourceAddress(); // absent: nothing to do
  event.ClearMessage();
  EXPECT_FALSE(event.HasSourceAddress());
  EXPECT_FALSE(event.HasMessage());
  std::ostringstream shorter;
  event.Describe(shorter);
  EXPECT_THAT(shorter.str(), HasSubstr(" dest=0x0201 notify=primary transID=0x0007"));
  EXPECT_THAT(shorter.str(), ::testing::Not(HasSubstr("message=")));
}

TEST(AddressedPacketEventTest, NotifyTypes) {
  EXPECT_EQ(AddressedPacketEvent::ToString(AddressedPacketEvent::Encrypted), "encrypted");
  EXPECT_EQ(AddressedPacketEvent::ToString(AddressedPacketEvent::Transmitted), "transmitted");
  EXPECT_EQ(AddressedPacketEvent::ToString(AddressedPacketEvent::Discarded), "discarded");
  EXPECT_EQ(AddressedPacketEvent::ToString(static_cast<AddressedPacketEvent::NotifyType>(7)),
            "unknown7?");

  AddressedPacketEvent event(Tidings::EventSettings("n", "t", "d"), TestBroker(),
                             AddressedPacketEvent::Enqueued);
  try {
    event.SetNotify(static_cast<AddressedPacketEvent::NotifyType>(6));
    FAIL() << "no exception";
  } catch (const std::invalid_argument &e) {
    EXPECT_STREQ(e.what(), "Unexpected notify type 6 specified for AddressedPacketEvent");
  }
  EXPECT_EQ(event.GetNotify(), AddressedPacketEvent::Enqueued);
  EXPECT_THROW(AddressedPacketEvent(TestBroker(), static_cast<AddressedPacketEvent::NotifyType>(9)),
               std::invalid_argument);

  Tidings::EventPropertyValue stored(TestBroker());
  stored.SetInt16(-1);
  event.SetProperty(AddressedPacketEvent::notifyTag, stored);
  try {
    event.GetNotify();
    FAIL() << "no exception";
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ(e.what(), "Unexpected notify type -1 extracted from AddressedPacketEvent");
  }
}

TEST(AddressedSettingsTest, DefaultsAndFilters) {
  Settings settings;
  EXPECT_EQ(
      settings.GetTransmitSettings(),
      Tidings::EventSettings("AddressRoutedMessage", "AddressedPacketEvent", "Brinewright-Pelm"));
  EXPECT_TRUE(settings.IsMessageAddressable(
      Tidings::EventSettings("anything", "AddressedPacketEvent", "Brinewright-Pelm")));
  EXPECT_FALSE(settings.IsMessageAddressable(
      Tidings::EventSettings("anything", "AddressedPacketEvent", "Elsewhere")));

  settings.enableReceiveNameFilter = true;
  settings.receiveNames = {"A", "B"};
  EXPECT_TRUE(settings.IsMessageAddressable(
      Tidings::EventSettings("B", "AddressedPacketEvent", "Brinewright-Pelm")));
  EXPECT_FALSE(settings.IsMessageAddressable(
      Tidings::EventSettings("C", "AddressedPacketEvent", "Brinewright-Pelm")));
  settings.enableReceiveTypeFilter = false;
  EXPECT_TRUE(settings.IsMessageAddressable(Tidings::EventSettings("A", "x", "y")));
  settings.enableReceiveTypeFilter = true;
  settings.receiveTypes.clear();
  EXPECT_FALSE(settings.IsMessageAddressable(Tidings::EventSettings("A", "x", "y")));
}

TEST(AddressedSettingsTest, TextForm) {
  Settings settings;
  std::ostringstream defaults;
  defaults << settings;
  EXPECT_EQ(
      defaults.str(), "enableReceiveNameFilter=false enableReceiveTypeFilter=true receiveTypes={ { "
                      "\"AddressedPacketEvent\", \"Brinewright-Pelm\" } } transmitSettings=" +
                          [&] {
                            std::ostringstream event;
                            event << settings.transmitSettings;
                            return event.str();
                          }());

  settings.enableReceiveNameFilter = true;
  settings.receiveNames = {"A", "B"};
  settings.enableReceiveTypeFilter = false;
  std::ostringstream names;
  settings.ToStream(names);
  EXPECT_THAT(names.str(), StartsWith("enableReceiveNameFilter=true enableReceiveTypeFilter=false "
                                      "receiveNames={ \"A\", \"B\" } transmitSettings="));
}

TEST(AddressedSettingsTest, FilesRoundTripAndLoad) {
  Testing::TempDir tmp;
  Settings saved;
  saved.enableReceiveNameFilter = true;
  saved.receiveNames = {"one", "two"};
  saved.receiveTypes.insert({"T", "D"});
  saved.transmitSettings = Tidings::EventSettings("Out", "OutType", "OutDomain");
  saved.Save(tmp.File("settings.xml"));
  Settings loaded;
  loaded.Load(tmp.File("settings.xml"));
  EXPECT_TRUE(loaded.enableReceiveNameFilter);
  EXPECT_EQ(loaded.receiveNames, saved.receiveNames);
  EXPECT_EQ(loaded.receiveTypes, saved.receiveTypes);
  EXPECT_EQ(loaded.GetTransmitSettings(), saved.GetTransmitSettings());

  // Element order fixed; the type filter on with no types refuses every event.
  const std::string text = Testing::ReadFile(tmp.File("settings.xml"));
  const auto at = [&](const char *element) { return text.find(element); };
  EXPECT_LT(at("<enableReceiveNameFilter>"), at("<enableReceiveTypeFilter>"));
  EXPECT_LT(at("<enableReceiveTypeFilter>"), at("<receiveNames"));
  EXPECT_LT(at("<receiveNames"), at("<receiveTypes"));
  EXPECT_LT(at("<receiveTypes"), at("<transmitSettings"));

  Settings emptySets;
  emptySets.receiveTypes.clear();
  emptySets.Save(tmp.File("empty.xml"));
  Settings refusing;
  refusing.Load(tmp.File("empty.xml"));
  EXPECT_TRUE(refusing.receiveTypes.empty());
  EXPECT_FALSE(refusing.IsMessageAddressable(
      Tidings::EventSettings("x", "AddressedPacketEvent", "Brinewright-Pelm")));

  // An empty file is given the defaults.
  const std::string blank = tmp.Write("blank.xml", "");
  Settings fromBlank;
  fromBlank.receiveTypes.clear();
  fromBlank.Load(blank);
  EXPECT_EQ(fromBlank.receiveTypes, Settings().receiveTypes);
}

TEST(AddressedServiceTest, TransactionIDs) {
  struct Case {
    bool first;
    uint16_t last;
    float upTime;
    uint16_t expected;
  };
  // Up-times exact in binary, so that the rounding up is the only rounding.
  for (const Case &c :
       {Case{true, 0, 12.5f, 1250}, Case{true, 5000, 1.0f, 100}, Case{false, 1250, 12.5f, 1251},
        Case{false, 1250, 12.75f, 1275}, Case{false, 1250, 12.505f, 1251},
        Case{false, 65535, 1.25f, 0}, Case{false, 0, 1.25f, 125}, Case{false, 10, 655.375f, 11},
        Case{false, 100, 0.0625f, 101}, Case{false, 1250, 12.5625f, 1257}}) {
    EXPECT_EQ(PayloadAddressableMessageService::NextTransactionID(c.first, c.last, c.upTime),
              c.expected)
        << c.first << " " << c.last << " " << c.upTime;
  }
}

TEST(AddressedServiceTest, TransmitPublishesOnTheChannelOfTheFirstByte) {
  TarvoFramework::PayloadDescription description;
  description.SetBoardID(0x02);
  description.SetTaskID(0x05);
  Settings settings;
  RecordingTransceiver transceiver;
  PayloadAddressableMessageService service(description, settings, TestBroker(), transceiver);

  struct Case {
    uint8_t first;
    AddressedPacketEvent::NotifyType channel;
  };
  uint16_t lastID = 0;
  for (const Case &c :
       {Case{10, AddressedPacketEvent::Primary}, Case{167, AddressedPacketEvent::Encrypted},
        Case{113, AddressedPacketEvent::Secondary}, Case{166, AddressedPacketEvent::Encrypted},
        Case{146, AddressedPacketEvent::Primary}}) {
    const uint16_t id =
        service.Transmit(0x0001, boost::make_shared<ByteArray>(Array({c.first, 0x42})), false);
    ASSERT_FALSE(transceiver.events.empty());
    const auto &event = transceiver.events.back();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->GetNotify(), c.channel) << unsigned(c.first);
    EXPECT_EQ(event->GetSourceAddress(), 0x0205);
    EXPECT_EQ(event->GetDestAddress(), 0x0001);
    EXPECT_EQ(event->GetTransactionID(), id);
    EXPECT_EQ(Vector(*event->GetMessage()), (Bytes{c.first, 0x42}));
    EXPECT_EQ(event->GetEventSettings(), settings.GetTransmitSettings());
    if (transceiver.events.size() > 1 && lastID != 0xFFFF) {
      EXPECT_GT(id, lastID); // within one run of the uptime clock IDs only grow
    }
    lastID = id;
  }

  const auto published = transceiver.events.size();
  EXPECT_THROW(service.Transmit(1, boost::make_shared<ByteArray>(), false), std::invalid_argument);
  EXPECT_THROW(service.Transmit(1, boost::shared_ptr<ByteArray>(), false), std::invalid_argument);
  EXPECT_EQ(transceiver.events.size(), published);
  // The refused packets took no ID.
  const uint16_t next = service.Transmit(1, boost::make_shared<ByteArray>(Array({1})), false);
  EXPECT_TRUE(next == static_cast<uint16_t>(lastID + 1) || next > lastID) << next;
}

TEST(AddressedWrapperTest, AnnouncesQueuedTransmittedAndDiscarded) {
  RecordingLogger logger;
  TestSlave slave(logger);
  RecordingTransceiver transceiver;
  const Tidings::EventSettings eventSettings("Routed", "AddressedPacketEvent", "Brinewright-Pelm");
  const auto wrapper = [&](uint16_t transactionID) {
    auto message = boost::make_shared<PayloadMessage>(PayloadMessage::BWT_ACK, 0x0100, 3, 0,
                                                      Array({0, 0, 10}));
    return boost::make_shared<AddressedMessageWrapper>(message, transceiver, 0x0205, 0x0001,
                                                       Array({10, 1, 2}), transactionID,
                                                       eventSettings, TestBroker());
  };
  slave.EnqueueMessage(wrapper(41));
  ASSERT_EQ(transceiver.events.size(), 1u);
  EXPECT_EQ(transceiver.events[0]->GetNotify(), AddressedPacketEvent::Enqueued);
  EXPECT_EQ(transceiver.events[0]->GetEventSettings(), eventSettings);
  EXPECT_EQ(transceiver.events[0]->GetSourceAddress(), 0x0205);
  EXPECT_EQ(transceiver.events[0]->GetDestAddress(), 0x0001);
  EXPECT_EQ(transceiver.events[0]->GetTransactionID(), 41);
  EXPECT_EQ(Vector(*transceiver.events[0]->GetMessage()), (Bytes{10, 1, 2}));

  auto poll = boost::make_shared<PayloadMessage>(PayloadMessage::REQUEST_WAITING_PACKET, 0x0300,
                                                 0x0100, 9, ByteArray());
  const auto answer = slave.OnMessageReceived(poll, false);
  ASSERT_TRUE(answer);
  EXPECT_EQ(Vector(answer->GetData()), (Bytes{0x40, 0x00, 10}));
  ASSERT_EQ(transceiver.events.size(), 2u);
  EXPECT_EQ(transceiver.events[1]->GetNotify(), AddressedPacketEvent::Transmitted);
  EXPECT_EQ(transceiver.events[1]->GetTransactionID(), 41);

  slave.EnqueueMessage(wrapper(42));
  slave.FlushMessageQueue(0x0100);
  // A packet that never reaches the board says so, for its sender.
  ASSERT_EQ(transceiver.events.size(), 4u);
  EXPECT_EQ(transceiver.events[3]->GetNotify(), AddressedPacketEvent::Discarded);
  EXPECT_EQ(transceiver.events[3]->GetTransactionID(), 42);

  // When the transmitted notice cannot be published, the packet stays queued for the next
  // poll rather than being lost.
  slave.EnqueueMessage(wrapper(43));
  transceiver.fail = true;
  EXPECT_THROW(slave.OnMessageReceived(poll, false), std::runtime_error);
  EXPECT_TRUE(slave.HaveMessagesQueued(0x0100));
  transceiver.fail = false;
  ASSERT_TRUE(slave.OnMessageReceived(poll, false));
  EXPECT_EQ(transceiver.events.back()->GetNotify(), AddressedPacketEvent::Transmitted);
  EXPECT_EQ(transceiver.events.back()->GetTransactionID(), 43);
}

TEST(AddressedEndToEndTest, PublishedThroughTheEventManagerAndReadBackByTheFactory) {
  World &w = TheWorld();
  w.Events();
  Testing::EventRecorder recorder(w.broker.ORB().in());

  Tidings::EventTransceiverSettings transceiverSettings;
  transceiverSettings.eventServiceName = Testing::EventManagerProcess::Name();
  transceiverSettings.eventServiceKind = Testing::EventManagerProcess::Kind();
  RecordingLogger logger;
  Tidings::EventTransceiver transceiver(transceiverSettings, w.broker, logger);
  transceiver.Initialize();

  TarvoFramework::PayloadDescription description;
  description.SetBoardID(0x01);
  description.SetTaskID(0x07);
  Settings settings;
  PayloadAddressableMessageService service(description, settings, w.broker, transceiver);
  const uint16_t id =
      service.Transmit(0x0001, boost::make_shared<ByteArray>(Array({10, 0, 1, 2})), false);

  ASSERT_TRUE(recorder.WaitForCount(1));
  const CosNotification::StructuredEvent received = recorder.Events().front();
  EXPECT_STREQ(received.header.fixed_header.event_name.in(), "AddressRoutedMessage");
  EXPECT_STREQ(received.header.fixed_header.event_type.type_name.in(), "AddressedPacketEvent");
  EXPECT_STREQ(received.header.fixed_header.event_type.domain_name.in(), "Brinewright-Pelm");

  AddressedPacketEventFactory factory;
  const auto made = factory.CreateCustomEvent(received, w.broker);
  const auto event = boost::dynamic_pointer_cast<AddressedPacketEvent>(made);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->GetNotify(), AddressedPacketEvent::Primary);
  event->InitFromStructuredEvent(received);
  EXPECT_TRUE(settings.IsMessageAddressable(event->GetEventSettings()));
  EXPECT_EQ(event->GetSourceAddress(), 0x0107);
  EXPECT_EQ(event->GetDestAddress(), 0x0001);
  EXPECT_EQ(event->GetTransactionID(), id);
  EXPECT_EQ(Vector(*event->GetMessage()), (Bytes{10, 0, 1, 2}));
  transceiver.Shutdown();
}

} // namespace
} // namespace Brinewright::Hostlink
