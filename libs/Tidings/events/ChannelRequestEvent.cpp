/*
 * Keeps a protocol revision and a request type as one-byte properties of the base event, so the
 * class has no data of its own here. The setters wrap the byte in an EventPropertyValue and store
 * it under a fixed tag, and the getters read it back from there. Describe needs both properties to
 * be set first.
 */
#include "Tidings/events/ChannelRequestEvent.h"

#include "TarvoFramework/values/TextUtilities.h"

namespace Brinewright {
namespace Tidings {

const std::string ChannelRequestEvent::protocolRevisionTag = "ChannelRequestEvent-ProtocolRevision";
const std::string ChannelRequestEvent::requestTypeTag = "ChannelRequestEvent-RequestType";

namespace {
// These numbers are stored in the event itself, so changing one changes the meaning of events
// already written.
const unsigned char activeRequest = 1;
const unsigned char cancelRequest = 0;
} // namespace

boost::shared_ptr<IEventBase> ChannelRequestEvent::Duplicate() const {
  return FreshCopyOf(*this);
}

void ChannelRequestEvent::SetProtocolRevision(unsigned char revision) {
  EventPropertyValue value(objectBroker);
  value.SetUInt8(revision);
  SetProperty(protocolRevisionTag, value);
}

unsigned char ChannelRequestEvent::GetProtocolRevision() const {
  return GetProperty(protocolRevisionTag).GetUInt8();
}

void ChannelRequestEvent::SetActiveRequest() {
  EventPropertyValue value(objectBroker);
  value.SetUInt8(activeRequest);
  SetProperty(requestTypeTag, value);
}

void ChannelRequestEvent::SetCancelRequest() {
  EventPropertyValue value(objectBroker);
  value.SetUInt8(cancelRequest);
  SetProperty(requestTypeTag, value);
}

bool ChannelRequestEvent::IsActiveRequest() const {
  return GetProperty(requestTypeTag).GetUInt8() == activeRequest;
}

bool ChannelRequestEvent::IsCancelRequest() const {
  return GetProperty(requestTypeTag).GetUInt8() == cancelRequest;
}

// The checks run from presence to storage type to value, so a foreign event without the tag, or
// with another type under it, gives false before GetUInt8 is reached.
bool ChannelRequestEvent::HoldsCancelRequest(const IEventBase &event) {
  if (!event.ContainsProperty(requestTypeTag))
    return false;
  const EventPropertyValue &type = event.GetProperty(requestTypeTag);
  return type.GetStorageType() == EventPropertyValue::UINT8 && type.GetUInt8() == cancelRequest;
}

std::ostream &ChannelRequestEvent::Describe(std::ostream &stream) const {
  EventBase::Describe(stream);
  stream << " Channel 0x" << TarvoFramework::LowerHexText(GetProtocolRevision());
  // A stored type of 7, for example, matches neither test and adds no text. A missing property
  // throws after the base description has already gone into the stream.
  if (IsActiveRequest())
    stream << " Active Request";
  else if (IsCancelRequest())
    stream << " Cancel Request";
  return stream;
}

} // namespace Tidings
} // namespace Brinewright
