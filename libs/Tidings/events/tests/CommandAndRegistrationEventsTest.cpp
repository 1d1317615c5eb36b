#include "Tidings/events/PayloadRegistrationEvent.h"
#include "Tidings/events/SendCommandCompleteEvent.h"
#include "Tidings/events/TelemetrySettingsChangedEvent.h"

#include "TarvoTesting/TelemetryEventTest.h"
#include "TarvoTesting/TestBroker.h"
#include "TypedEventTesting.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <sstream>

using namespace Brinewright::Tidings;
using namespace Brinewright::Tidings::Testing;
using Brinewright::TarvoFramework::ByteArray;
using Brinewright::TarvoFramework::IObjectBroker;
using Brinewright::TarvoFramework::PayloadDescription;
typedef EventPropertyValue EPV;
typedef TelemetrySettingsChangedEvent TSCE;

namespace {

const EventSettings added("PayloadDeviceAdded", "PayloadRegistrationEvent", "Brinewright-Pelm");
const EventSettings complete("CommandComplete", "SendCommandCompleteEvent", "Brinewright-Pelm");
const EventSettings changed("TelemetryChangedEvent", "TelemetryChangedEvent", "Brinewright-Pelm");

class TidingsCommandEvents : public ::testing::Test {
protected:
  std::string Own(const IEventBase &event, const std::string &base) {
    const std::string text = event.Describe();
    EXPECT_EQ(text.rfind(base, 0), 0u) << text;
    return text.substr(base.size());
  }
  std::string Own(const EventBase &event) { return Own(event, EventBase(event).Describe()); }
  std::string Own(const TelemetryEventBase &event) {
    return Brinewright::Testing::OwnDescription(event);
  }
  SendCommandCompleteEvent Completion() {
    SendCommandCompleteEvent event(complete, broker);
    event.Requester("client");
    event.TransactionID("42");
    event.Complete(true);
    return event;
  }
  IObjectBroker &broker = TestBroker();
};

} // namespace

TEST_F(TidingsCommandEvents, PayloadRegistration) {
  auto description = boost::make_shared<PayloadDescription>();
  description->SetBoardID(1);
  description->SetTaskID(0x2A);
  description->SetIOR("IOR:00");
  description->SetDescription("CTD");
  description->SetDescriptiveJSON("{\"a\":\n\t1}");
  description->SetReadableName("ctd");
  PayloadRegistrationEvent event(added, broker);
  event.Set(description);
  EXPECT_EQ(PropertyTypes(event), (PropertyTable{{"PyldReg-BoardID", EPV::UINT8},
                                                 {"PyldReg-Description", EPV::STRING},
                                                 {"PyldReg-DescriptiveJSON", EPV::STRING},
                                                 {"PyldReg-IOR", EPV::STRING},
                                                 {"PyldReg-ReadableName", EPV::STRING},
                                                 {"PyldReg-TaskID", EPV::UINT8}}));
  EXPECT_EQ(*Received(event, broker).Get(), *description);
  EXPECT_EQ(Own(event), " boardID=0x01 taskID=0x2A ior='IOR:00' description='CTD' "
                        "descriptiveJSON='{\"a\":\\n\\t1}' "
                        "readableName='ctd'");

  const PayloadRegistrationEvent empty(added, broker);
  EXPECT_EQ(*empty.Get(), PayloadDescription());
  EXPECT_EQ(empty.GetBoardID(), 255);
  EXPECT_EQ(Own(empty), " boardID=0xFF taskID=0xFF ior='' description='' descriptiveJSON='' "
                        "readableName=''");
  EXPECT_THROW(event.Set(nullptr), std::invalid_argument);
}

TEST_F(TidingsCommandEvents, RegistrationJsonIsShortenedAfter23Characters) {
  PayloadRegistrationEvent event(added, broker);
  event.SetDescriptiveJSON("abcdefghijklmnopqrstuvw");
  EXPECT_NE(event.Describe().find("descriptiveJSON='abcdefghijklmnopqrstuvw'"), std::string::npos);
  event.SetDescriptiveJSON("abcdefghijklmnopqrstuvwx");
  EXPECT_NE(event.Describe().find("descriptiveJSON='abcdefghijklmnopqrst...efghijklmnopqrstuvwx'"),
            std::string::npos)
      << event.Describe();
}

TEST_F(TidingsCommandEvents, CommandCompletion) {
  SendCommandCompleteEvent event = Completion();
  event.Successful(false);
  event.ResultVariantString("done");
  EXPECT_EQ(PropertyTypes(event), (PropertyTable{{"SendCmdComplete-Complete", EPV::BOOLEAN},
                                                 {"SendCmdComplete-Requester", EPV::STRING},
                                                 {"SendCmdComplete-Result", EPV::STRING},
                                                 {"SendCmdComplete-Success", EPV::BOOLEAN},
                                                 {"SendCmdComplete-TransactionID", EPV::STRING}}));
  EXPECT_EQ(Own(event), " requester='client' transactionID='42' success=false "
                        "result=STRING/'done' complete=true");
  const SendCommandCompleteEvent received = Received(event, broker);
  EXPECT_EQ(received.Requester(), "client");
  EXPECT_EQ(received.TransactionID(), "42");
  EXPECT_EQ(received.ResultVariantString(), "done");

  // Success is assumed when the item is absent.
  SendCommandCompleteEvent bare = Completion();
  EXPECT_TRUE(bare.Successful());
  EXPECT_EQ(Own(bare), " requester='client' transactionID='42' success=true complete=true");
  EXPECT_THROW(SendCommandCompleteEvent(complete, broker).Requester(), EventBase::PropertyNotFound);
  EXPECT_THROW(SendCommandCompleteEvent(complete, broker).Describe(), EventBase::PropertyNotFound);
}

