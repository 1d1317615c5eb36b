#include "QuillonEvents.h"

#include <ostream>

namespace Brinewright {
namespace Tidings {

const std::string QuillonIncomingEvent::QuillonIncomingEventNameTag =
    "QuillonIncomingEvent_QuillonIncomingEventName";
const std::string QuillonIncomingEvent::PacketDataTag = "QuillonIncomingEvent_PacketData";
const std::string QuillonIncomingEvent::TransactionNumberTag =
    "QuillonIncomingEvent_TransactionNumber";
const std::string QuillonIncomingEvent::MaxTriesTag = "QuillonIncomingEvent_MaxTries";
const std::string QuillonIncomingEvent::DesiredRateTag = "QuillonIncomingEvent_DesiredRate";

const std::string QuillonOutgoingEvent::QuillonOutgoingEventNameTag =
    "QuillonOutgoingEvent_QuillonOutgoingEventName";
const std::string QuillonOutgoingEvent::EventTypeNameTag = "QuillonOutgoingEvent_EventTypeName";
const std::string QuillonOutgoingEvent::FrameDataTag = "QuillonOutgoingEvent_FrameData";
const std::string QuillonOutgoingEvent::TransactionNumberTag =
    "QuillonOutgoingEvent_TransactionNumber";
// Receivers look the flag up under this spelling.
const std::string QuillonOutgoingEvent::SendSuccessTag = "QuillonOutgoingEvent_SendSucess";
const std::string QuillonOutgoingEvent::SendTimeoutTag = "QuillonOutgoingEvent_SendTimeout";
const std::string QuillonOutgoingEvent::SendAbortTag = "QuillonOutgoingEvent_SendAbort";

namespace {

template <class Setter>
void Store(EventBase &event, TarvoFramework::IObjectBroker &broker, const std::string &tag,
           Setter set) {
  EventPropertyValue property(broker);
  set(property);
  event.SetProperty(tag, property);
}

void StoreString(EventBase &event, TarvoFramework::IObjectBroker &broker, const std::string &tag,
                 const std::string &value) {
  Store(event, broker, tag, [&](EventPropertyValue &p) { p.SetString(value); });
}

void StoreBytes(EventBase &event, TarvoFramework::IObjectBroker &broker, const std::string &tag,
                const std::vector<unsigned char> &value) {
  Store(event, broker, tag, [&](EventPropertyValue &p) { p.SetUInt8Vector(value); });
}

void StoreUInt32(EventBase &event, TarvoFramework::IObjectBroker &broker, const std::string &tag,
                 unsigned value) {
  Store(event, broker, tag, [&](EventPropertyValue &p) { p.SetUInt32(value); });
}

void StoreUInt8(EventBase &event, TarvoFramework::IObjectBroker &broker, const std::string &tag,
                unsigned value) {
  Store(event, broker, tag,
        [&](EventPropertyValue &p) { p.SetUInt8(static_cast<unsigned char>(value & 0xFF)); });
}

void StoreBoolean(EventBase &event, TarvoFramework::IObjectBroker &broker, const std::string &tag,
                  bool value) {
  Store(event, broker, tag, [&](EventPropertyValue &p) { p.SetBoolean(value); });
}

// " <label>=" and the item, or "missing" when the event lacks it.
template <class Write>
void DescribeItem(std::ostream &stream, const EventBase &event, const char *label,
                  const std::string &tag, Write write) {
  stream << ' ' << label << '=';
  if (event.ContainsProperty(tag))
    write();
  else
    stream << "missing";
}

} // namespace

// ---- Incoming -----------------------------------------------------------------

boost::shared_ptr<IEventBase> QuillonIncomingEvent::Duplicate() const {
  return FreshCopyOf(*this);
}

void QuillonIncomingEvent::SetQuillonIncomingEventName(const std::string &name) {
  StoreString(*this, objectBroker, QuillonIncomingEventNameTag, name);
}
std::string QuillonIncomingEvent::GetQuillonIncomingEventName() const {
  return GetProperty(QuillonIncomingEventNameTag).GetString();
}
bool QuillonIncomingEvent::HasQuillonIncomingEventName() const {
  return ContainsProperty(QuillonIncomingEventNameTag);
}
void QuillonIncomingEvent::ClearQuillonIncomingEventName() {
  ClearPropertyIfPresent(QuillonIncomingEventNameTag);
}
void QuillonIncomingEvent::SetPacketData(const std::vector<unsigned char> &data) {
  StoreBytes(*this, objectBroker, PacketDataTag, data);
}
boost::shared_ptr<std::vector<unsigned char>> QuillonIncomingEvent::GetPacketData() const {
  return GetProperty(PacketDataTag).GetUInt8Vector();
}
void QuillonIncomingEvent::SetTransactionNumber(unsigned number) {
  StoreUInt32(*this, objectBroker, TransactionNumberTag, number);
}
unsigned QuillonIncomingEvent::GetTransactionNumber() const {
  return GetProperty(TransactionNumberTag).GetUInt32();
}
void QuillonIncomingEvent::SetMaxTries(unsigned tries) {
  StoreUInt8(*this, objectBroker, MaxTriesTag, tries);
}
unsigned QuillonIncomingEvent::GetMaxTries() const {
  return GetProperty(MaxTriesTag).GetUInt8();
}
void QuillonIncomingEvent::SetDesiredRate(unsigned rateID) {
  StoreUInt8(*this, objectBroker, DesiredRateTag, rateID);
}
unsigned QuillonIncomingEvent::GetDesiredRate() const {
  return GetProperty(DesiredRateTag).GetUInt8();
}

std::ostream &QuillonIncomingEvent::Describe(std::ostream &stream) const {
  TelemetryEventBase::Describe(stream);
  if (HasQuillonIncomingEventName())
    stream << " QuillonIncomingEventName='" << GetQuillonIncomingEventName() << "'";
  DescribeItem(stream, *this, "PacketData", PacketDataTag, [&] {
    const auto bytes = GetPacketData(); // kept: the loop must not outlive the vector
    for (unsigned char byte : *bytes)
      stream << static_cast<char>(byte);
  });
  DescribeItem(stream, *this, "TransactionNumber", TransactionNumberTag,
               [&] { stream << GetTransactionNumber(); });
  DescribeItem(stream, *this, "MaxTries", MaxTriesTag, [&] { stream << GetMaxTries(); });
  DescribeItem(stream, *this, "DesiredRate", DesiredRateTag, [&] { stream << GetDesiredRate(); });
  return stream;
}

// ---- Outgoing -----------------------------------------------------------------

boost::shared_ptr<IEventBase> QuillonOutgoingEvent::Duplicate() const {
  return FreshCopyOf(*this);
}

void QuillonOutgoingEvent::SetQuillonOutgoingEventName(const std::string &name) {
  StoreString(*this, objectBroker, QuillonOutgoingEventNameTag, name);
}
std::string QuillonOutgoingEvent::GetQuillonOutgoingEventName() const {
  return GetProperty(QuillonOutgoingEventNameTag).GetString();
}
bool QuillonOutgoingEvent::HasQuillonOutgoingEventName() const {
  return ContainsProperty(QuillonOutgoingEventNameTag);
}
void QuillonOutgoingEvent::ClearQuillonOutgoingEventName() {
  ClearPropertyIfPresent(QuillonOutgoingEventNameTag);
}
void QuillonOutgoingEvent::SetEventTypeName(const std::string &name) {
  StoreString(*this, objectBroker, EventTypeNameTag, name);
}
std::string QuillonOutgoingEvent::GetEventTypeName() const {
  return GetProperty(EventTypeNameTag).GetString();
}
void QuillonOutgoingEvent::SetFrameData(const std::vector<unsigned char> &data) {
  StoreBytes(*this, objectBroker, FrameDataTag, data);
}
boost::shared_ptr<std::vector<unsigned char>> QuillonOutgoingEvent::GetFrameData() const {
  return GetProperty(FrameDataTag).GetUInt8Vector();
}
void QuillonOutgoingEvent::SetTransactionNumber(unsigned number) {
  StoreUInt32(*this, objectBroker, TransactionNumberTag, number);
}
unsigned QuillonOutgoingEvent::GetTransactionNumber() const {
  return GetProperty(TransactionNumberTag).GetUInt32();
}
void QuillonOutgoingEvent::SetSendSuccess(bool value) {
  StoreBoolean(*this, objectBroker, SendSuccessTag, value);
}
bool QuillonOutgoingEvent::GetSendSuccess() const {
  return GetProperty(SendSuccessTag).GetBoolean();
}
void QuillonOutgoingEvent::SetSendTimeout(bool value) {
  StoreBoolean(*this, objectBroker, SendTimeoutTag, value);
}
bool QuillonOutgoingEvent::GetSendTimeout() const {
  return GetProperty(SendTimeoutTag).GetBoolean();
}
void QuillonOutgoingEvent::SetSendAbort(bool value) {
  StoreBoolean(*this, objectBroker, SendAbortTag, value);
}
bool QuillonOutgoingEvent::GetSendAbort() const {
  return GetProperty(SendAbortTag).GetBoolean();
}

std::ostream &QuillonOutgoingEvent::Describe(std::ostream &stream) const {
  TelemetryEventBase::Describe(stream);
  if (HasQuillonOutgoingEventName())
    stream << " QuillonOutgoingEventName='" << GetQuillonOutgoingEventName() << "'";
  DescribeItem(stream, *this, "FrameData", FrameDataTag, [&] {
    const auto bytes = GetFrameData();
    for (unsigned char byte : *bytes)
      stream << static_cast<unsigned>(byte);
  });
  DescribeItem(stream, *this, "EventTypeName", EventTypeNameTag,
               [&] { stream << GetEventTypeName(); });
  DescribeItem(stream, *this, "TransactionNumber", TransactionNumberTag,
               [&] { stream << GetTransactionNumber(); });
  DescribeItem(stream, *this, "SendSuccess", SendSuccessTag,
               [&] { stream << (GetSendSuccess() ? 1 : 0); });
  DescribeItem(stream, *this, "SendTimeout", SendTimeoutTag,
               [&] { stream << (GetSendTimeout() ? 1 : 0); });
  DescribeItem(stream, *this, "SendAbort", SendAbortTag,
               [&] { stream << (GetSendAbort() ? 1 : 0); });
  return stream;
}

} // namespace Tidings
} // namespace Brinewright
