#include "Tidings/alarms/AlarmMessage.h"

#include "TarvoTesting/TelemetryEventTest.h"
#include "TarvoTesting/TestBroker.h"
#include "TypedEventTesting.h"

#include <gtest/gtest.h>
#include <sstream>

using namespace Brinewright;
using namespace Brinewright::Tidings;
using namespace Brinewright::Tidings::Testing;
using Brinewright::TarvoFramework::ByteArray;
using Brinewright::TarvoFramework::IObjectBroker;
typedef EventPropertyValue EPV;

namespace {

const EventSettings alarmSettings("AlarmMessage", "AlarmMessageEvent", "Brinewright-Pelm");

class TidingsAlarm : public ::testing::Test {
protected:
  std::string Own(const AlarmMessage &event) { return Brinewright::Testing::OwnDescription(event); }
  IObjectBroker &broker = TestBroker();
};

} // namespace

TEST_F(TidingsAlarm, ANewAlarmHoldsNoAlarmItems) {
  const AlarmMessage alarm(alarmSettings, broker);
  EXPECT_FALSE(alarm.HasReporterTypeId());
  EXPECT_FALSE(alarm.HasFreeText());
  EXPECT_FALSE(alarm.HasFreeData());
  EXPECT_EQ(Own(alarm), "");
  EXPECT_EQ(ThrownText<EventBase::PropertyNotFound>([&] { alarm.GetAlarmType(); }),
            PropertyNotFound_text("Alarm Type"));
}

TEST_F(TidingsAlarm, SetAlarmMessage) {
  AlarmMessage alarm(alarmSettings, broker);
  alarm.ClearGenerationTime();
  const unsigned char data[] = {1, 2, 3};
  alarm.SetAlarmMessage(7, AT_SET_ALARM, 0x0102, 42, "pump \xC3\xA9", ByteArray(data, 3));
  EXPECT_EQ(PropertyTypes(alarm), (PropertyTable{{"Alarm Data", EPV::UINT8_VECTOR},
                                                 {"Alarm Data Length", EPV::INT32},
                                                 {"Alarm Message", EPV::STRING},
                                                 {"Alarm Message Length", EPV::INT32},
                                                 {"Alarm Type", EPV::INT32},
                                                 {"Enumerated Type", EPV::INT32},
                                                 {"Notification Id", EPV::INT32},
                                                 {"Reporter Type Id", EPV::INT32}}));
  // Lengths count bytes.
  EXPECT_EQ(alarm.GetProperty(AlarmMessage::freeTextLengthTag).GetInt32(), 7);
  EXPECT_EQ(alarm.GetProperty(AlarmMessage::freeDataLengthTag).GetInt32(), 3);
  EXPECT_EQ(Own(alarm), " Reporter Type Id = 7 Alarm Type = 1 Enumerated Type = 258 "
                        "Notification Id = 42 Alarm Message = pump \xC3\xA9 "
                        "Has Alarm Data of length 3");

  // Through the event manager's form and a duplicate, the same items come back.
  const AlarmMessage received = Received(alarm, broker);
  const boost::shared_ptr<IEventBase> copy = received.Duplicate();
  const AlarmMessage &duplicate = dynamic_cast<const AlarmMessage &>(*copy);
  EXPECT_EQ(duplicate.GetReporterTypeId(), 7);
  EXPECT_EQ(duplicate.GetAlarmType(), AT_SET_ALARM);
  EXPECT_EQ(duplicate.GetEnumerationType(), 0x0102);
  EXPECT_EQ(duplicate.GetNotificationId(), 42);
  EXPECT_EQ(duplicate.GetFreeText(), "pump \xC3\xA9");
  EXPECT_EQ(*duplicate.GetFreeData(), ByteArray(data, 3));

  // A second report replaces all eight items.
  alarm.SetAlarmMessage(1, AT_CLEAR_ALARM, 2, 3, "", ByteArray());
  EXPECT_EQ(alarm.GetProperty(AlarmMessage::freeTextLengthTag).GetInt32(), 0);
  EXPECT_EQ(alarm.GetProperty(AlarmMessage::freeDataLengthTag).GetInt32(), 0);
  EXPECT_TRUE(alarm.HasFreeText());
  EXPECT_TRUE(alarm.HasFreeData());
  EXPECT_EQ(Own(alarm), " Reporter Type Id = 1 Alarm Type = 0 Enumerated Type = 2 "
                        "Notification Id = 3 Alarm Message =  Has Alarm Data of length 0");

  alarm.ClearProperty(AlarmMessage::reporterTypeIdTag);
  EXPECT_EQ(ThrownText<EventBase::PropertyNotFound>([&] { alarm.GetReporterTypeId(); }),
            PropertyNotFound_text("Reporter Type Id"));
}
