/*
 * Checks how events travel as CORBA structured events. A test fills an event with properties, has
 * it build a CosNotification::StructuredEvent, then inspects that structure or feeds it to a
 * second event and compares the two. Other tests build the structure by hand to provoke refusals,
 * or stay with the property and copy operations of the event itself. The name and type travel in
 * the fixed header, the properties in the variable header and the sender IOR as a filterable
 * field. Events and values are built on the broker from TestBroker(), so that has to exist first.
 */
#include "Tidings/events/EventBase.h"
#include "Tidings/events/TelemetryEventBase.h"

#include "TarvoTesting/TestBroker.h"
#include "TidingsIDL.hh"

#include "TarvoTesting/ThrownText.h"

#include <functional>
#include <gtest/gtest.h>

using namespace Brinewright;
using namespace Brinewright::Tidings;
using Brinewright::TarvoFramework::IObjectBroker;
using Brinewright::Testing::ThrownText;
using Brinewright::Tidings::Testing::TestBroker;
typedef EventPropertyValue EPV;

namespace {

// The arguments are the type name and then the domain name, as the fixed header shows in the first
// test; descriptions print them as EventBase/Brinewright-Pelm.
const EventType pelmType("EventBase", "Brinewright-Pelm");
// omniORB copies Anys of strings and chars through the ORB's code sets, so
// events need an initialised ORB as soon as they hold texts.
class TidingsEvent : public ::testing::Test {
protected:
  // Starts from a NULL value and lets the callback give it a type and content before the event
  // gets it. A callback that does nothing would therefore store a NULL property.
  void Set(EventBase &event, const std::string &name, const std::function<void(EPV &)> &set) {
    EPV value(broker);
    set(value);
    event.SetProperty(name, value);
  }
  // Keeps the order of the header and drops nothing, so comparing the result with a list checks
  // order and duplicates as well as the names.
  std::vector<std::string> NamesInHeader(const CosNotification::StructuredEvent &event) {
    std::vector<std::string> names;
    for (CORBA::ULong i = 0; i < event.header.variable_header.length(); ++i)
      names.push_back(event.header.variable_header[i].name.in());
    return names;
  }
  IObjectBroker &broker = TestBroker();
};

// Makes a header field without going through EventBase, which lets the tests send names,
// duplicates and value types that an event would not produce itself.
CosNotification::Property Field(const std::string &name, const CORBA::Any &value) {
  CosNotification::Property field;
  // The string member takes ownership of a non-const char pointer and frees it later, so it has to
  // get its own copy from string_dup and not a borrowed buffer.
  field.name = CORBA::string_dup(name.c_str());
  field.value = value;
  return field;
}

// Inserting a const char pointer copies the text, so the Any does not depend on the lifetime of
// the argument.
CORBA::Any StringAny(const char *text) {
  CORBA::Any any;
  any <<= text;
  return any;
}

CORBA::Any LongAny(CORBA::Long n) {
  CORBA::Any any;
  any <<= n;
  return any;
}

} // namespace

// Pins the smallest structure an event can make: the three fixed header texts are filled, while
// both field sequences have length zero and the body holds nothing.
TEST_F(TidingsEvent, EmptyEventMakesAnEmptyStructuredEvent) {
  const EventBase event("Shutdown", pelmType, broker);
  // CreateStructuredEvent hands over a structure that the caller must free; the _var does so at
  // the end of the test.
  CosNotification::StructuredEvent_var structured = event.CreateStructuredEvent();
  EXPECT_STREQ(structured->header.fixed_header.event_name.in(), "Shutdown");
  EXPECT_STREQ(structured->header.fixed_header.event_type.type_name.in(), "EventBase");
  EXPECT_STREQ(structured->header.fixed_header.event_type.domain_name.in(), "Brinewright-Pelm");
  EXPECT_EQ(structured->header.variable_header.length(), 0u);
  EXPECT_EQ(structured->filterable_data.length(), 0u);
  // type() returns a reference that the caller has to release, which the TypeCode_var takes care
  // of. An Any that was never filled reports tk_null.
  CORBA::TypeCode_var remainder = structured->remainder_of_body.type();
  EXPECT_EQ(remainder->kind(), CORBA::tk_null);
  EXPECT_EQ(event.DescribeGeneric(), "Shutdown:EventBase/Brinewright-Pelm properties={ }");
  EXPECT_EQ(event.Describe(), "Shutdown:EventBase/Brinewright-Pelm");
}

