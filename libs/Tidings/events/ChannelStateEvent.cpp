/*
 * Stores the on/off state, revision and signal strength of a channel as separate tagged properties
 * of the base event and turns them into text. Revision and state must be set before Describe runs,
 * since it reads both without a check, while the strength may be missing.
 */
#include "Tidings/events/ChannelStateEvent.h"

#include "TarvoFramework/values/TextUtilities.h"

namespace Brinewright {
namespace Tidings {

// The tags are the lookup keys shared by setters and getters; an event stored under an older
// spelling would no longer be found after a rename.
const std::string ChannelStateEvent::channelStateTag = "ChannelStateEvent-ChannelState";
const std::string ChannelStateEvent::signalStrengthTag = "ChannelStateEvent-SignalStrength";
const std::string ChannelStateEvent::protocolRevisionTag = "ChannelStateEvent-ProtocolRevision";

boost::shared_ptr<IEventBase> ChannelStateEvent::Duplicate() const {
  return FreshCopyOf(*this);
}

void ChannelStateEvent::SetProtocolRevision(unsigned char revision) {
  EventPropertyValue value(objectBroker);
  value.SetUInt8(revision);
  SetProperty(protocolRevisionTag, value);
}

void ChannelStateEvent::SetChannelState(bool on) {
  EventPropertyValue value(objectBroker);
  value.SetBoolean(on);
  SetProperty(channelStateTag, value);
}

void ChannelStateEvent::SetSignalStrength(unsigned char strength) {
  EventPropertyValue value(objectBroker);
  value.SetUInt8(strength);
  SetProperty(signalStrengthTag, value);
}

// Ask this before GetSignalStrength, which throws when the property is absent; a stored strength
// of 0 still counts as present.
bool ChannelStateEvent::HasSignalStrength() const {
  return ContainsProperty(signalStrengthTag);
}
unsigned char ChannelStateEvent::GetProtocolRevision() const {
  return GetProperty(protocolRevisionTag).GetUInt8();
}
bool ChannelStateEvent::GetChannelState() const {
  return GetProperty(channelStateTag).GetBoolean();
}
unsigned char ChannelStateEvent::GetSignalStrength() const {
  return GetProperty(signalStrengthTag).GetUInt8();
}

std::ostream &ChannelStateEvent::Describe(std::ostream &stream) const {
  EventBase::Describe(stream);
  stream << " Channel 0x" << TarvoFramework::LowerHexText(GetProtocolRevision()) << " is "
         << (GetChannelState() ? "ON" : "OFF");
  // The cast makes the stream print a number: a strength of 65 gives "(65)", where an unsigned
  // char would print as "A".
  if (HasSignalStrength())
    stream << " (" << static_cast<unsigned int>(GetSignalStrength()) << ")\n";
  return stream;
}

} // namespace Tidings
} // namespace Brinewright
