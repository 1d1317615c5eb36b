#include "HostlinkLib/slave/AddressableMessageServiceBase.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Brinewright::Hostlink;
using Brinewright::TarvoFramework::ByteArray;
using Service = AddressableMessageServiceBase;

namespace {

// A service that fires its signals on demand.
class LoopbackService : public Service {
public:
  unsigned short Transmit(unsigned short address, boost::shared_ptr<ByteArray> packet,
                          bool) override {
    auto item = boost::make_shared<NotificationItem>();
    item->address = address;
    item->packet = packet;
    receiveSignal(*this, item);
    discardedSignal(*this, item);
    return ++transaction;
  }
  unsigned short transaction = 0;
};

} // namespace

TEST(AddressableMessageServiceBaseTest, NotifyTypeText) {
  const struct {
    int type;
    const char *text;
  } cases[] = {{0, "encrypted"},   {1, "enqueued"},  {2, "primary"},   {3, "secondary"},
               {4, "transmitted"}, {5, "discarded"}, {6, "unknown6?"}, {-1, "unknown-1?"}};
  for (const auto &c : cases)
    EXPECT_EQ(c.text, Service::ToString(static_cast<Service::NotifyType>(c.type)));
}

TEST(AddressableMessageServiceBaseTest, SlotsStayConnectedWhileTheConnectionIsHeld) {
  LoopbackService service;
  int received = 0, discarded = 0;
  unsigned short lastAddress = 0;
  auto receive = service.SubscribeReceive(
      [&](Service &from, boost::shared_ptr<Service::NotificationItem> item) {
        EXPECT_EQ(&service, &from);
        lastAddress = item->address;
        ++received;
      });
  auto discard = service.SubscribeDiscarded(
      [&](Service &, boost::shared_ptr<Service::NotificationItem>) { ++discarded; });
  auto copy = receive;

  EXPECT_EQ(1, service.Transmit(0x0210, boost::make_shared<ByteArray>(), true));
  EXPECT_EQ(1, received);
  EXPECT_EQ(1, discarded);
  EXPECT_EQ(0x0210, lastAddress);

  receive.reset();
  service.Transmit(1, boost::make_shared<ByteArray>(), true);
  EXPECT_EQ(2, received) << "a copy still holds the slot";
  copy.reset();
  discard.reset();
  service.Transmit(1, boost::make_shared<ByteArray>(), true);
  EXPECT_EQ(2, received);
  EXPECT_EQ(2, discarded);
}

TEST(AddressableMessageServiceBaseTest, ConnectionOutlivingTheServiceIsHarmless) {
  auto service = std::make_unique<LoopbackService>();
  auto connection =
      service->SubscribeReceive([](Service &, boost::shared_ptr<Service::NotificationItem>) {});
  EXPECT_TRUE(connection->connected());
  service.reset();
  EXPECT_FALSE(connection->connected());
  connection.reset();
}

TEST(AddressableMessageServiceBaseTest, TransmitTimeoutIsARuntimeError) {
  try {
    throw Service::TransmitTimeout("late");
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ("late", e.what());
  }
}