TEST_F(TidingsCommandEvents, ResultValueOrResultFile) {
  SendCommandCompleteEvent event = Completion();
  CORBA::Any number;
  number <<= static_cast<CORBA::Long>(-3);
  event.Result(number);
  CORBA::Long back = 0;
  ASSERT_TRUE(event.Result().in() >>= back);
  EXPECT_EQ(back, -3);

  event.ResultFile("/data/out.txt", true);
  EXPECT_FALSE(event.HasResult());
  EXPECT_TRUE(event.HasResultFile());
  EXPECT_TRUE(event.ResultFileOwnedByReceiver());
  EXPECT_EQ(Own(event), " requester='client' transactionID='42' success=true "
                        "result-file='/data/out.txt' receiver-owns-file=true complete=true");
  event.Result(number);
  EXPECT_FALSE(event.HasResultFile());
  EXPECT_FALSE(event.ContainsProperty(SendCommandCompleteEvent::resultFileTag));

  // A file name without its flag, as may arrive from outside, is no result file.
  EPV path(broker);
  path.SetString("/data/x");
  event.SetProperty(SendCommandCompleteEvent::resultFileTag, path);
  EXPECT_FALSE(event.HasResultFile());
  EXPECT_EQ(event.Describe().find("result-file"), std::string::npos);

  // Text with NUL bytes travels whole as bytes; the file items stay.
  const std::string withNul("a\0b", 3);
  event.ResultVariantString(withNul);
  EXPECT_EQ(event.GetProperty(SendCommandCompleteEvent::resultTag).GetStorageType(),
            EPV::UINT8_VECTOR);
  EXPECT_EQ(event.ResultVariantString(), withNul);
  EXPECT_TRUE(event.ContainsProperty(SendCommandCompleteEvent::resultFileTag));
  EXPECT_NE(event.Describe().find(" result=UINT8_VECTOR complete=true"), std::string::npos)
      << event.Describe();
}

TEST_F(TidingsCommandEvents, VectorResultsAreDescribedWithoutItems) {
  SendCommandCompleteEvent event = Completion();
  EPV vector(broker);
  vector.SetInt16Vector(std::vector<short>{1});
  event.SetProperty(SendCommandCompleteEvent::resultTag, vector);
  EXPECT_NE(event.Describe().find(" result=INT16_VECTOR complete=true"), std::string::npos)
      << event.Describe();
}

TEST_F(TidingsCommandEvents, TelemetrySettingsChanged) {
  TSCE event(changed, broker);
  EXPECT_EQ(event.GetFormatCode(), 0);
  EXPECT_EQ(event.GetPendingMessageTreatment(), TSCE::PMT_PUBLISH);
  EXPECT_EQ(Own(event), " format-code=0 PMT_PUBLISH");
  EXPECT_THROW(event.GetMaxSamples(), EventBase::PropertyNotFound);
  EXPECT_THROW(event.GetMaxRetainTime(), EventBase::PropertyNotFound);

  event.ClearGenerationTime();
  event.SetFormatCode(3);
  event.SetPendingMessageTreatment(TSCE::PMT_CLEAR);
  event.SetMaxSamples(100);
  event.SetMaxRetainTime(-1);
  EXPECT_EQ(PropertyTypes(event),
            (PropertyTable{{"TelemChanged-FormatCode", EPV::UINT8},
                           {"TelemChanged-MaxRetainTime", EPV::UINT32},
                           {"TelemChanged-MaxSamples", EPV::UINT16},
                           {"TelemChanged-PendingMessageTreatment", EPV::UINT32}}));
  EXPECT_EQ(event.GetProperty(TSCE::maxRetainTimeTag).GetUInt32(), 4294967295u);
  EXPECT_EQ(event.GetMaxRetainTime(), -1);
  EXPECT_EQ(Own(event), " format-code=3 PMT_CLEAR max-samples=100 max-retain-time=-1");

  // Through the virtual table, as the board link calls them.
  TelemetryEventBase &base = event;
  const boost::shared_ptr<IEventBase> copy = base.Duplicate();
  TSCE &duplicate = dynamic_cast<TSCE &>(*copy);
  EXPECT_FALSE(duplicate.HasGenerationTime());
  duplicate.ClearMaxSamples();
  duplicate.ClearMaxRetainTime();
  EXPECT_FALSE(duplicate.HaveMaxSamples());
  EXPECT_TRUE(event.HaveMaxSamples());
  EXPECT_EQ(Own(duplicate), " format-code=3 PMT_CLEAR");
}

TEST_F(TidingsCommandEvents, PendingMessageTreatmentNames) {
  TSCE::PendingMessageTreatment treatment = TSCE::PMT_RETAIN;
  TSCE::FromString("pmt_clear", treatment);
  EXPECT_EQ(treatment, TSCE::PMT_CLEAR);
  TSCE::FromString("Pmt_Retain", treatment);
  EXPECT_EQ(treatment, TSCE::PMT_RETAIN);
  for (const char *bad : {"PMT_CLEAR ", "", "CLEAR"})
    EXPECT_EQ(ThrownText<std::invalid_argument>([&] { TSCE::FromString(bad, treatment); }),
              std::string("Could not decode '") + bad + "' as a PendingMessageTreatment");
  EXPECT_EQ(TSCE::ToString(TSCE::PMT_PUBLISH), "PMT_PUBLISH");
  EXPECT_EQ(TSCE::ToString(static_cast<TSCE::PendingMessageTreatment>(7)), "7?");
}
