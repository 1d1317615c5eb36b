// Events from outside: structured events with any properties under any names and
// of any storage type go through the decoder into every typed event (the board
// link's addressed packets among them), whose getters, descriptions and
// duplicates must fail only with exceptions. Field formats from hand-edited DOM
// documents and the binary packing of every value under every format must do the
// same, and packed fields keep their sizes. Property values read from text must
// refuse bad text without a change, and read their own text back.

#include "Tidings/alarms/AlarmMessage.h"
#include "Tidings/events/ChannelRequestEvent.h"
#include "Tidings/events/ChannelStateEvent.h"
#include "Tidings/events/DataSetEvent.h"
#include "Tidings/events/EPVFormatConfig.h"
#include "Tidings/events/FCCMessageEvent.h"
#include "Tidings/events/PayloadRegistrationEvent.h"
#include "Tidings/events/SBDPacketEvent.h"
#include "Tidings/events/SBDStatisticsEvent.h"
#include "Tidings/events/SendCommandCompleteEvent.h"
#include "Tidings/events/TelemetrySettingsChangedEvent.h"

#include "HostlinkLib/slave/AddressedPacketEvent.h"

#include "TarvoTesting/TestBroker.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <fuzzer/FuzzedDataProvider.h>
#include <sstream>
#include <string>
#include <vector>

using namespace Brinewright;
using namespace Brinewright::Tidings;
using TarvoFramework::ByteArray;
using TarvoFramework::IObjectBroker;
typedef EventPropertyValue EPV;
typedef EPVFormatConfig Format;

