// The relay events' properties and descriptions, and the program settings' defaults.
#include "QuillonEvents.h"
#include "UxProgramSettings.h"

#include "TarvoTesting/NamedBroker.h"
#include "TarvoTesting/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using namespace Brinewright;
using Tidings::QuillonIncomingEvent;
using Tidings::QuillonOutgoingEvent;

namespace {

Testing::NamedBroker &Broker() {
  static Testing::NamedBroker broker;
  return broker;
}

// The part of the description after the telemetry base's, which ends with the time stamp.
std::string Own(const Tidings::IEventBase &event) {
  const std::string whole = event.Describe();
  return whole.substr(whole.find('>') + 1);
}

TEST(QuillonEvents, IncomingKeepsOnlyTheLowByteOfTriesAndRate) {
  QuillonIncomingEvent event(Broker().Get());
  event.SetMaxTries(300);
  event.SetDesiredRate(0x105);
  EXPECT_EQ(44u, event.GetMaxTries());
  EXPECT_EQ(5u, event.GetDesiredRate());
}

TEST(QuillonEvents, IncomingDescribesBytesAsCharactersAndMissingItems) {
  QuillonIncomingEvent event(Broker().Get());
  EXPECT_EQ(" PacketData=missing TransactionNumber=missing MaxTries=missing DesiredRate=missing",
            Own(event));
  event.SetQuillonIncomingEventName("relay");
  event.SetPacketData({'h', 'i'});
  event.SetTransactionNumber(70000);
  event.SetMaxTries(3);
  event.SetDesiredRate(1);
  EXPECT_EQ(" QuillonIncomingEventName='relay' PacketData=hi TransactionNumber=70000 MaxTries=3"
            " DesiredRate=1",
            Own(event));
  event.ClearQuillonIncomingEventName();
  event.ClearQuillonIncomingEventName(); // clearing a missing name does nothing
  EXPECT_FALSE(event.HasQuillonIncomingEventName());
  EXPECT_THROW(event.GetQuillonIncomingEventName(), Tidings::EventBase::PropertyNotFound);
}

TEST(QuillonEvents, OutgoingDescribesBytesAsDigitsAndFlagsAsNumbers) {
  QuillonOutgoingEvent event(Broker().Get());
  EXPECT_EQ(" FrameData=missing EventTypeName=missing TransactionNumber=missing"
            " SendSuccess=missing SendTimeout=missing SendAbort=missing",
            Own(event));
  event.SetQuillonOutgoingEventName("QuillonOutgoingEvent");
  event.SetFrameData({0, 255, 7});
  event.SetEventTypeName("sentMessageInfo");
  event.SetTransactionNumber(7);
  event.SetSendSuccess(true);
  event.SetSendTimeout(false);
  event.SetSendAbort(false);
  EXPECT_EQ(" QuillonOutgoingEventName='QuillonOutgoingEvent' FrameData=02557"
            " EventTypeName=sentMessageInfo TransactionNumber=7 SendSuccess=1 SendTimeout=0"
            " SendAbort=0",
            Own(event));
}

TEST(QuillonEvents, ReceiversFindTheSuccessFlagUnderItsOwnSpelling) {
  QuillonOutgoingEvent event(Broker().Get());
  event.SetSendSuccess(true);
  EXPECT_TRUE(event.ContainsProperty("QuillonOutgoingEvent_SendSucess"));
  EXPECT_TRUE(event.GetProperty("QuillonOutgoingEvent_SendSucess").GetBoolean());
}

TEST(QuillonEvents, DuplicateKeepsClassAndProperties) {
  QuillonOutgoingEvent event(Broker().Get());
  event.SetFrameData({1, 23});
  const auto copy = event.Duplicate();
  ASSERT_TRUE(dynamic_cast<QuillonOutgoingEvent *>(copy.get()));
  EXPECT_EQ(event.Describe(), copy->Describe());
}

TEST(UxProgramSettings, AnEmptyFileIsFilledWithTheDefaults) {
  Testing::TempDir tmp;
  const std::string file = tmp.File("Umodem-config.xml");
  std::ofstream(file).close();
  UmodemProg::UxProgramSettings settings;
  settings.Load(file, false);
  EXPECT_EQ("Ux", settings.GetSensorProgramSettings().GetServerName());
  std::ifstream in(file);
  const std::string text(std::istreambuf_iterator<char>(in), {});
  for (const char *element :
       {"<reportEventSettings", "<outgoingEventSettings", "<incomingEventSettings",
        "<sensorProgramSettings", "<controllerSettings", "<serverName>Ux</serverName>"})
    EXPECT_NE(std::string::npos, text.find(element)) << element;
}

TEST(UxProgramSettings, AFailingChecksumLeavesTheSettingsAlone) {
  Testing::TempDir tmp;
  const std::string file = tmp.File("Umodem-config.xml");
  UmodemProg::UxProgramSettings saved;
  saved.GetSensorProgramSettings().SetServerName("Saved");
  saved.Save(file, true);
  std::ofstream(file, std::ios::app) << "\n";
  UmodemProg::UxProgramSettings loaded;
  EXPECT_THROW(loaded.Load(file, true), std::runtime_error);
  EXPECT_EQ("Ux", loaded.GetSensorProgramSettings().GetServerName());
}

} // namespace