// Names are ordered by their bytes, not by locale or letter case: B is 0x42, a is 0x61, b is 0x62
// and the last name starts with 0xC3. The order of the Set calls plays no part.
TEST_F(TidingsEvent, PropertiesTravelInByteWiseNameOrderWithoutDuplicates) {
  EventBase event("e", pelmType, broker);
  Set(event, "b", [](EPV &v) { v.SetInt32(1); });
  Set(event, "a", [](EPV &v) { v.SetInt32(2); });
  Set(event, "B", [](EPV &v) { v.SetInt32(3); });
  Set(event, "\xC3\xA9", [](EPV &v) { v.SetInt32(4); }); // high bytes sort last
  // The second value for b replaces the integer 1 and even changes the storage type, so five Set
  // calls leave four properties.
  Set(event, "b", [](EPV &v) { v.SetString("second"); });
  CosNotification::StructuredEvent_var structured = event.CreateStructuredEvent();
  EXPECT_EQ(NamesInHeader(structured.in()), (std::vector<std::string>{"B", "a", "b", "\xC3\xA9"}));
  EXPECT_EQ(*event.GetPropertyNames(), NamesInHeader(structured.in()));
  // The extracted pointer refers to memory owned by the Any, so it is valid only while the
  // structured event lives and must not be freed here.
  const char *text = nullptr;
  // Index 2 is b in the sorted header. ASSERT stops the test on a failed extraction, because text
  // would still be null in the comparison below.
  ASSERT_TRUE(structured->header.variable_header[2].value >>= text);
  EXPECT_STREQ(text, "second");
}

// Follows one event through unset, set and unset again, and checks the filterable data each time,
// since a leftover field would reach receivers as a real IOR.
TEST_F(TidingsEvent, SenderIORTravelsOnlyWhenSet) {
  EventBase event("e", pelmType, broker);
  EXPECT_FALSE(event.ContainsSenderIOR());
  // Asking for an IOR that is not there is an error and not a quiet default, so callers are
  // expected to ask ContainsSenderIOR first.
  EXPECT_EQ(ThrownText<EventBase::IORNotSet>([&] { event.GetSenderIOR(); }),
            "SenderIOR has not been set");
  event.SetSenderIOR("IOR:0123");
  CosNotification::StructuredEvent_var structured = event.CreateStructuredEvent();
  ASSERT_EQ(structured->filterable_data.length(), 1u);
  EXPECT_STREQ(structured->filterable_data[0].name.in(), "SENDERIOR");
  const char *ior = nullptr;
  ASSERT_TRUE(structured->filterable_data[0].value >>= ior);
  EXPECT_STREQ(ior, "IOR:0123");
  EXPECT_EQ(event.DescribeGeneric(), "e:EventBase/Brinewright-Pelm ior=IOR:0123 properties={ }");

  // After this call the event counts as having no IOR again, and the next structure carries no
  // filterable field.
  event.SetSenderIOR("");
  EXPECT_FALSE(event.ContainsSenderIOR());
  // Assigning to the _var frees the structure made earlier, so the ior pointer taken from it must
  // not be used from here on.
  structured = event.CreateStructuredEvent();
  EXPECT_EQ(structured->filterable_data.length(), 0u);
}