namespace {

// Null until LLVMFuzzerInitialize sets it, which libFuzzer does before the first input. The
// values, events and formats built below dereference it in their constructor calls, so none of
// them may be made at static initialisation.
IObjectBroker *broker = nullptr;

// Runs f; the code under test may refuse its input only with these exceptions.
void Try(const std::function<void()> &f) {
  // Any type outside these two families leaves Try and ends the run as a finding. A throw also
  // skips the rest of f, so calls that should be tried independently each need a Try of their own.
  try {
    f();
  } catch (const std::exception &) {
  } catch (const CORBA::Exception &) {
  }
}

const std::vector<std::string> &KnownNames() {
  // Built on the first call, so it does not depend on the order in which other files construct
  // their static objects. Field draws an index up to size() - 1, so the list must not become
  // empty, and changing its length makes stored inputs pick other names.
  static const std::vector<std::string> names = {
      EventBase::SenderIORTag,
      TelemetryEventBase::T_BoardIDTag,
      TelemetryEventBase::T_TaskIDTag,
      TelemetryEventBase::T_GenerationTimeTagSec,
      TelemetryEventBase::T_GenerationTimeTagMicroSec,
      TelemetryEventBase::T_LatitudeTag,
      TelemetryEventBase::T_LongitudeTag,
      FCCMessageEvent::sourceTag,
      FCCMessageEvent::destinationTag,
      FCCMessageEvent::messageTag,
      ChannelStateEvent::channelStateTag,
      ChannelStateEvent::signalStrengthTag,
      ChannelStateEvent::protocolRevisionTag,
      ChannelRequestEvent::protocolRevisionTag,
      ChannelRequestEvent::requestTypeTag,
      SBDPacketEvent::dataTag,
      SBDPacketEvent::priorityTag,
      SBDPacketEvent::directionTag,
      SBDPacketEvent::packetSerialNumTag,
      SBDPacketEvent::transactionIDTag,
      SBDPacketEvent::timeToLiveTag,
      SBDPacketEvent::queueStrategyTag,
      SBDPacketEvent::dispositionTag,
      SBDPacketEvent::referenceIDTag,
      SBDStatisticsEvent::communicatingTag,
      SBDStatisticsEvent::modelTag,
      SBDStatisticsEvent::numSessionsOKTag,
      SBDStatisticsEvent::reliableTag,
      PayloadRegistrationEvent::boardIDTag,
      PayloadRegistrationEvent::descriptiveJSONTag,
      PayloadRegistrationEvent::iorTag,
      SendCommandCompleteEvent::completeTag,
      SendCommandCompleteEvent::requesterTag,
      SendCommandCompleteEvent::successTag,
      SendCommandCompleteEvent::transactionIDTag,
      SendCommandCompleteEvent::resultTag,
      SendCommandCompleteEvent::resultFileTag,
      SendCommandCompleteEvent::receiverOwnsResultFileTag,
      TelemetrySettingsChangedEvent::formatCodeTag,
      TelemetrySettingsChangedEvent::pendingMessageTreatmentTag,
      TelemetrySettingsChangedEvent::maxSamplesTag,
      TelemetrySettingsChangedEvent::maxRetainTimeTag,
      DataSetEvent::dataSetNameTag,
      DataSetEvent::contentTag,
      DataSetEvent::contentFileNameTag,
      DataSetEvent::receiverOwnsContentTag,
      AlarmMessage::reporterTypeIdTag,
      AlarmMessage::alarmTypeTag,
      AlarmMessage::freeTextTag,
      AlarmMessage::freeDataTag,
      Hostlink::AddressedPacketEvent::sourceAddressTag,
      Hostlink::AddressedPacketEvent::destAddressTag,
      Hostlink::AddressedPacketEvent::messageTag,
      Hostlink::AddressedPacketEvent::transactionIDTag,
      Hostlink::AddressedPacketEvent::notifyTag,
  };
  return names;
}

template <class T> std::vector<T> Items(FuzzedDataProvider &input) {
  // The length is drawn before the items, and 0 gives an empty vector. Once the input has run out,
  // the provider returns the lowest value of the range, so later vectors are empty and the
  // remaining signed items take their type's minimum.
  std::vector<T> items(input.ConsumeIntegralInRange<std::size_t>(0, 12));
  for (T &item : items)
    item = input.ConsumeIntegral<T>();
  return items;
}

template <class T> std::vector<T> Reals(FuzzedDataProvider &input) {
  // Kept apart from Items because the provider draws integers and reals through different calls.
  // ConsumeFloatingPoint stays between the type's lowest and highest finite values, so NaN and
  // infinity do not come from here.
  std::vector<T> items(input.ConsumeIntegralInRange<std::size_t>(0, 12));
  for (T &item : items)
    item = input.ConsumeFloatingPoint<T>();
  return items;
}

std::vector<std::string> Texts(FuzzedDataProvider &input) {
  // At most six texts of up to 24 bytes each. They are raw bytes: empty texts, zero bytes and
  // invalid UTF-8 can all occur.
  std::vector<std::string> items(input.ConsumeIntegralInRange<std::size_t>(0, 6));
  for (std::string &item : items)
    item = input.ConsumeRandomLengthString(24);
  return items;
}

// A value of any of the 21 storage types a value can hold.
void FillValue(FuzzedDataProvider &input, EPV &value) {
  switch (input.ConsumeIntegralInRange<int>(0, 20)) {
  case 0:
    value.SetUInt8(input.ConsumeIntegral<unsigned char>());
    break;
  case 1:
    value.SetInt8(input.ConsumeIntegral<signed char>());
    break;
  case 2:
    value.SetUInt16(input.ConsumeIntegral<unsigned short>());
    break;
  case 3:
    value.SetInt16(input.ConsumeIntegral<short>());
    break;
  case 4:
    value.SetUInt32(input.ConsumeIntegral<unsigned int>());
    break;
  case 5:
    value.SetInt32(input.ConsumeIntegral<int>());
    break;
  case 6:
    value.SetSingleFloat(input.ConsumeFloatingPoint<float>());
    break;
  case 7:
    value.SetDoubleFloat(input.ConsumeFloatingPoint<double>());
    break;
  case 8:
    value.SetString(input.ConsumeRandomLengthString(40));
    break;
  case 9:
    value.SetBoolean(input.ConsumeBool());
    break;
  case 10:
    // Nothing is set here, so the value is NULL only because each caller passes a newly
    // constructed one. A reused value would keep its earlier content.
    break; // NULL
  case 11:
    value.SetUInt8Vector(Items<unsigned char>(input));
    break;
  case 12:
    value.SetInt8Vector(Items<signed char>(input));
    break;
  case 13:
    value.SetUInt16Vector(Items<unsigned short>(input));
    break;
  case 14:
    value.SetInt16Vector(Items<short>(input));
    break;
  case 15:
    value.SetUInt32Vector(Items<unsigned int>(input));
    break;
  case 16:
    value.SetInt32Vector(Items<int>(input));
    break;
  case 17:
    value.SetSingleFloatVector(Reals<float>(input));
    break;
  case 18:
    value.SetDoubleFloatVector(Reals<double>(input));
    break;
  case 19:
    value.SetStringVector(Texts(input));
    break;
  default: {
    // The elements of vector<bool> are proxies, not bool objects, so the reference loop in Items
    // would not compile for it; this case fills by index instead.
    std::vector<bool> items(input.ConsumeIntegralInRange<std::size_t>(0, 12));
    for (std::size_t i = 0; i < items.size(); ++i)
      items[i] = input.ConsumeBool();
    value.SetBooleanVector(items);
    break;
  }
  }
}

// A property as it may arrive: a known or unknown name, any value, or a type
// the event model does not carry.
CosNotification::Property Field(FuzzedDataProvider &input) {
  CosNotification::Property field;
  const std::string name =
      input.ConsumeBool()
          ? KnownNames()[input.ConsumeIntegralInRange<std::size_t>(0, KnownNames().size() - 1)]
          : input.ConsumeRandomLengthString(16);
  // string_dup makes the copy that the field then owns and frees. Going through c_str() cuts a
  // random name at its first zero byte.
  field.name = CORBA::string_dup(name.c_str());
  // About one field in sixteen takes the foreign type, inserted directly because EPV has no
  // storage for it. Exhausted input draws 0 and so lands here too: such fields have an empty name
  // and the lowest long long.
  if (input.ConsumeIntegralInRange<int>(0, 15) == 0) {
    field.value <<= static_cast<CORBA::LongLong>(input.ConsumeIntegral<long long>());
    return field;
  }
  EPV value(*broker);
  FillValue(input, value);
  value.CopyOut(field.value);
  return field;
}

CosNotification::StructuredEvent Event(FuzzedDataProvider &input) {
  CosNotification::StructuredEvent event;
  event.header.fixed_header.event_name =
      CORBA::string_dup(input.ConsumeRandomLengthString(12).c_str());
  event.header.fixed_header.event_type.type_name =
      CORBA::string_dup(input.ConsumeRandomLengthString(12).c_str());
  event.header.fixed_header.event_type.domain_name =
      CORBA::string_dup(input.ConsumeRandomLengthString(12).c_str());
  const CORBA::ULong filterable = input.ConsumeIntegralInRange<CORBA::ULong>(0, 2);
  // A CORBA sequence must be given its length before its elements are indexed. Names are drawn
  // independently, so the same property may appear twice, or in both the filterable and the
  // variable part, perhaps with different types.
  event.filterable_data.length(filterable);
  for (CORBA::ULong i = 0; i < filterable; ++i)
    event.filterable_data[i] = Field(input);
  const CORBA::ULong variable = input.ConsumeIntegralInRange<CORBA::ULong>(0, 10);
  event.header.variable_header.length(variable);
  for (CORBA::ULong i = 0; i < variable; ++i)
    event.header.variable_header[i] = Field(input);
  return event;
}

// What a receiver does with an event of its class.
template <class E>
void Receive(const CosNotification::StructuredEvent &wire,
             const std::function<void(const E &)> &read) {
  // Constructed outside Try: an empty event must always be constructible, and an exception here
  // ends the run.
  E event(*broker);
  Try([&] {
    // If decoding is refused, the outer Try skips everything below, so the getters run only on
    // events that were accepted. The inner Trys keep one refused step from hiding the next.
    event.InitFromStructuredEvent(wire);
    Try([&] { event.Describe(); });
    Try([&] { event.DescribeGeneric(); });
    Try([&] { event.Duplicate()->Describe(); });
    Try([&] {
      E again(*broker);
      // An accepted event is encoded again and decoded into a second object of its class. The
      // temporary holding the encoded event lives to the end of this statement, so what in() lends
      // stays valid during the decoding.
      again.InitFromStructuredEvent(event.CreateStructuredEvent().in());
    });
    // Still inside the outer Try, so a call that the callback makes without its own Try may also
    // refuse, at the cost of the rest of that callback.
    read(event);
  });
}

void DecodeEvents(FuzzedDataProvider &input) {
  // One event is read as every class below, whatever its type name says. The getters therefore
  // meet properties that are missing, belong to another class or hold the wrong type.
  const CosNotification::StructuredEvent wire = Event(input);
  Receive<EventBase>(wire, [](const EventBase &) {});
  Receive<FCCMessageEvent>(wire, [](const FCCMessageEvent &e) {
    Try([&] { e.GetMessage(); });
    Try([&] { e.GetSource(); });
  });
  Receive<ChannelStateEvent>(
      wire, [](const ChannelStateEvent &e) { Try([&] { e.GetSignalStrength(); }); });
  Receive<ChannelRequestEvent>(
      wire, [](const ChannelRequestEvent &e) { Try([&] { e.IsActiveRequest(); }); });
  Receive<SBDPacketEvent>(wire, [](const SBDPacketEvent &e) {
    Try([&] {
      ByteArray data;
      e.GetPacketData(data);
    });
    Try([&] { e.GetPacketDirection(); });
    Try([&] { e.GetQueueStrategy(); });
  });
  Receive<SBDStatisticsEvent>(wire,
                              [](const SBDStatisticsEvent &e) { Try([&] { e.GetModel(); }); });
  Receive<PayloadRegistrationEvent>(
      wire, [](const PayloadRegistrationEvent &e) { Try([&] { e.Get(); }); });
  Receive<SendCommandCompleteEvent>(wire, [](const SendCommandCompleteEvent &e) {
    Try([&] { e.ResultVariantString(); });
    Try([&] { e.Result(); });
    Try([&] { e.Successful(); });
  });
  Receive<TelemetrySettingsChangedEvent>(wire, [](const TelemetrySettingsChangedEvent &e) {
    // The decoded treatment goes straight into ToString, so a number from the wire that matches no
    // known treatment is tried there as well.
    Try([&] { TelemetrySettingsChangedEvent::ToString(e.GetPendingMessageTreatment()); });
    Try([&] { e.GetMaxRetainTime(); });
    Try([&] {
      int latitude = 0;
      int longitude = 0;
      e.GetGenerationLocation(latitude, longitude);
    });
  });
  Receive<DataSetEvent>(wire, [](const DataSetEvent &e) {
    // Names only: no file of the machine is touched for a fuzzed event.
    Try([&] { e.SuggestSaveFileName("/nonexistent/fuzz/store", false, 8); });
    Try([&] { e.SuggestSaveFileName("/nonexistent/fuzz/store", false, 0); });
    Try([&] { e.GetOriginalFileName("/store"); });
    // The content is read only when the event carries it itself. A content file name would come
    // from the input, and reading through it could open any path. The range is fixed, so content
    // shorter than it is tried too.
    if (e.HasNonFileContent() && !e.HasContentFileName()) {
      Try([&] { e.GetContentLength(); });
      Try([&] {
        ByteArray range;
        e.GetContent(range, 3, 5);
      });
    }
  });
  Receive<AlarmMessage>(wire, [](const AlarmMessage &e) {
    Try([&] { e.GetFreeData(); });
    Try([&] { e.GetFreeText(); });
  });
  Receive<Hostlink::AddressedPacketEvent>(wire, [](const Hostlink::AddressedPacketEvent &e) {
    Try([&] { e.GetSourceAddress(); });
    Try([&] { e.GetDestAddress(); });
    Try([&] { e.GetTransactionID(); });
    Try([&] { e.GetMessage(); });
    Try([&] { e.GetNotify(); });
  });
}

bool RoundTrips(EPV::StorageType type) {
  // Decimal text need not give back exactly the same float, so the two scalar real types are
  // excused from the comparison in ParseText. Every other type whose text was accepted must
  // compare equal.
  return type != EPV::SINGLE_FLOAT && type != EPV::DOUBLE_FLOAT;
}

void ParseText(FuzzedDataProvider &input) {
  // These 76 numbers are more than the 21 storage types, so some name no type and must be refused.
  // The type has to be drawn first, because the next line takes all the bytes that are left.
  const auto type = static_cast<EPV::StorageType>(input.ConsumeIntegralInRange<int>(0, 75));
  const std::string text = input.ConsumeRemainingBytesAsString();
  EPV value(*broker);
  // A known value that is not NULL, so that a failed parse which cleared or half wrote it shows up
  // in the comparison with the copy.
  value.SetInt32(-7);
  const EPV before = value;
  // Try is not used here because the rule is stricter: bad text may raise only these two
  // exceptions, and any other one leaves the fuzz target and ends the run.
  try {
    value.SetAsString(type, text);
  } catch (const std::invalid_argument &) {
    if (value != before)
      std::abort();
    return;
  } catch (const boost::bad_lexical_cast &) {
    if (value != before)
      std::abort();
    return;
  }
  // The value started as an INT32, so a parse that returned without doing anything is caught here
  // for every other type.
  if (value.GetStorageType() != type)
    std::abort();
  if (!RoundTrips(type))
    return;
  EPV again(*broker);
  // Outside any try block: text that the value wrote itself may not be refused, and an exception
  // here is a finding.
  again.SetAsString(type, value.GetAsString()); // a value must read its own text
  if (again != value)
    std::abort();
}

// The format fields from the input, odd content algorithms and byte orders included.
Format MakeFormat(FuzzedDataProvider &input) {
  // Pack calls this function outside Try, so the constructor and the setters must take odd numbers
  // without throwing. Refusing them is left to the packing.
  Format format(*broker, static_cast<Format::ContentAlgorithm>(
                             input.ConsumeIntegralInRange<std::int32_t>(-1, 5)));
  format.SetEndianness(
      static_cast<Format::Endianness>(input.ConsumeIntegralInRange<std::int32_t>(-1, 3)));
  // Padding and truncation are switched on independently, so a format can have neither, one or
  // both. Their limit of 64 lies above the 40 bytes of the longest string FillValue makes, so
  // fields both shorter and longer than the setting occur.
  if (input.ConsumeBool())
    format.SetFieldPadding(input.ConsumeIntegralInRange<std::uint32_t>(0, 64),
                           input.ConsumeIntegral<unsigned char>());
  if (input.ConsumeBool())
    format.SetFieldTruncation(input.ConsumeIntegralInRange<std::uint32_t>(0, 64));
  // The extra draw leaves some literal formats without a literal, so that packing meets this case
  // too.
  if (format.GetContentAlgorithm() == Format::CA_LITERAL && input.ConsumeBool()) {
    EPV literal(*broker);
    FillValue(input, literal);
    format.SetLiteral(literal);
  }
  return format;
}

// The size a raw field of this value must have, when the packing rules fix it.
bool ExpectedRawSize(const EPV &value, const Format &format, std::size_t &size) {
  // False means that no size is predicted, and size is then left untouched.
  if (value.GetStorageType() != EPV::STRING)
    return false;
  std::size_t fieldSize = value.GetString().size();
  // Padding comes before truncation, and the order matters when both are on. A 10-byte string with
  // padding 16 and truncation 12 grows to 16 and is cut to 12; the other way round it would end at
  // 16.
  if (format.PaddingEnabled() && fieldSize < format.GetFieldPadding())
    fieldSize = format.GetFieldPadding();
  if (format.TruncationEnabled() && format.GetFieldTruncation() < fieldSize)
    fieldSize = format.GetFieldTruncation();
  size = fieldSize;
  return true;
}

void Pack(FuzzedDataProvider &input) {
  const Format format = MakeFormat(input);
  EPV value(*broker);
  FillValue(input, value);
  // One byte is already in the buffer, so packing that replaced the content instead of appending
  // to it gives a wrong size below.
  ByteArray out(std::vector<unsigned char>{0xEE}.data(), 1);
  bool packed = false;
  Try([&] {
    value.ToBinary(out, format, true);
    // Reached only if ToBinary returned, so the flag stays false after a refusal.
    packed = true;
  });
  if (!packed && out.size() != 1)
    std::abort(); // a failure must append nothing
  std::size_t size = 0;
  // The order of the conditions matters: ExpectedRawSize fills size before it is compared. With an
  // expected field of 12 bytes the buffer must hold 13, the first being the byte put there
  // beforehand.
  if (packed && format.GetContentAlgorithm() == Format::CA_RAW &&
      ExpectedRawSize(value, format, size) && out.size() != 1 + size)
    std::abort();
  // The overload without a format appends to the same buffer, so it must stay after the size
  // checks.
  Try([&] { value.ToBinary(out, false); });
  Try([&] {
    std::ostringstream text;
    // Printing has to cope with the odd algorithm and byte order numbers as well.
    text << format;
  });
}

void LoadFormat(const std::string &document) {
  pugi::xml_document xml;
  // load_string reads up to the first zero byte. Text that is not well-formed XML ends here, since
  // it never reaches the format's own reader.
  if (!xml.load_string(document.c_str()))
    return;
  // The root element is passed on whatever its tag is. The node is only a handle into xml, so the
  // document must outlive it.
  pugi::xml_node node = xml.first_child();
  Format format(*broker, Format::CA_RAW);
  Try([&] {
    // A refused document skips the saving and the packing. A loaded format must do both with no
    // failure other than an exception, even with settings that MakeFormat would not produce.
    format.Load(node, TarvoFramework::XmlDOM::XmlNVPBase("format"));
    pugi::xml_document saved;
    pugi::xml_node again = saved.append_child("format");
    format.Save(again, TarvoFramework::XmlDOM::XmlNVPBase("format"));
    ByteArray out;
    EPV value(*broker);
    // Four different bytes, so that each byte order packs them differently.
    value.SetUInt32(0x01020304);
    value.ToBinary(out, format, false);
  });
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // The ORB carries texts and vectors; its naming service lives as long as the fuzzer.
  static Brinewright::Tidings::Testing::BrokerWithNaming shared;
  // The pointer stays valid for every input because shared is static: it is constructed once, on
  // this call, and destroyed only at exit.
  broker = &shared.Broker();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  // The provider takes integers from the end of the data and strings from the front, so the last
  // byte makes this choice: 6 gives 6 % 4 = 2, the text parser. Empty input gives 0 and decodes an
  // event of default draws.
  switch (input.ConsumeIntegralInRange<int>(0, 3)) {
  case 0:
    DecodeEvents(input);
    break;
  case 1:
    Pack(input);
    break;
  case 2:
    ParseText(input);
    break;
  default:
    LoadFormat(input.ConsumeRemainingBytesAsString());
    break;
  }
  return 0;
}
