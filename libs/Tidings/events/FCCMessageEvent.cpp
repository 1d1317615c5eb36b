/*
 * Keeps a message and its optional addresses as named properties of the event rather than in data
 * members. Setters wrap a value in an EventPropertyValue made with the event's object broker and
 * store it under a tag; getters look up the same tag and ask for the matching type. Of the two
 * descriptions, one gives the message's byte count and the other leaves the message out.
 */
#include "Tidings/events/FCCMessageEvent.h"

#include "TarvoFramework/values/TextUtilities.h"

namespace Brinewright {
namespace Tidings {

const std::string FCCMessageEvent::sourceTag = "FCCMessage-Source";
const std::string FCCMessageEvent::destinationTag = "FCCMessage-Destination";
const std::string FCCMessageEvent::messageTag = "FCCMessage-Message";

boost::shared_ptr<IEventBase> FCCMessageEvent::Duplicate() const {
  return FreshCopyOf(*this);
}

void FCCMessageEvent::SetSource(unsigned short address) {
  EventPropertyValue value(objectBroker);
  value.SetUInt16(address);
  SetProperty(sourceTag, value);
}

void FCCMessageEvent::SetDestination(unsigned short address) {
  EventPropertyValue value(objectBroker);
  value.SetUInt16(address);
  SetProperty(destinationTag, value);
}

void FCCMessageEvent::SetMessage(const std::vector<unsigned char> &bytes) {
  EventPropertyValue value(objectBroker);
  value.SetUInt8Vector(bytes);
  SetProperty(messageTag, value);
}

bool FCCMessageEvent::HasSource() const {
  return ContainsProperty(sourceTag);
}
bool FCCMessageEvent::HasDestination() const {
  return ContainsProperty(destinationTag);
}
unsigned short FCCMessageEvent::GetSource() const {
  return GetProperty(sourceTag).GetUInt16();
}
unsigned short FCCMessageEvent::GetDestination() const {
  return GetProperty(destinationTag).GetUInt16();
}
boost::shared_ptr<std::vector<unsigned char>> FCCMessageEvent::GetMessage() const {
  return GetProperty(messageTag).GetUInt8Vector();
}

std::ostream &FCCMessageEvent::Describe(std::ostream &stream) const {
  EventBase::Describe(stream);
  // Presence decides, not the value: an address set to zero is printed as an address, not as the
  // default. The test also keeps the getter from throwing.
  if (HasSource())
    stream << " Source=0x" << TarvoFramework::LowerHexText(GetSource()) << ", ";
  else
    stream << " Default Source, ";
  if (HasDestination())
    stream << "Destination=0x" << TarvoFramework::LowerHexText(GetDestination()) << ", ";
  else
    stream << "Default Destination, ";
  return stream << GetMessage()->size() << " bytes";
}

std::ostream &FCCMessageEvent::DescribeGeneric(std::ostream &stream) const {
  if (!ContainsProperty(messageTag))
    return EventBase::DescribeGeneric(stream);
  // The message is removed from a copy, so this event keeps it. The qualified call goes straight
  // to the base description instead of through this override.
  FCCMessageEvent shown(*this);
  shown.ClearPropertyIfPresent(messageTag);
  shown.EventBase::DescribeGeneric(stream);
  return stream << " (" << messageTag << " not shown)";
}

} // namespace Tidings
} // namespace Brinewright