// Sends one property of each storage type through a structured event and expects an equal event at
// the other end.
TEST(TidingsEventRoundTrip, EveryStorageTypeComesBackUnchanged) {
  IObjectBroker &broker = TestBroker();
  EventBase sent("Sample", EventType("Type", "Domain"), "IOR:sender", broker);
  // The unsigned samples lie above the signed range of the same width, such as 200 for 8 bits and
  // 40000 for 16 bits, so a mix-up of signed and unsigned types would change the value. The null
  // entry leaves its value untouched and so covers the NULL type.
  const std::vector<std::pair<std::string, std::function<void(EPV &)>>> properties = {
      {"u8", [](EPV &v) { v.SetUInt8(200); }},
      {"i8", [](EPV &v) { v.SetInt8(-3); }},
      {"u16", [](EPV &v) { v.SetUInt16(40000); }},
      {"i16", [](EPV &v) { v.SetInt16(-300); }},
      {"u32", [](EPV &v) { v.SetUInt32(4000000000u); }},
      {"i32", [](EPV &v) { v.SetInt32(-70000); }},
      {"f32", [](EPV &v) { v.SetSingleFloat(1.25f); }},
      {"f64", [](EPV &v) { v.SetDoubleFloat(-1e-9); }},
      {"text", [](EPV &v) { v.SetString("hello"); }},
      {"flag", [](EPV &v) { v.SetBoolean(true); }},
      {"null", [](EPV &) {}},
      {"bytes",
       [](EPV &v) {
         // 255 would turn into -1 if the bytes came back as signed, and the leading 0 shows that
         // the data is not handled as a terminated text.
         v.SetUInt8Vector(std::vector<unsigned char>{0, 1, 255});
       }},
      {"sbytes",
       [](EPV &v) {
         v.SetInt8Vector(std::vector<signed char>{-1, 1});
       }},
      {"u16s",
       [](EPV &v) {
         v.SetUInt16Vector(std::vector<unsigned short>{1, 2});
       }},
      {"i16s",
       [](EPV &v) {
         v.SetInt16Vector(std::vector<short>{-1, 2});
       }},
      {"u32s", [](EPV &v) { v.SetUInt32Vector(std::vector<unsigned int>{3}); }},
      {"i32s",
       [](EPV &v) {
         v.SetInt32Vector(std::vector<int>{-4, 5});
       }},
      {"f32s", [](EPV &v) { v.SetSingleFloatVector(std::vector<float>{0.5f}); }},
      {"f64s",
       [](EPV &v) {
         v.SetDoubleFloatVector(std::vector<double>{0.25, 8});
       }},
      {"texts",
       [](EPV &v) {
         v.SetStringVector(std::vector<std::string>{"a", ""});
       }},
      {"flags",
       [](EPV &v) {
         v.SetBooleanVector(std::vector<bool>{false, true});
       }},
  };
  for (const auto &p : properties) {
    EPV value(broker);
    p.second(value);
    sent.SetProperty(p.first, value);
  }
  CosNotification::StructuredEvent_var structured = sent.CreateStructuredEvent();

  // Built from the broker alone, so the name, type, IOR and properties compared below can only
  // have come from the structure.
  EventBase received(broker);
  received.InitFromStructuredEvent(structured.in());
  EXPECT_EQ(received.GetEventSettings(), sent.GetEventSettings());
  EXPECT_EQ(received.GetSenderIOR(), "IOR:sender");
  EXPECT_EQ(*received.GetPropertyNames(), *sent.GetPropertyNames());
  // Compares by value and storage; the streamed name tells which property differs when the check
  // fails.
  for (const auto &p : properties)
    EXPECT_TRUE(received.GetProperty(p.first) == sent.GetProperty(p.first)) << p.first;
  EXPECT_EQ(received.DescribeGeneric(), sent.DescribeGeneric());
}

// Receiving treats the parts of an event differently: name, type and properties are replaced as a
// whole, while an IOR the sender left out does not erase the one already there.
TEST_F(TidingsEvent, ReceivingReplacesPropertiesAndKeepsAnUnsentIOR) {
  EventBase sent("new", pelmType, broker);
  Set(sent, "kept", [](EPV &v) { v.SetUInt8(1); });
  CosNotification::StructuredEvent_var structured = sent.CreateStructuredEvent();
  structured->remainder_of_body <<= CORBA::Long(12345); // ignored

  // The receiver starts with another name, another type, an IOR and an address, so that each of
  // them can be seen to be replaced or kept.
  TelemetryEventBase received("old", EventType("T"), "IOR:before", broker);
  received.SetGeneratorAddress(static_cast<unsigned short>(0x0102));
  received.InitFromStructuredEvent(structured.in());
  EXPECT_EQ(received.GetEventName(), "new");
  EXPECT_EQ(received.GetEventType(), pelmType);
  EXPECT_EQ(received.GetSenderIOR(), "IOR:before");
  // The single name shows that receiving does not merge: whatever property the receiver held
  // before is gone, in contrast to Copy, which leaves other properties in place.
  EXPECT_EQ(*received.GetPropertyNames(), std::vector<std::string>{"kept"});
  EXPECT_FALSE(received.HasGenerationTime());
}

// Each case breaks one rule for the header fields and expects InvalidField with the exact text.
// Field names are compared with their letter case, so senderior counts as a foreign field.
TEST_F(TidingsEvent, MalformedStructuredEventsAreRefused) {
  // The filterable and variable lists are copied into the two field sequences of the structure; a
  // case leaves the one it does not need empty.
  struct Case {
    std::string name;
    std::vector<CosNotification::Property> filterable;
    std::vector<CosNotification::Property> variable;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"foreign filterable field after a valid one",
       {Field("SENDERIOR", StringAny("IOR:1")), Field("OTHER", StringAny("x"))},
       {},
       "Unexpected field 'OTHER' found in event filterable header"},
      {"sender IOR in another case",
       {Field("senderior", StringAny("IOR:1"))},
       {},
       "Unexpected field 'senderior' found in event filterable header"},
      {"two sender IORs",
       {Field("SENDERIOR", StringAny("IOR:1")), Field("SENDERIOR", StringAny("IOR:2"))},
       {},
       "Duplicate definition of filterable field 'SENDERIOR'"},
      {"sender IOR as a number",
       {Field("SENDERIOR", LongAny(5))},
       {},
       "Filterable field 'SENDERIOR' was present, but could not be converted to string"},
      {"empty sender IOR",
       {Field("SENDERIOR", StringAny(""))},
       {},
       "Filterable field 'SENDERIOR' was present, but empty"},
      {"duplicate property",
       {},
       {Field("p", LongAny(1)), Field("q", LongAny(2)), Field("p", LongAny(3))},
       "Duplicate field 'p' found in event variable header"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    CosNotification::StructuredEvent structured;
    structured.header.fixed_header.event_name = CORBA::string_dup("e");
    // A CORBA sequence does not grow on assignment, so its length has to be set before the
    // elements are written by index.
    structured.filterable_data.length(static_cast<CORBA::ULong>(c.filterable.size()));
    for (CORBA::ULong i = 0; i < c.filterable.size(); ++i)
      structured.filterable_data[i] = c.filterable[i];
    structured.header.variable_header.length(static_cast<CORBA::ULong>(c.variable.size()));
    for (CORBA::ULong i = 0; i < c.variable.size(); ++i)
      structured.header.variable_header[i] = c.variable[i];
    // A new event for each case keeps fields accepted in one case from causing a duplicate in the
    // next.
    EventBase event(broker);
    EXPECT_EQ(
        ThrownText<EventBase::InvalidField>([&] { event.InitFromStructuredEvent(structured); }),
        c.message);
  }
}

// Receiving is not all or nothing. Fields are taken in header order, so the one before the bad
// field stays in the event and the one after it is not reached.
TEST_F(TidingsEvent, UnsupportedPropertyTypeStopsReceivingAfterTheEarlierOnes) {
  // A CORBA sequence is not one of the storage types a property value can take, although its
  // elements are plain bytes.
  TidingsIDL::Tidg_UInt8Seq sequence;
  sequence.length(3);
  CORBA::Any sequenceAny;
  sequenceAny <<= sequence;
  CosNotification::StructuredEvent structured;
  structured.header.variable_header.length(3);
  structured.header.variable_header[0] = Field("first", LongAny(1));
  structured.header.variable_header[1] = Field("seq", sequenceAny);
  structured.header.variable_header[2] = Field("last", LongAny(3));
  EventBase event(broker);
  // The failure comes from copying the value and is passed on as invalid_argument, not turned into
  // InvalidField, so a caller that receives foreign events has to expect both.
  EXPECT_EQ(ThrownText<std::invalid_argument>([&] { event.InitFromStructuredEvent(structured); }),
            "EventPropertyValue::Copy cannot copy an unsupported type");
  // A caller that catches the error holds a partly filled event: first is there, seq and last are
  // not.
  EXPECT_EQ(*event.GetPropertyNames(), std::vector<std::string>{"first"});
}

// Covers reading, checking and clearing a property by name, first while it is missing and then
// while it is there.
TEST_F(TidingsEvent, PropertyAccessErrors) {
  EventBase event(broker);
  EXPECT_EQ(event.GetEventSettings(), EventSettings());
  EXPECT_FALSE(event.ContainsProperty("x", true));
  const std::string notFound = "Named property (x) was not found in event";
  // These functions build the same text that the exceptions carry, so the wording is pinned once
  // and reused for the throwing calls below.
  EXPECT_EQ(PropertyNotFound_text("x"), notFound);
  EXPECT_EQ(PropertyValueNotSupported_text("x"),
            "Named property (x) found in event, but type of value is not supported");
  EXPECT_EQ(ThrownText<EventBase::PropertyNotFound>([&] { event.GetProperty("x"); }), notFound);
  // The cast picks the const overload of GetProperty, which has to fail in the same way as the
  // non-const one above.
  EXPECT_EQ(ThrownText<EventBase::PropertyNotFound>(
                [&] { static_cast<const EventBase &>(event).GetProperty("x", true); }),
            notFound);
  // Clearing a missing property is an error too, so a caller cannot use it to make sure that a
  // name is gone.
  EXPECT_EQ(ThrownText<EventBase::PropertyNotFound>([&] { event.ClearProperty("x"); }), notFound);

  Set(event, "x", [](EPV &v) { v.SetUInt16(1); });
  EXPECT_TRUE(event.ContainsProperty("x", true));
  event.GetProperty("x").SetUInt16(2); // the stored value itself
  EXPECT_EQ(event.GetProperty("x").GetUInt16(), 2);
  event.ClearProperty("x");
  EXPECT_FALSE(event.ContainsProperty("x"));
}

// Copy merges: settings and IOR are taken over, a shared name gets the value of the source, and a
// property only the target has survives. Copy construction, assignment and Duplicate are checked
// against the whole description of the source instead.
TEST_F(TidingsEvent, CopyAddsToWhatTheTargetHasAndDuplicateKeepsTheClass) {
  EventBase source("src", pelmType, "IOR:s", broker);
  Set(source, "shared", [](EPV &v) { v.SetString("from source"); });
  EventBase target("dst", EventType("Other"), broker);
  Set(target, "shared", [](EPV &v) { v.SetString("old"); });
  Set(target, "own", [](EPV &v) { v.SetUInt8(1); });
  target.Copy(source);
  EXPECT_EQ(target.GetEventSettings(), source.GetEventSettings());
  EXPECT_EQ(target.GetSenderIOR(), "IOR:s");
  EXPECT_EQ(target.GetProperty("shared").GetString(), "from source");
  EXPECT_TRUE(target.ContainsProperty("own"));

  // The copy owns its values.
  source.GetProperty("shared").SetString("changed");
  EXPECT_EQ(target.GetProperty("shared").GetString(), "from source");

  EventBase copied(source);
  EXPECT_EQ(copied.DescribeGeneric(), source.DescribeGeneric());
  EventBase assigned(broker);
  assigned = source;
  EXPECT_EQ(assigned.DescribeGeneric(), source.DescribeGeneric());

  // Duplicate is reached through the interface type, so the class of the new object has to come
  // from the source object itself.
  boost::shared_ptr<IEventBase> duplicate = source.Duplicate();
  EXPECT_EQ(duplicate->DescribeGeneric(), source.DescribeGeneric());
  TelemetryEventBase telemetry(broker);
  // The casts tell the classes apart: a telemetry event yields a telemetry event, a plain one does
  // not. The temporary pointer lives until the end of the statement, long enough for the check.
  EXPECT_NE(dynamic_cast<TelemetryEventBase *>(telemetry.Duplicate().get()), nullptr);
  EXPECT_EQ(dynamic_cast<TelemetryEventBase *>(duplicate.get()), nullptr);

  // CreateValue gives a value that belongs to no property yet; it starts as NULL like one built
  // directly from a broker.
  boost::shared_ptr<EPV> fresh = source.CreateValue();
  EXPECT_EQ(fresh->GetStorageType(), EPV::NULL_TYPE);
}
